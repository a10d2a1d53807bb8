// The key table: lookup, flags, and that every default is a value its own schema takes;
// the ids of the Settings area's pages.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/json/json.hpp"
#include "runtime/settings/schema_validator.hpp"
#include "runtime/settings/setting_keys.hpp"
#include "runtime/settings/setting_values.hpp"
#include "runtime/settings/settings_pages.hpp"

namespace corvane::runtime::settings {
namespace {

using core::json::Value;

// Checks the table in both directions: each row is reachable by its own key, and near misses are
// not.
TEST(SettingKeys, EveryKeyIsFoundAndNothingElse) {
  std::set<std::string_view> seen;
  for (const auto& row : SETTING_KEYS) {
    // Compares addresses, so the lookup must return the table's own row and not an equal copy. The
    // loop has to take `row` by reference for this to work.
    EXPECT_EQ(find_setting_key(row.key), &row);
    // The insert reports false for a key already seen, so a duplicate is named here, before the
    // count below would show it.
    EXPECT_TRUE(seen.insert(row.key).second) << row.key;
    EXPECT_FALSE(row.description.empty()) << row.key;
    // A leading or trailing space makes a key unknown: the lookup does not trim.
    for (std::string other : {std::string(" ") + std::string(row.key), std::string(row.key) + " "})
      EXPECT_EQ(find_setting_key(other), nullptr);
  }
  // The count and the two end keys pin the table, so adding or removing a setting needs a change
  // here as well.
  EXPECT_EQ(seen.size(), 48u);
  EXPECT_EQ(SETTING_KEYS.front().key, "agent.maxStepsPerTurn");
  EXPECT_EQ(SETTING_KEYS.back().key, "telemetry.consent");
  // Lookup is exact: another case, the underscore spelling and the empty text all give null.
  EXPECT_EQ(find_setting_key("Agent.maxStepsPerTurn"), nullptr);
  EXPECT_EQ(find_setting_key("risk.loss_locks"), nullptr);
  EXPECT_EQ(find_setting_key(""), nullptr);
}

// Compares the whole set, so the test fails when a key loses the flag and also when a new key
// gains it. A key that is meant to become the user's alone must be added to this list.
TEST(SettingKeys, NineteenAreTheUsersAlone) {
  std::set<std::string_view> user_only;
  for (const auto& row : SETTING_KEYS)
    if (row.user_only) user_only.insert(row.key);
  EXPECT_EQ(user_only, (std::set<std::string_view>{
                           "agent.maxStepsPerTurn", "agent.maxToolCallsPerTurn", "agent.dedupWindowMs",
                           "agent.customInstructions", "agent.defaultMode", "agent.providers", "agent.sessionRunner",
                           "approvals.staleAfterSeconds", "approvals.staleAfterTicks", "paper.commissionStandard",
                           "paper.commissionMicro", "market.dataSource", "market.dataByExchange",
                           "trade.positionBracket", "trade.accountByExchange", "accounts.types", "risk.limits",
                           "sounds", "telemetry.consent"}));
}

// No value from the validator means that the default is valid. This catches a schema that is
// tightened without its default being changed along with it.
TEST(SettingKeys, EveryDefaultPassesItsOwnSchema) {
  for (const auto& row : SETTING_KEYS)
    EXPECT_EQ(validate_against_schema(row.schema(), row.default_value()), std::nullopt) << row.key;
}

// Changing the first value must leave the next call's result as it was. If default_value() handed
// out shared state, one caller's muted sound would become the default for everyone after it. The
// literal also pins the default itself: not muted, volume 0.6 and all seven events on.
TEST(SettingKeys, DefaultsAreFreshValues) {
  const auto* row = find_setting_key("sounds");
  Value a = row->default_value();
  a["muted"] = true;
  EXPECT_EQ(row->default_value(), core::json::parse(R"({"muted":false,"volume":0.6,"events":{"fill":true,
      "stop":true,"target":true,"rejected":true,"cancelled":true,"connection":true,"alert":true}})").value());
}

// Printed schemas are compared as text, so member order matters. Object members come out sorted by
// name, while arrays such as `required` and `enum` keep the order in which they were written.
TEST(SettingKeys, SchemasWriteMembersInKeyOrder) {
  // The sounds schema's properties begin with `events`; alert delivery's with `desktop`,
  // while its `required` keeps its own order.
  Value sounds = find_setting_key("sounds")->schema();
  EXPECT_EQ(sounds.find("properties")->as_object().begin()->first, "events");
  Value delivery = find_setting_key("alerts.defaultDelivery")->schema();
  EXPECT_EQ(core::json::print(delivery),
            R"({"additionalProperties":false,"properties":{"desktop":{"type":"boolean"},"discord":{"type":"boolean"},)"
            R"("sound":{"type":"boolean"}},"required":["sound","desktop","discord"],"type":"object"})");
  // The pattern allows exchange names of 1 to 24 characters, one leading character plus up to 23
  // more, in capitals. It is printed with the schema, yet the table below shows that
  // validate_against_schema lets a lower-case "cme" through.
  EXPECT_EQ(core::json::print(find_setting_key("trade.accountByExchange")->schema()),
            R"({"additionalProperties":{"maxLength":128,"minLength":1,"type":"string"},"maxProperties":64,)"
            R"("propertyNames":{"pattern":"^[A-Z0-9][A-Z0-9 ._-]{0,23}$","type":"string"},"type":"object"})");
  // The areas stay in their own order and are not sorted. The refusal for "charts" in the table
  // below prints the same list.
  EXPECT_EQ(core::json::print(find_setting_key("ui.area")->schema()),
            R"({"enum":["desk","markets","agents","indicators","research","journal","copy","settings","profile"],)"
            R"("type":"string"})");
}

// Values each key's schema takes or refuses, with the refusal.
struct ValueCase {
  // The key and the JSON text point at string literals, so cases can be copied freely. An empty
  // message means that the value is accepted; otherwise it is the full text of the refusal.
  const char* key;
  const char* value;
  std::optional<std::string> message;
};
// GoogleTest finds this by its name and argument type and uses it to show the parameter. Without
// it, a failing case would be shown as raw bytes. It must stay in the namespace of ValueCase to be
// found.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.key << " = " << c.value; }

class KeySchemaTable : public ::testing::TestWithParam<ValueCase> {};

// The row and the parsed value are both asserted before use, so a mistyped key or broken JSON in
// the table fails its own case instead of dereferencing nothing.
TEST_P(KeySchemaTable, Validates) {
  const auto& c = GetParam();
  const auto* row = find_setting_key(c.key);
  ASSERT_NE(row, nullptr);
  auto v = core::json::parse(c.value);
  ASSERT_TRUE(v) << c.value;
  // The comparison covers acceptance and refusal at once. A refusal inside a nested value carries
  // its path in front, one step at a time: {"every":{"maxOrderQty":2.5}} gives "every:
  // maxOrderQty: expected integer". List positions appear as "[0]", and an empty member name
  // leaves just ": " before the reason.
  EXPECT_EQ(validate_against_schema(row->schema(), *v), c.message);
}

// Limits are tested on both sides where it matters: 600000 milliseconds pass and 600001 do not,
// just as 100 passes and 100.01 does not. Unknown fields are answered with the known ones in
// alphabetical order. Some cases that pass look wrong on purpose, such as the interval "nope": the
// schema checks the shape only, and a separate rule judges the meaning.
INSTANTIATE_TEST_SUITE_P(
    Values, KeySchemaTable,
    ::testing::Values(
        ValueCase{"agent.dedupWindowMs", "600000", std::nullopt},
        ValueCase{"agent.dedupWindowMs", "600001", "must be \u2264 600000"},
        ValueCase{"agent.dedupWindowMs", "-1", "must be \u2265 0"},
        ValueCase{"agent.defaultMode", R"("auto")",
                  R"(must be one of ["supervised","auto_modify","read_only","full_access"])"},
        ValueCase{"agent.providers", R"({"gemini":{}})", "unknown field gemini (known: claude-code, codex)"},
        ValueCase{"agent.providers", R"({"codex":{"enabled":true,"path":"x"}})",
                  "codex: unknown field path (known: args, binaryPath, configDir, enabled)"},
        ValueCase{"agent.sessionRunner", R"({"enabled":"yes"})", "enabled: expected boolean"},
        ValueCase{"agent.defaultModel", R"({"provider":""})", "provider: too short"},
        ValueCase{"agent.defaultModel", R"({"model":"gpt"})", std::nullopt},
        ValueCase{"paper.commissionStandard", "100", std::nullopt},
        ValueCase{"paper.commissionStandard", "100.01", "must be \u2264 100"},
        ValueCase{"paper.commissionStandard", R"("2.5")", "expected number"},
        ValueCase{"trade.positionBracket", R"("GROW")", R"(must be one of ["grow","per_entry"])"},
        ValueCase{"trade.accountByExchange", R"({"CME":""})", "CME: too short"},
        ValueCase{"trade.accountByExchange", R"({"cme":"paper-main"})", std::nullopt},  // a rule's, not the schema's
        ValueCase{"trade.orderHotkeys", R"({"keys":{"buyLimit":"f1"}})",
                  "keys: unknown field buyLimit (known: buyBid, buyMarket, cancelAll, flatten, reverse, sellAsk, "
                  "sellMarket)"},
        ValueCase{"trade.orderHotkeys", R"({"enabled":"on"})", "enabled: expected boolean"},
        ValueCase{"accounts.types", R"({"A":"paper"})", R"(A: must be one of ["sim","eval","funded","live"])"},
        ValueCase{"accounts.types", R"({"":"sim"})", ": too short"},
        ValueCase{"risk.limits", R"({"every":{"maxOrderQty":2.5}})", "every: maxOrderQty: expected integer"},
        ValueCase{"risk.limits", R"({"every":{"maxOrderQty":0}})", "every: maxOrderQty: must be \u2265 1"},
        ValueCase{"risk.limits", R"({"accounts":{"A":{}}})", std::nullopt},
        ValueCase{"risk.limits", R"({"accounts":{"A":{"x":1}}})",
                  "accounts: A: unknown field x (known: dailyLossLimit, maxOrderQty, maxPositionQty, maxRiskPerTrade, "
                  "maxTradesPerDay)"},
        ValueCase{"sounds", R"({"volume":1.5})", "volume: must be \u2264 1"},
        ValueCase{"sounds", R"({"voice":""})", "voice: too short"},
        ValueCase{"sounds", R"({"events":{"beep":true}})",
                  "events: unknown field beep (known: alert, cancelled, connection, fill, rejected, stop, target)"},
        ValueCase{"alerts.defaultDelivery", R"({"sound":true,"desktop":false})", "missing field discord"},
        ValueCase{"appearance.density", "22", "must be one of [20,24,28]"},
        ValueCase{"chart.defaultTimeframe", "5", "expected string"},
        ValueCase{"chart.defaultTimeframe", R"("120s")", std::nullopt},
        ValueCase{"market.defaultInstrument", "null", std::nullopt},
        ValueCase{"market.defaultInstrument", R"("")", "too short"},
        ValueCase{"market.savedTradeSessions", "1", "must be \u2265 2"},
        ValueCase{"workspace.activeLayoutId", R"("")", "too short"},
        ValueCase{"ui.workspace", R"("")", std::nullopt},
        ValueCase{"ui.area", R"("charts")",
                  R"(must be one of ["desk","markets","agents","indicators","research","journal","copy","settings","profile"])"},
        ValueCase{"ui.preferences", R"({"theme":"x"})",
                  "unknown field theme (known: defaultChartType, favouriteIntervals, marketList, marketSort, "
                  "newChartLayers, panel, panelOpen, panelWidth, recentSymbols, watchlist)"},
        ValueCase{"ui.preferences", R"({"panelWidth":{"any":"thing"},"watchlist":["NQ"],"newChartLayers":["vwap"]})",
                  std::nullopt},
        ValueCase{"ui.preferences", R"({"recentSymbols":["1","2","3","4","5","6","7","8","9"]})",
                  "recentSymbols: at most 8 items"},
        ValueCase{"ui.preferences", R"({"marketSort":{"all":{"key":"last"}}})", "marketSort: all: missing field dir"},
        ValueCase{"ui.preferences", R"({"favouriteIntervals":["nope"]})", std::nullopt},  // the rule's to refuse
        ValueCase{"ui.view", R"({"markets":{"list":"anything"}})", std::nullopt},
        ValueCase{"ui.view", R"({"markets":"all"})", "markets: expected object"},
        ValueCase{"chart.levels", R"({"sources":{"acme.classic":"no"}})", "sources: acme.classic: expected boolean"},
        ValueCase{"chart.levels", R"({"levels":{"x.y.z":{"color":"t1"}}})",
                  R"(levels: x.y.z: color: must be one of ["mist","t2","up","down","brass","teal"])"},
        ValueCase{"chart.levels", R"({"vwapBands":true})", std::nullopt},
        ValueCase{"chart.drawingTools", R"({"styles":{"ray":{"width":0.25}}})", "styles: ray: width: must be \u2265 0.5"},
        ValueCase{"chart.drawingTools", R"({"styles":{"ray":{"label":{"size":7}}}})",
                  "styles: ray: label: size: must be \u2265 8"},
        ValueCase{"chart.drawingTools", R"({"styles":{"fib_fan":{"levels":[-5,10]}}})", std::nullopt},
        ValueCase{"markets.watchlists", R"({"lists":[{"id":"a","symbols":[1]}]})", "lists: [0]: symbols: [0]: expected string"},
        ValueCase{"telemetry.consent", R"({"crashes":true})", "missing field usage"}));

// Only the part before the first dot has to be a known page. What follows names a row and is not
// checked, so "appearance.theme.colours" passes, and so does "data." with nothing after its dot.
TEST(SettingsPages, PageAndRowIds) {
  // The refused cases show that the page must match whole and in its exact case: "chart2" and
  // "charts.x" merely begin with a page's name, and ".chart" has an empty page part.
  const std::pair<std::string_view, bool> cases[] = {
      {"chart", true},  {"app", true},   {"connections", true}, {"trading.commission", true},
      {"appearance.theme.colours", true}, {"data.", true}, {"", false}, {".chart", false},
      {"chart2", false}, {"Chart", false}, {"charts.x", false},
  };
  for (const auto& [text, page] : cases) EXPECT_EQ(is_settings_page_id(text), page) << text;
}

}  // namespace
}  // namespace corvane::runtime::settings
