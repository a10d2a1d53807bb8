// The pieces of the footprint and delta tools: the bar cache's row-size choice and
// least-recently-used eviction, stacked imbalances, delta rows, the row height and
// budgets of a footprint answer, and the input checks with their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/calendar.hpp"
#include "market/orderflow/delta_rows.hpp"
#include "market/orderflow/flow_bar_cache.hpp"
#include "market/orderflow/footprint_tool.hpp"
#include "market/orderflow/stacked_imbalances.hpp"

namespace corvane::market {
namespace {

// The parse result is dereferenced without a check, so pass only literals that parse as decimals.
core::ExactDecimal dec(const char* text) { return *core::parse_decimal_text(text); }
core::Qty qty(std::int64_t v) { return core::Qty(core::ExactDecimal(v)); }

const core::Timeframe k5m{5, core::TimeUnit::minutes};

// The cells stay default-built because the cache tests care only about how many there are. The
// open time matters too: put takes no time of its own, so the bar's t is what a later get has to
// match.
SharedFootprint bar_with_cells(std::int64_t t, std::size_t cells) {
  auto bar = std::make_shared<CompactFootprint>();
  bar->t = core::Timestamp{t};
  bar->row = core::Price(dec("0.25"));
  bar->cells.resize(cells);
  return bar;
}

// A stored bar can be merged into taller rows but not split into shorter ones, so a stored size
// serves a request only if it divides it. The largest such size leaves the least merging to do.
TEST(FlowBarCache, TheLargestStoredRowSizeThatDividesTheWantedOne) {
  FlowBarCache cache;
  for (const std::uint32_t rows : {1u, 2u, 4u}) cache.put("src", "NQZ6.CME", k5m, rows, bar_with_cells(7, rows));
  struct Case {
    std::optional<std::uint32_t> wanted;
    std::optional<std::uint32_t> rows;
  };
  // For 6, both 1 and 2 divide it and 4 does not, so 2 is returned; 5 leaves only 1, and 8 takes
  // 4. With no wanted size the largest stored one is returned, and 0 gives the same answer since
  // every size divides 0.
  for (const auto& c : {Case{6, 2}, Case{5, 1}, Case{8, 4}, Case{std::nullopt, 4}, Case{0, 4}}) {
    const auto got = cache.get("src", "NQZ6.CME", k5m, 7, c.wanted);
    ASSERT_TRUE(got) << c.wanted.value_or(0);
    EXPECT_EQ(got->first, *c.rows);
  }
  // Neither 2 nor 4 divides 7, and without single-tick rows to fall back on the lookup must miss
  // rather than return a bar that cannot be regrouped exactly.
  FlowBarCache no_ones;
  for (const std::uint32_t rows : {2u, 4u}) no_ones.put("src", "NQZ6.CME", k5m, rows, bar_with_cells(7, rows));
  EXPECT_FALSE(no_ones.get("src", "NQZ6.CME", k5m, 7, 7));
  // Another connection, timeframe or open is another key.
  EXPECT_FALSE(cache.get("other", "NQZ6.CME", k5m, 7, 4));
  EXPECT_FALSE(cache.get("src", "NQZ6.CME", core::Timeframe{1, core::TimeUnit::minutes}, 7, 4));
  EXPECT_FALSE(cache.get("src", "NQZ6.CME", k5m, 8, 4));
}

TEST(FlowBarCache, ASecondBarOfARowSizeAndAnOversizedBarAreNotKept) {
  FlowBarCache cache;
  const auto first = bar_with_cells(7, 3);
  cache.put("src", "NQZ6.CME", k5m, 2, first);
  cache.put("src", "NQZ6.CME", k5m, 2, bar_with_cells(7, 5));
  // This compares shared pointers, so it proves that the very first bar is still held, not merely
  // one with equal contents.
  EXPECT_EQ(cache.get("src", "NQZ6.CME", k5m, 7, 2)->second, first);
  // The total counts the three cells of the kept bar alone. If the refused put had added its
  // weight, the cache would later evict bars too early.
  EXPECT_EQ(cache.total(), footprint_bar_weight(3));

  // The two sizes sit on either side of the limit for a single bar: 161,317 cells are kept and one
  // cell more is refused. Each uses its own open time, so neither can be turned away as a second
  // bar of the same row size.
  cache.put("src", "NQZ6.CME", k5m, 1, bar_with_cells(8, 161'317));
  EXPECT_TRUE(cache.get("src", "NQZ6.CME", k5m, 8, 1));
  cache.put("src", "NQZ6.CME", k5m, 1, bar_with_cells(9, 161'318));
  EXPECT_FALSE(cache.get("src", "NQZ6.CME", k5m, 9, 1));
}

TEST(FlowBarCache, TheLeastRecentlyUsedKeyLeavesFirstALookupCounting) {
  FlowBarCache cache;
  // 643 bars of 1,000 cells fit 32 MiB (643 x 52,112 bytes); the 644th evicts.
  for (std::int64_t i = 0; i < 643; ++i) cache.put("src", "NQZ6.CME", k5m, 1, bar_with_cells(i, 1'000));
  EXPECT_EQ(cache.size(), 643u);
  // This lookup has a side effect the test depends on: it renews bar 0, which leaves bar 1 as the
  // next to be evicted.
  EXPECT_TRUE(cache.get("src", "NQZ6.CME", k5m, 0, 1));  // the oldest insert, now a recent use
  // The 644 bars would weigh 33,560,128 bytes against a limit of 33,554,432, so one has to go.
  // Dropping one is enough, and the count returns to 643.
  cache.put("src", "NQZ6.CME", k5m, 1, bar_with_cells(643, 1'000));
  EXPECT_EQ(cache.size(), 643u);
  EXPECT_TRUE(cache.get("src", "NQZ6.CME", k5m, 0, 1));
  EXPECT_FALSE(cache.get("src", "NQZ6.CME", k5m, 1, 1));  // the least recently used went
  EXPECT_TRUE(cache.get("src", "NQZ6.CME", k5m, 643, 1));
}

// The arguments are the wanted row size in ticks, the tick, the row size the bar was stored at,
// and the bar. Regrouping builds new cells and must leave the shared bar as it was, because other
// holders may still read it.
TEST(TakeCachedBar, RegroupsToTheWantedRowsElseHandsTheBarOver) {
  auto bar = std::make_shared<CompactFootprint>();
  bar->row = core::Price(dec("0.25"));
  for (const char* p : {"100.00", "100.25", "100.50", "100.75", "101.00"})
    bar->cells.push_back({core::Price(dec(p)), qty(1), qty(2), 1});
  const SharedFootprint held = bar;
  const auto copy = take_cached_bar(std::nullopt, core::Price(dec("0.25")), 1, held);
  EXPECT_EQ(copy, *held);  // copied: the cache still holds it
  const auto same = take_cached_bar(1, core::Price(dec("0.25")), 1, held);
  EXPECT_EQ(same, *held);
  // Four ticks of 0.25 make rows of 1.00. The prices 100.00 to 100.75 fall into the row at 100
  // with their four trades added up, and 101.00 starts a second row.
  const auto tall = take_cached_bar(4, core::Price(dec("0.25")), 1, held);
  EXPECT_EQ(tall.row, core::Price(dec("1.00")));
  ASSERT_EQ(tall.cells.size(), 2u);
  EXPECT_EQ(tall.cells[0].trades, 4u);
  // The expected value is copied out beforehand, since the bar handed over in the last call is
  // given up by its only owner and cannot be compared afterwards.
  const auto expected = *held;
  bar.reset();
  SharedFootprint only = std::make_shared<CompactFootprint>(expected);
  EXPECT_EQ(take_cached_bar(1, core::Price(dec("0.25")), 1, std::move(only)), expected);  // moved out
}

TEST(TakeCachedBar, NegativePricesGoDownTradesSaturateAndZeroTicksKeepTheBar) {
  auto bar = std::make_shared<CompactFootprint>();
  bar->row = core::Price(dec("0.25"));
  const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  // The first count is one below the 32-bit maximum, so adding two or more trades to it would
  // overflow, which makes any wrong merge into this row show up.
  bar->cells = {{core::Price(dec("-0.25")), qty(1), qty(0), most - 1},
                {core::Price(dec("0.00")), qty(2), qty(1), 1},
                {core::Price(dec("0.25")), qty(0), qty(4), 5}};
  const SharedFootprint held = bar;
  // Rows are found by flooring: -0.25 belongs to the row at -1.00, while 0.00 and 0.25 share the
  // row at 0.00. Rounding towards zero would put all three in one row. The point of control is
  // recomputed on the new rows, where 7 lots at 0.00 beat 1 lot at -1.00.
  const auto tall = take_cached_bar(4, core::Price(dec("0.25")), 1, held);
  ASSERT_EQ(tall.cells.size(), 2u);
  EXPECT_EQ(tall.cells[0].price, core::Price(dec("-1.00")));
  EXPECT_EQ(tall.cells[1].price, core::Price(dec("0.00")));
  EXPECT_EQ(tall.cells[1].trades, 6u);
  EXPECT_EQ(tall.poc, core::Price(dec("0.00")));
  // The held pointer shares this object, so a change made through bar is seen by the next call
  // without building another bar.
  bar->cells[1].trades = 2;
  EXPECT_EQ(take_cached_bar(8, core::Price(dec("0.25")), 1, held).cells[0].trades, most - 1);
  const auto wide = take_cached_bar(400, core::Price(dec("0.25")), 1, held);  // one row of 100
  ASSERT_EQ(wide.cells.size(), 2u);  // -0.25 floors to -100, the others to 0
  EXPECT_EQ(wide.cells[1].trades, 7u);
  // The row at 0 now adds 2 trades to the 32-bit maximum. The sum has to stop at the maximum;
  // plain unsigned addition would wrap round to 1.
  bar->cells[2].trades = most;
  EXPECT_EQ(take_cached_bar(400, core::Price(dec("0.25")), 1, held).cells[1].trades, most);
  // A wanted size of 0 gives no usable row height, so the bar comes back unchanged, with its rows
  // still 0.25 high.
  const auto zero = take_cached_bar(0, core::Price(dec("0.25")), 1, held);
  EXPECT_EQ(zero, *held);
  EXPECT_EQ(zero.row, core::Price(dec("0.25")));
}

// ---------------------------------------------------------------- stacked imbalances

CompactFootprint rows_bar(std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> rows) {
  // Each tuple is price, bid volume and ask volume, listed from the lowest price up. Rows are 1
  // apart, so neighbouring whole prices are adjacent rows. Totals and point of control are left at
  // their defaults.
  CompactFootprint bar;
  bar.t = core::Timestamp{5};
  bar.row = core::Price(core::ExactDecimal(1));
  for (const auto& [price, bid, ask] : rows)
    bar.cells.push_back({core::Price(core::ExactDecimal(price)), qty(bid), qty(ask), 1});
  return bar;
}

// A buy imbalance compares a row's ask with the bid one row lower; a sell imbalance compares a
// row's bid with the ask one row higher. The bottom row therefore has nothing to buy against and
// the top row nothing to sell against.
TEST(StackedImbalances, TheDiagonalTestAndItsSettings) {
  struct Case {
    const char* what;
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> rows;
    ImbalanceParams params;
    std::vector<ImbalancedRow> expected;
  };
  const auto buy_at = [](std::int64_t p) { return ImbalancedRow{core::Price(core::ExactDecimal(p)), ImbalanceSide::buy}; };
  const auto sell_at = [](std::int64_t p) {
    return ImbalancedRow{core::Price(core::ExactDecimal(p)), ImbalanceSide::sell};
  };
  // In order: the ratio, the minimum volume, the minimum difference, and whether a comparison
  // against 0 counts.
  const ImbalanceParams base{3, 5, 0, false};
  // The ratio is inclusive: against a bid of 2 an ask of 6 qualifies and 5 does not. With a
  // minimum difference of 10, an ask of 12 against 3 passes the ratio but differs by only 9. Where
  // prices 101 and 103 have rows, 103 is compared with an empty 102, not with the bid at 101.
  const std::vector<Case> cases{
      {"9 against 2", {{100, 2, 1}, {101, 1, 9}}, base, {buy_at(101)}},
      {"5 against 2", {{100, 2, 1}, {101, 1, 5}}, base, {}},
      {"6 against 2 reaches the ratio", {{100, 2, 1}, {101, 1, 6}}, base, {buy_at(101)}},
      {"12 against 0, off", {{100, 0, 4}, {101, 0, 12}}, base, {}},
      {"12 against 0, on", {{100, 0, 4}, {101, 0, 12}}, {3, 5, 0, true}, {buy_at(101)}},
      {"4 under the minimum volume", {{100, 0, 0}, {101, 0, 4}}, {3, 5, 0, true}, {}},
      {"min difference 10", {{100, 3, 0}, {101, 0, 12}}, {3, 5, 10, false}, {}},
      {"a missing row counts as 0", {{101, 1, 0}, {103, 0, 6}}, {3, 5, 0, true}, {buy_at(103)}},
      {"one row", {{100, 50, 50}}, {3, 5, 0, true}, {}},
      {"the top row never sells", {{100, 20, 0}, {101, 20, 0}}, {3, 5, 0, true}, {sell_at(100)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(imbalanced_rows(rows_bar(c.rows), ImbalanceRule::from(c.params)), c.expected) << c.what;
}

TEST(StackedImbalances, RunsOfThreeAdjacentRowsSortedByLow) {
  const ImbalanceParams params{3, 5, 0, false};
  // Buy imbalances at 101, 102 and 103.
  const auto three = rows_bar({{100, 1, 0}, {101, 1, 9}, {102, 1, 9}, {103, 1, 9}, {104, 1, 1}});
  // Each ask of 9 at 101, 102 and 103 meets a bid of 1 one row lower. The ask of 1 at 104 does not
  // reach the ratio, so the run ends at 103.
  const auto stacks = stacked_imbalances(std::vector<CompactFootprint>{three}, params);
  ASSERT_EQ(stacks.size(), 1u);
  // Both ends of a stack are inclusive: low and high are the first and last imbalanced rows, and
  // the count is 3 for 101 to 103.
  EXPECT_EQ(stacks[0], (StackedImbalance{core::Timestamp{5}, ImbalanceSide::buy, core::Price(core::ExactDecimal(101)),
                                          core::Price(core::ExactDecimal(103)), 3}));
  // At 101, 102 and 104 only: no stack.
  const auto broken = rows_bar({{100, 1, 0}, {101, 1, 9}, {102, 1, 9}, {103, 9, 1}, {104, 1, 9}});
  // Row 103 breaks the run, as its ask of 1 is not three times the bid of 1 below it. That leaves
  // 101 and 102 as a pair, one short of a stack.
  for (const auto& s : stacked_imbalances(std::vector<CompactFootprint>{broken}, params))
    EXPECT_NE(s.side, ImbalanceSide::buy);
  // A sell stack at 98 and a buy stack at 102: sell first.
  const auto both =
      rows_bar({{98, 9, 0}, {99, 9, 1}, {100, 9, 1}, {101, 1, 1}, {102, 1, 9}, {103, 1, 9}, {104, 1, 9}, {105, 1, 0}});
  // The bids of 9 at 98, 99 and 100 each face an ask of 1 one row higher, and the asks at 102 to
  // 104 each face a bid of 1 one row lower. Ordering is by low price, so 98 comes before 102
  // whatever the side.
  const auto sorted = stacked_imbalances(std::vector<CompactFootprint>{both}, params);
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].side, ImbalanceSide::sell);
  EXPECT_EQ(sorted[0].low, core::Price(core::ExactDecimal(98)));
  EXPECT_EQ(sorted[1].side, ImbalanceSide::buy);
  EXPECT_EQ(sorted[1].low, core::Price(core::ExactDecimal(102)));
}

// ---------------------------------------------------------------- delta rows

core::Bar delta_bar(std::int64_t t, std::int64_t v, std::optional<std::int64_t> bv) {
  // A bar given no buy volume keeps bv empty, which means the split is unknown. That is different
  // from a buy volume of 0, which would make the whole bar selling.
  core::Bar b;
  b.t = core::Timestamp{t};
  b.v = qty(v);
  if (bv) b.bv = qty(*bv);
  return b;
}

// A bar's delta is its buy volume less the rest: 60 of 100 gives 60 - 40 = 20. A bar with no split
// from either source yields no row and is counted as missing, and the running sum carries on past
// it.
TEST(DeltaRows, SplitsCumulativeDeltaAndWhatIsMissing) {
  const auto cal = core::SessionCalendar::cme_equity_index;
  const std::int64_t t = 1'797'433'200'000'000'000;  // Wednesday 15:00 UTC
  // The same hour a day later falls on another trade date, which is what makes a session reset
  // start the sum again.
  const std::int64_t next_day = t + 86'400'000'000'000;
  struct Case {
    const char* what;
    std::vector<core::Bar> bars;
    std::size_t earlier;
    DeltaSplits splits;
    DeltaReset reset;
    std::vector<std::int64_t> cum;
    std::uint32_t missing, missing_before;
    std::optional<DeltaBasis> basis;
  };
  // The earlier count marks leading bars that feed the running sum but get no row: deltas of 10
  // and 5 before a 3 give the single value 18. Splits hold bought, then sold volume. They are used
  // only for a bar without its own buy volume, so the split of 0 and 10 is ignored and that bar
  // still gives 10.
  const std::vector<Case> cases{
      {"own buy volume", {delta_bar(t, 100, 60), delta_bar(t + 1, 80, 30), delta_bar(t + 2, 50, 50)}, 0, {},
       DeltaReset::session, {20, 0, 50}, 0, 0, DeltaBasis::bars},
      {"one without a split", {delta_bar(t, 100, 60), delta_bar(t + 1, 80, {}), delta_bar(t + 2, 50, 50)}, 0, {},
       DeltaReset::session, {20, 70}, 1, 0, DeltaBasis::bars},
      {"earlier bars count", {delta_bar(t, 10, 10), delta_bar(t + 1, 5, 5), delta_bar(t + 2, 3, 3)}, 2, {},
       DeltaReset::session, {18}, 0, 0, DeltaBasis::bars},
      {"an earlier bar without a split", {delta_bar(t, 10, 10), delta_bar(t + 1, 5, {}), delta_bar(t + 2, 3, 3)}, 2,
       {}, DeltaReset::session, {13}, 0, 1, DeltaBasis::bars},
      {"a new trade date restarts", {delta_bar(t, 10, 10), delta_bar(next_day, 4, 4)}, 0, {}, DeltaReset::session,
       {10, 4}, 0, 0, DeltaBasis::bars},
      {"reset none runs on", {delta_bar(t, 10, 10), delta_bar(next_day, 4, 4)}, 0, {}, DeltaReset::none, {10, 14}, 0,
       0, DeltaBasis::bars},
      {"no split at all", {delta_bar(t, 10, {}), delta_bar(t + 1, 4, {})}, 0, {}, DeltaReset::session, {}, 2, 0,
       std::nullopt},
      {"own buy volume before the prints' split", {delta_bar(t, 10, 10)}, 0, {{t, {qty(0), qty(10)}}},
       DeltaReset::session, {10}, 0, 0, DeltaBasis::bars},
      {"mixed", {delta_bar(t, 10, 10), delta_bar(t + 1, 12, {})}, 0, {{t + 1, {qty(2), qty(8)}}},
       DeltaReset::session, {10, 4}, 0, 0, DeltaBasis::mixed},
  };
  for (const auto& c : cases) {
    const auto got = delta_rows(c.bars, c.earlier, c.splits, c.reset, cal);
    std::vector<std::int64_t> cum;
    for (const auto& r : got.rows) cum.push_back(*r.cum_delta.to_i64());
    EXPECT_EQ(cum, c.cum) << c.what;
    EXPECT_EQ(got.missing, c.missing) << c.what;
    EXPECT_EQ(got.missing_before, c.missing_before) << c.what;
    EXPECT_EQ(got.basis, c.basis) << c.what;
  }
  // A row of the bar's own split keeps the bar's volume; a row measured from prints has
  // the volume of the prints measured, whatever span the feed's bar took (a bar of 12
  // whose prints hold 2 bought and 8 sold, or 675 against a bar of 278).
  const auto mixed = delta_rows(cases.back().bars, 0, cases.back().splits, DeltaReset::session, cal);
  EXPECT_EQ(mixed.rows[0].volume, qty(10));
  EXPECT_EQ(mixed.rows[1].volume, qty(10));
  EXPECT_EQ(mixed.rows[1].delta, qty(-6));
  // The bar has no split of its own, so both figures come from the prints: 400 + 275 = 675 traded
  // and 400 - 275 = 125 delta.
  const auto more = delta_rows(std::vector{delta_bar(t, 278, {})}, 0, {{t, {qty(400), qty(275)}}}, DeltaReset::none, cal);
  ASSERT_EQ(more.rows.size(), 1u);
  EXPECT_EQ(more.rows[0].volume, qty(675));
  EXPECT_EQ(more.rows[0].delta, qty(125));
}

// ---------------------------------------------------------------- footprint rows and checks

std::vector<core::Bar> spans_of(std::size_t n, std::int64_t ticks, const char* tick = "0.25") {
  // The range counts both ends, so the high lies ticks - 1 steps above the low: 121 ticks of 0.25
  // run from 20000 to 20030.
  std::vector<core::Bar> bars(n);
  const auto t = dec(tick);
  for (auto& b : bars) {
    b.l = core::Price(dec("20000"));
    b.h = core::Price(*b.l.checked_add(*core::ExactDecimal(ticks - 1).checked_mul(t)));
  }
  return bars;
}

// Without a row height the expected results keep a bar to 40 rows: 41 ticks need a height of 2,
// and 81 need 3, which goes up to the round height 4. The build height divides the answer's height
// in every case, so built rows can be merged into the answer's rows.
TEST(FootprintRows, RowHeightsBuildRowsAndRowBudgets) {
  struct Case {
    const char* what;
    std::size_t bars;
    std::int64_t ticks;
    std::optional<std::uint32_t> row_ticks;
    bool user;
    std::uint32_t rows, build_rows;
  };
  const std::vector<Case> cases{
      {"121 ticks", 1, 121, std::nullopt, true, 4, 1},
      {"40 ticks", 1, 40, std::nullopt, true, 1, 1},
      {"41 ticks", 1, 41, std::nullopt, true, 2, 1},
      {"81 ticks", 1, 81, std::nullopt, true, 4, 1},
      {"rowTicks 10 over 5,000 ticks", 1, 5'000, 10, true, 10, 5},
      {"the user's 400,000 rows", 200, 2'000, 1, true, 2, 2},
      {"an agent's 50 bars within the budget", 50, 100, 1, false, 1, 1},
      {"no bars", 0, 1, std::nullopt, true, 1, 1},
  };
  for (const auto& c : cases) {
    auto got = footprint_rows(spans_of(c.bars, c.ticks), core::Price(dec("0.25")), c.row_ticks, c.user, "NQZ6.CME");
    // The text after the macro is evaluated only when the check fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(got) << c.what << ": " << got.error().message;
    EXPECT_EQ(got->rows, c.rows) << c.what;
    EXPECT_EQ(got->build_rows, c.build_rows) << c.what;
  }
  // Here 50 bars of 400 rows make 20,000, over the 5,000 allowed. An agent is refused with advice,
  // while the user's oversized request in the table above had its rows raised from 1 tick to 2.
  auto agent = footprint_rows(spans_of(50, 400), core::Price(dec("0.25")), 1, false, "NQZ6.CME");
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error().message,
            "50 bars of NQZ6.CME at rows of 1 ticks would hold up to 20000 rows; an answer holds at most 5000: set "
            "rowTicks to 5 or more, ask for fewer bars, or use market.get_volume_profile");
}

TEST(RoundHeights, TheSmallestRoundHeightAtLeast) {
  struct Case {
    std::uint64_t x, height;
  };
  // The values just past a round height show the next step up: 21 gives 25, 26 gives 40, 41 gives
  // 50 and 51 gives 100. An input of 0 still gives 1, so a row never has zero height.
  for (const auto& c : {Case{0, 1}, Case{3, 4}, Case{5, 5}, Case{6, 10}, Case{21, 25}, Case{26, 40}, Case{41, 50},
                        Case{51, 100}, Case{101, 200}, Case{201, 250}, Case{99'999, 100'000}})
    EXPECT_EQ(round_height_at_least(c.x), c.height) << c.x;
  // The next round height would be 2 followed by 19 zeros, which does not fit in 64 bits, so there
  // is no result instead of a wrapped one.
  EXPECT_FALSE(round_height_at_least(std::numeric_limits<std::uint64_t>::max()));
}

TEST(FootprintInput, RefusalsAndTheirTexts) {
  // Each input starts from the defaults and changes one field, so a refusal can only come from
  // that field.
  const auto with = [](auto set) {
    GetFootprintInput in;
    in.instrument = "NQ";
    set(in);
    return in;
  };
  // Every ordered comparison with NaN is false, so a check written as "below the minimum or above
  // the maximum" would let it through. The NaN cases guard against that form.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    GetFootprintInput input;
    bool user;
    const char* refusal;  // none: accepted
  };
  // Limits are tried at the last accepted value and the first refused one, such as 200 and 201 for
  // a user or 50 and 51 for an agent.
  const std::vector<Case> cases{
      {with([](auto& i) { i.limit = 0; }), true, "limit must be 1..=200"},
      {with([](auto& i) { i.limit = 201; }), true, "limit must be 1..=200"},
      {with([](auto& i) { i.limit = 200; }), true, nullptr},
      {with([](auto& i) { i.limit = 51; }), false,
       "agents read at most 50 footprint bars a call; use a longer timeframe or market.get_volume_profile"},
      {with([](auto& i) { i.limit = 50; }), false, nullptr},
      {with([](auto& i) { i.imbalance_ratio = 1.5; }), true, nullptr},
      {with([](auto& i) { i.imbalance_ratio = 20; }), true, nullptr},
      {with([](auto& i) { i.imbalance_ratio = 1.49; }), true, "imbalanceRatio must be 1.5..=20"},
      {with([](auto& i) { i.imbalance_ratio = 20.01; }), true, "imbalanceRatio must be 1.5..=20"},
      {with([nan](auto& i) { i.imbalance_ratio = nan; }), true, "imbalanceRatio must be 1.5..=20"},
      {with([](auto& i) { i.imbalance_min_volume = -0.0; }), true, nullptr},
      {with([](auto& i) { i.imbalance_min_volume = -0.5; }), true, "imbalanceMinVolume must be zero or more"},
      {with([inf](auto& i) { i.imbalance_min_volume = inf; }), true, "imbalanceMinVolume must be zero or more"},
      {with([nan](auto& i) { i.imbalance_min_volume = nan; }), true, "imbalanceMinVolume must be zero or more"},
      {with([nan](auto& i) { i.imbalance_min_difference = nan; }), true,
       "imbalanceMinDifference must be zero or more"},
      {with([](auto& i) { i.row_ticks = 0; }), true, "rowTicks must be 1..=100000"},
      {with([](auto& i) { i.row_ticks = 100'001; }), true, "rowTicks must be 1..=100000"},
      {with([](auto& i) { i.days_to_load = 61; }), true, "daysToLoad must be 1..=60"},
  };
  for (const auto& c : cases) {
    auto got = check_footprint_input(c.input, c.user);
    if (!c.refusal) {
      EXPECT_TRUE(got) << got.error().message;
      continue;
    }
    ASSERT_FALSE(got) << c.refusal;
    EXPECT_EQ(got.error().code, host::ToolErrorCode::invalid_input);
    EXPECT_EQ(got.error().message, c.refusal);
  }
  auto defaults = check_footprint_input(with([](auto&) {}), true);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->limit, 20u);
  EXPECT_EQ(defaults->imbalance.ratio, 3);
  EXPECT_EQ(defaults->imbalance.min_volume, 5);
  EXPECT_EQ(defaults->days_to_load, 2u);
  auto minus_zero = check_footprint_input(with([](auto& i) { i.imbalance_min_volume = -0.0; }), true);
  // Negative zero equals zero and so passes the check, but its sign must be cleared on the way.
  // Comparing with 0 could not tell the two apart, hence signbit.
  EXPECT_FALSE(std::signbit(minus_zero->imbalance.min_volume));
}

}  // namespace
}  // namespace corvane::market
