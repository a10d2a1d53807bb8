// The built-in rules: their parameter check, the target-position series each kind
// writes on small hand-made series, and the moving average under them.
#include "research/rules/rule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "research/rules/ema.hpp"

namespace corvane::research {
namespace {

// NaN compares unequal even to itself, so a series holding it can't be compared with ==. The tests
// turn series into text or ask std::isnan instead.
constexpr double N = std::numeric_limits<double>::quiet_NaN();

// Bars with these closes; highs and lows equal to the closes unless given.
BarColumns bars_of(std::vector<double> closes, std::vector<double> highs = {}, std::vector<double> lows = {}) {
  BarColumns b;
  // The count is taken before the closes are moved out on the next line. Read after that,
  // closes.size() could no longer be relied on.
  const std::size_t n = closes.size();
  b.closes = std::move(closes);
  // The default is copied from b.closes, not from the parameter, which has already been moved
  // from. That is why closes must be filled before highs and lows.
  b.highs = highs.empty() ? b.closes : std::move(highs);
  b.lows = lows.empty() ? b.closes : std::move(lows);
  b.opens = b.closes;
  b.volumes.assign(n, 1.0);
  b.buy_volumes.assign(n, N);
  b.session_index.assign(n, 0);
  b.session_days = {"2026-01-05"};
  // Bars lie one minute apart, counted in nanoseconds from zero. The index is widened to 64 bits
  // before the multiplication.
  for (std::size_t i = 0; i < n; ++i) b.times.push_back(core::Timestamp{static_cast<std::int64_t>(i) * 60'000'000'000});
  return b;
}

// The series as text, "n" for NaN, so that a table compares NaN positions too.
std::string text_of(const std::vector<double>& v) {
  std::string out;
  for (double x : v) {
    if (!out.empty()) out += ' ';
    // The cast drops any fraction, so 2.5 would read as "2". The tables stay exact because they
    // use a quantity of 2.
    out += std::isnan(x) ? "n" : std::to_string(static_cast<int>(x));
  }
  return out;
}

TEST(RuleCheck, EachKindHasOneMessage) {
  const std::string ema = "an EMA cross needs 0 < fast < slow";
  const std::string brk = "a breakout needs a lookback and a hold of at least one bar";
  const std::string rsi = "an RSI reversion needs length \u2265 2, lower under 50, upper over 50 and a hold";
  struct Row {
    Rule rule;
    std::string message;  // "" passes
  };
  // The RSI rows sit on the edges of the ranges: a lower bound of 0 passes and 50 is refused, an
  // upper bound of 51 or 99.9 passes and 50 or 100 is refused. The NaN rows matter because a test
  // such as lower >= 50 is false for NaN and would let it through.
  const std::vector<Row> rows = {
      {{EmaCross{9, 21}}, ""},
      {{EmaCross{5, 5}}, ema},
      {{EmaCross{0, 5}}, ema},
      {{EmaCross{6, 5}}, ema},
      {{Breakout{20, 1}}, ""},
      {{Breakout{0, 5}}, brk},
      {{Breakout{20, 0}}, brk},
      {{RsiReversion{14, 0, 51, 5}}, ""},
      {{RsiReversion{2, 49.9, 99.9, 1}}, ""},
      {{RsiReversion{14, 50, 70, 5}}, rsi},
      {{RsiReversion{14, 30, 50, 5}}, rsi},
      {{RsiReversion{14, 30, 100, 5}}, rsi},
      {{RsiReversion{1, 30, 70, 5}}, rsi},
      {{RsiReversion{14, -1, 70, 5}}, rsi},
      {{RsiReversion{14, 30, 70, 0}}, rsi},
      {{RsiReversion{14, N, 70, 5}}, rsi},
      {{RsiReversion{14, 30, N, 5}}, rsi},
  };
  // A rule that passes returns no message, which value_or turns into "", so one string column
  // covers both outcomes. On failure the variant index shows which kind of rule was checked.
  for (const Row& row : rows) EXPECT_EQ(row.rule.check().value_or(""), row.message) << row.rule.value.index();
}

TEST(RulePositions, EdgeCasesOfEachKind) {
  struct Row {
    std::string what;
    Rule rule;
    BarColumns bars;
    std::string want;
  };
  const std::vector<double> rising = {1, 2, 3, 4, 5, 6};
  // An expired hold is handled differently by kind. A breakout may enter again on the bar where
  // its hold ends, and the entry replaces the 0: with lookback 1 and hold 2, closes 1 2 2 0 give
  // "n 2 n -2". An RSI reversion writes the 0 first and enters one bar later at the earliest:
  // entered on bar 2 with hold 3, it writes 0 on bar 5 and 2 on bar 6, although the price falls
  // throughout.
  const std::vector<Row> rows = {
      {"ema: n <= slow writes nothing", {EmaCross{2, 3}}, bars_of({1, 2, 3}), "n n n"},
      {"ema: n = slow + 1 sets only the last bar", {EmaCross{2, 3}}, bars_of({1, 2, 3, 4}), "n n n 2"},
      {"ema: a flat series is long under both", {EmaCross{2, 3}}, bars_of({5, 5, 5, 5, 5}), "n n n 2 2"},
      {"ema: a flat series is long under long", {EmaCross{2, 3, Sides::long_only}}, bars_of({5, 5, 5, 5, 5}), "n n n 2 2"},
      {"ema: a flat series is flat under short", {EmaCross{2, 3, Sides::short_only}}, bars_of({5, 5, 5, 5, 5}), "n n n 0 0"},
      {"ema: falling is short under both", {EmaCross{2, 3}}, bars_of({6, 5, 4, 3, 2}), "n n n -2 -2"},
      {"ema: long writes 0 while below", {EmaCross{2, 3, Sides::long_only}}, bars_of({6, 5, 4, 3, 2}), "n n n 0 0"},
      {"ema: a NaN close stays NaN under both", {EmaCross{2, 3}}, bars_of({1, 2, 3, 4, N}), "n n n 2 n"},
      {"ema: a NaN close is flat under long", {EmaCross{2, 3, Sides::long_only}}, bars_of({1, 2, 3, 4, N}), "n n n 2 0"},
      {"breakout: lookback >= n writes nothing", {Breakout{6, 1}}, bars_of(rising), "n n n n n n"},
      {"breakout: hold 1 re-enters every bar", {Breakout{2, 1}}, bars_of(rising), "n n 2 2 2 2"},
      {"breakout: hold 2 holds through", {Breakout{2, 2}}, bars_of({1, 2, 3, 3, 3, 3, 3}), "n n 2 n 0 n n"},
      {"breakout: entered on n - 2 with hold 3 ends held", {Breakout{2, 3}}, bars_of({1, 1, 1, 1, 9, 9}), "n n n n 2 n"},
      {"breakout: a close equal to the high is none", {Breakout{2, 1}}, bars_of({1, 3, 3}, {1, 3, 3}, {0, 1, 1}), "n n n"},
      {"breakout: a close equal to the low is none", {Breakout{2, 1}}, bars_of({3, 1, 1}, {3, 3, 1}, {3, 1, 1}), "n n n"},
      {"breakout: downside", {Breakout{2, 1}}, bars_of({5, 4, 3}), "n n -2"},
      {"breakout: downside refused under long", {Breakout{2, 1, Sides::long_only}}, bars_of({5, 4, 3}), "n n n"},
      {"breakout: a reversal on the hold's last bar", {Breakout{1, 2}}, bars_of({1, 2, 2, 0}), "n 2 n -2"},
      {"breakout: a hold of 0 (refused by the check) still moves on", {Breakout{1, 0}}, bars_of({1, 2, 3}), "n 2 2"},
      {"no bars", {RsiReversion{0, 30, 70, 0}}, bars_of({}), ""},
      {"breakout: NaN highs are passed over", {Breakout{2, 1}}, bars_of({1, 2, 3}, {N, N, 3}, {1, 2, 3}), "n n 2"},
      {"rsi: a flat series goes short under both", {RsiReversion{2, 30, 70, 2}}, bars_of({5, 5, 5, 5, 5, 5}), "n n -2 n 0 -2"},
      {"rsi: a flat series goes short under short", {RsiReversion{2, 30, 70, 9, Sides::short_only}}, bars_of({5, 5, 5}), "n n -2"},
      {"rsi: a flat series never trades under long", {RsiReversion{2, 30, 70, 2, Sides::long_only}}, bars_of({5, 5, 5, 5, 5}), "n n n n n"},
      {"rsi: n <= length writes nothing", {RsiReversion{3, 30, 70, 2}}, bars_of({5, 5, 5}), "n n n"},
      {"rsi: exactly length + 1 closes: one value", {RsiReversion{3, 30, 70, 2}}, bars_of({5, 5, 5, 5}), "n n n -2"},
      // Falling hard, then back up: long under 30, out at the first RSI >= 50 before the hold ends.
      {"rsi: a long closes when the RSI is back at 50", {RsiReversion{2, 30, 70, 5, Sides::long_only}},
       bars_of({10, 9, 8, 7, 20, 20, 20}), "n n 2 n 0 n n"},
      {"rsi: a long closes at the hold's end at the latest", {RsiReversion{2, 30, 70, 3, Sides::long_only}},
       bars_of({10, 9, 8, 7, 6, 5, 4}), "n n 2 n n 0 2"},
  };
  // With a quantity of 2, "2" is long, "-2" short and "0" flat, while "n" sets no new target.
  // EmaCross{2, 3} on closes 1 2 3 4 has a fast average of about 3.52 and a slow one of 3.125 on
  // bar 3, hence "n n n 2".
  for (const Row& row : rows) EXPECT_EQ(text_of(row.rule.positions(row.bars, 2.0)), row.want) << row.what;
}

TEST(RulePositions, WritesOnlyQtyMinusQtyZeroOrNaN) {
  // A noisy walk that trends up and down by turns, through every kind and side: no other
  // number appears.
  std::vector<double> closes;
  double x = 100;
  for (int i = 0; i < 2000; ++i) {
    // The drift changes sign after 60 bars. The sine term stays within 0.8, less than the drift of
    // 1, so closes rise throughout an up stretch and fall throughout a down stretch. This gives
    // both sides of each kind something to trade.
    x += ((i / 60) % 2 ? -1.0 : 1.0) + std::sin(i * 1.3) * 0.8;
    closes.push_back(x);
  }
  const BarColumns bars = bars_of(closes);
  for (Sides sides : {Sides::long_only, Sides::short_only, Sides::both}) {
    for (const Rule& rule : {Rule{EmaCross{9, 21, sides}}, Rule{Breakout{20, 5, sides}}, Rule{RsiReversion{14, 30, 70, 10, sides}}}) {
      const std::vector<double> p = rule.positions(bars, 3.0);
      // This stops the test on a wrong length, because the loop further down indexes the bars'
      // averages by positions in p.
      ASSERT_EQ(p.size(), bars.size());
      // A series of nothing but NaN and 0 would pass the value check, so at least one real entry
      // is required as well.
      bool traded = false;
      for (double v : p) {
        EXPECT_TRUE(std::isnan(v) || v == 3.0 || v == -3.0 || v == 0.0) << v;
        traded |= v == 3.0 || v == -3.0;
      }
      EXPECT_TRUE(traded) << rule.value.index() << " " << static_cast<int>(sides);
      if (rule.value.index() == 0 && sides == Sides::both) {
        // Always in the market from bar `slow` on, on the side of the two averages.
        const std::vector<double> fast = ema_series(bars.closes, 9);
        const std::vector<double> slow = ema_series(bars.closes, 21);
        // The first 21 bars are skipped because a cross sets no position before index `slow`.
        for (std::size_t i = 21; i < p.size(); ++i) {
          // Equal averages count as long, the same tie rule that makes a flat series long in the
          // table above.
          EXPECT_EQ(p[i], fast[i] - slow[i] >= 0 ? 3.0 : -3.0) << i;
        }
      }
    }
  }
}

TEST(EmaSeries, StartsAtTheFirstValueAndCarriesNaN) {
  EXPECT_TRUE(ema_series({}, 5).empty());
  const std::vector<double> values = {10, 13, 16};
  // α = 2 / (2 + 1) = 2/3.
  const std::vector<double> e = ema_series(values, 2);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], 10.0);
  // The average moves two thirds of the way from 10 to 13: 10 + 2/3 * 3 = 12. The next step starts
  // from 12 and goes two thirds of the way to 16.
  EXPECT_DOUBLE_EQ(e[1], 12.0);
  EXPECT_DOUBLE_EQ(e[2], 12.0 + 2.0 / 3.0 * 4.0);
  const std::vector<double> with_nan = ema_series(std::vector<double>{1, N, 3}, 3);
  EXPECT_EQ(with_nan[0], 1.0);
  // The value after the gap is NaN too, since it is built on the previous average. One missing
  // close therefore silences the average for the rest of the series.
  EXPECT_TRUE(std::isnan(with_nan[1]) && std::isnan(with_nan[2]));
}

}  // namespace
}  // namespace corvane::research
