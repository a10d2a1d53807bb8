// Reading and writing the alert records: the refusal texts callers see, the defaults a
// stored alert takes, and the two writers' key orders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "alerts/io/alert.hpp"
#include "alerts/io/alert_fire.hpp"
#include "alerts/io/tool_records.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "support/json_reads.hpp"

namespace corvane::alerts::io {
namespace {

using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;
using corvane::testing::ReadRow;
using corvane::testing::value_refusal;
namespace json = core::json;

// It holds 20 of the record's 21 keys: `live` is left out so that reading must supply it, and
// `legacy` is a key the record doesn't have. The target value is written as the integer 21000
// although it is read as a double.
constexpr std::string_view kStoredAlert = R"({
  "id": "al_0190f0c0a1b27c3d8e9f00112233aabb", "symbol": "NQ", "instrument": "NQZ6.CME",
  "interval": "1m",
  "steps": [{"subject": {"kind": "price"}, "op": "crosses_above",
             "target": {"kind": "value", "value": 21000}, "on": "trade"}],
  "withinBars": null, "repeat": "once", "cooldownSecs": 60, "expiresAt": null, "message": null,
  "deliver": {"sound": true, "desktop": true, "discord": false}, "askAnalyst": false,
  "status": "active", "title": "NQ crosses above 21000", "createdBy": "user", "sessionId": null,
  "createdAt": 1781622000000000000, "updatedAt": 1781622000000000000, "firedAt": null,
  "fireCount": 0, "legacy": 1})";

// The stored alert with one key's value replaced (or, with "", the key dropped).
std::string stored_with(std::string_view key, std::string_view value) {
  auto v = json::parse(kStoredAlert);
  EXPECT_TRUE(v);
  auto& o = v->as_object();
  if (value.empty()) {
    o.erase(std::string(key));
  } else {
    // The value is JSON text and must parse, because the result is dereferenced at once; a string
    // needs its own quotes. A key that isn't there is added, which is how a test can give this
    // alert a `live` of null.
    o.insert_or_assign(std::string(key), *json::parse(value));
  }
  return json::print(*v);
}

// The op is spliced in as raw JSON, so a word has to bring its quotes while a map or a number goes
// in bare. `subject` and `on` are left out, which the step reader allows.
std::string step_with_op(std::string_view op) {
  return std::string(R"({"op":)") + std::string(op) + R"(,"target":{"kind":"value","value":1}})";
}

TEST(AlertRecords, StoredAlertReadsWithDefaultsAndDropsUnknownKeys) {
  auto alert = corvane::testing::accepted_both<Alert>(kStoredAlert);
  // The text has no `live` key, so this is the default state and nothing that was read.
  EXPECT_EQ(alert.live, AlertLive{});
  EXPECT_FALSE(alert.within_bars);
  EXPECT_EQ(alert.instrument.str(), "NQZ6.CME");
  ASSERT_EQ(alert.steps.size(), 1u);
  EXPECT_EQ(alert.steps[0].target, Operand(Operand::Value{21000}));

  auto back = json::to_value(alert);
  ASSERT_TRUE(back.as_object().contains("live"));
  // A value keeps its keys in byte order, so `bars` comes first here, whereas the text writer
  // starts the same record with `price`.
  EXPECT_EQ(json::print(*back.as_object().find("live")), R"({"bars":0,"price":null,"problem":null,"step":0})");
  // An unknown key is dropped on reading, so a stored alert that is read and written again loses
  // it.
  EXPECT_FALSE(back.as_object().contains("legacy"));
}

