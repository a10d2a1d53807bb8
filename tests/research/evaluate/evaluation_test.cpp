// The evaluation of a run: its refusals, the split point, the splits and their bootstrap
// intervals, the random streams, the gates, the placebo and the verdict.
#include "research/evaluate/evaluation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "research/evaluate/split_mix.hpp"

namespace corvane::research {
namespace {

// Checks the evaluation of a run from its small rules up to a whole study. The early tests give
// hand-made numbers to the split point, the random streams, the intervals, one split and the gate
// texts; the later ones run evaluate_study on generated bars and check the verdict it reaches.
// history() supplies bars with their session numbers, two_on_two_off() the positions, and setup()
// the costs, seed and placebo count. Many expected values are exact, which works because prices
// move in whole points and the seeds are fixed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMinute = 60'000'000'000;
constexpr std::int64_t kStart = 1'767'623'400'000'000'000;

// `sessions` sessions of `per` bars each, rising one point a bar: each bar closes at the
// next one's open.
struct History {
  BarColumns bars;
  // Runs parallel to the bars: entry i is the session number of bar i, counted from 0 and not
  // falling.
  std::vector<std::uint32_t> sessions;
};

History history(std::uint32_t sessions, std::uint32_t per) {
  History h;
  for (std::uint32_t s = 0; s < sessions; ++s) {
    for (std::uint32_t k = 0; k < per; ++k) {
      // The running bar count sets both price and time, so neither jumps between sessions: in
      // history(8, 2), bar 2 is the first of session 1 and opens at 102.
      const double o = 100.0 + static_cast<double>(h.bars.size());
      h.bars.times.push_back(core::Timestamp{kStart + static_cast<std::int64_t>(h.bars.size()) * kMinute});
      h.bars.opens.push_back(o);
      h.bars.highs.push_back(o + 0.5);
      h.bars.lows.push_back(o - 0.5);
      h.bars.closes.push_back(o + 1);
      h.sessions.push_back(s);
    }
  }
  return h;
}

// Long for two bars, flat for two: every trip is a winner on rising bars.
StrategySignals two_on_two_off(std::size_t n) {
  StrategySignals s;
  // Bars 0 and 1 are long, 2 and 3 flat, 4 and 5 long again, so 80 bars hold no more than 20
  // trips.
  for (std::size_t i = 0; i < n; ++i) s.positions.push_back(i % 4 < 2 ? 1.0 : 0.0);
  return s;
}

// Placebo runs are off unless a test asks for them. The default fill cases are base and stressed,
// so each gate is judged once for either case.
EvaluationSetup setup(std::uint32_t placebo_runs = 0) {
  EvaluationSetup e;
  // A tick of 0.25 at 20 a point is worth 5, and one rising bar earns 20 a contract before costs.
  e.settings.tick_size = 0.25;
  e.settings.point_value = 20;
  e.settings.commission = 2;
  e.fill_cases = FillCase::defaults();
  e.seed = 1;
  e.placebo_runs = placebo_runs;
  return e;
}

// Turns success into a fixed text, so a run that should have been refused fails the string
// comparison and prints "(evaluated)".
std::string error_of(const std::expected<Evaluation, std::string>& r) { return r ? "(evaluated)" : r.error(); }

// Several rows carry more than one fault on purpose: the one reported shows which check runs
// first. The order is session count against bars, sessions going backwards, fill cases, then too
// few sessions.
TEST(Evaluate, RefusesInOrder) {
  const History four = history(4, 3);
  const History three = history(3, 3);
  std::vector<std::uint32_t> short_backwards = four.sessions;
  // The sessions now run 0, 3, 0, and the pop leaves 11 entries for 12 bars. The missing entry is
  // what gets reported, not the step back.
  short_backwards[1] = 3;
  short_backwards.pop_back();
  std::vector<std::uint32_t> backwards = four.sessions;
  // Bar 3 is already in session 1, so a 0 at bar 4 steps back while the length stays right.
  backwards[4] = 0;
  EvaluationSetup no_cases = setup();
  no_cases.fill_cases.clear();
  EvaluationSetup no_tick = setup();
  no_tick.settings.tick_size = 0;
  const StrategySignals flat = two_on_two_off(12);
  const struct {
    const char* name;
    // Binding the temporary History{} here is valid because brace initialization of an aggregate
    // extends its life to that of the array.
    const History& h;
    std::vector<std::uint32_t> sessions;
    EvaluationSetup setup;
    const char* error;
  } cases[] = {
      {"no bars", History{}, {}, setup(), "0 sessions are too few to split; widen the dates"},
      {"short and backwards", four, short_backwards, no_cases, "every bar needs its session"},
      {"backwards", four, backwards, no_cases, "sessions must not go backwards"},
      {"no fill case", three, three.sessions, no_cases, "a study needs at least one fill case"},
      {"three sessions", three, three.sessions, setup(), "3 sessions are too few to split; widen the dates"},
      {"the backtester's own", four, four.sessions, no_tick, "tick and point value must be positive"},
  };
  for (const auto& c : cases) {
    // The signals are as long as the bars in each row, so their length cannot be the cause of a
    // refusal.
    const StrategySignals s = two_on_two_off(c.h.bars.size());
    EXPECT_EQ(error_of(evaluate_study(c.h.bars, c.sessions, s, c.setup)), c.error) << c.name;
  }
  // The control: four sessions with nothing wrong are enough to be evaluated.
  EXPECT_TRUE(evaluate_study(four.bars, four.sessions, flat, setup()).has_value());
}

TEST(Evaluate, SplitPoint) {
  const struct {
    std::uint32_t sessions;
    double share;
    // The later part starts at sessions × share, rounded and then held between 1 and sessions − 1,
    // so both sides keep a session. 5 × 0.5 = 2.5 gives 3; 4 × 0.9 = 3.6 would round to 4 and is
    // held at 3. NaN falls to the lower bound.
    std::uint32_t later_from;
  } cases[] = {{5, 0.5, 3}, {4, 0.1, 1}, {4, 0.0, 1}, {4, 0.9, 3}, {4, 2, 3}, {4, kNaN, 1}, {40, 0.7, 28}};
  for (const auto& c : cases)
    EXPECT_EQ(later_from_session(c.sessions, c.share), c.later_from) << c.sessions << " × " << c.share;
}

TEST(Evaluate, StreamsAreSplitMix64) {
  // The first outputs for a known seed pin the generator itself. If they changed, intervals and
  // placebo results would no longer repeat for a stored seed.
  SplitMix64 known(1234567);
  EXPECT_EQ(known.next(), 6457827717110365317ULL);
  EXPECT_EQ(known.next(), 3203168211198807973ULL);
  EXPECT_EQ(known.next(), 9817491932198370423ULL);
  // Each stream starts from the run's seed, here 1, as it is or XORed with a salt, so the same
  // seed gives unrelated draws for different uses. The table pins the first three draws of each,
  // reduced by the given modulus.
  const struct {
    std::uint64_t seed;
    std::uint64_t mod;
    std::uint64_t draws[3];
  } streams[] = {{1, 10, {5, 9, 0}}, {1 ^ kBlock20Salt, 10, {0, 7, 7}}, {1 ^ kPlaceboSalt, 94, {0, 73, 59}}};
  // With seed 1, these two lines fix the salts themselves at 2654435769 and 24301.
  EXPECT_EQ(1 ^ kBlock20Salt, 2654435768u);
  EXPECT_EQ(1 ^ kPlaceboSalt, 24300u);
  for (const auto& s : streams) {
    SplitMix64 rng(s.seed);
    for (std::uint64_t want : s.draws) EXPECT_EQ(rng.next() % s.mod, want) << s.seed;
  }
}

TEST(Evaluate, ReducedDrawsAreTheRemainders) {
  SplitMix64 rng(99);
  // The divisors cover 1, powers of two, ordinary sizes, one just above 32 bits and the two
  // largest 64-bit values, where a reduction built on wide multiplication is most likely to lose a
  // carry.
  for (const std::uint64_t d : std::vector<std::uint64_t>{1, 2, 3, 94, 98257, (1ULL << 32) + 1, ~0ULL - 1, ~0ULL}) {
    const ModReducer mod(d);
    // Edge inputs: d − 1 is the largest value left as it is, d is the first to wrap to 0, and the
    // last two sit at the top of the range.
    for (const std::uint64_t x : std::vector<std::uint64_t>{0, d - 1, d, ~0ULL, ~0ULL - d}) EXPECT_EQ(mod(x), x % d) << x << " mod " << d;
    for (int i = 0; i < 2000; ++i) {
      const std::uint64_t x = rng.next();
      // ASSERT rather than EXPECT, so a broken reducer stops at its first wrong draw instead of
      // printing thousands.
      ASSERT_EQ(mod(x), x % d) << x << " mod " << d;
    }
  }
}

TEST(Evaluate, IntervalOfMeansPicksTheTails) {
  std::vector<double> many(2000);
  std::iota(many.rbegin(), many.rend(), 0.0);  // descending: the sort is exercised
  // 2.5% of 2000 is 50, so the interval runs from index 50 to index 1999 − 50 = 1949 of the sorted
  // means; here each value equals its index.
  EXPECT_EQ(interval_of_means(many), (Interval{50, 1949}));
  std::vector<double> twenty(20);
  std::iota(twenty.rbegin(), twenty.rend(), 0.0);
  // 2.5% of 20 is less than one whole value, so nothing is cut and the ends are the smallest and
  // largest. One value fewer gives no interval at all.
  EXPECT_EQ(interval_of_means(twenty), (Interval{0, 19}));
  std::vector<double> nineteen(19, 1.0);
  EXPECT_FALSE(interval_of_means(nineteen));
  std::vector<double> signed_zeros(2000, 0.0);
  // Sixty negative zeros fill sorted places 0 to 59, so place 50 is negative and place 1949
  // positive. A plain < treats both zeros as equal and would leave their order open.
  for (std::size_t i = 0; i < 60; ++i) signed_zeros[i * 3] = -0.0;  // total order: −0 before +0
  const auto ci = interval_of_means(signed_zeros);
  ASSERT_TRUE(ci);
  // The sign bit is read because −0.0 == 0.0 and an equality check could not tell them apart.
  EXPECT_TRUE(std::signbit(ci->first));
  EXPECT_FALSE(std::signbit(ci->second));
}

TEST(Evaluate, BootstrapNeedsSessionsAndTrades) {
  const std::vector<SessionTally> one_session{{50, 3}};
  // Three sessions but a single trade: both conditions must hold, at least two sessions and more
  // than one trade.
  const std::vector<SessionTally> one_trade{{50, 1}, {0, 0}, {0, 0}};
  EXPECT_FALSE(block_bootstrap_ci(one_session, 5, 1));
  EXPECT_FALSE(block_bootstrap_ci(one_trade, 5, 1));
  // Fewer sessions than the block: every resample takes each session once.
  std::vector<SessionTally> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back({i * 10.0, 2});
  // The mean is pooled, total profit over total trades: 0 + 10 + … + 110 = 660 over 12 × 2 = 24
  // trades, or 27.5.
  const double mean = 660.0 / 24;
  EXPECT_EQ(block_bootstrap_ci(twelve, 20, 7), (Interval{mean, mean}));
  // Blocks of 5 repeat some of the twelve sessions and leave out others, so the resampled means
  // spread to both sides of 27.5.
  const auto five = block_bootstrap_ci(twelve, 5, 7);
  ASSERT_TRUE(five);
  EXPECT_LT(five->first, mean);
  EXPECT_GT(five->second, mean);
  EXPECT_EQ(block_bootstrap_ci(twelve, 5, 7), five);  // the seed fixes it
}

// A trade of one contract entered at the open of the given bar, counted over the whole history,
// and closed a minute later. The split has to find its session from the entry time.
Trade entered(std::int64_t bar, double pnl) {
  Trade t;
  t.qty = 1;
  t.entry_time = kStart + bar * kMinute;
  t.exit_time = t.entry_time + kMinute;
  t.pnl = pnl;
  return t;
}

TEST(Evaluate, SplitTalliesHalvesAndRange) {
  const History h = history(8, 2);  // bar 2s is the first of session s
  const std::vector<Trade> later{entered(6, 1), entered(8, 2), entered(10, 4), entered(12, 8), entered(14, 16)};
  // Sessions 3 up to but not including 8 are judged: five sessions, from bar 6 to bar 15.
  const SplitResult s = evaluate_split(h.bars.times, h.sessions, later, 3, 8, 100'000, 1);
  EXPECT_EQ(s.sessions, 5u);
  EXPECT_EQ(s.from, h.bars.times[6].ns);
  // The end is the time of the last bar itself, not the minute after it.
  EXPECT_EQ(s.to, h.bars.times[15].ns);
  // An odd count gives the extra session to the second half: sessions 3 and 4 earn 1 + 2, sessions
  // 5 to 7 earn 4 + 8 + 16.
  EXPECT_EQ(s.halves, (Interval{3, 28}));  // 2 sessions, then 3
  EXPECT_EQ(s.metrics.trades, 5u);
  EXPECT_EQ(s.metrics.exposure, 0);
  EXPECT_EQ(s.trades_per_session, 1);
  EXPECT_EQ(s.metrics.max_drawdown, 0);  // the curve only rises

  // Bars 14 and 15 are both in session 7, so two trades share the only session and there is no
  // interval to compute.
  const std::vector<Trade> lone{entered(14, 500), entered(15, 500)};
  const SplitResult one = evaluate_split(h.bars.times, h.sessions, lone, 7, 8, 100'000, 1);
  EXPECT_TRUE(std::signbit(one.halves.first));  // an empty half is −0.0
  EXPECT_EQ(one.halves.second, 1000);
  EXPECT_FALSE(one.mean_ci_block5 || one.mean_ci_block20);
  // Without a minimum win rate that gate is left out, so index 1 is the interval gate and index 2
  // the halves.
  const auto gates = judge_gates(Gates{}, one, one);
  EXPECT_FALSE(gates[1].passed);
  EXPECT_EQ(gates[1].measured, "too few trades");
  EXPECT_FALSE(gates[2].passed);  // the halves, despite a winning session
}

TEST(Evaluate, GateTexts) {
  SplitResult later;
  later.metrics.trades = 142;
  // Measured rates show one decimal and the threshold none, while money is rounded to whole
  // dollars: 0.5734 reads 57.3%, 12.4 reads $12 and 999.5 reads $1,000.
  later.metrics.win_rate = 0.5734;
  later.mean_ci_block5 = Interval{12.4, 30};
  // One losing half fails the gate although the two add up to a profit.
  later.halves = {1500, -340};
  SplitResult development;
  development.metrics.net_pnl = 999.5;
  Gates gates;
  gates.min_win_rate = 0.55;
  const std::vector<GateResult> got = judge_gates(gates, development, later);
  const std::vector<GateResult> want{
      {"Later trades \u2265 100", "142", true},
      {"Later win rate \u2265 55%", "57.3%", true},
      {"Later mean trade's interval above zero", "low $12", true},
      {"Each half of the later sessions positive", "$1,500 \u00b7 \u2212$340", false},
      {"Development sessions positive", "$1,000", true},
  };
  EXPECT_EQ(got, want);

  const SplitResult empty;
  // A gate switched off is left out of the list, not shown as passed. The trade count stays even
  // at a minimum of 0, and both thresholds accept an equal value.
  gates = Gates{.min_trades = 0, .min_win_rate = 0.0, .ci_above_zero = false, .each_half_positive = false,
                .development_positive = false};
  const std::vector<GateResult> bare = judge_gates(gates, empty, empty);
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[1].measured, "0.0%");
  EXPECT_TRUE(bare[0].passed && bare[1].passed);

  EXPECT_EQ(gate_summary({"Later trades \u2265 100", "42", false}), "later trades \u2265 100 (42)");
  // The first letter is lowered as a character, not as a byte: É takes two bytes in UTF-8.
  EXPECT_EQ(gate_summary({"\u00c9cart", "1", false}), "\u00e9cart (1)");
}

TEST(Evaluate, PlaceboSummary) {
  const PlaceboResult four = placebo_summary({4, -1, 3, 2}, 3);
  EXPECT_EQ(four.runs, 4u);
  // With an even count the upper of the two middle values is taken, not their average of 2.5.
  EXPECT_EQ(four.placebo_median, 3);  // sorted −1, 2, 3, 4: index 2
  EXPECT_EQ(four.percentile, 0.5);    // the equal 3 is not beaten
  EXPECT_EQ(four.real_mean, 3);
}

TEST(Evaluate, LeadIsReproducibleAndNamesTheFirstFailedGate) {
  // Eight sessions of ten bars split at session 4, so each side has 40 bars.
  const History h = history(8, 10);
  const StrategySignals signals = two_on_two_off(h.bars.size());
  const EvaluationSetup e = setup(40);
  const auto first = evaluate_study(h.bars, h.sessions, signals, e);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(evaluate_study(h.bars, h.sessions, signals, e), first);

  const Evaluation& ev = *first;
  EXPECT_EQ(ev.bars, 80u);
  EXPECT_EQ(ev.sessions, 8u);
  EXPECT_EQ(ev.later_from_session, 4u);
  ASSERT_EQ(ev.cases.size(), 2u);
  EXPECT_EQ(ev.cases[0].fill_case.name, "base");
  EXPECT_EQ(ev.cases[0].equity.size(), 80u);
  const SplitResult& later = ev.cases[0].later;
  // Each trade falls on one side of the split; none is dropped or counted twice at the border.
  EXPECT_EQ(later.metrics.trades + ev.cases[0].development.metrics.trades, ev.cases[0].trades.size());
  EXPECT_GT(later.metrics.net_pnl, 0);
  EXPECT_EQ(ev.verdict, Verdict::lead);
  const std::string first_fail = fmt::format("first: later trades \u2265 100 ({}).", later.metrics.trades);
  // With at most 20 trips the minimum of 100 trades fails once in the base case and once in the
  // stressed one: 2 of 2 × 4 gates.
  EXPECT_TRUE(ev.reason.starts_with("The later sessions made money in the base case, but 2 of 8 gates failed"))
      << ev.reason;
  EXPECT_TRUE(ev.reason.ends_with(first_fail)) << ev.reason;
  ASSERT_TRUE(ev.placebo);
  EXPECT_GT(ev.placebo->runs, 0u);
  // Fewer placebo runs than asked for may count, so the test sets only the bounds.
  EXPECT_LE(ev.placebo->runs, 40u);
  EXPECT_EQ(ev.placebo->real_mean, *later.metrics.avg_trade);

  // Another seed moves only the intervals and the placebo.
  EvaluationSetup other = e;
  other.seed = 941063479391918660ULL;
  const auto moved = evaluate_study(h.bars, h.sessions, signals, other);
  ASSERT_TRUE(moved);
  // Trades, metrics and halves come from the bars and costs alone. The intervals are not compared,
  // since they may move with the seed.
  EXPECT_EQ(moved->cases[1].trades, ev.cases[1].trades);
  EXPECT_EQ(moved->cases[1].later.metrics, ev.cases[1].later.metrics);
  EXPECT_EQ(moved->cases[1].later.halves, ev.cases[1].later.halves);
}

TEST(Evaluate, AGateFailingOnlyWhenStressedIsALead) {
  const History h = history(8, 10);
  EvaluationSetup e = setup();
  // 100 ticks are 25 points, far more than a trip of about two rising bars can earn, so only the
  // stressed case loses.
  e.fill_cases = {{"base", 0}, {"stressed", 100}};
  // Two gates remain, trades and development, which makes four over both cases; a minimum of 0
  // trades cannot fail.
  e.gates = Gates{.min_trades = 0, .min_win_rate = std::nullopt, .ci_above_zero = false,
                  .each_half_positive = false, .development_positive = true};
  const auto ev = evaluate_study(h.bars, h.sessions, two_on_two_off(h.bars.size()), e);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->verdict, Verdict::lead);
  EXPECT_EQ(ev->reason, "The later sessions made money in the base case, but 1 of 4 gates failed, first: "
                        "development sessions positive (" +
                            money_text(ev->cases[1].development.metrics.net_pnl) + ").");
}

TEST(Evaluate, AStrategyThatNeverTrades) {
  const History h = history(6, 4);
  const StrategySignals never{std::vector<double>(h.bars.size(), 0.0), {}, {}};
  // Asking for a placebo turns a run without trades into a refusal; with no placebo runs the same
  // signals are judged below.
  EXPECT_EQ(error_of(evaluate_study(h.bars, h.sessions, never, setup(10))),
            "the placebo found no room for the strategy's trades");
  const auto judged = evaluate_study(h.bars, h.sessions, never, setup());
  ASSERT_TRUE(judged);
  EXPECT_EQ(judged->verdict, Verdict::rejected);
  // A result of exactly zero is worded as lost money. All four gates fail in both cases: no
  // trades, no interval, and neither the halves nor the development sessions above zero.
  EXPECT_EQ(judged->reason, "The later sessions lost money in the base case; 8 of 8 gates failed.");
  EXPECT_FALSE(judged->placebo);
  EXPECT_EQ(judged->cases[0].gates[2].measured, "$0 \u00b7 $0");
}

TEST(Evaluate, AnAbandonedRunStops) {
  const History h = history(8, 10);
  std::stop_source source;
  // The stop is requested before the call, so the outcome does not depend on timing: the run
  // returns an error, not a partial evaluation.
  source.request_stop();
  EXPECT_EQ(error_of(evaluate_study(h.bars, h.sessions, two_on_two_off(h.bars.size()), setup(500), source.get_token())),
            "the run was abandoned before it finished");
}

}  // namespace
}  // namespace corvane::research
