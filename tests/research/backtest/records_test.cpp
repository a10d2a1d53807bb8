// Backtest records: trips, curve points and metrics read from objects and arrays, times
// only from integers, intervals only as pairs, and every key written.
#include "research/backtest/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "research/records_fixture.hpp"

namespace corvane::research {
namespace {

using namespace testing;
using corvane::testing::check_value_reads;

// Holds the 11 required members only. The three that may be absent, stop, target and approximate,
// are left out so that their defaults can be tested.
constexpr std::string_view kTrade =
    R"({"qty":1.0,"entryTime":1767623400000000000,"entryPrice":21000.5,"exitTime":1767625200000000000,)"
    R"("exitPrice":21010.25,"pnl":193.0,"costs":12.0,"bars":6,"mae":-50.0,"mfe":250.0,"exit":"signal"})";

TEST(TradeRead, DefaultsFormsAndTimes) {
  const Trade t = read_value<Trade>(js(kTrade));
  EXPECT_FALSE(t.stop || t.target);
  EXPECT_FALSE(t.approximate);
  // Nanosecond times are larger than 2^53, beyond which a double cannot hold every integer, so
  // they must stay integers all the way through.
  EXPECT_EQ(t.entry_time, 1767623400000000000);
  EXPECT_EQ(t.exit, ExitReason::signal);
  // Writing is fuller than reading: all 14 keys appear, with null for an unset price. Floats keep
  // their ".0" and integers have none.
  EXPECT_EQ(json::print(json::to_value(t)),
            R"({"approximate":false,"bars":6,"costs":12.0,"entryPrice":21000.5,"entryTime":1767623400000000000,)"
            R"("exit":"signal","exitPrice":21010.25,"exitTime":1767625200000000000,"mae":-50.0,"mfe":250.0,)"
            R"("pnl":193.0,"qty":1.0,"stop":null,"target":null})");
  // The record supplies the field order for the array form, so reordering its fields changes what
  // a stored array means.
  const json::Record& record = json_decl(json::Tag<Trade>{});
  const json::Value full = edited(edited(edited(js(kTrade), "stop", "20990.5"), "target", "null"), "approximate", "true");
  // Eleven elements stop just before the three defaulted fields and read the same as the object.
  // Ten would leave out a required field and are refused, and so is a fifteenth element.
  EXPECT_EQ(read_value<Trade>(positional(full, record, 11)), t);
  const Trade fourteen = read_value<Trade>(positional(full, record, 14));
  EXPECT_EQ(fourteen.stop, 20990.5);
  EXPECT_TRUE(fourteen.approximate);
  EXPECT_EQ(outcome<Trade>(positional(full, record, 10)), "invalid length 10, expected struct Trade with 14 elements");
  json::Value long_array = positional(full, record, 14);
  long_array.as_array().push_back(json::Value(1));
  EXPECT_EQ(outcome<Trade>(long_array), "invalid length 15, expected fewer elements in array");

  // Each row replaces one member of the valid trade and states the outcome. A time must be written
  // as an integer: 1e18 is a whole number but is still refused as floating point.
  // 9223372036854775808 is 2^63 and 4294967296 is 2^32, each one past the largest value its type
  // holds. An exit may also be an object with the variant as its single key, and unknown members
  // are ignored.
  check_edits<Trade>(kTrade, {
      {"entryTime", "\"2026-01-05\"", "invalid type: string \"2026-01-05\", expected i64"},
      {"entryTime", "1.5", "invalid type: floating point `1.5`, expected i64"},
      {"entryTime", "1e18", "invalid type: floating point `1e18`, expected i64"},
      {"entryTime", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"entryTime", "-5", kOk},
      {"exit", "\"target\"", kOk},
      {"exit", "{\"end_of_data\":null}", kOk},
      {"exit", "\"\"", "unknown variant ``, expected one of `signal`, `stop`, `target`, `end_of_data`"},
      {"exit", "\"sideways\"", "unknown variant `sideways`, expected one of `signal`, `stop`, `target`, `end_of_data`"},
      {"bars", "-1", "invalid value: integer `-1`, expected u32"},
      {"bars", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"mfe", "-3", kOk},  // kinds are checked, never meanings
      {"pnl", "null", "invalid type: null, expected f64"},
      {"colour", "{}", kOk},
  });
}

TEST(MetricsRead, OptionalsIntervalsAndTheDefaultedCount) {
  const Metrics empty = read_value<Metrics>(js(kMetrics));
  // The fixture text describes the default metrics, so every edit below starts from a known value.
  EXPECT_EQ(empty, Metrics{});
  EXPECT_EQ(json::print(json::to_value(Metrics{})),
            R"({"approximateExits":0,"avgBars":null,"avgLoss":null,"avgTrade":null,"avgTradeCi":null,"avgWin":null,)"
            R"("costs":0.0,"exposure":0.0,"largestLoss":null,"largestWin":null,"longTrades":0,"losses":0,)"
            R"("maxDrawdown":0.0,"maxDrawdownPct":0.0,"netPnl":0.0,"profitFactor":null,"shortTrades":0,)"
            R"("trades":0,"winRate":null,"winRateCi":null,"wins":0})");
  const json::Record& record = json_decl(json::Tag<Metrics>{});
  // Of the 21 fields only the last may be missing from the array form, so 20 elements are read and
  // 19 are not.
  EXPECT_EQ(read_value<Metrics>(positional(js(kMetrics), record, 20)), empty);
  EXPECT_EQ(outcome<Metrics>(positional(js(kMetrics), record, 19)),
            "invalid length 19, expected struct Metrics with 21 elements");

  const Metrics one = read_value<Metrics>(edited(js(kMetrics), "winRateCi", "[0.41,0.62]"));
  EXPECT_EQ(one.win_rate_ci, (Interval{0.41, 0.62}));
  // A nullopt edit removes the member. An optional metric or the defaulted count may be gone, but
  // a plain number such as netPnl may not. An interval needs exactly two numbers.
  check_edits<Metrics>(kMetrics, {
      {"approximateExits", std::nullopt, kOk},
      {"netPnl", std::nullopt, "missing field `netPnl`"},
      {"winRate", std::nullopt, kOk},
      {"winRateCi", "[0.41]", "invalid length 1, expected a tuple of size 2"},
      {"winRateCi", "[]", "invalid length 0, expected a tuple of size 2"},
      {"winRateCi", "[0.41,0.5,0.6]", "invalid length 3, expected fewer elements in array"},
      {"winRateCi", "0.41", "invalid type: floating point `0.41`, expected a tuple of size 2"},
      {"winRateCi", "[0.41,\"x\"]", "invalid type: string \"x\", expected f64"},
      {"avgTradeCi", "[-1,2]", kOk},
      {"trades", "1.0", "invalid type: floating point `1.0`, expected u32"},
  });
}

// JSON has no way to write NaN or infinity, so null takes their place.
TEST(MetricsWrite, NumbersThatAreNotFiniteBecomeNull) {
  Metrics m;
  m.trades = 1;
  m.net_pnl = std::numeric_limits<double>::quiet_NaN();
  // Only the infinite bound becomes null; the pair keeps its length and its finite bound.
  m.avg_trade_ci = Interval{std::numeric_limits<double>::infinity(), 2.0};
  m.profit_factor = std::numeric_limits<double>::infinity();
  const json::Value v = json::to_value(m);
  EXPECT_TRUE(v.find("netPnl")->is_null());
  EXPECT_EQ(json::print(*v.find("avgTradeCi")), "[null,2.0]");
  EXPECT_TRUE(v.find("profitFactor")->is_null());
  // A required number written as null does not read back.
  EXPECT_EQ(outcome<Metrics>(v), "invalid type: null, expected f64");
}

TEST(EquityPointRead, BothFieldsRequired) {
  // Here each row is a whole value rather than an edit. Neither field has a default, so the array
  // form needs both elements. An equity written as an integer is accepted, but a time written as
  // text is not.
  check_value_reads<EquityPoint>({
      {R"({"time":1,"equity":100000.0})", kOk},
      {R"([1,100000])", kOk},
      {R"([1])", "invalid length 1, expected struct EquityPoint with 2 elements"},
      {R"({"equity":1})", "missing field `time`"},
      {R"({"time":"2026-01-05","equity":1})", "invalid type: string \"2026-01-05\", expected i64"},
  });
}

}  // namespace
}  // namespace corvane::research