TEST(AlertRecords, AlertRefusals) {
  // A missing `live` takes the default, but an explicit null is refused: null doesn't count as
  // absent for this field. For `fireCount` the form of the number matters as well as its range, so
  // 2.0 is refused although it is whole, and 4294967295 is the last count accepted.
  check_value_reads<Alert>({
      {stored_with("live", "null"), "invalid type: null, expected struct AlertLive"},
      {stored_with("fireCount", "2.0"), "invalid type: floating point `2.0`, expected u32"},
      {stored_with("fireCount", "4294967295"), std::string(kAccepted)},
      {stored_with("fireCount", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {stored_with("fireCount", "-1"), "invalid value: integer `-1`, expected u32"},
      {stored_with("title", ""), "missing field `title`"},
      {stored_with("instrument", "5"), "invalid type: integer `5`, expected a string"},
      {"\"x\"", "invalid type: string \"x\", expected struct Alert"},
  });
  // Of two missing keys the earlier one in declaration order is named.
  auto v = *json::parse(stored_with("title", ""));
  v.as_object().erase("fireCount");
  // In byte order `fireCount` would come before `title`, so naming `title` shows that the check
  // follows the declaration and not the order of the value's keys.
  EXPECT_EQ(json::from_value<Alert>(v).error().message, "missing field `title`");
}

// Lays the alert out as an array in declaration order, then shortens it from the end to find how
// many trailing elements may be left out.
TEST(AlertRecords, PositionalAlertTakesTheDefaultLive) {
  auto alert = corvane::testing::accepted_both<Alert>(kStoredAlert);
  auto full = json::to_value(alert);
  json::Value::Array fields;
  // The array form has no names, so the order must come from the declaration; the value's own byte
  // order would put `askAnalyst` first. Each lookup is dereferenced, which works because the
  // writer emits empty fields as null instead of dropping them.
  for (std::string_view key : json_decl(json::Tag<Alert>{}).keys()) fields.push_back(*full.as_object().find(key));
  ASSERT_EQ(fields.size(), 21u);
  fields.pop_back();  // live
  // With 20 elements the read still succeeds, and the result equals the original because that
  // alert holds the default `live` too.
  EXPECT_EQ(json::from_value<Alert>(json::Value(fields)).value(), alert);
  // One element fewer is refused, so `live` is the only element that can be left off the end.
  fields.pop_back();
  EXPECT_EQ(json::from_value<Alert>(json::Value(fields)).error().message,
            "invalid length 19, expected struct Alert with 21 elements");
}

TEST(AlertRecords, StepReads) {
  const std::string target = R"({"kind":"value","value":1})";
  // Here a step refuses keys it doesn't know, unlike the alert that contains it. The empty array
  // fails with length 1, not 0, because `subject` at position 0 has a default and `op` is the
  // first element that is truly needed. An op may be a word or a map of that word to null, but the
  // map must hold exactly one key. `on` may be absent yet not null.
  check_value_reads<AlertStep>({
      {R"({"op":"above","target":)" + target + R"(,"note":1})",
       "unknown field `note`, expected one of `subject`, `op`, `target`, `on`"},
      // Keys of a value come in byte order: op before zzz, aaa before op.
      {R"({"op":5,"zzz":1})", "invalid type: integer `5`, expected string or map"},
      {R"({"op":5,"aaa":1})", "unknown field `aaa`, expected one of `subject`, `op`, `target`, `on`"},
      {"[]", "invalid length 1, expected struct AlertStep with 4 elements"},
      {R"([{"kind":"price"},"above",)" + target + R"(,"trade","x"])",
       "invalid length 5, expected fewer elements in array"},
      {step_with_op(R"({"above":null})"), std::string(kAccepted)},
      {step_with_op(R"({"above":1})"), "invalid type: integer `1`, expected unit"},
      {step_with_op("{}"), "invalid value: map, expected map with a single key"},
      {step_with_op(R"({"above":null,"below":null})"), "invalid value: map, expected map with a single key"},
      {step_with_op("3"), "invalid type: integer `3`, expected string or map"},
      {step_with_op(R"("Above")"),
       "unknown variant `Above`, expected one of `crosses_above`, `crosses_below`, `crosses`, `above`, `below`, "
       "`at_least`"},
      {R"({"op":"above","target":)" + target + R"(,"on":"close"})",
       "unknown variant `close`, expected `trade` or `bar_close`"},
      {R"({"op":"above","target":)" + target + R"(,"on":null})", "invalid type: null, expected string or map"},
  });

  // Three elements are enough: `on` is last and falls back to `trade`.
  auto three = json::from_value<AlertStep>(*json::parse(R"([{"kind":"price"},"above",)" + target + "]"));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->on, EvaluateOn::trade);
  auto bare = corvane::testing::accepted_both<AlertStep>(R"({"op":{"above":null},"target":)" + target + "}");
  EXPECT_EQ(bare.op, AlertOp::above);
  EXPECT_EQ(bare.subject, Operand(Operand::Price{}));
  // Writing normalises the step: the map form of the op comes out as a plain word, the defaulted
  // subject and `on` are spelled out, and the target 1 becomes 1.0 because it is a double.
  EXPECT_EQ(json::to_text(bare), R"({"subject":{"kind":"price"},"op":"above","target":{"kind":"value","value":1.0},"on":"trade"})");
}

TEST(AlertRecords, OperandReads) {
  // In the array form the first element is the tag and isn't counted, so `["big_trade"]` has
  // length 0 and `["big_trade","ask","x"]` has length 2. Unknown keys such as `extra` are ignored
  // here, though a step refuses them. `rowTicks` follows the unsigned 32-bit rules: -1 and 2.5 are
  // refused and 4294967295 is the top.
  check_value_reads<Operand>({
      {R"("price")", "invalid type: string \"price\", expected internally tagged enum Operand"},
      {R"(["big_trade"])", "invalid length 0, expected struct variant Operand::BigTrade with 1 element"},
      {R"(["big_trade","ask","x"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["indicator_line","ci_1"])", "invalid length 2, expected struct variant Operand::IndicatorLine with 4 elements"},
      {R"({"kind":"stacked_imbalance","side":"ask","rowTicks":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"stacked_imbalance","side":"ask","rowTicks":4294967295})", std::string(kAccepted)},
      {R"({"kind":"stacked_imbalance","side":"ask","rowTicks":2.5})",
       "invalid type: floating point `2.5`, expected u32"},
      {R"({"kind":"stacked_imbalance"})", "missing field `side`"},
      {R"({"kind":"value","value":"1"})", "invalid type: string \"1\", expected f64"},
      {R"({"kind":"drawing","drawingId":null})", "invalid type: null, expected a string"},
      {R"({"kind":"plot","indicator":"ema","plot":"ema","inputs":null})", "invalid type: null, expected a map"},
      {R"({"kind":"gamma"})",
       "unknown variant `gamma`, expected one of `price`, `value`, `level`, `indicator_line`, `drawing`, "
       "`big_trade`, `print`, `stacked_imbalance`, `plot`"},
      {R"({"value":1})", "missing field `kind`"},
      {R"({"kind":"value","value":1,"extra":[1]})", std::string(kAccepted)},
  });
  // A parsed value holds a key once, so a repeated key is checked apart from the table above.
  EXPECT_EQ(corvane::testing::refusal<Operand>(R"({"kind":"value","value":1,"value":2})"), "duplicate field `value`");
}

TEST(AlertRecords, OperandWrites) {
  auto stack = corvane::testing::accepted_both<Operand>(R"({"kind":"stacked_imbalance","side":"bid"})");
  // Only the side was given, so the other five members are the reader's defaults.
  EXPECT_EQ(stack, Operand(Operand::StackedImbalance{FlowSide::bid, 3, 5, 0, false, 1}));
  // Defaults are written out in full, so a stored operand doesn't depend on them when it is read
  // again. Doubles get a decimal point, as in 3.0, while the integer `rowTicks` stays 1.
  EXPECT_EQ(json::to_text(stack),
            R"({"kind":"stacked_imbalance","side":"bid","ratio":3.0,"minVolume":5.0,"minDifference":0.0,)"
            R"("includeZero":false,"rowTicks":1})");
  auto level = corvane::testing::accepted_both<Operand>(R"(["level","acme.classic.zero_gamma"])");
  // The array form is accepted on input but written as an object, and a label or provider that
  // wasn't given leaves no key behind.
  EXPECT_EQ(json::to_text(level), R"({"kind":"level","key":"acme.classic.zero_gamma"})");
  EXPECT_EQ(json::to_text(corvane::testing::accepted_both<Operand>(R"({"kind":"value","value":5})")),
            R"({"kind":"value","value":5.0})");
  // The inputs are kept as plain JSON: their keys are sorted, so `length` precedes `z`, and 9
  // stays an integer where a `value` operand would turn it into 9.0.
  EXPECT_EQ(json::to_text(corvane::testing::accepted_both<Operand>(
                R"({"kind":"plot","indicator":"ema","plot":"ema","inputs":{"z":1,"length":9}})")),
            R"({"kind":"plot","indicator":"ema","inputs":{"length":9,"z":1},"plot":"ema"})");
}

TEST(AlertRecords, AlertWritersKeepAll21KeysInTheirOrders) {
  auto alert = corvane::testing::accepted_both<Alert>(kStoredAlert);
  auto value = json::to_value(alert);
  ASSERT_EQ(value.as_object().size(), 21u);
  // The first key in byte order, which shows that the value writer sorts.
  EXPECT_EQ(value.as_object().begin()->first, "askAnalyst");
  const std::string text = json::to_text(alert);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: the text writer begins with `id`, in declaration order.
  EXPECT_EQ(text.rfind(R"({"id":)", 0), 0u) << text;
  EXPECT_NE(text.find(R"("withinBars":null,)"), std::string::npos);
  // The second closing brace ends the alert itself, so `live` is also the last key written.
  EXPECT_NE(text.find(R"("live":{"price":null,"step":0,"bars":0,"problem":null}})"), std::string::npos);
}

// Equality has to reach into nested records: first a changed counter in `live`, then a value
// inside a step's target.
TEST(AlertRecords, AlertsDifferingInLiveOrInANaNAreUnequal) {
  auto a = corvane::testing::accepted_both<Alert>(kStoredAlert);
  auto b = a;
  EXPECT_EQ(a, b);
  b.live.bars = 1;
  EXPECT_NE(a, b);
  b = a;
  b.steps[0].target = Operand::Value{std::numeric_limits<double>::quiet_NaN()};
  // A NaN is unequal even to itself, so an alert that holds one never compares equal to its own
  // copy. Code that looks for changes by comparing alerts would see one every time.
  EXPECT_NE(b, b);
}

TEST(AlertRecords, FireReadsAndWrites) {
  constexpr std::string_view fire = R"({"id":"af_1","alertId":"al_1","symbol":"NQ","instrument":"NQZ6.CME",
      "title":"NQ crosses above 21000","price":21000,"at":1781622000000000000,"source":"Apex · Rithmic",
      "deliver":{"sound":true,"desktop":false,"discord":false}})";
  auto f = corvane::testing::accepted_both<AlertFire>(fire);
  EXPECT_EQ(f.price, 21000.0);
  EXPECT_FALSE(f.message);
  const std::string text = json::to_text(f);
  // Empty fields are treated in two ways: `size` and `side` are left out altogether, while
  // `message` and `target` are written as null.
  EXPECT_EQ(text.find("\"size\""), std::string::npos);
  EXPECT_EQ(text.find("\"side\""), std::string::npos);
  EXPECT_NE(text.find(R"("message":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("target":null)"), std::string::npos);
  f.size = 40;
  f.side = FlowSide::ask;
  // Once set, the two close the record, and the size is written as a double.
  EXPECT_NE(json::to_text(f).find(R"("size":40.0,"side":"ask"})"), std::string::npos);
  f.price = std::numeric_limits<double>::infinity();
  // JSON has no infinity, so a price that isn't finite is written as null.
  EXPECT_NE(json::to_text(f).find(R"("price":null)"), std::string::npos);

  auto v = *json::parse(fire);
  // `source` has no default, whereas this same text reads without `message`, `target`, `size` and
  // `side`.
  v.as_object().erase("source");
  EXPECT_EQ(json::from_value<AlertFire>(v).error().message, "missing field `source`");
}

