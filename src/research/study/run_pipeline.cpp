// The run pipeline: load, signals, window, paths, evaluation, budget, store, verdict.
#include "research/study/run_pipeline.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <stop_token>

#include "core/generated_id.hpp"
#include "market/saved_series.hpp"
#include "research/evaluate/evaluation.hpp"
#include "research/levels/input_names.hpp"
#include "research/levels/level_inputs.hpp"
#include "research/messages.hpp"
#include "script/engine.hpp"

namespace corvane::research {

namespace {

using Failed = std::unexpected<std::string>;

// Requests a stop of the evaluation when the run's frame goes, finished or dropped.
struct StopOnDrop {
  // Tokens taken from this source share its state, so a job still running on the pool sees the
  // request after the frame has gone.
  std::stop_source source;
  ~StopOnDrop() { source.request_stop(); }
};

// Applies to range loads that have level inputs: 3 sessions used are refused, 4 pass.
inline constexpr std::uint32_t kMinimumCoveredSessions = 4;

// The kept bars of `bars`: those opening at `times` (both ascending, `times` a subset).
std::vector<core::Bar> bars_at(std::vector<core::Bar> bars, std::span<const core::Timestamp> times) {
  // Compacts in place with two cursors. With bars at 1, 2, 3, 4 and times 2, 4, the bar at 2 moves
  // to slot 0 and the bar at 4 to slot 1, then the vector shrinks to 2. A time with no bar would
  // hold `t` still and drop every later bar, hence the subset rule.
  std::size_t kept = 0;
  for (std::size_t i = 0, t = 0; i < bars.size() && t < times.size(); ++i)
    if (bars[i].t == times[t]) {
      bars[kept++] = bars[i];
      ++t;
    }
  bars.resize(kept);
  return bars;
}

// Held by value because the job that uses it can outlive the coroutine that started it. `minutes`
// is called inside that job, and only when there are lines to compute.
struct LevelLoad {
  store::Store store;
  std::vector<std::string> vendor_names;
  std::vector<std::string> lines;
  std::vector<std::string> instruments;  // the study's instrument first, then its root
  core::Timeframe tf;
  core::SessionCalendar calendar;
  std::function<std::uint32_t()> minutes;
};

// The vendor inputs (bars cut to the sessions they all cover), then the initial-balance
// lines on the bars left; the coverage of both. Blocks.
std::expected<std::pair<BarColumns, LevelCoverage>, std::string> load_levels(const LevelLoad& load, BarColumns bars,
                                                                             std::vector<core::Bar> raw) {
  // At least one of `vendor_names` and `lines` must be filled, since `coverage` is dereferenced at
  // the end; the caller ensures it by coming here only when the study names levels.
  const store::LevelsRepo repo(load.store);
  std::optional<LevelCoverage> coverage;
  if (!load.vendor_names.empty()) {
    auto loaded = load_level_inputs(repo, load.vendor_names, load.instruments, std::move(bars), load.tf);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    bars = std::move(loaded->bars);
    coverage = std::move(loaded->coverage);
  }
  if (!load.lines.empty()) {
    // The vendor step may have removed sessions, so the raw bars are cut to the same times; the
    // line series then match the remaining columns bar for bar.
    const std::vector<core::Bar> kept = bars_at(std::move(raw), bars.times);
    auto ib = initial_balance_inputs(load.lines, kept, load.calendar, load.tf, load.minutes(), load.instruments.front());
    if (!ib) return std::unexpected(std::move(ib.error()));
    // Without vendor inputs no session was cut, so read and used are both the full session count.
    if (!coverage) {
      coverage.emplace();
      coverage->sessions_read = coverage->sessions_used = static_cast<std::uint32_t>(bars.session_days.size());
      if (!bars.session_days.empty()) {
        coverage->used_from = bars.session_days.front();
        coverage->used_to = bars.session_days.back();
      }
    }
    // Appended after the vendor series, which load_level_inputs may already have put in the bars.
    for (auto& series : ib->series) bars.level_inputs.push_back(std::move(series));
    for (auto& record : ib->coverage) coverage->inputs.push_back(std::move(record));
  }
  return std::pair(std::move(bars), std::move(*coverage));
}

// Lays the bars out as the script engine's columns, runs the code under the research limits and
// turns its output into signals. Blocks, so the loader calls it on the pool.
std::expected<StrategySignals, std::string> script_signals(const ScriptStrategy& script, const BarColumns& bars) {
  script::ScriptBars columns;
  const std::size_t n = bars.size();
  columns.time.reserve(n);
  // Scripts get time in seconds: 1,500,000,000 ns becomes 1.5.
  for (const core::Timestamp& t : bars.times) columns.time.push_back(static_cast<double>(t.ns) / 1e9);
  columns.open = bars.opens;
  columns.high = bars.highs;
  columns.low = bars.lows;
  columns.close = bars.closes;
  columns.volume = bars.volumes;
  // The column is passed once a single value is finite; otherwise it stays empty, so the script is
  // not handed a column of nothing but NaN or infinity.
  if (std::ranges::any_of(bars.buy_volumes, [](double v) { return std::isfinite(v); })) columns.buy_volume = bars.buy_volumes;
  script::StrategyContext context;
  context.sessions.assign(bars.session_index.begin(), bars.session_index.end());
  for (const LevelInputSeries& level : bars.level_inputs) context.levels.push_back({level.name, level.values, level.as_of});
  auto ran = script::ScriptEngine::run_strategy(script.code, columns, context, script.inputs,
                                                script::ScriptLimits::research());
  if (!ran) return std::unexpected(msg::strategy_code(script::one_line(ran.error())));
  return StrategySignals{std::move(ran->position), std::move(ran->stop_distance), std::move(ran->target_distance)};
}

}  // namespace

BacktestSettings run_settings(const Study& study, const core::ContractSpec& contract) {
  BacktestSettings s;
  s.stop_ticks = study.execution.stop_ticks;
  s.target_ticks = study.execution.target_ticks;
  s.tick_size = contract.tick_size.to_f64();
  // Value of a whole point: a tick of 0.25 worth 12.5 gives 50. A tick size of zero gives 0
  // instead of a division by zero.
  s.point_value = s.tick_size > 0 ? contract.tick_value.amount.to_f64() / s.tick_size : 0.0;
  s.commission = study.execution.commission_per_contract;
  // Zero here; the study's fill cases reach the evaluation separately, through EvaluationSetup.
  s.slippage_ticks = 0;
  s.starting_equity = kStartingEquity;
  return s;
}

// The same manifest hash gives the same seed, so a frozen study repeats its random draws. A
// missing, empty or unreadable hash gives 1.
std::uint64_t run_seed(const std::optional<std::string>& manifest_hash) {
  if (!manifest_hash || manifest_hash->empty()) return 1;
  // Fifteen hex digits are 60 bits and cannot overflow the 64-bit seed; thirteen zeros followed by
  // "ff" read as 255. A shorter hash is read whole.
  const std::string_view digits = std::string_view(*manifest_hash).substr(0, 15);
  std::uint64_t seed = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seed, 16);
  // from_chars stops at the first character that is no hex digit, so an `end` before the last
  // digit means only part was read, and that part is not used.
  if (ec != std::errc{} || end != digits.data() + digits.size() || digits.find_first_of("+-") != std::string_view::npos)
    return 1;
  return seed;
}

