// The split point, the splits and their bootstrap intervals, the gates, the placebo and
// the verdict of a run.
#include "research/evaluate/evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "core/unicode_case.hpp"
#include "research/evaluate/split_mix.hpp"
#include "research/messages.hpp"

namespace corvane::research {

namespace {

// The session of the last bar opening at or before `t`: the search finds the first bar opening
// after it and steps back one. With bars at 10, 20 and 30, t = 20 finds index 2 and answers with
// bar 1. Needs at least one bar and ascending times.
std::uint32_t session_at(std::span<const core::Timestamp> times, std::span<const std::uint32_t> sessions,
                         std::int64_t t) {
  const auto after = std::upper_bound(times.begin(), times.end(), core::Timestamp{t});
  const std::size_t i = static_cast<std::size_t>(after - times.begin());
  return i == 0 ? sessions.front() : sessions[i - 1];
}

// The earliest entry time whose session (that of the last bar opening at or before it,
// the first bar's when earlier than all) is at or after `later_from`: sessions never go
// down, so that is the open of the first bar of a later session. The largest time when
// no bar is later.
std::int64_t later_start(std::span<const core::Timestamp> times, std::span<const std::uint32_t> sessions,
                         std::uint32_t later_from) {
  const auto first = std::lower_bound(sessions.begin(), sessions.end(), later_from);
  if (first == sessions.end()) return std::numeric_limits<std::int64_t>::max();
  // When even the first bar is later, the cut is the smallest time, so an entry before the first
  // bar also counts as later, as `session_at` would place it in the first bar's session.
  if (first == sessions.begin()) return std::numeric_limits<std::int64_t>::min();
  return times[static_cast<std::size_t>(first - sessions.begin())].ns;
}

// Halves away from zero into a u32; negative and NaN give 0, beyond the range its largest.
std::uint32_t round_u32(double x) {
  const double r = std::round(x);
  // Written as a negated comparison so that NaN also ends here. Both range checks must precede the
  // cast, since converting an out-of-range double to an integer is undefined.
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

std::size_t round_index(double x) { return static_cast<std::size_t>(std::round(x)); }

// Plain `<` is not a valid sort order once a NaN is present. The total order gives NaNs a fixed
// place and puts −0 before +0, so the result does not depend on the input order.
void sort_total(std::vector<double>& values) {
  std::ranges::sort(values, [](double a, double b) { return std::strong_order(a, b) < 0; });
}

// The bars a placebo run has taken, 64 to a word, so that a stretch is checked and
// marked a word at a time.
class TakenBars {
 public:
  explicit TakenBars(std::size_t n) : words_((n + 63) / 64, 0) {}

  // Whether every bar of [from, to] is free.
  bool free(std::size_t from, std::size_t to) const {
    bool any = false;
    each_word(from, to, [&](std::size_t w, std::uint64_t mask) { any = any || (words_[w] & mask) != 0; });
    return !any;
  }
  void set(std::size_t from, std::size_t to, bool taken) {
    each_word(from, to, [&](std::size_t w, std::uint64_t mask) { words_[w] = taken ? words_[w] | mask : words_[w] & ~mask; });
  }

 private:
  // Calls `f` with each word touched by the inclusive range and the mask of its bits there. From
  // 62 to 65, word 0 gets bits 62 and 63 and word 1 gets bits 0 and 1. Needs from ≤ to and `to`
  // below the bar count.
  template <class F>
  static void each_word(std::size_t from, std::size_t to, F f) {
    const std::size_t first = from / 64;
    const std::size_t last = to / 64;
    for (std::size_t w = first; w <= last; ++w) {
      const std::size_t lo = w == first ? from % 64 : 0;
      const std::size_t hi = w == last ? to % 64 : 63;
      // A full upper end is handled apart because shifting a 64-bit value by 64 is undefined.
      const std::uint64_t upto = hi == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (hi + 1)) - 1;
      f(w, upto & (~std::uint64_t{0} << lo));
    }
  }
  std::vector<std::uint64_t> words_;
};

// A base-case trip as the placebo re-enters it.
struct PlaceboTemplate {
  double qty = 0;
  std::uint32_t held = 1;
  double stop_distance = 0;    // NaN: no stop
  double target_distance = 0;  // NaN: no target
  ModReducer room;  // draws an entry bar that leaves room for the held bars and the exit
};

// Re-enters the base case's trades, from both splits, at random free bars and backtests them
// again, once per run. The mean P&L of the trades entered in later sessions becomes that run's
// entry in the distribution the real later mean is ranked in. The signal lists and the taken bars
// are reused between runs.
std::expected<PlaceboResult, std::string> run_placebo(const BarColumns& bars, std::span<const std::uint32_t> sessions,
                                                      const EvaluationSetup& setup, const CaseResult& base,
                                                      std::uint32_t later_from, std::stop_token stop) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::size_t n = bars.size();
  // The templates that fit the bars, each with its reducer made once (a division) for
  // the hundreds of runs that draw from it.
  std::vector<PlaceboTemplate> templates;
  templates.reserve(base.trades.size());
  for (const Trade& t : base.trades) {
    // A trade that opened and closed inside one bar has 0 bars. It is held for 1 here, because
    // entry and exit decisions need separate slots in `positions`; in a shared slot the closing 0
    // would overwrite the entry.
    const std::uint32_t held = std::max<std::uint32_t>(t.bars, 1);
    // The reducer's range must be at least 1. With 100 bars and 5 held it is 94: entries fall on
    // bars 0 to 93, so the latest exit decision is on bar 98 and still has bar 99's open to act
    // at.
    if (n < std::size_t{held} + 2) continue;
    templates.push_back({t.qty, held, t.stop ? std::fabs(*t.stop - t.entry_price) : kNaN,
                         t.target ? std::fabs(*t.target - t.entry_price) : kNaN, ModReducer(n - held - 1)});
  }

