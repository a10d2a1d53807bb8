// The change rules: merges, per-key checks, hotkeys and who may turn them on.
#include <gtest/gtest.h>

#include "runtime/settings/change_rules.hpp"
#include "runtime/settings_fixture.hpp"

namespace corvane::runtime::settings::testing {
namespace {

using host::ToolErrorCode;

// Exercises the rules a settings change goes through: a patch is merged, the merged value is
// checked, and for order hotkeys it also matters who asks. RuleTable passes pairs of key and value
// to check and compares the exact refusal, while normalize_hotkey and merge_object_patch are
// called on their own. The remaining tests use set, whose answer carries the merged value and the
// previous one, because what a patch merges into depends on the key.
struct RuleCase {
  const char* key;
  const char* value;
  std::optional<std::string> message;  // none: accepted
};
// Lets gtest name a failing case by its key and value.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.key << " = " << c.value; }

// SettingsTest is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class RuleTable : public SettingsTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleTable, ChecksTheMergedValue) {
  const auto& c = GetParam();
  auto out = settings_->check(c.key, js(c.value));
  if (!c.message) {
    // The streamed text is evaluated only on failure, so error() is not touched when the value was
    // accepted.
    EXPECT_TRUE(out) << out.error().message;
    // Stops here because the checks below dereference the message.
    return;
  }
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, ToolErrorCode::invalid_input);
  EXPECT_EQ(out.error().message, *c.message);
  // The same value would be refused again, so the caller is not told to retry.
  EXPECT_FALSE(out.error().retryable);
}

// Time spans must be in their shortest form: 120s is refused in favour of 2m, and 60s in favour of
// 1m. Favourite intervals also take counts of ticks, range, volume, delta and renko. Exchange
// names may contain a space, but lower case, a leading hyphen and a name of 25 letters are
// refused. Hotkeys are normalized before they are compared, so "Alt + S" clashes with alt+s, even
// while hotkeys are disabled.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuleTable,
    ::testing::Values(
        RuleCase{"chart.defaultTimeframe", R"("2m")", std::nullopt},
        RuleCase{"chart.defaultTimeframe", R"("120s")", "chart.defaultTimeframe: 120s is written 2m"},
        RuleCase{"chart.defaultTimeframe", R"("5x")",
                 "chart.defaultTimeframe: 5x is not a timeframe (a count and s, m, h or D: 15s 5m 2h 1D)"},
        RuleCase{"chart.defaultTimeframe", "5", "chart.defaultTimeframe: expected string"},
        RuleCase{"display.timeZone", R"("Europe/London")", std::nullopt},
        RuleCase{"display.timeZone", R"("europe/london")",
                 R"(display.timeZone: "europe/london" is not an IANA time zone (Europe/London, America/Chicago, Asia/Tokyo, UTC))"},
        RuleCase{"display.timeZone", R"("")", "display.timeZone: too short"},
        RuleCase{"ui.preferences", R"({"favouriteIntervals":["15s","377T","300\u0394","8Rk","1D"]})", std::nullopt},
        RuleCase{"ui.preferences", R"({"favouriteIntervals":["60s"]})",
                 "ui.preferences: favouriteIntervals: 60s is written 1m"},
        RuleCase{"ui.preferences", R"({"favouriteIntervals":["5m","abc"]})",
                 "ui.preferences: favouriteIntervals: abc is not an interval (a count and s, m, h or D, or T, R, V, "
                 "\u0394 or Rk for ticks, range, volume, delta or renko: 15s 2D 377T)"},
        RuleCase{"market.dataByExchange", R"({"CME":"c1","NYSE ARCA":"c2"})", std::nullopt},
        RuleCase{"market.dataByExchange", "{}", std::nullopt},
        RuleCase{"market.dataByExchange", R"({"CME":"c1","cme":"c2"})",
                 "market.dataByExchange: cme is not an exchange as instruments name it (upper case, as CME, COMEX, "
                 "NYSE ARCA)"},
        RuleCase{"trade.accountByExchange", R"({"ABCDEFGHIJKLMNOPQRSTUVWXY":"a"})",
                 "trade.accountByExchange: ABCDEFGHIJKLMNOPQRSTUVWXY is not an exchange as instruments name it "
                 "(upper case, as CME, COMEX, NYSE ARCA)"},
        RuleCase{"trade.accountByExchange", R"({"-CME":"a"})",
                 "trade.accountByExchange: -CME is not an exchange as instruments name it (upper case, as CME, "
                 "COMEX, NYSE ARCA)"},
        RuleCase{"markets.watchlists", R"({"lists":[{"id":"a","name":"A"},{"id":"b","name":"B"},{"id":"a","name":"C"}]})",
                 "markets.watchlists: two watchlists have the id a"},
        // Merged into the default keys: flatten would take buyMarket's key.
        RuleCase{"trade.orderHotkeys", R"({"keys":{"flatten":"alt+w"}})",
                 "trade.orderHotkeys: flatten and buyMarket would share alt+w"},
        RuleCase{"trade.orderHotkeys", R"({"enabled":false,"keys":{"reverse":"Alt + S"}})",
                 "trade.orderHotkeys: reverse and sellMarket would share alt+s"},
        RuleCase{"trade.orderHotkeys", R"({"keys":{"flatten":"f12"}})", std::nullopt}));