// Judges the position of bar i by the time of bar i + 1. If only the second of three bars is in
// the window, the first position is kept and the other two become 0. The last bar has no successor
// and is always flattened.
void flatten_outside(std::vector<double>& positions, std::span<const core::Timestamp> times,
                     const ResolvedWindow& window) {
  const std::size_t k = std::min(positions.size(), times.size());
  for (std::size_t i = 0; i < k; ++i)
    if (i + 1 >= times.size() || !window.contains(times[i + 1])) positions[i] = 0;
}

// Returns one path per bar, in the order of `times`. A bar that no saved span covers whole, or
// whose prints cannot be read, keeps a default path, so failures cost detail and not the run.
std::vector<BarPath> read_bar_paths(std::span<const core::Timestamp> times, const store::TickStore& ticks,
                                    const store::TickKey& key, std::int64_t bar_length) {
  std::vector<BarPath> paths(times.size());
  if (times.empty()) return paths;
  // One bar length is added because `times` holds opening times, and the last bar's prints come
  // after its own.
  auto spans = ticks.covered_spans(key, times.front().ns, times.back().ns + bar_length);
  if (!spans) {
    spdlog::warn("corvane_research::study: saved prints could not be read; error={}", spans.error().to_string());
    return paths;
  }
  std::size_t bar = 0;
  // `bar` only moves forward, which relies on ascending times and spans.
  for (const auto& [from, to] : *spans) {
    while (bar < times.size() && times[bar].ns < from) ++bar;
    // Takes whole bars only. With length 60, bars at 0, 60 and 120 and a span from 30 to 150, the
    // bar at 0 starts too early and the one at 120 ends at 180, so just the bar at 60 is used.
    std::size_t last = bar;
    while (last < times.size() && times[last].ns + bar_length <= to) ++last;
    if (last == bar) continue;
    // One read serves the whole stretch of covered bars; the loop below divides it among them.
    auto prints = ticks.read_blocks(key, times[bar].ns, times[last - 1].ns + bar_length);
    if (!prints) {
      spdlog::warn("corvane_research::study: saved prints could not be read; error={}", prints.error().to_string());
      // Skips the stretch that failed and goes on with the next span.
      bar = last;
      continue;
    }
    std::span<const store::StoredPrint> rest(*prints);
    for (; bar < last; ++bar) {
      const std::int64_t end = times[bar].ns + bar_length;
      // Each bar takes prints from its opening up to, but not including, its end, so a print
      // exactly on the boundary goes to the next bar. Searching for `first` also drops prints that
      // fall in a gap between bars. `rest` shrinks as bars are served, which needs the prints in
      // time order.
      const auto first = std::ranges::find_if(rest, [&](const store::StoredPrint& p) { return p.t >= times[bar].ns; });
      const auto past = std::find_if(first, rest.end(), [&](const store::StoredPrint& p) { return p.t >= end; });
      paths[bar] = bar_extremes_path(std::span<const store::StoredPrint>(first, past));
      rest = std::span<const store::StoredPrint>(past, rest.end());
    }
  }
  return paths;
}

