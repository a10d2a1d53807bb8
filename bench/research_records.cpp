// One stored study run of a year of RTH 1-minute bars (2 fill cases, 98,280 equity points
// and 3,000 trades each) written to its document text and read back by the record layer,
// beside Boost.JSON serialising and parsing the same structs in the same run; and the
// EMA-cross target positions over 345,000 closes beside a plain EMA loop over the same
// doubles.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/value_text.hpp"
#include "research/rules/ema.hpp"
#include "research/rules/rule.hpp"
#include "research/study/run.hpp"
#include "research_run.hpp"

namespace bench {

namespace json = corvane::core::json;
namespace research = corvane::research;
namespace core = corvane::core;
namespace bj = boost::json;

using research_run::kDays;
using research_run::kFirstOpen;
using research_run::kMinute;
using research_run::kMinutes;
using research_run::run;

// Written once by the record layer and kept for the whole program, as its own string that outlives
// the write result. The read benchmarks below parse this one text, the Boost.JSON one included, so
// the Boost.JSON readers must use the key names the record layer writes, not merely agree with the
// writers in this file.
const std::string& run_text() {
  static const std::string text = json::ValueText::write(run())->text();
  return text;
}

// ---- The same structs through Boost.JSON ----

template <class T>
bj::value opt(const std::optional<T>& v) {
  // An empty optional becomes an explicit null, so the key still appears in the object. On the way
  // back opt_num and opt_pair take a null and a missing key alike as empty.
  return v ? bj::value_from(*v) : bj::value(nullptr);
}
// An interval is stored as a two-element array with first in front: {0.5134, 0.5491} becomes
// [0.5134, 0.5491]. pair_of refuses an array of another length.
bj::value pair(const research::Interval& p) { return bj::array{p.first, p.second}; }
bj::value opt_pair(const std::optional<research::Interval>& p) { return p ? pair(*p) : bj::value(nullptr); }

// Indexed by the enum's numeric value when writing, and searched by word() when reading, which
// casts the found index back. The words must therefore stand in the order of the ExitReason
// values; a new value needs its word at the same position, or the write indexes past the end.
// kVerdictWords follows the same rule for Verdict.
const char* const kExitWords[] = {"signal", "stop", "target", "end_of_data"};
const char* const kVerdictWords[] = {"qualified", "lead", "rejected"};

}  // namespace bench