TEST(NormalizeHotkey, CanonicalText) {
  // Case and spaces go, and the modifiers take a fixed order whatever order they were typed in.
  // Clash checks can then compare plain text.
  EXPECT_EQ(normalize_hotkey("Shift + Alt + W"), "alt+shift+w");
  EXPECT_EQ(normalize_hotkey("alt+shift+w"), "alt+shift+w");
  EXPECT_EQ(normalize_hotkey("cmd+K"), "meta+k");
  // option is another name for alt, so the two collapse into one modifier.
  EXPECT_EQ(normalize_hotkey("Option+alt+X"), "alt+x");
  EXPECT_EQ(normalize_hotkey("control+command+opt+f9"), "alt+ctrl+meta+f9");
  // A missing key is not an error here; the text comes back with its trailing plus.
  EXPECT_EQ(normalize_hotkey("ctrl+"), "ctrl+");
  EXPECT_EQ(normalize_hotkey("F12"), "f12");
}

TEST(MergeObjectPatch, ReplacesWholeMembersAndNullRemoves) {
  // The same base serves all three merges: magnet from the first is absent in the second, so
  // merging must not change its input.
  auto base = js(R"({"toolbarFolded":true,"styles":{"ray":{"width":2},"text":{}}})").as_object();
  EXPECT_EQ(Value(merge_object_patch(base, js(R"({"magnet":true})").as_object())),
            js(R"({"toolbarFolded":true,"magnet":true,"styles":{"ray":{"width":2},"text":{}}})"));
  // A null for a member that is not there, such as gone, does nothing.
  EXPECT_EQ(Value(merge_object_patch(base, js(R"({"styles":null,"gone":null})").as_object())),
            js(R"({"toolbarFolded":true})"));
  // The merge is one level deep: the new styles replaces the old one whole, so text disappears
  // together with the old ray.
  EXPECT_EQ(Value(merge_object_patch(base, js(R"({"styles":{"ray":{"width":3}}})").as_object())),
            js(R"({"toolbarFolded":true,"styles":{"ray":{"width":3}}})"));
}

TEST_F(SettingsTest, PreferencesMergeIntoTheStoredValueOnly) {
  ASSERT_TRUE(set("ui.preferences", js(R"({"recentSymbols":["NQ"]})")));
  auto both = set("ui.preferences", js(R"({"defaultChartType":"bars"})"));
  ASSERT_TRUE(both);
  // Just the two members that were set: the answer is not filled up with defaults.
  EXPECT_EQ(both->value, js(R"({"recentSymbols":["NQ"],"defaultChartType":"bars"})"));
  auto removed = set("ui.preferences", js(R"({"recentSymbols":null,"defaultChartType":null})"));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->value, js("{}"));
  // ui.view is replaced whole.
  ASSERT_TRUE(set("ui.view", js(R"({"agents":"s1","settings":"app"})")));
  auto view = set("ui.view", js(R"({"settings":"trading"})"));
  ASSERT_TRUE(view);
  // agents is gone, since the patch did not name it.
  EXPECT_EQ(view->value, js(R"({"settings":"trading"})"));
}

TEST_F(SettingsTest, ProvidersMergeTwoLevels) {
  ASSERT_TRUE(set("agent.providers", js(R"({"codex":{"enabled":false,"binaryPath":"x"}})")));
  auto merged = set("agent.providers", js(R"({"codex":{"enabled":true}})"));
  ASSERT_TRUE(merged);
  // binaryPath survives although the patch names only enabled; a merge of one level would have
  // lost it.
  EXPECT_EQ(merged->value, js(R"({"codex":{"enabled":true,"binaryPath":"x"}})"));
  auto gone = set("agent.providers", js(R"({"codex":null})"));
  ASSERT_TRUE(gone);
  // A null in place of a provider removes all of its members at once.
  EXPECT_EQ(gone->value, js("{}"));
}