// Resolves the connection, then reads the contract, the bars, the levels and the signals, in that
// order, as each step needs the one before. Any failure ends the load with its message.
boost::asio::awaitable<std::expected<StudyRunData, std::string>> load_study_run_data(const ResearchLedger& ledger,
                                                                                     async::BlockingPool& blocking,
                                                                                     const Study& study, LoadMode mode) {
  const std::string instrument = study.data.instrument.str();
  auto serving = co_await ledger.router()->resolve(instrument);
  if (!serving) co_return Failed(serving.error().to_string());
  StudyRunData out;
  out.connection = std::move(*serving);
  auto contract = co_await out.connection->contract_details(instrument);
  if (!contract) co_return Failed(contract.error().to_string());
  out.contract = std::move(*contract);

  market::BarHistoryRequest request;
  request.instrument = instrument;
  request.tf = study.data.tf;
  // Only a range load sets the study's dates; the other mode is bounded by its bar count alone.
  if (mode == LoadMode::range) {
    request.from = study.data.from;
    request.to = study.data.to;
  }
  request.count = mode == LoadMode::range ? kRunBarLimit : kSignalBarLimit;
  request.rth_only = study.data.rth_only;
  auto history = co_await ledger.router()->read_bars(std::move(request), out.connection, market::HistoryMode::Default);
  if (!history) co_return Failed(history.error().to_string());
  // A bar still open can change, so it is dropped before anything is computed from it.
  if (history->last_bar_open && !history->bars.empty()) history->bars.pop_back();
  // Taken before the level cut, so it can be later than the last bar left in `out.bars`.
  if (!history->bars.empty()) out.last_closed = history->bars.back().t;
  out.bars = BarColumns::from_bars(history->bars, out.contract.sessions);

  if (!study.data.levels.empty()) {
    // The instrument has to stay first: the initial-balance lines are computed for the front
    // entry.
    LevelLoad load{ledger.store(), {}, {}, {instrument}, study.data.tf, out.contract.sessions,
                   [ledger] { return ledger.initial_balance_minutes(); }};
    for (const std::string& name : study.data.levels)
      (is_initial_balance_line(name) ? load.lines : load.vendor_names).push_back(name);
    if (out.contract.root) load.instruments.push_back(*out.contract.root);
    // The job owns what it reads, as the script's does.
    auto work = [load = std::move(load), bars = std::move(out.bars), raw = std::move(history->bars)]() mutable {
      return load_levels(load, std::move(bars), std::move(raw));
    };
    auto loaded = co_await async::try_spawn_blocking(blocking, std::move(work));
    // Two layers of error: first the pool's, when the job gave no result, then the one load_levels
    // returned.
    if (!loaded) co_return Failed(std::move(loaded.error()));
    if (!*loaded) co_return Failed(std::move(loaded->error()));
    out.bars = std::move((*loaded)->first);
    out.levels = std::move((*loaded)->second);
  }
  // Checked after the levels, because cutting to covered sessions can remove bars.
  if (out.bars.size() < kMinimumBars)
    co_return Failed(msg::too_few_bars(out.bars.size(), instrument, study.data.tf.to_string()));
  if (mode == LoadMode::range && out.levels && out.levels->sessions_used < kMinimumCoveredSessions)
    co_return Failed(msg::too_few_covered_sessions(out.levels->sessions_used, out.levels->sessions_read,
                                                   out.levels->used_from.value_or("?"),
                                                   out.levels->used_to.value_or("?")));

  // Rules are computed in place and set positions only; a script runs on the pool and also returns
  // stop and target distances.
  if (const auto* rules = std::get_if<RulesStrategy>(&study.strategy)) {
    out.signals.positions = rules->rule.positions(out.bars, study.execution.qty);
  } else {
    // The job owns what it reads (a dropped call leaves it running) and hands the bars back.
    auto work = [script = std::get<ScriptStrategy>(study.strategy), bars = std::move(out.bars)]() mutable {
      auto signals = script_signals(script, bars);
      return std::pair(std::move(bars), std::move(signals));
    };
    auto ran = co_await async::try_spawn_blocking(blocking, std::move(work));
    if (!ran) co_return Failed(std::move(ran.error()));
    out.bars = std::move(ran->first);
    if (!ran->second) co_return Failed(std::move(ran->second.error()));
    out.signals = std::move(*ran->second);
  }

  // Comes after the signals so that bars outside the window still feed them; the bars stay and
  // only positions are zeroed.
  if (study.data.window) {
    auto window = study.data.window->resolve();
    if (!window) co_return Failed(std::move(window.error()));
    flatten_outside(out.signals.positions, out.bars.times, *window);
  }
  co_return out;
}