namespace corvane::research {

using bench::bj::value_from_tag;

// Boost.JSON finds these overloads by argument-dependent lookup, which is why they stand in
// corvane::research beside the structs and not in bench. value_from also calls them for nested
// structs and for each element of a vector.
void tag_invoke(value_from_tag, bench::bj::value& v, const FillCase& f) {
  v = bench::bj::object{{"name", f.name}, {"slippageTicks", f.slippage_ticks}};
}
void tag_invoke(value_from_tag, bench::bj::value& v, const Trade& t) {
  bench::bj::object o;
  o["qty"] = t.qty;
  o["entryTime"] = t.entry_time;
  o["entryPrice"] = t.entry_price;
  o["exitTime"] = t.exit_time;
  o["exitPrice"] = t.exit_price;
  o["pnl"] = t.pnl;
  o["costs"] = t.costs;
  o["bars"] = t.bars;
  o["mae"] = t.mae;
  o["mfe"] = t.mfe;
  o["exit"] = bench::kExitWords[static_cast<int>(t.exit)];
  o["stop"] = bench::opt(t.stop);
  o["target"] = bench::opt(t.target);
  o["approximate"] = t.approximate;
  v = std::move(o);
}
void tag_invoke(value_from_tag, bench::bj::value& v, const EquityPoint& p) {
  v = bench::bj::object{{"time", p.time}, {"equity", p.equity}};
}
void tag_invoke(value_from_tag, bench::bj::value& v, const Metrics& m) {
  bench::bj::object o;
  o["trades"] = m.trades;
  o["wins"] = m.wins;
  o["losses"] = m.losses;
  o["winRate"] = bench::opt(m.win_rate);
  o["winRateCi"] = bench::opt_pair(m.win_rate_ci);
  o["netPnl"] = m.net_pnl;
  o["avgTrade"] = bench::opt(m.avg_trade);
  o["avgTradeCi"] = bench::opt_pair(m.avg_trade_ci);
  o["avgWin"] = bench::opt(m.avg_win);
  o["avgLoss"] = bench::opt(m.avg_loss);
  o["profitFactor"] = bench::opt(m.profit_factor);
  o["maxDrawdown"] = m.max_drawdown;
  o["maxDrawdownPct"] = m.max_drawdown_pct;
  o["largestWin"] = bench::opt(m.largest_win);
  o["largestLoss"] = bench::opt(m.largest_loss);
  o["avgBars"] = bench::opt(m.avg_bars);
  o["exposure"] = m.exposure;
  o["longTrades"] = m.long_trades;
  o["shortTrades"] = m.short_trades;
  o["costs"] = m.costs;
  o["approximateExits"] = m.approximate_exits;
  v = std::move(o);
}
// The metrics go through their own overload. The two block intervals may be empty and become null,
// while halves is a plain pair and is written as an array in any case.
void tag_invoke(value_from_tag, bench::bj::value& v, const SplitResult& s) {
  bench::bj::object o;
  o["sessions"] = s.sessions;
  o["from"] = s.from;
  o["to"] = s.to;
  o["metrics"] = bench::bj::value_from(s.metrics);
  o["tradesPerSession"] = s.trades_per_session;
  o["meanCiBlock5"] = bench::opt_pair(s.mean_ci_block5);
  o["meanCiBlock20"] = bench::opt_pair(s.mean_ci_block20);
  o["halves"] = bench::pair(s.halves);
  v = std::move(o);
}
void tag_invoke(value_from_tag, bench::bj::value& v, const GateResult& g) {
  v = bench::bj::object{{"gate", g.gate}, {"measured", g.measured}, {"passed", g.passed}};
}
// The bulk of the write cost arises here: value_from turns every equity point into its own two-key
// object and every trade into a fourteen-key one, so a case of 98,280 points builds 98,280 small
// objects before any text exists.
void tag_invoke(value_from_tag, bench::bj::value& v, const CaseResult& c) {
  bench::bj::object o;
  o["case"] = bench::bj::value_from(c.fill_case);
  o["development"] = bench::bj::value_from(c.development);
  o["later"] = bench::bj::value_from(c.later);
  o["gates"] = bench::bj::value_from(c.gates);
  o["equity"] = bench::bj::value_from(c.equity);
  o["trades"] = bench::bj::value_from(c.trades);
  v = std::move(o);
}
// The root of the document. The evaluation is built first as its own object and moved into the
// outer one at the end, which spares a deep copy of all the equity points and trades.
void tag_invoke(value_from_tag, bench::bj::value& v, const StudyRun& r) {
  const Evaluation& e = r.evaluation;
  bench::bj::object eval;
  eval["cases"] = bench::bj::value_from(e.cases);
  if (e.placebo) {
    eval["placebo"] = bench::bj::object{{"runs", e.placebo->runs},
                                        {"realMean", e.placebo->real_mean},
                                        {"placeboMedian", e.placebo->placebo_median},
                                        {"percentile", e.placebo->percentile}};
  } else {
    eval["placebo"] = nullptr;
  }
  eval["verdict"] = bench::kVerdictWords[static_cast<int>(e.verdict)];
  eval["reason"] = e.reason;
  eval["bars"] = e.bars;
  eval["sessions"] = e.sessions;
  eval["laterFromSession"] = e.later_from_session;
  bench::bj::object o;
  o["id"] = r.id;
  o["studyId"] = r.study_id;
  o["generation"] = r.generation;
  o["manifestHash"] = bench::opt(r.manifest_hash);
  o["exploratory"] = r.exploratory;
  // Times are written as whole nanoseconds since the epoch, not as doubles. A value near 1.7e18
  // lies far above 2^53, past which a double can no longer hold every integer.
  o["at"] = r.at.ns;
  o["from"] = r.from.ns;
  o["to"] = r.to.ns;
  o["budget"] = bench::bj::object{{"family", r.budget.family},
                                  {"trials", r.budget.trials},
                                  {"freeParameters", r.budget.free_parameters},
                                  {"segments", r.budget.segments}};
  o["evaluation"] = std::move(eval);
  o["levels"] = nullptr;
  // Two cases end in null: a run with no origin, and an origin for which agent() gives a null
  // pointer. Only an agent origin is written with its session and provider.
  if (const auto* agent = r.origin ? r.origin->agent() : nullptr) {
    o["origin"] = bench::bj::object{{"kind", "agent"}, {"sessionId", agent->session_id.text()}, {"provider", agent->provider}};
  } else {
    o["origin"] = nullptr;
  }
  // Both arms are wrapped in a value because the conditional operator needs one common type for a
  // number and a null.
  o["archivedAt"] = r.archived_at ? bench::bj::value(r.archived_at->ns) : bench::bj::value(nullptr);
  v = std::move(o);
}

namespace {
namespace bj = bench::bj;
// at() throws when the key is missing, so a required field can't be skipped silently.
// to_number<double> also accepts a number that was parsed as an integer, as happens when a double
// is written without a fraction, such as 100 for 100.0.
double num(const bj::object& o, bj::string_view k) { return o.at(k).to_number<double>(); }
// to_number throws if the number is negative, too large or has a fraction, so a bad count stops
// the read instead of wrapping round.
std::uint32_t count(const bj::object& o, bj::string_view k) { return o.at(k).to_number<std::uint32_t>(); }
// Reads the 64-bit integer directly; a detour through double would lose the low digits of
// nanosecond times.
std::int64_t time(const bj::object& o, bj::string_view k) { return o.at(k).to_number<std::int64_t>(); }
// Missing and null both give nullopt, but a value of another kind, such as a string, still throws.
std::optional<double> opt_num(const bj::object& o, bj::string_view k) {
  const bj::value* v = o.if_contains(k);
  if (!v || v->is_null()) return std::nullopt;
  return v->to_number<double>();
}
// The length is checked first, so the two index reads below stay inside the array and a longer
// array isn't cut short unnoticed.
Interval pair_of(const bj::value& v) {
  const bj::array& a = v.as_array();
  if (a.size() != 2) throw std::runtime_error("a pair");
  return {a[0].to_number<double>(), a[1].to_number<double>()};
}
std::optional<Interval> opt_pair(const bj::object& o, bj::string_view k) {
  const bj::value* v = o.if_contains(k);
  if (!v || v->is_null()) return std::nullopt;
  return pair_of(*v);
}
// Linear search over the word table, whose length N comes from the array's type. The index found
// is the enum's value: "target" in kExitWords gives 2. An unknown word throws rather than falling
// back to the first one.
template <std::size_t N>
int word(const bj::value& v, const char* const (&words)[N]) {
  const bj::string& s = v.as_string();
  for (std::size_t i = 0; i < N; ++i)
    if (s == words[i]) return static_cast<int>(i);
  throw std::runtime_error("unknown word");
}
}  // namespace

// The fields are filled by position, so the order here must follow the declaration order in
// FillCase. The readers for EquityPoint and GateResult depend on position in the same way.
FillCase tag_invoke(bj::value_to_tag<FillCase>, const bj::value& v) {
  const auto& o = v.as_object();
  return {std::string(o.at("name").as_string()), num(o, "slippageTicks")};
}
Trade tag_invoke(bj::value_to_tag<Trade>, const bj::value& v) {
  const auto& o = v.as_object();
  Trade t;
  t.qty = num(o, "qty");
  t.entry_time = time(o, "entryTime");
  t.entry_price = num(o, "entryPrice");
  t.exit_time = time(o, "exitTime");
  t.exit_price = num(o, "exitPrice");
  t.pnl = num(o, "pnl");
  t.costs = num(o, "costs");
  t.bars = count(o, "bars");
  t.mae = num(o, "mae");
  t.mfe = num(o, "mfe");
  t.exit = static_cast<ExitReason>(word(o.at("exit"), bench::kExitWords));
  t.stop = opt_num(o, "stop");
  t.target = opt_num(o, "target");
  // This key may be absent; the field then keeps the default that Trade gives it. approximateExits
  // in the Metrics reader is handled the same way.
  if (const bj::value* a = o.if_contains("approximate")) t.approximate = a->as_bool();
  return t;
}
EquityPoint tag_invoke(bj::value_to_tag<EquityPoint>, const bj::value& v) {
  const auto& o = v.as_object();
  return {time(o, "time"), num(o, "equity")};
}
Metrics tag_invoke(bj::value_to_tag<Metrics>, const bj::value& v) {
  const auto& o = v.as_object();
  Metrics m;
  m.trades = count(o, "trades");
  m.wins = count(o, "wins");
  m.losses = count(o, "losses");
  m.win_rate = opt_num(o, "winRate");
  m.win_rate_ci = opt_pair(o, "winRateCi");
  m.net_pnl = num(o, "netPnl");
  m.avg_trade = opt_num(o, "avgTrade");
  m.avg_trade_ci = opt_pair(o, "avgTradeCi");
  m.avg_win = opt_num(o, "avgWin");
  m.avg_loss = opt_num(o, "avgLoss");
  m.profit_factor = opt_num(o, "profitFactor");
  m.max_drawdown = num(o, "maxDrawdown");
  m.max_drawdown_pct = num(o, "maxDrawdownPct");
  m.largest_win = opt_num(o, "largestWin");
  m.largest_loss = opt_num(o, "largestLoss");
  m.avg_bars = opt_num(o, "avgBars");
  m.exposure = num(o, "exposure");
  m.long_trades = count(o, "longTrades");
  m.short_trades = count(o, "shortTrades");
  m.costs = num(o, "costs");
  if (o.if_contains("approximateExits")) m.approximate_exits = count(o, "approximateExits");
  return m;
}
// Metrics go through their own reader. The from and to of a split are integers in nanoseconds,
// read with time() and not num(); halves has to be present, unlike the two block intervals.
SplitResult tag_invoke(bj::value_to_tag<SplitResult>, const bj::value& v) {
  const auto& o = v.as_object();
  SplitResult s;
  s.sessions = count(o, "sessions");
  s.from = time(o, "from");
  s.to = time(o, "to");
  s.metrics = bj::value_to<Metrics>(o.at("metrics"));
  s.trades_per_session = num(o, "tradesPerSession");
  s.mean_ci_block5 = opt_pair(o, "meanCiBlock5");
  s.mean_ci_block20 = opt_pair(o, "meanCiBlock20");
  s.halves = pair_of(o.at("halves"));
  return s;
}
GateResult tag_invoke(bj::value_to_tag<GateResult>, const bj::value& v) {
  const auto& o = v.as_object();
  return {std::string(o.at("gate").as_string()), std::string(o.at("measured").as_string()), o.at("passed").as_bool()};
}
// value_to on a vector calls the element's reader once per array entry and keeps the order, so
// equity and trades come back in stored order, which the element-wise trade comparison in
// BM_ReadRunBoostJson needs.
CaseResult tag_invoke(bj::value_to_tag<CaseResult>, const bj::value& v) {
  const auto& o = v.as_object();
  CaseResult c;
  c.fill_case = bj::value_to<FillCase>(o.at("case"));
  c.development = bj::value_to<SplitResult>(o.at("development"));
  c.later = bj::value_to<SplitResult>(o.at("later"));
  c.gates = bj::value_to<std::vector<GateResult>>(o.at("gates"));
  c.equity = bj::value_to<std::vector<EquityPoint>>(o.at("equity"));
  c.trades = bj::value_to<std::vector<Trade>>(o.at("trades"));
  return c;
}
// Mirrors the StudyRun writer key by key. A required key that is missing, or a value of the wrong
// kind, throws out of the whole read; manifestHash, placebo, origin and archivedAt may be null or
// absent and then leave their fields unset.
StudyRun tag_invoke(bj::value_to_tag<StudyRun>, const bj::value& v) {
  const auto& o = v.as_object();
  StudyRun r;
  r.id = o.at("id").as_string();
  r.study_id = o.at("studyId").as_string();
  r.generation = count(o, "generation");
  if (const bj::value* h = o.if_contains("manifestHash"); h && !h->is_null()) r.manifest_hash = std::string(h->as_string());
  r.exploratory = o.at("exploratory").as_bool();
  r.at = core::Timestamp{time(o, "at")};
  r.from = core::Timestamp{time(o, "from")};
  r.to = core::Timestamp{time(o, "to")};
  const auto& b = o.at("budget").as_object();
  // Filled by position: family, trials, free parameters, segments. The last three come from the
  // same helper, so swapping two of them would still compile and only show as wrong numbers.
  r.budget = {std::string(b.at("family").as_string()), count(b, "trials"), count(b, "freeParameters"), count(b, "segments")};
  const auto& e = o.at("evaluation").as_object();
  r.evaluation.cases = bj::value_to<std::vector<CaseResult>>(e.at("cases"));
  if (const bj::value* p = e.if_contains("placebo"); p && !p->is_null()) {
    const auto& po = p->as_object();
    // Also by position, with three neighbouring doubles: real mean, placebo median, percentile.
    r.evaluation.placebo = PlaceboResult{count(po, "runs"), num(po, "realMean"), num(po, "placeboMedian"), num(po, "percentile")};
  }
  r.evaluation.verdict = static_cast<Verdict>(word(e.at("verdict"), bench::kVerdictWords));
  r.evaluation.reason = e.at("reason").as_string();
  r.evaluation.bars = count(e, "bars");
  r.evaluation.sessions = count(e, "sessions");
  r.evaluation.later_from_session = count(e, "laterFromSession");
  if (const bj::value* g = o.if_contains("origin"); g && !g->is_null()) {
    const auto& go = g->as_object();
    // An origin of another kind is passed over, and r.origin stays as it was default-constructed.
    if (go.at("kind").as_string() == "agent") {
      r.origin = core::Origin::agent(core::SessionId(std::string(go.at("sessionId").as_string())),
                                     std::string(go.at("provider").as_string()));
    }
  }
  if (const bj::value* a = o.if_contains("archivedAt"); a && !a->is_null()) r.archived_at = core::Timestamp{a->to_number<std::int64_t>()};
  return r;
}

}  // namespace corvane::research

