#include "market/orderflow/footprint_builder.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "support/decimal_prints.hpp"

namespace corvane::market {
namespace {

using corvane::testing::decimal_print;

core::ExactDecimal dec(const char* text) { return *core::parse_decimal_text(text); }

// 2026-01-01 00:00 UTC, a minute boundary.
constexpr std::int64_t kT0 = 1'767'225'600'000'000'000;
constexpr std::int64_t kMinute = 60'000'000'000;

FootprintBuilder one_minute(const char* row = "0.25") {
  return FootprintBuilder(core::Timeframe{1, core::TimeUnit::minutes}, core::SessionCalendar::cme_globex,
                          core::Price(dec(row)));
}

std::string text(const CompactFootprint& bar) { return core::json::to_text(bar); }

constexpr auto kBuy = core::Aggressor::buy;
constexpr auto kSell = core::Aggressor::sell;

TEST(FootprintBuilder, RowsTotalsAndDeltaPathOfOneBar) {
  auto b = one_minute();
  // Unknown sides change nothing, not even the open bar.
  EXPECT_FALSE(b.push(decimal_print(kT0, "100", "1", core::Aggressor::unknown)));
  EXPECT_FALSE(b.open_bar());
  // Buys of 5, then sells of 8: the delta runs up to 5 and down to -3.
  for (const auto* price : {"100.00", "100.10", "100.25"}) EXPECT_FALSE(b.push(decimal_print(kT0 + 1, price, "1", kBuy)));
  EXPECT_FALSE(b.push(decimal_print(kT0 + 2, "100.10", "2", kBuy)));
  EXPECT_FALSE(b.push(decimal_print(kT0 + 3, "100.25", "8", kSell)));
  EXPECT_FALSE(b.push(decimal_print(kT0 + 4, "100", "1", core::Aggressor::unknown)));
  // A price below a row boundary goes to the lower row, also below zero.
  EXPECT_FALSE(b.push(decimal_print(kT0 + 5, "-0.10", "0", kBuy)));
  const auto bar = b.open_bar()->levels_out();
  EXPECT_EQ(text(bar),
            R"({"t":1767225600000000000,"row":0.25,"cells":[[-0.25,0,0,1],[100,0,4,3],[100.25,8,1,2]],)"
            R"("poc":100.25,"volume":13,"delta":-3,"deltaHigh":5,"deltaLow":-3,"aggressorSource":"exchange"})");
}

// Cells carry each size's nearest double; the totals are summed from the decimals, so
// three rows of 0.1 make a volume of 0.3, not 0.30000000000000004.
TEST(FootprintBuilder, TotalsAreExactWhileCellsAreDoubles) {
  auto b = one_minute();
  for (const auto* price : {"100", "100.25", "100.5"}) b.push(decimal_print(kT0, price, "0.1", kSell));
  EXPECT_EQ(text(b.open_bar()->levels_out()),
            R"({"t":1767225600000000000,"row":0.25,"cells":[[100,0.1,0,1],[100.25,0.1,0,1],[100.5,0.1,0,1]],)"
            R"("poc":100.25,"volume":0.3,"delta":-0.3,"deltaHigh":0,"deltaLow":-0.3,"aggressorSource":"exchange"})");
}

TEST(FootprintBuilder, APrintOfAnotherBucketClosesTheBar) {
  auto b = one_minute();
  EXPECT_FALSE(b.push(decimal_print(kT0 + kMinute - 1, "100", "1", kBuy)));
  const auto closed = b.push(decimal_print(kT0 + kMinute, "101", "2", kSell));
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->t.ns, kT0);
  ASSERT_EQ(closed->cells.size(), 1u);
  EXPECT_EQ(b.open_bar()->open_time, kT0 + kMinute);
  // An earlier print closes the open bar as well.
  const auto back = b.push(decimal_print(kT0 + 5, "100", "1", kBuy));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->t.ns, kT0 + kMinute);
  EXPECT_EQ(b.open_bar()->open_time, kT0);
}

TEST(FootprintBuilder, PointOfControlTiesGoToTheMiddleThenTheLowerRow) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> prints;  // price, size
    const char* poc;
  };
  const Case cases[] = {
      {{{"100", "2"}, {"101", "1"}, {"102", "2"}}, "100"},               // equal distance: the lower
      {{{"100", "2"}, {"101", "2"}, {"102", "2"}}, "101"},               // the middle
      {{{"100", "1"}, {"101", "3"}, {"102", "3"}, {"103", "1"}}, "101"},  // equally near: the lower
      {{{"100", "1"}, {"105", "4"}}, "105"},                              // the largest first
  };
  for (const auto& c : cases) {
    auto b = one_minute("1");
    for (const auto& [price, size] : c.prints) b.push(decimal_print(kT0, price, size, kBuy));
    EXPECT_EQ(b.open_bar()->levels_out().poc, core::Price(dec(c.poc))) << c.poc;
  }
}

TEST(FootprintBuilder, AggressorSourceIsExchangeOnlyWhileEveryPrintSaysSo) {
  using S = core::AggressorSource;
  struct Case {
    std::vector<S> sources;
    S bar;
  };
  const Case cases[] = {
      {{S::exchange, S::exchange}, S::exchange},
      {{S::exchange, S::inferred, S::replay_mapped}, S::inferred},
      {{S::inferred, S::exchange}, S::inferred},
  };
  for (const auto& c : cases) {
    auto b = one_minute();
    for (auto s : c.sources) b.push(decimal_print(kT0, "100", "1", kBuy, s));
    EXPECT_EQ(b.open_bar()->levels_out().aggressor_source, c.bar);
  }
}

TEST(FootprintBuilder, ChangedRowsAreTakenOnceAndPartialOutputKeepsTheWholeBarsPoc) {
  auto b = one_minute();
  b.push(decimal_print(kT0, "100", "5", kBuy));
  b.push(decimal_print(kT0, "101", "1", kBuy));
  EXPECT_EQ(b.open_bar()->take_changed(), (std::set<std::int64_t>{400, 404}));
  EXPECT_TRUE(b.open_bar()->changed.empty());
  b.push(decimal_print(kT0, "101", "1", kSell));
  const std::set<std::int64_t> asked{404, 999};  // 999 never traded
  const auto part = b.open_bar()->levels_out(&asked);
  ASSERT_EQ(part.cells.size(), 1u);
  EXPECT_EQ(part.cells[0], (CompactCell{core::Price(dec("101")), core::Qty(dec("1")), core::Qty(dec("1")), 2}));
  EXPECT_EQ(part.poc, core::Price(dec("100")));
  // The totals are the whole bar's, not the rows carried.
  EXPECT_EQ(part.volume, core::Qty(dec("7")));
  EXPECT_EQ(part.delta, core::Qty(dec("5")));
  // A zero row height puts every price in row 0.
  EXPECT_EQ(FootprintBuilder::row_index(core::Price(dec("21000.25")), core::Price{}), 0);
}

}  // namespace
}  // namespace corvane::market