TEST(AlertRecords, DeliveryReads) {
  // All three flags are required and none is converted from another type, so "yes" isn't true. An
  // unknown channel such as `email` is ignored.
  check_value_reads<AlertDelivery>({
      {R"({"sound":true,"desktop":true,"discord":false,"email":true})", std::string(kAccepted)},
      {R"({"sound":true,"desktop":true})", "missing field `discord`"},
      {R"({"sound":"yes","desktop":true,"discord":false})", "invalid type: string \"yes\", expected a boolean"},
      {R"([true,false])", "invalid length 2, expected struct AlertDelivery with 3 elements"},
  });
}

TEST(AlertToolInputs, Reads) {
  // The top level is closed, and an unknown key is reported before missing ones: `{"zzz":1}` lacks
  // both required fields, yet the error names `zzz`. The closing doesn't reach into `deliver`,
  // where `email` is still ignored.
  check_value_reads<AlertsCreateInput>({
      {R"({"instrument":"NQ","steps":[],"foo":1})",
       "unknown field `foo`, expected one of `instrument`, `steps`, `interval`, `withinBars`, `repeat`, "
       "`cooldownSecs`, `expiresAt`, `message`, `deliver`, `askAnalyst`"},
      {R"({"zzz":1})",
       "unknown field `zzz`, expected one of `instrument`, `steps`, `interval`, `withinBars`, `repeat`, "
       "`cooldownSecs`, `expiresAt`, `message`, `deliver`, `askAnalyst`"},
      {R"({"instrument":"nq"})", "missing field `steps`"},
      {R"({"instrument":"nq","steps":null})", "invalid type: null, expected a sequence"},
      {R"({"instrument":"nq","steps":[],"deliver":{"sound":true,"desktop":true,"discord":true,"email":1}})",
       std::string(kAccepted)},
      {R"({"instrument":"nq","steps":[],"withinBars":-3})", "invalid value: integer `-3`, expected u32"},
      {R"({"instrument":"nq","steps":[],"askAnalyst":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  });
  check_value_reads<AlertsDeleteInput>({
      {"[]", "invalid length 0, expected struct AlertsDeleteInput with 1 element"},
      {R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
      {R"(["a"])", std::string(kAccepted)},
      {R"({"id":"a","force":true})", "unknown field `force`, expected `id`"},
  });
  // A record without fields accepts both an empty object and an empty array, but null isn't taken
  // for either.
  check_value_reads<AlertsTestDiscordInput>({
      {"{}", std::string(kAccepted)},
      {"[]", std::string(kAccepted)},
      {R"({"x":1})", "unknown field `x`, there are no fields"},
      {"null", "invalid type: null, expected struct AlertsTestDiscordInput"},
  });
  check_value_reads<AlertsPauseInput>({
      {"5", "invalid type: integer `5`, expected struct AlertsPauseInput"},
      {"{}", "missing field `id`"},
      {R"({"id":"a","paused":null})", std::string(kAccepted)},
  });
  // The wording depends on how many fields there are: one is named alone, two are joined by "or",
  // and more become a "one of" list.
  check_value_reads<AlertsListInput>({
      {R"({"symbol":"NQ"})", "unknown field `symbol`, expected `instrument` or `status`"},
  });
  // The reader checks only the type and the unsigned range, so a limit of 0 gets through to
  // whatever uses the record.
  check_value_reads<AlertsHistoryInput>({
      {R"({"limit":0})", std::string(kAccepted)},
      {R"({"limit":10.5})", "invalid type: floating point `10.5`, expected u32"},
  });

  // Null leaves the message empty, while an expiry of 0 is kept as a real instant. Zero must not
  // be taken to mean that no expiry was given.
  auto update = json::from_value<AlertsUpdateInput>(*json::parse(R"({"id":"al_1","message":null,"expiresAt":0})"));
  ASSERT_TRUE(update);
  EXPECT_FALSE(update->message);
  EXPECT_EQ(update->expires_at, core::Timestamp{0});
  auto create = json::from_value<AlertsCreateInput>(*json::parse(R"({"instrument":" nq ","steps":[]})"));
  ASSERT_TRUE(create);
  // The text is kept exactly as sent, with its spaces and lower case, so any tidying has to happen
  // after reading.
  EXPECT_EQ(create->instrument, " nq ");
}

}  // namespace
}  // namespace corvane::alerts::io