  BacktestSettings settings = setup.settings;
  // The placebo pays the base case's slippage, as it is compared with the base case's mean.
  settings.slippage_ticks = setup.fill_cases.front().slippage_ticks;
  SplitMix64 rng(setup.seed ^ kPlaceboSalt);
  // A NaN position means no change, so the bars between an entry and its exit need no value of
  // their own.
  StrategySignals signals{std::vector<double>(n, kNaN), std::vector<double>(n, kNaN), std::vector<double>(n, kNaN)};
  TakenBars taken(n);
  std::vector<std::pair<std::size_t, std::size_t>> placed;  // [entry, exit] of this run's trades
  placed.reserve(templates.size());
  std::vector<double> means;
  means.reserve(setup.placebo_runs);
  const std::int64_t later_at = later_start(bars.times, sessions, later_from);

  for (std::uint32_t run = 0; run < setup.placebo_runs; ++run) {
    if (stop.stop_requested()) return std::unexpected(std::string(msg::kRunAbandoned));
    // Undoes just the slots the previous run wrote, which costs far less than refilling lists as
    // long as the study. This must come before `placed` is cleared, as that is the record of what
    // to undo.
    for (const auto& [entry, exit] : placed) {  // back to no value and every bar free
      signals.positions[entry] = signals.positions[exit] = kNaN;
      signals.stop_distances[entry] = signals.target_distances[entry] = kNaN;
      taken.set(entry, exit, false);
    }
    placed.clear();
    for (const PlaceboTemplate& tpl : templates) {
      // After eight occupied draws the trade is left out of this run, so a run can hold fewer
      // trades than the base case. Every draw advances the shared stream, so changing the limit
      // can change all the runs after it.
      for (int draw = 0; draw < 8; ++draw) {
        const std::size_t entry = static_cast<std::size_t>(tpl.room(rng.next()));
        const std::size_t exit = entry + tpl.held;
        // The exit bar is reserved too: another trade entering there would overwrite the 0 that
        // closes this one.
        if (!taken.free(entry, exit)) continue;
        taken.set(entry, exit, true);
        signals.positions[entry] = tpl.qty;
        signals.positions[exit] = 0;
        signals.stop_distances[entry] = tpl.stop_distance;
        signals.target_distances[entry] = tpl.target_distance;
        placed.emplace_back(entry, exit);
        break;
      }
    }
    auto trades = backtest_trades(bars, signals, setup.bar_paths, settings);
    if (!trades) return std::unexpected(std::move(trades.error()));
    double sum = 0;
    std::size_t later = 0;
    for (const Trade& t : *trades) {
      if (t.entry_time < later_at) continue;
      sum += t.pnl;
      ++later;
    }
    // A run without a later trade has no mean and is not recorded, so the reported number of runs
    // can be lower than the number asked for.
    if (later > 0) means.push_back(sum / static_cast<double>(later));
  }
  if (means.empty()) return std::unexpected(std::string(msg::kPlaceboNoRoom));

  return placebo_summary(std::move(means), base.later.metrics.avg_trade.value_or(0));
}

}  // namespace

