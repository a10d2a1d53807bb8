// The backtester: what it refuses, where trips enter and leave (signal, stop, target, end
// of data; on a bar's path or its range), what they cost, and the metrics of a set of
// trips.
#include "research/backtest/backtester.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/decimal.hpp"

namespace corvane::research {
namespace {

// In a signal column NaN means "no new decision": a target of NaN keeps the current position, and
// a stop distance of NaN falls back to the settings.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Nanoseconds, the unit of Timestamp::ns. Bar i starts at kStart + i × kMinute, so the helper's
// times always increase, as the backtester demands.
constexpr std::int64_t kMinute = 60'000'000'000;
constexpr std::int64_t kStart = 1'767'623'400'000'000'000;

// Rows are written as bare braces, so the member order is what gives the four numbers their
// meaning.
struct Ohlc {
  double o, h, l, c;
};

// Turns readable rows into the column form the backtester takes. All five columns come out equally
// long; tests that need broken bars damage a copy afterwards.
BarColumns columns(std::vector<Ohlc> rows) {
  BarColumns b;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    b.times.push_back(core::Timestamp{kStart + static_cast<std::int64_t>(i) * kMinute});
    b.opens.push_back(rows[i].o);
    b.highs.push_back(rows[i].h);
    b.lows.push_back(rows[i].l);
    b.closes.push_back(rows[i].c);
  }
  return b;
}

// open 100 + i, a range of ±2 around it, the close 1 above.
BarColumns rising(std::size_t n) {
  std::vector<Ohlc> rows;
  for (std::size_t i = 0; i < n; ++i) {
    // For example, bar 0 is 100, 102, 98, 101 and bar 4 is 104, 106, 102, 105. The expected prices
    // in the tests below are worked out from these.
    const double o = 100.0 + static_cast<double>(i);
    rows.push_back({o, o + 2, o - 2, o + 1});
  }
  return columns(rows);
}

// NQ-like: tick 0.25, $20 a point, $2 a side, one tick of slippage (D = 0.25).
BacktestSettings nq() {
  // One tick of slippage costs 0.25 × $20 = $5 on each fill, so with commission a round trip of
  // one contract costs $14. Stop and target ticks are left at their defaults, which add no
  // bracket.
  BacktestSettings s;
  s.tick_size = 0.25;
  s.point_value = 20;
  s.commission = 2;
  s.slippage_ticks = 1;
  return s;
}

// Position i is decided on bar i and filled at the open of bar i + 1. The two empty columns mean
// that the strategy gives no stop or target distances, which is not a length mismatch.
StrategySignals hold(std::vector<double> positions) { return StrategySignals{std::move(positions), {}, {}}; }

BacktestResult run(const BarColumns& bars, const StrategySignals& signals, const BacktestSettings& settings,
                   std::span<const BarPath> paths = {}) {
  // An unexpected refusal fails the test but still returns an empty result, so callers must ASSERT
  // the number of trades before indexing into them.
  auto result = run_backtest(bars, signals, paths, settings);
  EXPECT_TRUE(result.has_value()) << result.error();
  return result.value_or(BacktestResult{});
}

// The checks have a fixed order, and rows with two faults pin it: column lengths come before
// times, and times before both the target count and the tick size.
TEST(Backtest, RefusesBrokenInputsInOrder) {
  const BarColumns ten = rising(10);
  BarColumns short_high = ten;
  short_high.highs.pop_back();
  short_high.times[3] = short_high.times[2];  // the length check comes first
  BarColumns same_time = ten;
  // Equal times are refused too, so the increase must be strict.
  same_time.times[5] = same_time.times[4];
  BarColumns last_back = ten;  // found only at the last bar, with a trip open
  last_back.times[9] = core::Timestamp{last_back.times[8].ns - 1};
  BacktestSettings no_tick = nq();
  no_tick.tick_size = 0;
  BacktestSettings nan_value = nq();
  // NaN compares false with everything, so a plain "is it <= 0" test would let it through. The
  // check has to ask whether the value is positive.
  nan_value.point_value = kNaN;
  const std::vector<double> flat(10, 0.0);
  struct Case {
    const char* name;
    // The table refers to the bars rather than copying them, so the variants above must outlive
    // it.
    const BarColumns& bars;
    StrategySignals signals;
    BacktestSettings settings;
    const char* error;
  } cases[] = {
      {"columns", short_high, hold(flat), nq(), "bars have columns of different lengths"},
      {"times", same_time, hold(flat), nq(), "bar times must increase"},
      {"times at the last bar", last_back, hold(std::vector<double>(10, 1.0)), nq(), "bar times must increase"},
      {"times before targets", same_time, hold(std::vector<double>(9, 0.0)), nq(), "bar times must increase"},
      {"times before tick", same_time, hold(flat), no_tick, "bar times must increase"},
      {"targets", ten, hold(std::vector<double>(9, 0.0)), nq(), "the strategy gave 9 targets for 10 bars"},
      {"stops", ten, {flat, {1, 2, 3}, {}}, nq(), "the strategy gave 3 stop distances for 10 bars"},
      {"target distances", ten, {flat, {}, {1}}, nq(), "the strategy gave 1 target distances for 10 bars"},
      {"tick", ten, hold(flat), no_tick, "tick and point value must be positive"},
      {"point value", ten, hold(flat), nan_value, "tick and point value must be positive"},
  };
  for (const Case& c : cases) {
    const auto result = run_backtest(c.bars, c.signals, {}, c.settings);
    // Reading error() makes sense only on a refusal, so a case that is accepted stops the test
    // here.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // The same ten bars and flat targets are accepted when nothing is damaged, so each refusal above
  // comes from its own fault.
  EXPECT_TRUE(run_backtest(ten, {flat, {}, {}}, {}, nq()).has_value());
}

TEST(Backtest, NoBarsMeasureNothing) {
  const BacktestResult r = run(BarColumns{}, hold({}), nq());
  EXPECT_TRUE(r.trades.empty() && r.equity.empty());
  // With no bars, each optional metric stays unset and exposure is a plain 0 rather than 0 / 0.
  EXPECT_EQ(r.metrics, Metrics{});
}

// The decision on bar 0 fills at the open of bar 1. With no later change the trip is closed at the
// last bar's close.
TEST(Backtest, HeldToTheEndPaysSlippageOnBothFills) {
  const BarColumns bars = rising(5);
  const BacktestResult r = run(bars, hold({1, 1, 1, 1, 1}), nq());
  ASSERT_EQ(r.trades.size(), 1u);
  const Trade& t = r.trades[0];
  EXPECT_EQ(t.entry_price, 101.25);  // open[1] + D
  EXPECT_EQ(t.exit_price, 104.75);   // close[4] − D
  EXPECT_EQ(t.exit, ExitReason::end_of_data);
  // Counted as exit bar minus entry bar, 4 − 1. Exposure below counts the bars held instead, 1 to
  // 4, and so gives 4 of 5.
  EXPECT_EQ(t.bars, 3u);
  EXPECT_EQ(t.entry_time, bars.times[1].ns);
  EXPECT_EQ(t.exit_time, bars.times[4].ns);
  // Costs report commission and slippage for both sides: 2 × (2 + 5) = 14.
  EXPECT_EQ(t.costs, 2 * (2 + 0.25 * 20));
  // Slippage is already inside the two fill prices, so only the $4 of commission is taken off: 3.5
  // × 20 − 4 = 66. Subtracting costs here would charge the slippage twice.
  EXPECT_EQ(t.pnl, (104.75 - 101.25) * 20 - 4);
  // Excursions are in dollars and measured from the fill, not from the open: −2.25 × 20 = −45.
  EXPECT_EQ(t.mae, (99 - 101.25) * 20);  // bar 1's low
  EXPECT_EQ(t.mfe, (106 - 101.25) * 20);  // bar 4's high
  ASSERT_EQ(r.equity.size(), 5u);
  // The curve has one point for each bar, and the first still shows the starting equity because
  // the position opens on the next bar.
  EXPECT_EQ(r.equity[0].equity, 100'000);
  EXPECT_EQ(r.equity[2].equity, 100'000 + (103 - 101.25) * 20);  // open P&L before exit costs
  // The last point is the closed result with commission, 100,066, not the open profit at the final
  // close.
  EXPECT_EQ(r.equity[4].equity, 100'000 + t.pnl);
  EXPECT_EQ(r.metrics.exposure, 4.0 / 5);
}

// The worst and best prices must be tracked over the whole trip, since the entry and exit bars
// alone would miss both extremes here. The long fills at 100.25, giving −65 and 75; the short
// fills at 99.75, giving −85 and 55.
TEST(Backtest, ExcursionsComeFromTheTripsExtremeBars) {
  // Entry at bar 1's open; the lowest low (97) and the highest high (104) on other bars.
  const BarColumns bars = columns({{100, 100, 100, 100}, {100, 103, 98, 101}, {101, 101.5, 97, 100},
                                   {100, 104, 99, 102}, {102, 102, 102, 102}});
  BacktestSettings frictionless = nq();
  // Without slippage the short fills at exactly 100, which is also the highest high, so its
  // adverse move is exactly zero.
  frictionless.slippage_ticks = 0;
  const BarColumns flat_high = columns({{100, 100, 100, 100}, {100, 100, 99, 99.5}, {99.5, 100, 99, 99}});
  const struct {
    const char* name;
    const BarColumns& bars;
    double side;
    BacktestSettings settings;
    double mae;
    double mfe;
  } cases[] = {
      {"long", bars, 1, nq(), (97 - 100.25) * 20, (104 - 100.25) * 20},
      {"short", bars, -1, nq(), (104 - 99.75) * -20, (97 - 99.75) * -20},
      {"a short whose high never passes its fill", flat_high, -1, frictionless, 0, (99 - 100.0) * -20},
  };
  for (const auto& c : cases) {
    const BacktestResult r = run(c.bars, hold(std::vector<double>(c.bars.size(), c.side)), c.settings);
    ASSERT_EQ(r.trades.size(), 1u) << c.name;
    EXPECT_EQ(r.trades[0].mae, c.mae) << c.name;
    EXPECT_EQ(r.trades[0].mfe, c.mfe) << c.name;
    // For a short the zero move is multiplied by −20, which yields −0. That equals 0 in the
    // comparison above, so the sign bit has to be checked separately.
    if (c.mae == 0) {
      EXPECT_FALSE(std::signbit(r.trades[0].mae)) << c.name << ": 0, never -0";
    }
  }
}

TEST(Backtest, SignalsCloseAndReverseAtTheOpen) {
  const BarColumns bars = rising(5);
  // The 1 enters at the open of bar 1 and the 0 leaves at the open of bar 2. The NaN decisions
  // after that keep the position flat.
  const BacktestResult out = run(bars, hold({1, 0, kNaN, kNaN, kNaN}), nq());
  ASSERT_EQ(out.trades.size(), 1u);
  EXPECT_EQ(out.trades[0].exit, ExitReason::signal);
  EXPECT_EQ(out.trades[0].exit_price, 101.75);  // open[2] − D
  EXPECT_EQ(out.trades[0].bars, 1u);
  EXPECT_EQ(out.metrics.exposure, 1.0 / 5);  // bar 2 is flat from its open

  // Traced by bar: long 1 from open 1, reversed to short 1 at open 2, closed at open 3 because
  // −0.4 rounds to 0, then long 3 from open 4 until the data ends. That makes three trips.
  const BacktestResult flip = run(bars, hold({1, -1, -0.4, 2.5, 7}), nq());
  ASSERT_EQ(flip.trades.size(), 3u);
  // A reversal is two trips that meet at the same open, one closing and one opening, each with its
  // own fill.
  EXPECT_EQ(flip.trades[0].exit_time, flip.trades[1].entry_time);
  EXPECT_EQ(flip.trades[1].qty, -1);
  EXPECT_EQ(flip.trades[1].entry_price, 101.75);  // open[2] − D for a short
  EXPECT_EQ(flip.trades[1].exit, ExitReason::signal);  // −0.4 rounds to 0
  EXPECT_EQ(flip.trades[2].qty, 3);                    // 2.5 rounds away from zero
  EXPECT_EQ(flip.trades[2].exit, ExitReason::end_of_data);  // the last decision (7) is never acted on
  // The run's drawdown, measured as it goes, is that of its curve (the last point closed).
  const Metrics curve = compute_metrics(flip.trades, flip.equity, 100'000, 0, 5);
  // This makes sure there is a drawdown at all; otherwise the two comparisons below could pass as
  // 0 against 0.
  EXPECT_LT(flip.metrics.max_drawdown, 0);
  EXPECT_EQ(flip.metrics.max_drawdown, curve.max_drawdown);
  EXPECT_EQ(flip.metrics.max_drawdown_pct, curve.max_drawdown_pct);
  EXPECT_EQ(flip.metrics.long_trades, 2u);
  EXPECT_EQ(flip.metrics.short_trades, 1u);
}

TEST(Backtest, BracketsOnTheRangeAndOnThePath) {
  // Entry at bar 1's open 100 + D: stop 99.25, target 101.25 (4 ticks each) for a long.
  const std::vector<PathMark> target_first{{MarkKind::low, 100}, {MarkKind::high, 101.5}, {MarkKind::low, 99}};
  // The first mark of the bar is already under the stop at 99.25, so the stop cannot fill at its
  // own price. The exit is the mark less slippage, 98.5 − 0.25 = 98.25.
  const std::vector<PathMark> gap_through{{MarkKind::low, 98.5}, {MarkKind::high, 98.5}};
  struct Case {
    const char* name;
    double side;
    std::vector<Ohlc> rows;
    // One entry for each bar, in three forms. Without a path, the bar's high and low decide; with
    // a path, its marks decide in order; an empty path is known to hold no marks, so nothing can
    // trigger. The list may be shorter than the bars.
    std::vector<BarPath> paths;
    ExitReason exit;
    double exit_price;
    // True when the exit had to be judged from the bar's range, where the order of high and low is
    // unknown and the stop is taken first. Exits found on a path, and the end of the data, are
    // exact.
    bool approximate;
    // Bars in the market at their close. An exit inside the entry bar gives 0, and an exit one bar
    // later gives 1.
    std::uint32_t in_market;
  } cases[] = {
      {"both in a path-less bar: the stop", 1, {{100, 100, 100, 100}, {100, 102, 99, 100}}, {}, ExitReason::stop,
       99.0, true, 0},
      {"a gap below the stop after the entry bar: the open",
       1,
       {{100, 100, 100, 100}, {100, 100.5, 99.5, 100}, {98, 98.5, 97, 98}},
       {},
       ExitReason::stop,
       97.75,
       true,
       1},
      {"the path reaches the target first", 1, {{100, 100, 100, 100}, {100, 102, 99, 100}},
       {std::nullopt, target_first}, ExitReason::target, 101.0, false, 0},
      {"a stop gapped through on the path fills at the mark",
       1,
       {{100, 100, 100, 100}, {100, 100.5, 99.5, 100}, {98.5, 98.5, 98.5, 98.5}},
       {std::nullopt, std::vector<PathMark>{}, gap_through},
       ExitReason::stop,
       98.25,
       false,
       1},
      {"an empty path never exits", 1, {{100, 100, 100, 100}, {100, 102, 99, 100}},
       {std::nullopt, std::vector<PathMark>{}}, ExitReason::end_of_data, 99.75, false, 1},
      {"a short's stop is above", -1, {{100, 100, 100, 100}, {100, 101, 99.5, 100}}, {}, ExitReason::stop, 101.0,
       true, 0},
  };
  BacktestSettings s = nq();
  // Both brackets are measured from the fill, not from the open: a long filled at 100.25 has its
  // stop 4 × 0.25 = 1 point lower, at 99.25.
  s.stop_ticks = 4;
  s.target_ticks = 4;
  for (const Case& c : cases) {
    const BarColumns bars = columns(c.rows);
    const BacktestResult r = run(bars, hold(std::vector<double>(c.rows.size(), c.side)), s, c.paths);
    ASSERT_EQ(r.trades.size(), 1u) << c.name;
    const Trade& t = r.trades[0];
    EXPECT_EQ(t.exit, c.exit) << c.name;
    // Slippage is taken on bracket exits as well, targets included: the stop at 99.25 fills at
    // 99.0 and the target at 101.25 fills at 101.0. A bar opening at 98, beyond the stop, fills at
    // 97.75.
    EXPECT_EQ(t.exit_price, c.exit_price) << c.name;
    EXPECT_EQ(t.approximate, c.approximate) << c.name;
    EXPECT_EQ(r.metrics.approximate_exits, c.approximate ? 1u : 0u) << c.name;
    // Exposure is a fraction of all bars, so multiplying by the row count gives back the number of
    // bars.
    EXPECT_EQ(r.metrics.exposure * static_cast<double>(c.rows.size()), c.in_market) << c.name;
    EXPECT_EQ(t.stop, 100 - 0.75 * c.side) << c.name;  // 4 ticks from the fill
  }
}

TEST(Backtest, StrategyStopDistancesRoundToWholeTicks) {
  BacktestSettings s = nq();
  s.stop_ticks = 8;
  s.slippage_ticks = 0;  // the fills stay at 100, above every stop
  const struct {
    // Distances are in price, not ticks. 2.3 ticks round to 2, and 0.2 rounds to 0 but is raised
    // to the minimum of 1. NaN and negative distances are not usable, so the 8 ticks of the
    // settings apply.
    double distance;
    double ticks;
  } cases[] = {{2.3 * 0.25, 2}, {0.2 * 0.25, 1}, {kNaN, 8}, {-1, 8}};
  for (const auto& c : cases) {
    const BarColumns bars = columns({{100, 100, 100, 100}, {100, 100, 100, 100}, {100, 100, 100, 100}});
    // The distance is read from bar 0, the bar of the decision, although the fill happens on bar
    // 1.
    const BacktestResult r = run(bars, {{1, 1, 1}, {c.distance, kNaN, kNaN}, {}}, s);
    ASSERT_EQ(r.trades.size(), 1u);
    EXPECT_EQ(r.trades[0].stop, r.trades[0].entry_price - c.ticks * 0.25) << c.distance;
    // No target ticks are set and the target column is empty, so the trade must carry no target.
    EXPECT_FALSE(r.trades[0].target);
  }
}

// backtest_trades must give exactly the trips of run_backtest, and the same refusals, for the same
// input. A change to fills or checks has to hold for both.
TEST(Backtest, TradesAloneAreTheFullRunsTrades) {
  BacktestSettings brackets = nq();
  brackets.stop_ticks = 4;
  brackets.target_ticks = 6;
  const BarColumns bars = columns({{100, 100, 100, 100}, {100, 102, 99, 101}, {101, 103, 100.5, 102},
                                   {102, 102.5, 98, 99}, {99, 101, 98.5, 100}, {100, 100, 97, 97.5}});
  // Only the first two of the six bars have an entry here, so one case mixes exits on a path with
  // exits on the range.
  const std::vector<BarPath> paths{std::nullopt, std::vector<PathMark>{{MarkKind::high, 101.75}, {MarkKind::low, 99}}};
  BarColumns backwards = bars;
  backwards.times[5] = backwards.times[4];
  const struct {
    const char* name;
    const BarColumns& bars;
    StrategySignals signals;
    BacktestSettings settings;
    // A view, so the paths vector above has to outlive the table.
    std::span<const BarPath> paths;
  } cases[] = {
      {"flips", bars, hold({1, -1, -1, 2, 0, 1}), nq(), {}},
      {"brackets re-entered", bars, hold({1, 1, 1, -1, -1, -1}), brackets, {}},
      {"a path and a strategy stop", bars, {{1, kNaN, 1, kNaN, -1, kNaN}, {0.5, kNaN, kNaN, kNaN, kNaN, kNaN}, {}},
       brackets, paths},
      {"times that do not increase", backwards, hold({1, 1, 1, 1, 1, 1}), nq(), {}},
  };
  for (const auto& c : cases) {
    const auto full = run_backtest(c.bars, c.signals, c.paths, c.settings);
    const auto alone = backtest_trades(c.bars, c.signals, c.paths, c.settings);
    ASSERT_EQ(full.has_value(), alone.has_value()) << c.name;
    // When both refuse there are no trades to read, so the messages are compared and the case
    // ends.
    if (!full) {
      EXPECT_EQ(full.error(), alone.error()) << c.name;
      continue;
    }
    // Two empty lists would be equal as well, so each accepted case must really trade.
    EXPECT_FALSE(full->trades.empty()) << c.name;
    EXPECT_EQ(full->trades, *alone) << c.name;
  }
}

// The metrics tested with these trips depend on the profit and the bar count; the other fields
// keep their defaults.
Trade trip(double pnl, std::uint32_t bars = 1) {
  Trade t;
  t.qty = 1;
  t.pnl = pnl;
  t.bars = bars;
  return t;
}

TEST(Metrics, WinsLossesAndIntervals) {
  const std::vector<Trade> pair{trip(100, 2), trip(-100, 4)};
  const Metrics m = compute_metrics(pair, {}, 100'000, 0, 0);
  EXPECT_EQ(m.win_rate, 0.5);
  EXPECT_EQ(m.avg_trade, 0);
  ASSERT_TRUE(m.avg_trade_ci);
  // The sample deviation of +100 and −100 is √20,000 ≈ 141.4, dividing by n − 1. Over √2 that is a
  // standard error of 100, and 1.96 × 100 = 196 on each side of the mean 0.
  EXPECT_DOUBLE_EQ(m.avg_trade_ci->first, -196);
  EXPECT_DOUBLE_EQ(m.avg_trade_ci->second, 196);
  EXPECT_EQ(m.profit_factor, 1);
  EXPECT_EQ(m.avg_bars, 3);
  // A bar count of 0 gives an exposure of 0 instead of a division by zero.
  EXPECT_EQ(m.exposure, 0);

  std::vector<Trade> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(trip(i < 6 ? 50 : -25));
  const Metrics wilson = compute_metrics(ten, {}, 100'000, 0, 10);
  ASSERT_TRUE(wilson.win_rate_ci);
  // The Wilson interval for 6 wins in 10 at z = 1.96. It is centred near 0.572 rather than on 0.6,
  // so the two bounds are not equally far from the win rate.
  EXPECT_NEAR(wilson.win_rate_ci->first, 0.3126695, 1e-7);
  EXPECT_NEAR(wilson.win_rate_ci->second, 0.8318224, 1e-7);
  EXPECT_EQ(wilson.profit_factor, 300.0 / 100);

  const std::vector<Trade> one{trip(40)};
  const Metrics single = compute_metrics(one, {}, 100'000, 0, 0);
  EXPECT_EQ(single.avg_trade, 40);
  // One trip has no spread, so there is no interval, and without a loss there is nothing to divide
  // by or to average. These stay unset rather than 0.
  EXPECT_FALSE(single.avg_trade_ci || single.profit_factor || single.avg_loss || single.largest_loss);

  const std::vector<Trade> zero{trip(0)};
  const Metrics even = compute_metrics(zero, {}, 100'000, 0, 0);
  // A trip that ends at exactly 0 counts as a loss. The summed losses are still 0, so there is no
  // profit factor.
  EXPECT_EQ(even.losses, 1u);
  EXPECT_FALSE(even.profit_factor);

  const std::vector<Trade> odd{trip(kNaN), trip(10)};
  const Metrics nan = compute_metrics(odd, {}, 100'000, 0, 0);
  // Of the two trips only one is counted: NaN is neither above nor at most 0.
  EXPECT_EQ(nan.wins + nan.losses, 1u);
}

TEST(Metrics, DrawdownFromThePeak) {
  const struct {
    const char* name;
    // The starting equity is the first peak, so a curve that opens lower is already in drawdown:
    // 100,000 to 90,000 gives −10,000.
    double start;
    std::vector<double> curve;
    double worst;
    // Tracked apart from the amount, because the two may come from different peaks. In the second
    // row the fall from 200,000 to 120,000 is the largest amount but only 40%, while the first
    // point is 50% under the start.
    double worst_pct;
  } cases[] = {
      {"the last point under the last peak", 100'000, {100'000, 101'000, kNaN, 99'990}, -1010, -1010.0 / 101'000},
      {"the deepest fall and the deepest fraction under different peaks",
       100'000,
       {50'000, 200'000, 120'000, 150'000},
       -80'000,
       -0.5},
      {"a fall under the starting equity", 100'000, {90'000, 95'000}, -10'000, -0.1},
      {"only new highs", 100'000, {100'000, 100'001, 100'002}, 0, 0},
      {"a peak at or below 0 measures no fraction", -100, {-150, -120}, -50, 0},
  };
  for (const auto& c : cases) {
    std::vector<EquityPoint> curve;
    // Only the order of the points matters here, so the index stands in for the time. A NaN point
    // is passed over and does not become a peak or a low.
    for (std::size_t i = 0; i < c.curve.size(); ++i) curve.push_back({static_cast<std::int64_t>(i), c.curve[i]});
    const Metrics m = compute_metrics({}, curve, c.start, 0, curve.size());
    EXPECT_EQ(m.max_drawdown, c.worst) << c.name;
    EXPECT_EQ(m.max_drawdown_pct, c.worst_pct) << c.name;
    // No trades were given, so figures that average over trades must be unset even though the
    // curve has a drawdown.
    EXPECT_FALSE(m.win_rate || m.avg_trade || m.avg_bars) << c.name;
  }
}

TEST(MoneyText, WholeDollarsWithSeparators) {
  const struct {
    double amount;
    // The sign is U+2212, not a hyphen, and stands before the dollar sign. It is left out when the
    // amount rounds to 0, NaN shows as $0, and 1e30 is held at the largest 64-bit unsigned value.
    const char* text;
  } cases[] = {
      {999.5, "$1,000"},  {-999.4, "\u2212$999"},       {-0.4, "$0"},        {1500, "$1,500"},
      {-1234.4, "\u2212$1,234"}, {1234567, "$1,234,567"}, {kNaN, "$0"},
      {1e30, "$18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) EXPECT_EQ(money_text(c.amount), c.text) << c.amount;
}

TEST(BarPath, MarksEachNewLowThenHigh) {
  // Prices are given as decimal text and parsed, so each one must be a valid decimal because the
  // parse result is dereferenced unchecked.
  auto prints = [](std::vector<const char*> prices) {
    std::vector<store::StoredPrint> out;
    for (const char* p : prices) out.push_back(store::StoredPrint{.price = core::Price(*core::parse_decimal_text(p))});
    return out;
  };
  EXPECT_TRUE(bar_extremes_path({}).empty());
  // The first print is both the lowest and the highest so far, so it gives two marks, low first.
  // After it 9.75, 11 and 8 each set a new extreme, while 10.5 lies inside the range and leaves no
  // mark.
  EXPECT_EQ(bar_extremes_path(prints({"10", "9.75", "11", "10.5", "8"})),
            (std::vector<PathMark>{{MarkKind::low, 10},
                                   {MarkKind::high, 10},
                                   {MarkKind::low, 9.75},
                                   {MarkKind::high, 11},
                                   {MarkKind::low, 8}}));
}

}  // namespace
}  // namespace corvane::research