TEST_F(SettingsTest, ConsentMergesIntoTheDefault) {
  auto on = set("telemetry.consent", js(R"({"usage":true})"));
  ASSERT_TRUE(on);
  // Nothing was stored before, so crashes comes from the default, which is also what previous
  // shows.
  EXPECT_EQ(on->value, js(R"({"crashes":true,"usage":true})"));
  EXPECT_EQ(on->previous, js(R"({"crashes":true,"usage":null})"));
  auto undecided = set("telemetry.consent", js(R"({"usage":null})"));
  ASSERT_TRUE(undecided);
  // Unlike in ui.preferences, null is a value here: it puts usage back to undecided and the member
  // stays.
  EXPECT_EQ(undecided->value, js(R"({"crashes":true,"usage":null})"));
}

TEST_F(SettingsTest, HotkeyKeysMergeIntoTheCurrentValue) {
  ASSERT_TRUE(set("trade.orderHotkeys", js(R"({"keys":{"flatten":"f12","reverse":"f11"}})")));
  auto out = set("trade.orderHotkeys", js(R"({"keys":{"flatten":"f10"}})"));
  ASSERT_TRUE(out);
  // flatten goes from f12 to f10 and reverse keeps f11 from the first change. Neither patch names
  // enabled, so it comes from the default, but the default keys are not written out.
  EXPECT_EQ(out->value, js(R"({"enabled":false,"keys":{"flatten":"f10","reverse":"f11"}})"));
}

TEST_F(SettingsTest, OnlyTheUserTurnsHotkeysOn) {
  const std::string only_user =
      "Only the user turns order hotkeys on, in Settings \u203a Trading and risk: a key then sends an order without "
      "a confirm.";
  const std::string while_on =
      "Order hotkeys are on: their keys change only while they are off (turn them off in the same change), or by "
      "the user in Settings \u203a Trading and risk.";
  // An agent and an MCP client are refused alike.
  for (const auto& origin : {agent(), mcp()}) {
    auto refused = set("trade.orderHotkeys", js(R"({"enabled":true})"), origin);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ToolErrorCode::permission_denied);
    EXPECT_EQ(refused.error().message, only_user);
  }
  // With no origin given, the change counts as the user's own and is allowed.
  ASSERT_TRUE(set("trade.orderHotkeys", js(R"({"enabled":true})")));
  // While on: the same effective keys pass, other keys do not.
  EXPECT_TRUE(set("trade.orderHotkeys", js(R"({"keys":{"buyMarket":"Alt+W"}})"), agent()));
  // buyMarket is alt+w by default, so the "Alt+W" above changed nothing once normalized; alt+e is
  // a real change and is refused.
  auto moved = set("trade.orderHotkeys", js(R"({"keys":{"buyMarket":"alt+e"}})"), agent());
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, ToolErrorCode::permission_denied);
  EXPECT_EQ(moved.error().message, while_on);
  // Turning them off, with a key change in the same change, always passes.
  EXPECT_TRUE(set("trade.orderHotkeys", js(R"({"enabled":false,"keys":{"buyMarket":"alt+e"}})"), agent()));
  // Hotkeys are off by now, so the agent may move a key without mentioning enabled.
  EXPECT_TRUE(set("trade.orderHotkeys", js(R"({"keys":{"buyMarket":"alt+r"}})"), agent()));
}

TEST_F(SettingsTest, ThemeChangesWriteTheThemeNeverTheChartTheme) {
  std::vector<std::string> heard;
  // Records the keys in the order they are announced, to show under which name the change is told.
  settings_->add_listener([&](std::string_view key, const Value&) { heard.emplace_back(key); });
  auto chart = set("appearance.chartTheme", js(R"({"palette":{"background":"#101418"}})"));
  ASSERT_TRUE(chart) << chart.error().message;
  EXPECT_EQ(chart->previous, js("{}"));
  EXPECT_EQ(chart->value, js(R"({"palette":{"background":"#101418"}})"));
  // One announcement, and it names the theme, so a listener waiting for appearance.chartTheme
  // would hear nothing from this change.
  EXPECT_EQ(heard, std::vector<std::string>{"appearance.theme"});
  EXPECT_FALSE(settings_->get_stored("appearance.chartTheme"));
  // get still answers for the chart theme, with the value now held under appearance.theme, while
  // get_stored and the table have no entry of that name.
  EXPECT_EQ(settings_->get("appearance.chartTheme"), js(R"({"palette":{"background":"#101418"}})"));
  EXPECT_EQ(settings_->get_stored("appearance.theme"), js(R"({"palette":{"background":"#101418"}})"));
  EXPECT_FALSE(row_text("appearance.chartTheme"));
}

}  // namespace
}  // namespace corvane::runtime::settings::testing