// An even count takes the upper of the two middle means, and ties do not count as beaten. Means of
// −5, 0, 10 and 20 against a real mean of 10 give a median of 10 and a percentile of 2 / 4 = 0.5.
// Without means, just the run count and the real mean are set.
PlaceboResult placebo_summary(std::vector<double> means, double real_mean) {
  sort_total(means);
  PlaceboResult out;
  out.runs = static_cast<std::uint32_t>(means.size());
  out.real_mean = real_mean;
  if (means.empty()) return out;
  out.placebo_median = means[means.size() / 2];
  const auto below = std::ranges::count_if(means, [&](double m) { return m < real_mean; });
  out.percentile = static_cast<double>(below) / static_cast<double>(means.size());
  return out;
}

std::uint32_t later_from_session(std::uint32_t sessions, double share) {
  if (share < 0.1) share = 0.1;
  if (share > 0.9) share = 0.9;
  const std::uint32_t at = round_u32(static_cast<double>(sessions) * share);
  // Keeps a session on each side of the cut: 4 sessions at 0.1 round to 0 and become 1, while at
  // 0.9 they round to 4 and become 3. A NaN share passes both clamps and also ends at 1.
  if (at == 0) return 1;
  return std::min(at, sessions - 1);
}

std::pair<std::vector<Trade>, std::vector<Trade>> split_trades_by_session(std::span<const Trade> trades,
                                                                          std::span<const core::Timestamp> times,
                                                                          std::span<const std::uint32_t> sessions,
                                                                          std::uint32_t later_from) {
  std::pair<std::vector<Trade>, std::vector<Trade>> out;
  // One time cut replaces a session lookup per trade, which works because sessions never go down.
  // A trade open across the cut belongs to the side of its entry.
  const std::int64_t later_at = later_start(times, sessions, later_from);
  for (const Trade& t : trades) (t.entry_time < later_at ? out.first : out.second).push_back(t);
  return out;
}

std::optional<Interval> interval_of_means(std::vector<double>& means) {
  if (means.size() < 20) return std::nullopt;
  sort_total(means);
  const double last = static_cast<double>(means.size() - 1);
  // With all 2000 resamples the last index is 1999, so the bounds are the means at round(49.975) =
  // 50 and round(1949.025) = 1949.
  return Interval{means[round_index(0.025 * last)], means[round_index(0.975 * last)]};
}

// Draws runs of neighbouring sessions instead of single ones, so that dependence between nearby
// sessions survives the resampling. Each mean is the pooled P&L over the pooled trade count, not
// an average of session means. `block` must be at least 1, or the filling loop would not advance.
std::optional<Interval> block_bootstrap_ci(std::span<const SessionTally> tallies, std::uint32_t block,
                                           std::uint64_t seed) {
  const std::size_t n = tallies.size();
  std::uint64_t trades = 0;
  for (const SessionTally& t : tallies) trades += t.trades;
  if (n <= 1 || trades <= 1) return std::nullopt;
  const std::size_t length = std::min<std::size_t>(block, n);
  SplitMix64 rng(seed);
  std::vector<double> means;
  means.reserve(kBootstrapResamples);
  for (int r = 0; r < kBootstrapResamples; ++r) {
    double pnl = 0;
    std::uint64_t count = 0;
    for (std::size_t got = 0; got < n;) {
      std::size_t at = static_cast<std::size_t>(rng.next() % n);
      // The last block is cut so that a resample holds exactly as many sessions as the split: 12
      // sessions in blocks of 5 are filled as 5, 5 and 2.
      const std::size_t take = std::min(length, n - got);
      for (std::size_t k = 0; k < take; ++k) {
        pnl += tallies[at].pnl;
        count += tallies[at].trades;
        // Wrapping to the first session gives those at the ends the same chance of being drawn as
        // those in the middle.
        if (++at == n) at = 0;
      }
      got += take;
    }
    if (count > 0) means.push_back(pnl / static_cast<double>(count));
  }
  return interval_of_means(means);
}

