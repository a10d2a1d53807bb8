/*
 * Checks exact decimal arithmetic on tick grids, then the bars and futures roots that use the same
 * decimals. Values are written as text and read by d, so no binary rounding touches them and
 * trailing zeros survive. The bar helper builds both the starting bars and the expected ones,
 * which are then compared whole after a trade or a merge.
 */
#include "core/tick_math.hpp"

#include <gtest/gtest.h>

#include "core/bars.hpp"
#include "core/futures_roots.hpp"

namespace corvane::core {
namespace {

// Dereferences the parse result unchecked, so the text must be a valid decimal.
ExactDecimal d(std::string_view text) { return *parse_decimal_text(text); }

TEST(DecimalIsMultipleOf, ExactAtAnyScale) {
  struct Case {
    std::string_view value, step;
    bool want;
  };
  // A step of zero or less makes the answer false, even for a value of 0. Differing scales do not
  // matter: 3 is a multiple of 1.000.
  for (const Case& c : {Case{"100.25", "0.25", true}, Case{"100.10", "0.25", false},
                        Case{"0", "0", false}, Case{"0", "0.25", true}, Case{"5", "-1", false},
                        Case{"-4500.75", "0.25", true}, Case{"1.5", "1", false},
                        Case{"0.0000010", "0.0000005", true}, Case{"3", "1.000", true}}) {
    EXPECT_EQ(decimal_is_multiple_of(d(c.value), d(c.step)), c.want) << c.value << " / " << c.step;
  }
}

TEST(RoundToTick, RoundsAndTakesTheTickScale) {
  struct Case {
    std::string_view price, tick;
    TickRounding mode;
    std::string_view want;
  };
  // Ties go away from zero: 4500.125 lies midway between 4500.00 and 4500.25 and gives 4500.25,
  // its negative gives -4500.25. Mode down means towards minus infinity, so -4500.3 becomes
  // -4500.50. The result takes the scale of the tick, as 120.5 becomes 120.50, but a tick of zero
  // or less returns the price unchanged.
  for (const Case& c : {Case{"4500.3", "0.25", TickRounding::nearest, "4500.25"},
                        Case{"4500.3", "0.25", TickRounding::down, "4500.25"},
                        Case{"4500.3", "0.25", TickRounding::up, "4500.50"},
                        Case{"-4500.125", "0.25", TickRounding::nearest, "-4500.25"},
                        Case{"4500.125", "0.25", TickRounding::nearest, "4500.25"},
                        Case{"-4500.3", "0.25", TickRounding::down, "-4500.50"},
                        Case{"120.5", "0.25", TickRounding::nearest, "120.50"},
                        Case{"4500.3", "0", TickRounding::nearest, "4500.3"},
                        Case{"4500.3", "-1", TickRounding::up, "4500.3"}}) {
    EXPECT_EQ(round_to_tick(d(c.price), d(c.tick), c.mode).to_string(), c.want) << c.price;
  }
}

TEST(TickError, Messages) {
  // Messages keep the scale of their decimals, so 100.10 is not shortened to 100.1.
  EXPECT_EQ(TickError::price_off_tick(d("100.10"), d("0.25")).message(),
            "price 100.10 is not a multiple of tick 0.25");
  EXPECT_EQ(TickError::quantity_invalid(d("1.5"), d("1"), d("1")).message(),
            "quantity 1.5 invalid: min 1, step 1");
  EXPECT_EQ((TickError{TickError::Kind::tick_not_positive, d("0"), {}, {}}).message(),
            "tick size must be positive, got 0");
  EXPECT_EQ((TickError{TickError::Kind::off_grid, d("1.3"), d("0.25"), {}}).message(),
            "1.3 is not on the 0.25 tick grid");
}

// Leaving out bv means that the buy volume is unknown, which is not equal to a buy volume of 0.
// The timestamp is fixed, so comparisons turn on prices and volumes.
Bar bar(std::string_view o, std::string_view h, std::string_view l, std::string_view c,
        std::string_view v, std::optional<std::string_view> bv = std::nullopt) {
  Bar b{Timestamp{1}, d(o), d(h), d(l), d(c), d(v), std::nullopt};
  if (bv) b.bv = d(*bv);
  return b;
}

TEST(Bar, ApplyTradeTracksBuyVolume) {
  Bar b = bar("10", "11", "9", "10", "5");
  // A trade with a known side starts the buy volume, here at 0 because it is a sell. Volume goes
  // from 5 to 7, and 12 becomes both high and close.
  b.apply_trade(d("12"), d("2"), Aggressor::sell);
  EXPECT_EQ(b, bar("10", "12", "9", "12", "7", "0"));
  b.apply_trade(d("8"), d("3"), Aggressor::buy);
  EXPECT_EQ(b, bar("10", "12", "8", "8", "10", "3"));
  // An unknown side adds to the volume, 10 + 1 = 11, but leaves the buy volume at 3.
  b.apply_trade(d("9"), d("1"), Aggressor::unknown);
  EXPECT_EQ(b, bar("10", "12", "8", "9", "11", "3"));
  Bar fresh = bar("10", "10", "10", "10", "0");
  fresh.apply_trade(d("10"), d("1"), Aggressor::unknown);
  // Without a known side the buy volume stays empty rather than becoming 0.
  EXPECT_FALSE(fresh.bv);
}

TEST(Bar, MergeKeepsWiderRangeAndSumsBuyVolume) {
  Bar a = bar("10", "12", "8", "11", "5");
  // The open stays, the close comes from the merged bar, and the volumes add up to 9.
  a.merge(bar("11", "11", "9", "10", "4"));
  EXPECT_EQ(a, bar("10", "12", "8", "10", "9"));
  // A buy volume known on one side is taken over as it is, so bv becomes 1; the next merge adds 2
  // to it.
  a.merge(bar("10", "13", "7", "12", "1", "1"));
  EXPECT_EQ(a, bar("10", "13", "7", "12", "10", "1"));
  a.merge(bar("12", "12", "12", "12", "2", "2"));
  EXPECT_EQ(a.bv, d("3"));
}

TEST(Bar, Consistency) {
  // Buy volume may equal the volume. Each case below breaks one rule: bv above volume, bv
  // negative, open above high, open below low, volume negative.
  EXPECT_TRUE(bar("10", "12", "8", "11", "5", "5").is_consistent());
  EXPECT_FALSE(bar("10", "12", "8", "11", "5", "6").is_consistent());
  EXPECT_FALSE(bar("10", "12", "8", "11", "5", "-1").is_consistent());
  EXPECT_FALSE(bar("13", "12", "8", "11", "5").is_consistent());
  EXPECT_FALSE(bar("10", "12", "11", "11", "5").is_consistent());
  EXPECT_FALSE(bar("10", "12", "8", "11", "-5").is_consistent());
}

TEST(FuturesRoots, LookupAndMicros) {
  EXPECT_EQ(futures_roots().size(), 54u);
  ASSERT_NE(futures_root_lookup("es"), nullptr);
  // The lookup returns a pointer into the table itself, not to a copy.
  EXPECT_EQ(futures_root_lookup("es"), &futures_roots()[0]);
  EXPECT_EQ(futures_root_lookup(" Nq ")->root, "NQ");
  EXPECT_EQ(futures_root_lookup("NQZ6"), nullptr);
  EXPECT_EQ(futures_root_lookup(""), nullptr);
  EXPECT_EQ(futures_root_lookup("BTC"), nullptr);
  EXPECT_EQ(micro_for(*futures_root_lookup("CL"))->root, "MCL");
  EXPECT_EQ(micro_for(*futures_root_lookup("6E"))->root, "M6E");
  EXPECT_EQ(micro_for(*futures_root_lookup("QM")), nullptr);
  EXPECT_EQ(micro_for(*futures_root_lookup("MNQ")), nullptr);
  const FuturesRoot& jy = *futures_root_lookup("6j");
  // One tick here is worth 0.0000005 * 12500000 = 6.25, so a single lost digit in either value
  // would be costly.
  EXPECT_TRUE(jy.tick_size_decimal().identical(d("0.0000005")));
  EXPECT_TRUE(jy.point_value_decimal().identical(d("12500000")));
  EXPECT_EQ(futures_root_lookup("MSF")->calendar, SessionCalendar::cme_globex);
  // A tick of zero would make round_to_tick hand prices back unrounded, so the whole table is
  // swept.
  for (const FuturesRoot& r : futures_roots()) {
    EXPECT_GT(r.tick_size_decimal(), ExactDecimal{}) << r.root;
    EXPECT_GT(r.point_value_decimal(), ExactDecimal{}) << r.root;
  }
}

}  // namespace
}  // namespace corvane::core