boost::asio::awaitable<std::expected<StudyRun, std::string>> run_study_pipeline(const ResearchLedger& ledger,
                                                                                async::BlockingPool& blocking,
                                                                                std::string study_id,
                                                                                core::Origin origin) {
  // Declared in the frame itself, so a dropped call destroys it and the evaluation is asked to
  // stop.
  StopOnDrop stop;
  // Every blocking job owns copies of what it reads: a dropped call stops awaiting it but
  // cannot stop it.
  auto load = [ledger, study_id] { return ledger.get_study(study_id); };
  auto loaded = co_await async::spawn_blocking(blocking, std::move(load));
  if (!loaded) co_return Failed(std::move(loaded.error()));
  // This copy serves the whole run, and record_verdict later receives it along with the id,
  // whatever happens to the stored study meanwhile.
  const Study study = std::move(*loaded);
  if (auto refused = study.validate()) co_return Failed(std::move(*refused));

  auto data = co_await load_study_run_data(ledger, blocking, study, LoadMode::range);
  if (!data) co_return Failed(std::move(data.error()));

  // Shared because the evaluation job may outlive this frame. Its bar paths are filled in below,
  // before that job starts.
  auto setup = std::make_shared<EvaluationSetup>();
  setup->settings = run_settings(study, data->contract);
  setup->fill_cases = study.execution.fill_cases;
  setup->gates = study.gates;
  setup->development_share = study.data.development_share;
  setup->seed = run_seed(study.manifest_hash);
  setup->placebo_runs = std::min(study.placebo_runs, kPlaceboRunCap);
  // Shared between the path and evaluation jobs without copying the columns, and still needed here
  // for the run's first and last bar.
  auto bars = std::make_shared<const BarColumns>(std::move(data->bars));
  auto signals = std::make_shared<const StrategySignals>(std::move(data->signals));

  // Optional detail: with no tick store, or when the job fails, the evaluation goes ahead without
  // bar paths.
  if (const auto& ticks = ledger.tick_store()) {
    const market::SeriesKey key = market::saved_series_key(data->connection->id(), study.data.instrument.str());
    auto work = [ticks, key, bars, length = bar_length_ns(study.data.tf)] {
      return read_bar_paths(bars->times, *ticks, key.tick(), length);
    };
    auto paths = co_await async::try_spawn_blocking(blocking, std::move(work));
    if (paths) {
      setup->bar_paths = std::move(*paths);
    } else {
      spdlog::warn("corvane_research::study: saved prints could not be read; error={}", paths.error());
    }
  }

  auto judge = [bars, signals, setup, token = stop.source.get_token()] {
    return evaluate_study(*bars, bars->session_index, *signals, *setup, token);
  };
  auto evaluation = co_await async::spawn_blocking(blocking, std::move(judge));
  if (!evaluation) co_return Failed(std::move(evaluation.error()));

  // Counted only after an evaluation succeeds, and before the run is stored; nothing below takes
  // the count back if storing fails.
  auto count = [ledger, study] { return ledger.count_trial(study); };
  auto budget = co_await async::spawn_blocking(blocking, std::move(count));
  if (!budget) co_return Failed(std::move(budget.error()));

  StudyRun run;
  run.at = ledger.clock()->utc_now();
  run.id = "run-" + core::new_call_id();
  run.study_id = study.id;
  run.generation = study.generation;
  run.manifest_hash = study.manifest_hash;
  run.exploratory = study.state == ExperimentState::draft;
  // The bars actually used, after the open bar and uncovered sessions were removed, so they can be
  // narrower than the dates asked for.
  run.from = bars->times.front();
  run.to = bars->times.back();
  run.budget = std::move(*budget);
  run.evaluation = std::move(*evaluation);
  run.levels = std::move(data->levels);
  run.origin = std::move(origin);

  auto stored = std::make_shared<const StudyRun>(std::move(run));
  // The run is written first and the verdict second. They are separate ledger calls, so a failure
  // in the second leaves the run stored.
  auto store = [ledger, stored, study]() -> LedgerResult<bool> {
    if (auto put = ledger.put_run(*stored); !put) return std::unexpected(std::move(put.error()));
    return ledger.record_verdict(study.id, study, stored->evaluation.verdict);
  };
  auto recorded = co_await async::spawn_blocking(blocking, std::move(store));
  if (!recorded) co_return Failed(std::move(recorded.error()));
  // False means there was no study to take the verdict, so the run just written is removed again.
  // If the removal fails, its error is reported instead of the missing study.
  if (!*recorded) {
    auto remove = [ledger, id = stored->id] { return ledger.delete_run(id); };
    auto removed = co_await async::spawn_blocking(blocking, std::move(remove));
    if (!removed) co_return Failed(std::move(removed.error()));
    co_return Failed(msg::no_study(study_id));
  }
  // Copied, since the shared run is const.
  co_return *stored;
}

}  // namespace corvane::research