// Measures one split as if it were a run of its own, starting again from `starting_equity`.
// `trades` must be in closing order, since the curve is summed in that order.
SplitResult evaluate_split(std::span<const core::Timestamp> times, std::span<const std::uint32_t> sessions,
                           std::span<const Trade> trades, std::uint32_t first, std::uint32_t end,
                           double starting_equity, std::uint64_t seed) {
  SplitResult out;
  std::size_t f = 0;
  std::size_t l = 0;
  if (!times.empty()) {
    f = static_cast<std::size_t>(std::lower_bound(sessions.begin(), sessions.end(), first) - sessions.begin());
    f = std::min(f, times.size() - 1);
    const std::size_t past = static_cast<std::size_t>(std::lower_bound(sessions.begin(), sessions.end(), end) -
                                                      sessions.begin());
    // Keeps the last bar at or after the first, even when the split has no bars. For bar sessions
    // 0, 0, 1, 3, 3 the split [1, 2) gives bar 2 alone, and the empty split [2, 3) gives bar 3
    // alone.
    l = std::max(past, f + 1) - 1;
    out.from = times[f].ns;
    out.to = times[l].ns;
  }

  // This curve has a point per closed trade, not per bar, so the split's drawdown sees realised
  // P&L and not the swings of open positions.
  std::vector<EquityPoint> curve;
  curve.reserve(trades.size());
  double running = 0;
  for (const Trade& t : trades) {
    running += t.pnl;
    curve.push_back({t.exit_time, starting_equity + running});
  }
  out.metrics = compute_metrics(trades, curve, starting_equity, 0, times.empty() ? 0 : l - f + 1);
  out.sessions = end > first ? end - first : 0;

  // Sessions without trades keep a zero tally, so the bootstrap also draws the quiet ones and the
  // halves are cut by sessions, not by trades.
  std::vector<SessionTally> tallies(out.sessions);
  for (const Trade& t : trades) {
    if (tallies.empty()) break;
    const std::uint32_t s = session_at(times, sessions, t.entry_time);
    if (s >= end) continue;
    SessionTally& tally = tallies[s < first ? 0 : s - first];
    tally.pnl += t.pnl;
    tally.trades += 1;
  }
  out.trades_per_session =
      out.sessions == 0 ? 0.0 : static_cast<double>(trades.size()) / static_cast<double>(out.sessions);
  // Adding to −0.0 leaves any number as it is, its sign included. A half without sessions stays
  // −0.0, which is not above zero.
  double first_half = -0.0;
  double second_half = -0.0;
  // With an odd count the middle session goes to the second half: 5 sessions split into 2 and 3.
  for (std::size_t i = 0; i < tallies.size(); ++i) (i < tallies.size() / 2 ? first_half : second_half) += tallies[i].pnl;
  out.halves = Interval{first_half, second_half};
  out.mean_ci_block5 = block_bootstrap_ci(tallies, 5, seed);
  out.mean_ci_block20 = block_bootstrap_ci(tallies, 20, seed ^ kBlock20Salt);
  return out;
}

// The checks use unrounded values while the texts are rounded, so the two can seem to disagree: a
// win rate of 0.5496 reads 55.0% and still fails a minimum of 0.55. A missing win rate counts as
// 0, and a missing interval fails its gate.
std::vector<GateResult> judge_gates(const Gates& gates, const SplitResult& development, const SplitResult& later) {
  std::vector<GateResult> out;
  out.push_back({msg::gate_later_trades(gates.min_trades), std::to_string(later.metrics.trades),
                 later.metrics.trades >= gates.min_trades});
  if (gates.min_win_rate) {
    const double rate = later.metrics.win_rate.value_or(0);
    out.push_back({msg::gate_later_win_rate(*gates.min_win_rate), fmt::format("{:.1f}%", rate * 100),
                   rate >= *gates.min_win_rate});
  }
  if (gates.ci_above_zero) {
    const auto& ci = later.mean_ci_block5;
    out.push_back({std::string(msg::kGateInterval), ci ? "low " + money_text(ci->first) : std::string(msg::kTooFewTrades),
                   ci && ci->first > 0});
  }
  if (gates.each_half_positive) {
    out.push_back({std::string(msg::kGateHalves),
                   money_text(later.halves.first) + " \u00b7 " + money_text(later.halves.second),
                   later.halves.first > 0 && later.halves.second > 0});
  }
  if (gates.development_positive) {
    out.push_back({std::string(msg::kGateDevelopment), money_text(development.metrics.net_pnl),
                   development.metrics.net_pnl > 0});
  }
  return out;
}

// The pointer leads into `cases`, so it holds only while those cases and their gate lists stay
// unchanged.
const GateResult* first_failed_gate(std::span<const CaseResult> cases) {
  for (const CaseResult& c : cases)
    for (const GateResult& g : c.gates)
      if (!g.passed) return &g;
  return nullptr;
}