namespace bench {

// Runs `once` every iteration; it answers the bytes it wrote or read.
template <class Once>
void measure_bytes(benchmark::State& state, Once once) {
  // Keeps the size from the latest iteration. The total is iterations times that size, which holds
  // because each iteration handles the same run or the same text: 10 iterations of 1,000 bytes
  // count as 10,000.
  std::size_t bytes = 0;
  for (auto _ : state) bytes = once(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Shared end of the record layer's benchmarks. A failed result marks the benchmark as failed with
// the error's text, so a quick failure isn't reported as a fast run. DoNotOptimize keeps the
// compiler from dropping a result nobody reads.
template <class T>
std::size_t kept(benchmark::State& state, json::Result<T>& r, std::size_t bytes) {
  if (!r) state.SkipWithError(r.error().to_string().c_str());
  benchmark::DoNotOptimize(r);
  return bytes;
}

// The size is read only when the write succeeded; a failed one counts zero bytes and kept reports
// it.
void BM_WriteRunRecordLayer(benchmark::State& state) {
  measure_bytes(state, [](benchmark::State& s) {
    auto text = json::ValueText::write(run());
    return kept(s, text, text ? text->text().size() : 0);
  });
}
BENCHMARK(BM_WriteRunRecordLayer)->Unit(benchmark::kMillisecond);

// Timed as a whole: building the value tree from the structs, then serialising it. The bytes are
// those of Boost.JSON's own text, so the time per iteration compares more directly with the record
// layer than the byte rate does.
void BM_WriteRunBoostJson(benchmark::State& state) {
  measure_bytes(state, [](benchmark::State&) {
    std::string text = bj::serialize(bj::value_from(run()));
    benchmark::DoNotOptimize(text);
    return text.size();
  });
}
BENCHMARK(BM_WriteRunBoostJson)->Unit(benchmark::kMillisecond);

// The full comparison runs before the loop, outside the timing. It also makes sure that run() and
// run_text() are already built when the first iteration starts. If it fails, the skip leaves the
// loop with no iterations.
void BM_ReadRunRecordLayer(benchmark::State& state) {
  // The record layer reads every double back exactly.
  if (auto check = json::from_text<research::StudyRun>(run_text()); !check || *check != run()) {
    state.SkipWithError("the record layer's read differs");
  }
  measure_bytes(state, [](benchmark::State& s) {
    auto r = json::from_text<research::StudyRun>(run_text());
    return kept(s, r, run_text().size());
  });
}
BENCHMARK(BM_ReadRunRecordLayer)->Unit(benchmark::kMillisecond);

// The stored body parsed to a value first, then read from the value.
void BM_ReadRunRecordLayerThroughValue(benchmark::State& state) {
  measure_bytes(state, [](benchmark::State& s) {
    auto v = json::parse(run_text());
    // A parse error is carried over into the result type of the second step, so kept sees one
    // result and reports a failure of either step.
    auto r = v ? json::from_value<research::StudyRun>(*v) : json::Result<research::StudyRun>(std::unexpected(v.error()));
    return kept(s, r, run_text().size());
  });
}
BENCHMARK(BM_ReadRunRecordLayerThroughValue)->Unit(benchmark::kMillisecond);

// Parses to a tree and then converts it to structs, both inside the timed part. Bad input is
// reported by exceptions here, not by a result value, so the loop doesn't go through kept.
void BM_ReadRunBoostJson(benchmark::State& state) {
  // Boost.JSON 1.81 rounds some doubles one ulp off, so only the shape is compared.
  const research::StudyRun check = bj::value_to<research::StudyRun>(bj::parse(run_text()));
  // The case count is tested first, and the short circuit keeps cases[1] from being touched when
  // there are fewer than two cases.
  if (check.evaluation.cases.size() != 2 || check.evaluation.cases[1].equity.size() != run().evaluation.cases[1].equity.size() ||
      check.evaluation.cases[1].trades != run().evaluation.cases[1].trades) {
    state.SkipWithError("Boost.JSON read differs");
  }
  measure_bytes(state, [](benchmark::State&) {
    auto r = bj::value_to<research::StudyRun>(bj::parse(run_text()));
    benchmark::DoNotOptimize(r);
    return run_text().size();
  });
}
BENCHMARK(BM_ReadRunBoostJson)->Unit(benchmark::kMillisecond);

// Built on the first call and shared by the EMA benchmarks. Each pass of the loop appends one
// entry to every column filled here, so the columns stay equally long and index i means the same
// bar in all of them.
const research::BarColumns& closes() {
  static const research::BarColumns bars = [] {
    research::BarColumns b;
    double x = 21'000;
    for (int i = 0; i < 345'000; ++i) {
      // A smooth wave plus a small sawtooth. The sawtooth runs from -1.25 to 1.25 and sums to zero
      // over 11 bars, so the price swings without drifting away, and the data is the same in every
      // run.
      x += std::sin(i * 0.021) * 1.5 + (i % 11 - 5) * 0.25;
      b.times.push_back(core::Timestamp{kFirstOpen + i * kMinute});
      b.opens.push_back(x);
      b.highs.push_back(x + 1.25);
      b.lows.push_back(x - 1.25);
      b.closes.push_back(x);
      b.volumes.push_back(100);
      b.buy_volumes.push_back(50);
      // 1,380 bars make a session, so bar 1,379 is still in session 0 and bar 1,380 opens session
      // 1. The 345,000 bars give exactly 250 sessions.
      b.session_index.push_back(static_cast<std::uint32_t>(i / 1380));
    }
    return b;
  }();
  return bars;
}

// Runs `once` every iteration over the 345,000 closes; it answers the list it made.
template <class Once>
void measure_closes(benchmark::State& state, Once once) {
  // Fetched before the loop so that building the columns isn't timed. Making and freeing the
  // result list is timed, since it lives inside one iteration; that cost falls on all three
  // benchmarks alike.
  const research::BarColumns& bars = closes();
  for (auto _ : state) {
    std::vector<double> out = once(bars);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bars.size()));
}

// The rule is built once outside the loop; only positions() is measured. Its lengths are 9 and 21,
// so the plain loop below, with a single length of 21, does only part of this work.
void BM_RulePositionsEmaCross(benchmark::State& state) {
  const research::Rule rule{research::EmaCross{9, 21, research::Sides::both}};
  measure_closes(state, [&](const research::BarColumns& bars) { return rule.positions(bars, 1.0); });
}
BENCHMARK(BM_RulePositionsEmaCross)->Unit(benchmark::kMicrosecond);

// The floor: one plain EMA loop over the same closes into a new list.
void BM_PlainEmaLoop(benchmark::State& state) {
  measure_closes(state, [](const research::BarColumns& bars) {
    const std::vector<double>& c = bars.closes;
    std::vector<double> out(c.size());
    // The usual EMA weight 2 / (n + 1) for a length of 21, about 0.0909.
    const double alpha = 2.0 / (21.0 + 1.0);
    // Seeded with the first close, so the step at i = 0 adds nothing and out[0] equals c[0]. This
    // needs a non-empty list, which closes() provides.
    double e = c[0];
    for (std::size_t i = 0; i < c.size(); ++i) {
      e = e + alpha * (c[i] - e);
      out[i] = e;
    }
    return out;
  });
}
BENCHMARK(BM_PlainEmaLoop)->Unit(benchmark::kMicrosecond);

// The library's own series at the same length of 21, so its distance from the plain loop shows
// what the library function adds, and its distance from the cross shows the cost of the rest of
// the rule.
void BM_EmaSeries(benchmark::State& state) {
  measure_closes(state, [](const research::BarColumns& bars) { return research::ema_series(bars.closes, 21); });
}
BENCHMARK(BM_EmaSeries)->Unit(benchmark::kMicrosecond);

}  // namespace bench

BENCHMARK_MAIN();
