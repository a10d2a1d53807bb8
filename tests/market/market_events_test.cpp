// The compact rows and the hub's bus events as text: element order and lengths, whole
// numbers as integers, nulls, and every key of an event in its written order.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/json/schema.hpp"
#include "market/io/event_records.hpp"
#include "market/module/market_topics.hpp"
#include "support/decimal_prints.hpp"
#include "support/json_reads.hpp"

namespace corvane::market {
namespace {

namespace json = core::json;
using corvane::testing::read;
using corvane::testing::refusal;
using corvane::testing::value_refusal;
using corvane::testing::written;

// Nanoseconds of this size are beyond what a double can hold exactly: here neighbouring doubles
// are 256 apart. A time that passed through a double on its way to text would make kT and kT + 1
// the same number, and the trades event below uses both.
constexpr std::int64_t kT = 1'765'990'800'000'000'000;
// From 2^53 on, a double can no longer tell every whole number from its neighbour. It serves as
// the edge at which the writer stops turning whole values into integers.
constexpr double kTwoTo53 = 9007199254740992.0;

// Dereferences without a check, so it may be given valid decimal text only. Going through text
// keeps values such as 0.1 exact, which a double literal would not.
core::ExactDecimal dec(const char* text) { return *core::parse_decimal_text(text); }

// A big trade as the live stream carries it: a tier and a number, no outcome.
BigTrade big_trade() {
  // The outcome is not set, so the event text must show it as null. All other values are fixed,
  // because one test below spells out the complete JSON of this trade.
  BigTrade b;
  b.t = core::Timestamp{kT};
  b.duration_ns = 3'000'000;
  b.side = core::Aggressor::buy;
  b.size = dec("40");
  b.price = dec("20600.3");
  b.first_price = dec("20600.25");
  b.last_price = dec("20600.5");
  b.levels = 2;
  b.range_ticks = 1;
  b.prints = 3;
  b.orders = 1;
  b.tier = BigTradeTier::high;
  b.seq = 7;
  return b;
}

// Fixes the aggressor source to the exchange, so a test chooses only what shows in a row: time,
// price, size, side and, if known, the order key.
core::Print print(std::int64_t t, const char* price, const char* size, core::Aggressor side,
                  std::optional<std::uint32_t> order = std::nullopt) {
  return corvane::testing::decimal_print(t, price, size, side, core::AggressorSource::exchange, order);
}

TEST(CompactRows, WriteWholeNumbersAsIntegersAndLeaveOffUnknownTails) {
  const auto t = std::to_string(kT);
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // A whole double loses its fraction (20601.0 becomes 20601) and negative zero loses its sign.
  // JSON has no NaN or infinity, so both become null and keep their place in the row. Decimals
  // drop trailing zeros, 2.000 becoming 2, and keep 0.1 as it is. In the print rows, sell, buy and
  // unknown become -1, 1 and 0. An unknown last element is left off instead of written as null.
  const Case cases[] = {
      {"bar", written(CompactBar{core::Timestamp{kT}, 20600.25, 20601.0, 20599.5, 20600.0, 12.0, std::nullopt}),
       "[" + t + ",20600.25,20601,20599.5,20600,12]"},
      {"bar with buy volume", written(CompactBar{core::Timestamp{kT}, 20600.25, 20601.0, 20599.5, 20600.0, 12.0, 7.0}),
       "[" + t + ",20600.25,20601,20599.5,20600,12,7]"},
      {"seller without order", written(CompactTrade{core::Timestamp{5}, 21000.25, 2.0, -1, std::nullopt}),
       "[5,21000.25,2,-1]"},
      {"buyer with order", written(CompactTrade{core::Timestamp{6}, 21000.5, 1.0, 1, 77}), "[6,21000.5,1,1,77]"},
      {"level", written(CompactLevel{4512.25, 3.0, std::nullopt}), "[4512.25,3]"},
      {"level with orders", written(CompactLevel{4512.25, 3.0, 7}), "[4512.25,3,7]"},
      {"NaN size", written(CompactLevel{4512.25, std::nan(""), std::nullopt}), "[4512.25,null]"},
      {"infinite price", written(CompactLevel{std::numeric_limits<double>::infinity(), 1.0, std::nullopt}),
       "[null,1]"},
      {"2^53 stays a float", written(CompactLevel{kTwoTo53, 1.0, std::nullopt}), "[9007199254740992.0,1]"},
      {"negative zero", written(CompactLevel{-0.0, -0.0, std::nullopt}), "[0,0]"},
      {"cell", written(CompactCell{core::Price(dec("101.5")), core::Qty(dec("2")), core::Qty(dec("0")), 1}),
       "[101.5,2,0,1]"},
      {"cell of a fine size",
       written(CompactCell{core::Price(dec("101.5")), core::Qty(dec("0.1")), core::Qty(dec("2.000")), 3}),
       "[101.5,0.1,2,3]"},
      {"print rows from decimals",
       written(PrintRows{{print(5, "21000.25", "2", core::Aggressor::sell),
                          print(6, "21000.00", "1.5", core::Aggressor::buy, 9),
                          print(7, "21000.5", "3", core::Aggressor::unknown)}}),
       "[[5,21000.25,2,-1],[6,21000,1.5,1,9],[7,21000.5,3,0]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(CompactRows, ReadIntegersAndFloatsAlikeAndRefuseWrongLengths) {
  // 20600.0 and 20600 must read as the same price, because the writer itself turns one into the
  // other.
  EXPECT_EQ(read<CompactBar>("[60,20600.0,20601,20599.5,20600,12.0]"),
            (CompactBar{core::Timestamp{60}, 20600, 20601, 20599.5, 20600, 12, std::nullopt}));
  EXPECT_EQ(read<CompactLevel>("[4512.25,3,7]"), (CompactLevel{4512.25, 3, 7}));
  EXPECT_EQ(read<CompactCell>("[101.5,2.0,0,1]"),
            (CompactCell{core::Price(dec("101.5")), core::Qty(dec("2")), core::Qty(dec("0")), 1}));
  // The two rows differ in length: the first has no order key, the second has 9. The size 1.0 is
  // accepted for a decimal, unlike the cell's trade count below, where a float is refused.
  const auto rows = read<PrintRows>("[[5,21000.25,2,-1],[6,21000,1.0,1,9]]");
  ASSERT_EQ(rows.prints.size(), 2u);
  EXPECT_EQ(rows.prints[0].aggressor, core::Aggressor::sell);
  EXPECT_EQ(rows.prints[1].price, core::Price(dec("21000")));
  EXPECT_EQ(rows.prints[1].order_key, 9u);

  struct Case {
    std::string refused;
    const char* message;
  };
  // The same eight-element bar is refused in two ways. Reading from text stops after the seventh
  // element and complains about what follows; reading from a parsed value knows the full count and
  // names 8. A null as the last element is accepted on reading, though the writer leaves it off. A
  // cell has no optional tail, so three elements are too few, and a row given as an object is
  // refused.
  const Case cases[] = {
      {refusal<CompactBar>("[60,1,2,0.5,1.5]"), "invalid length 5, expected a bar [t, o, h, l, c, v, bv?]"},
      {refusal<CompactBar>("[60,1,2,0.5,1.5,10,4,1]"), "trailing characters"},
      {value_refusal<CompactBar>("[60,1,2,0.5,1.5,10,4,1]"), "invalid length 8, expected fewer elements in array"},
      {refusal<CompactLevel>("[4512.25]"), "invalid length 1, expected a book level [price, size, orders?]"},
      {refusal<CompactLevel>("[4512.25,3,null]"), "<accepted>"},
      {refusal<CompactCell>("[101.5,2,0]"),
       "invalid length 3, expected a footprint cell [price, bidVolume, askVolume, trades]"},
      {refusal<CompactCell>("[101.5,2,0,1.5]"), "invalid type: floating point `1.5`, expected u32"},
      {refusal<PrintRows>("[[5,21000.25,2]]"), "invalid length 3, expected a print [t, price, size, side, order?]"},
      {refusal<CompactTrade>(R"({"t":5})"),
       "invalid type: map, expected a print [t, price, size, side, order?]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.refused, c.message);
}

TEST(CompactRows, WholePricesInEveryRowTypeAndAKnownZeroBuyVolume) {
  // A buy volume of zero is known and must be written, giving seven elements; only an absent one
  // shortens the row.
  EXPECT_EQ(written(CompactBar{core::Timestamp{1}, 5000.0, 5000.25, 5000, 5000.25, 0, 0.0}), "[1,5000,5000.25,5000,5000.25,0,0]");
  EXPECT_EQ(written(CompactTrade{core::Timestamp{1}, 5000.0, 1, 0, std::nullopt}), "[1,5000,1,0]");
  EXPECT_EQ(written(CompactLevel{5000.0, 2, std::nullopt}), "[5000,2]");
  EXPECT_EQ(written(CompactCell{core::Price(dec("5000.00")), core::Qty(dec("0")), core::Qty(dec("4")), 0}), "[5000,0,4,0]");
  // Rows do not judge their values: a negative size is written like any other number, here as a
  // whole integer.
  EXPECT_EQ(written(CompactLevel{5000.25, -3.0, std::nullopt}), "[5000.25,-3]");
}

// The element order is told to callers only by these schemas: they are fixed word for word.
TEST(CompactRows, SchemasGiveTheElementOrder) {
  // The argument serves only to pass the row type, which decltype takes from it; its value is not
  // used.
  const auto schema_text = [](auto row) {
    return json::print(json::schema_of<decltype(row)>(json::Direction::output));
  };
  // The members stand in alphabetical order, as the printer puts them, not in the order of the
  // row. The order of the row is carried by the description and prefixItems, and the gap between 6
  // and 7 marks the last element as optional.
  EXPECT_EQ(schema_text(CompactBar{}),
            R"({"description":"Bar as [t, o, h, l, c, v, bv?]; t = bar open time, integer UTC nanoseconds; bv = )"
            R"(aggressive buy volume when known (delta = 2·bv − v).","maxItems":7,"minItems":6,"prefixItems":[)"
            R"({"type":"integer"},{"type":"number"},{"type":"number"},{"type":"number"},{"type":"number"},)"
            R"({"type":"number"},{"type":"number"}],"type":"array"})");
  EXPECT_EQ(schema_text(CompactLevel{}),
            R"({"description":"Depth level as [price, size, orders?]; orders only when the feed counts them.",)"
            R"("maxItems":3,"minItems":2,"prefixItems":[{"type":"number"},{"type":"number"},{"type":"integer"}],)"
            R"("type":"array"})");
  // The side is limited to three integers, the same -1, 0 and 1 that the rows write.
  EXPECT_EQ(schema_text(CompactTrade{}),
            R"({"description":"Print as [t, price, size, side, order?]; t = integer UTC nanoseconds; side 1 = buyer )"
            R"(lifted the offer, -1 = seller hit the bid, 0 = unknown; order = key of the aggressor order when the )"
            R"(feed names it (prints of one order share it).","maxItems":5,"minItems":4,"prefixItems":[)"
            R"({"type":"integer"},{"type":"number"},{"type":"number"},{"enum":[-1,0,1],"type":"integer"},)"
            R"({"type":"integer"}],"type":"array"})");
  // Minimum and maximum are both 4, since a cell has no optional element.
  EXPECT_EQ(schema_text(CompactCell{}),
            R"({"description":"Footprint row as [price, bidVolume, askVolume, trades]: sellers hitting the bid and )"
            R"(buyers lifting the offer at that price, and how many prints traded there.","maxItems":4,"minItems":4,)"
            R"("prefixItems":[{"type":"number"},{"type":"number"},{"type":"number"},{"minimum":0,"type":"integer"}],)"
            R"("type":"array"})");
}

core::DataSource apex() { return core::DataSource{"rithmic-apex"}; }

TEST(MarketEvents, TextsFollowTheFieldOrderKeyByKey) {
  const auto t = std::to_string(kT);
  const core::Timeframe five_minutes{5, core::TimeUnit::minutes};
  const auto bar = CompactBar{core::Timestamp{kT}, 20600.25, 20601.0, 20599.5, 20600.0, 12.0, std::nullopt};
  // One print has an order key and the other has none, so rows of five and four elements stand
  // side by side. The times differ by a single nanosecond.
  const PrintRows prints{{print(kT, "20600.25", "3", core::Aggressor::buy, 12), print(kT + 1, "20600", "1", core::Aggressor::sell)}};

  // Only the time and row size are set. Unset point of control and delta extremes write as null,
  // while volume and delta write as 0.
  CompactFootprint empty;
  empty.t = core::Timestamp{kT};
  empty.row = core::Price(dec("0.25"));
  // Starts from the empty bar and adds one cell of 2 at the bid and 0 at the ask. The totals below
  // follow from it: volume 2 + 0 = 2, delta 0 - 2 = -2.
  CompactFootprint forming = empty;
  forming.cells = {{core::Price(dec("20600")), core::Qty(dec("2")), core::Qty(dec("0")), 1}};
  forming.poc = core::Price(dec("20600"));
  forming.volume = core::Qty(dec("2"));
  forming.delta = core::Qty(dec("-2"));
  forming.delta_high = core::Qty(dec("0"));
  forming.delta_low = core::Qty(dec("-2"));

  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Absent values are treated in two ways. `aggressorSource`, `poc` and a footprint's `seq` stay
  // as null, while `segment` and `bigTrades` vanish with their keys. When both of those are
  // present, `bigTrades` comes first. Lists are written even when empty, as in the heartbeat. The
  // texts are compared in full, so a new event field has to be added here at its written position.
  const Case cases[] = {
      {"bar", written(BarUpdate{"NQZ6.CME", five_minutes, bar, true, apex()}),
       R"({"instrument":"NQZ6.CME","tf":"5m","bar":[)" + t +
           R"(,20600.25,20601,20599.5,20600,12],"closed":true,"source":{"provider":"rithmic-apex"}})"},
      {"trades without segment",
       written(TradesUpdate{"NQZ6.CME", 41, prints, core::AggressorSource::exchange, apex(), std::nullopt, std::nullopt}),
       R"({"instrument":"NQZ6.CME","seq":41,"trades":[[)" + t + R"(,20600.25,3,1,12],[)" + std::to_string(kT + 1) +
           R"(,20600,1,-1]],"aggressorSource":"exchange","source":{"provider":"rithmic-apex"}})"},
      {"trades with segment and no aggressor source",
       written(TradesUpdate{"NQZ6.CME", 0, {}, std::nullopt, apex(), std::nullopt, 3}),
       R"({"instrument":"NQZ6.CME","seq":0,"trades":[],"aggressorSource":null,"source":{"provider":"rithmic-apex"},"segment":3})"},
      {"big trades released at a tick, then the segment",
       written(TradesUpdate{"NQZ6.CME", 9, {}, core::AggressorSource::exchange, apex(), std::vector{big_trade()}, 2}),
       R"({"instrument":"NQZ6.CME","seq":9,"trades":[],"aggressorSource":"exchange","source":{"provider":"rithmic-apex"},)"
       R"("bigTrades":[{"t":)" + t + R"(,"durationNs":3000000,"side":"buy","size":40,"price":20600.3,"firstPrice":20600.25,)"
       R"("lastPrice":20600.5,"levels":2,"rangeTicks":1,"prints":3,"orders":1,"tier":"high","outcome":null,"seq":7}],)"
       R"("segment":2})"},
      {"heartbeat without levels",
       written(DepthUpdate{"NQZ6.CME", core::Timestamp{5}, 9, DepthUpdateKind::heartbeat, 10, {}, {}, apex()}),
       R"({"instrument":"NQZ6.CME","ts":5,"seq":9,"kind":"heartbeat","levels":10,"bids":[],"asks":[],)"
       R"("source":{"provider":"rithmic-apex"}})"},
      {"depth delta",
       written(DepthUpdate{"NQZ6.CME", core::Timestamp{5}, 10, DepthUpdateKind::delta, 10,
                           {{4512.25, 3, std::nullopt}}, {{4512.5, 0, 7}}, apex()}),
       R"({"instrument":"NQZ6.CME","ts":5,"seq":10,"kind":"delta","levels":10,"bids":[[4512.25,3]],)"
       R"("asks":[[4512.5,0,7]],"source":{"provider":"rithmic-apex"}})"},
      {"footprint without seq",
       written(FootprintUpdate{"NQZ6.CME", five_minutes, empty, false, false, std::nullopt, apex()}),
       R"({"instrument":"NQZ6.CME","tf":"5m","bar":{"t":)" + t +
           R"(,"row":0.25,"cells":[],"poc":null,"volume":0,"delta":0,"deltaHigh":null,"deltaLow":null,)"
           R"("aggressorSource":"exchange"},"closed":false,"partial":false,"seq":null,"source":{"provider":"rithmic-apex"}})"},
      {"footprint partial",
       written(FootprintUpdate{"NQZ6.CME", five_minutes, forming, false, true, 17, apex()}),
       R"({"instrument":"NQZ6.CME","tf":"5m","bar":{"t":)" + t +
           R"(,"row":0.25,"cells":[[20600,2,0,1]],"poc":20600,"volume":2,"delta":-2,"deltaHigh":0,"deltaLow":-2,)"
           R"("aggressorSource":"exchange"},"closed":false,"partial":true,"seq":17,"source":{"provider":"rithmic-apex"}})"},
      {"history without a span", written(HistoryProgress{"NQZ6.CME", std::nullopt, std::nullopt, true}),
       R"({"instrument":"NQZ6.CME","from":null,"to":null,"filling":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

// Compares whole events instead of texts, so a field that was written but ignored on reading would
// show up as a difference.
TEST(MarketEvents, TextsReadBackAsTheEventsWritten) {
  const core::Timeframe one_minute{1, core::TimeUnit::minutes};
  const BarUpdate bar{"NQZ6.CME", one_minute, {core::Timestamp{kT}, 1.5, 2, 1, 2, 4, 3}, false, apex()};
  EXPECT_EQ(read<BarUpdate>(written(bar)), bar);
  // The price 0.1 has no exact double, so the round trip would fail if the decimal were read
  // through one.
  const TradesUpdate trades{"NQZ6.CME", 8, {{print(kT, "0.1", "2", core::Aggressor::buy, 4)}},
                            core::AggressorSource::inferred, apex(), std::nullopt, 2};
  EXPECT_EQ(read<TradesUpdate>(written(trades)), trades);
  // A copy of the event above, so the added big trade is the only difference between the two round
  // trips.
  auto with_big = trades;
  with_big.big_trades = std::vector{big_trade()};
  EXPECT_EQ(read<TradesUpdate>(written(with_big)), with_big);
  const DepthUpdate depth{"NQZ6.CME", core::Timestamp{kT}, 3, DepthUpdateKind::snapshot, 5,
                          {{4512.25, 3, 2}}, {}, apex()};
  EXPECT_EQ(read<DepthUpdate>(written(depth)), depth);
  // An unknown kind is refused with the list of known ones, not mapped to a default.
  EXPECT_EQ(refusal<DepthUpdateKind>(R"("resync")"),
            "unknown variant `resync`, expected one of `snapshot`, `delta`, `heartbeat`");
}

}  // namespace
}  // namespace corvane::market