std::string gate_summary(const GateResult& gate) {
  std::size_t head = 0;
  if (!gate.gate.empty()) {
    const auto lead = static_cast<unsigned char>(gate.gate[0]);
    // Finds the byte length of the first UTF-8 character from its lead byte, so that lower-casing
    // gets a whole character: "L" (0x4c) takes 1 byte, a lead of 0xe2 takes 3. The cap below keeps
    // `substr` from throwing on a text cut short.
    head = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : 4;
    head = std::min(head, gate.gate.size());
  }
  return core::unicode_lower(std::string_view(gate.gate).substr(0, head)) + gate.gate.substr(head) + " (" +
         gate.measured + ")";
}

std::expected<Evaluation, std::string> evaluate_study(const BarColumns& bars, std::span<const std::uint32_t> sessions,
                                                      const StrategySignals& signals, const EvaluationSetup& setup,
                                                      std::stop_token stop) {
  const std::size_t n = bars.size();
  if (sessions.size() != n) return std::unexpected(std::string(msg::kBarWithoutSession));
  // The splits find their bars by binary search over the sessions, which needs them in order.
  for (std::size_t i = 1; i < n; ++i)
    if (sessions[i] < sessions[i - 1]) return std::unexpected(std::string(msg::kSessionsBackwards));
  if (setup.fill_cases.empty()) return std::unexpected(std::string(msg::kNoFillCase));
  // Counts by the highest session index, so an index no bar uses still counts as a session. At the
  // largest 32-bit value the count stays there, as adding 1 would wrap to 0.
  const std::uint32_t count =
      n == 0 ? 0 : (sessions.back() == std::numeric_limits<std::uint32_t>::max() ? sessions.back() : sessions.back() + 1);
  // Also turns away a study without bars, so the code below can rely on a first bar and on enough
  // sessions for two splits.
  if (count < 4) return std::unexpected(msg::too_few_sessions(count));

  Evaluation out;
  out.bars = static_cast<std::uint32_t>(n);
  out.sessions = count;
  out.later_from_session = later_from_session(count, setup.development_share);
  const std::uint32_t later_from = out.later_from_session;
  const double equity = setup.settings.starting_equity;

  for (const FillCase& fill : setup.fill_cases) {
    if (stop.stop_requested()) return std::unexpected(std::string(msg::kRunAbandoned));
    BacktestSettings settings = setup.settings;
    settings.slippage_ticks = fill.slippage_ticks;
    auto run = run_backtest(bars, signals, setup.bar_paths, settings);
    if (!run) return std::unexpected(std::move(run.error()));
    const auto [development, later] = split_trades_by_session(run->trades, bars.times, sessions, later_from);
    CaseResult c;
    c.fill_case = fill;
    c.development = evaluate_split(bars.times, sessions, development, 0, later_from, equity, setup.seed);
    c.later = evaluate_split(bars.times, sessions, later, later_from, count, equity, setup.seed);
    c.gates = judge_gates(setup.gates, c.development, c.later);
    // The split above copied its trades, so the run's lists can be moved out now, but not before
    // it.
    c.equity = std::move(run->equity);
    c.trades = std::move(run->trades);
    out.cases.push_back(std::move(c));
  }

  if (setup.placebo_runs > 0) {
    auto placebo = run_placebo(bars, sessions, setup, out.cases.front(), later_from, stop);
    if (!placebo) return std::unexpected(std::move(placebo.error()));
    out.placebo = *placebo;
  }

  std::size_t gates = 0;
  std::size_t failed = 0;
  for (const CaseResult& c : out.cases) {
    gates += c.gates.size();
    failed += static_cast<std::size_t>(std::ranges::count_if(c.gates, [](const GateResult& g) { return !g.passed; }));
  }
  // One failed gate in any fill case rules out qualification. What remains is a lead or a
  // rejection by the base case's later net P&L alone. A non-zero count also guarantees that
  // `first_failed_gate` returns a gate, so its result is used without a null check.
  if (failed == 0) {
    out.verdict = Verdict::qualified;
    out.reason = std::string(msg::kQualified);
  } else if (out.cases.front().later.metrics.net_pnl > 0) {
    out.verdict = Verdict::lead;
    out.reason = msg::lead_reason(failed, gates, gate_summary(*first_failed_gate(out.cases)));
  } else {
    out.verdict = Verdict::rejected;
    out.reason = msg::rejected_reason(failed, gates);
  }
  return out;
}

}  // namespace corvane::research
