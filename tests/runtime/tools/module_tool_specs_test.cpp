// The specs of the tools built from their modules' spec functions, against the
// published tables: every flag, limit, hint and description byte for byte, and, for the
// tools that the settings module registers now, the descriptor the registry publishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/tool_registry.hpp"
#include "runtime/settings/settings_module.hpp"
#include "runtime/tools/module_tool_specs.hpp"
#include "runtime/settings_fixture.hpp"

namespace corvane::runtime::settings::testing {
namespace {

using namespace runtime::tools;

// Holds one literal row per tool and checks the code against it from two sides. The first test
// calls a row's build function and compares the returned host::ToolSpec with the row, field by
// field. The second lets the settings module register its tools in a fresh registry, looks the
// rows up by name and compares the descriptor after it has been turned into JSON. Both tests read
// the same rows, so a changed flag, limit or text in a spec needs the same change here. Rows whose
// tool that module does not register are covered by the first test alone.
struct Golden {
  // The dotted name is the row's key, and two more expectations are worked out from it: the
  // category is the part before the first dot, and the MCP name has its dots turned into
  // underscores. From watchlists.list come the category watchlists and the MCP name
  // watchlists_list.
  const char* name;
  // A function pointer, not a finished spec: nothing is built while the table is initialised, and
  // a spec function that fails does so inside the test that names its row.
  host::ToolSpec (*build)();
  const char* title;
  host::ToolRisk risk;
  // Not derivable from the risk: the rows of risk read have it true, but those of risk modify go
  // both ways, such as true for watchlists.rename and false for watchlists.delete.
  bool idempotent;
  // Published at the top level of the descriptor as userOnly. In this table it goes together with
  // hidden: a row has both or neither.
  bool user_only;
  // Published one level down, under uiHints, unlike user_only beside it.
  bool hidden;
  // Compared on the spec in both tests; the second takes it from tool->spec(), not from the
  // published JSON.
  bool quiet;
  // In milliseconds. Most rows have 30000; the three share uploads (chart, conversation, setup)
  // have 100000, share.add 60000 and connections.test_level_source 45000.
  std::uint64_t timeout_ms;
  // nullopt states that the spec sets no limit, which is an expectation too: a limit added to such
  // a spec fails its row.
  std::optional<host::ToolRateLimit> rate_limit;
  // Compared as a whole vector, so order and count matter: a spec that gave {"secret", "key"}
  // would not match a row with {"key", "secret"}.
  std::vector<std::string> redact;
  // With nullopt the spec must leave the label unset, and the published hint must then be a null
  // value.
  std::optional<std::string> activity_label;
  std::optional<std::string> result_view;
  // The second test compares this with the title of the descriptor's input schema, which ties the
  // tool to the record its input is read from. Tools may share one: both trading session tools
  // take TradingSessionInput.
  const char* input_record;
  // The same for the output schema. Sharing shows here as well: watchlists.list, watchlists.delete
  // and watchlists.move answer with WatchlistsOutput, the other watchlist tools with
  // WatchlistOutput.
  const char* output_record;
  // The rows write this as a raw string with the delimiter d, so quotes, braces and brackets of
  // the JSON examples stand unescaped; the text ends at the closing bracket followed by d and a
  // quote. A line break added inside would become part of the expected text.
  const char* description;
};

// Rows are positional and must follow the member order of Golden. The four booleans stand side by
// side, so a swapped pair still compiles: true, true, true, false for share.open means idempotent,
// user_only, hidden and not quiet. A new tool needs a row here and a new count in the first test,
// and in the second one too if the settings module registers it.
const std::vector<Golden> kGolden = {
    {"watchlists.list", &watchlists_list_spec, "List watchlists", host::ToolRisk::read, true, false, false, false, 30000, std::nullopt, {}, "Listed watchlists", "table", "WatchlistsListInput", "WatchlistsOutput",
     R"d(The user's watchlists in their order: each one's id, name and symbols in order. Symbols are kept as the user writes them: NQ follows the front month, NQZ6.CME is that contract. The user's Markets area and every chart's symbol popover show the lists live. Quotes for them: market.get_quote; every instrument a connection serves: market.list_instruments.)d"},
    {"watchlists.create", &watchlists_create_spec, "Create a watchlist", host::ToolRisk::modify, false, false, false, false, 30000, std::nullopt, {}, "Created a watchlist", std::nullopt, "WatchlistsCreateInput", "WatchlistOutput",
     R"d(Makes a new watchlist after the others, named `name` (1–40 characters; a name another list has, in any case, is refused), with `symbols` in order (empty and repeated ones dropped). Its id comes from the name (Futures: futures, futures-2…). At most 50 lists of 500 symbols. Symbols are kept as the user writes them: NQ follows the front month, NQZ6.CME is that contract. The user's Markets area and every chart's symbol popover show the lists live.)d"},
    {"watchlists.rename", &watchlists_rename_spec, "Rename a watchlist", host::ToolRisk::modify, true, false, false, false, 30000, std::nullopt, {}, "Renamed a watchlist", std::nullopt, "WatchlistsRenameInput", "WatchlistOutput",
     R"d(Renames watchlist `id` (watchlists.list) to `name` (1–40 characters; a name another list has is refused). Its id stays.)d"},
    {"watchlists.delete", &watchlists_delete_spec, "Delete a watchlist", host::ToolRisk::modify, false, false, false, false, 30000, std::nullopt, {}, "Deleted a watchlist", std::nullopt, "WatchlistsDeleteInput", "WatchlistsOutput",
     R"d(Deletes watchlist `id` (watchlists.list) with its symbols. The last one may go too (the Markets area then offers New watchlist).)d"},
    {"watchlists.add", &watchlists_add_spec, "Add to a watchlist", host::ToolRisk::modify, true, false, false, false, 30000, std::nullopt, {}, "Added to a watchlist", std::nullopt, "WatchlistsAddInput", "WatchlistOutput",
     R"d(Adds `instruments` to watchlist `id` (default: the first list), in their order, at index `at` (default: the end); one the list already holds stays where it is. Symbols are kept as the user writes them: NQ follows the front month, NQZ6.CME is that contract. The user's Markets area and every chart's symbol popover show the lists live.)d"},
    {"watchlists.remove", &watchlists_remove_spec, "Remove from a watchlist", host::ToolRisk::modify, false, false, false, false, 30000, std::nullopt, {}, "Removed from a watchlist", std::nullopt, "WatchlistsRemoveInput", "WatchlistOutput",
     R"d(Takes `instruments` out of watchlist `id` (default: the first list), written as the list holds them (watchlists.list); ones it does not hold are ignored, but a call naming none it holds is refused.)d"},
    {"watchlists.move", &watchlists_move_spec, "Reorder a watchlist", host::ToolRisk::modify, true, false, false, false, 30000, std::nullopt, {}, "Reordered a watchlist", std::nullopt, "WatchlistsMoveInput", "WatchlistsOutput",
     R"d(Reorders, as dragging in the Markets area does: with `instrument`, moves that symbol within watchlist `id` to index `to` (0 first; past the end: last); without, moves list `id` itself to position `to` among the lists.)d"},
    {"settings.get", &settings_get_spec, "Get settings", host::ToolRisk::read, true, false, false, false, 30000, std::nullopt, {}, "Read settings", std::nullopt, "SettingsGetInput", "SettingsGetOutput",
     R"d(Current values, defaults, descriptions and schemas of Corvane settings (all, or the given keys).)d"},
    {"settings.set", &settings_set_spec, "Change a setting", host::ToolRisk::modify, true, false, false, false, 30000, std::nullopt, {}, "Changed setting", std::nullopt, "SettingsSetInput", "SettingsSetOutput",
     R"d(Sets one setting after validating it against its schema (settings_get lists every key with its description, value and schema). appearance.theme (the whole app's theme, charts included) and appearance.chartTheme (its chart part) merge: send only what changes, e.g. {"preset": "solarized-light"} for the whole app in Solarized Light; trade.orderHotkeys merges too, and only the user turns order hotkeys on (an agent may turn them off, and change their keys while they are off). Safety settings (userOnly: the agent loop guards, approval staleness, where market data comes from, trade templates, the trader's risk limits) can only be changed by the user; agents and MCP clients are refused.)d"},
    {"appearance.get_theme", &appearance_get_theme_spec, "Get the theme", host::ToolRisk::read, true, false, false, false, 30000, std::nullopt, {}, "Read the theme", std::nullopt, "ThemeGetInput", "ThemeOutput",
     R"d(The theme the whole app draws with now, app and charts alike: the built-in it starts from, the saved theme it shows (if any), dark or light, every colour as `group.key` → #rrggbb[aa] (the app's surfaces, ink, lines, accents, semantics, card and categorical groups, then the chart's), the chart look and text sizes, the keys set over the built-in, the built-in themes and the saved ones, and the theme's own value (what Export writes). Change it with settings_set key appearance.theme, sending only what changes: {"preset": "solarized-light"} makes the whole app Solarized Light; {"surfaces": {"ground": "#101418"}} changes one colour. Save it with appearance_save_theme.)d"},
    {"appearance.save_theme", &appearance_save_theme_spec, "Save a theme", host::ToolRisk::modify, false, false, false, false, 30000, std::nullopt, {}, "Saved a theme", std::nullopt, "ThemeSaveInput", "ThemeSavedOutput",
     R"d(Saves a theme under a name and shows it, so later changes to appearance.theme save into it ("save this as Night Desk" is {"name": "Night Desk"}). It saves the theme shown now, or `from` (a saved theme's id or name, or a built-in's id, to duplicate it), or `theme` (a theme as Export writes it, to import one). A saved theme of the same name is replaced. Saved themes stay across updates; the built-ins cannot be changed.)d"},
    {"appearance.rename_theme", &appearance_rename_theme_spec, "Rename a theme", host::ToolRisk::modify, true, false, false, false, 30000, std::nullopt, {}, "Renamed a theme", std::nullopt, "ThemeRenameInput", "ThemeSavedOutput",
     R"d(Renames a saved theme (by its id or name). Built-in themes keep their names.)d"},
    {"appearance.delete_theme", &appearance_delete_theme_spec, "Delete a theme", host::ToolRisk::modify, false, false, false, false, 30000, std::nullopt, {}, "Deleted a theme", std::nullopt, "ThemeDeleteInput", "ThemeSavedOutput",
     R"d(Deletes a saved theme (by its id or name). If it is shown, the app keeps its colours as unsaved ones, so nothing on screen changes. Built-in themes cannot be deleted.)d"},
    {"appearance.get_chart_theme", &appearance_get_chart_theme_spec, "Get the chart theme", host::ToolRisk::read, true, false, false, false, 30000, std::nullopt, {}, "Read the chart theme", std::nullopt, "ChartThemeGetInput", "ChartThemeOutput",
     R"d(Every colour the charts draw with now (palette, canvas, axis, crosshair, last price, candles, volume, levels, orders, profile, footprint, delta, big trades, drawings) as `group.key` → #rrggbb[aa], the text sizes, the chart look it starts from (corvane: the app theme's own chart), the keys the user overrode, and the looks. Change any of it with settings_set key appearance.chartTheme: send only the keys that change, e.g. {"canvas": {"gridVertical": "#ffffff10"}}. The whole app's theme is appearance_get_theme.)d"},
    {"agent.trading_session", &agent_trading_session_spec, "Trading sessions", host::ToolRisk::read, true, false, false, false, 30000, std::nullopt, {}, "Reading the trading sessions", std::nullopt, "TradingSessionInput", "TradingSessionStatus",
     R"d(Where the analyst's trading sessions stand (the user's setting agent.sessionRunner, Settings › Analyst › Trading sessions): the setting, the instructions file and whether it reads, what stops a session from starting now, the current or last session (trading, closing, done or skipped, its conversation, the market's open and next break) and when the next one starts. A session follows the CME market's own hours: it starts when the market opens (the reopen after the daily break or the weekend, from the trading calendar) on the account the user picked, in full access under the account's limits, and the user's standing instructions decide when and what it trades; its alerts wake it; ten minutes before the market's next break (the daily break, the weekend, a holiday halt or an early close) it closes out and writes its log; at the break Corvane closes the account's positions and reports the session in its conversation and the journal's day.)d"},
    {"agent.start_trading_session", &agent_start_trading_session_spec, "Start the trading session now", host::ToolRisk::modify, false, true, true, false, 30000, std::nullopt, {}, "Starting the trading session", std::nullopt, "TradingSessionInput", "TradingSessionStatus",
     R"d(Starts the trading session now, as at the market's open, when the market is open and its next break is more than ten minutes away, sessions are turned on and none runs. The user's alone.)d"},
    {"agent.wake_at", &agent_wake_at_spec, "Wake me at a time", host::ToolRisk::modify, false, false, false, false, 30000, std::nullopt, {}, "Setting a wake", std::nullopt, "WakeAtInput", "WakeAtOutput",
     R"d(For the analyst of a running trading session (Settings › Analyst › Trading sessions): wakes it at a time with its note, as a turn of its own, such as when the hours its standing instructions name begin. Alerts wake it on the market; this wakes it on the clock. The time goes before the session's close-out, ten minutes before the market's next break; a time already past wakes it at once. Up to 24 wakes a session; they go with the session.)d"},
    {"share.chart", &share_chart_spec, "Share a chart", host::ToolRisk::modify, false, true, true, false, 100000, host::ToolRateLimit{0.2, 5}, {"image"}, std::nullopt, std::nullopt, "ShareChartInput", "ShareLink",
     R"d(Uploads the user's redacted picture of a chart to Corvane Cloud and answers an unlisted link that opens signed out: the picture, its instrument and timeframe, and the Corvane mark, never the account. Only the signed-in owner can list or delete it (share.list, share.delete).)d"},
    {"share.list", &share_list_spec, "Read your shared links", host::ToolRisk::read, true, true, true, true, 30000, std::nullopt, {}, std::nullopt, std::nullopt, "ShareListInput", "ShareListOutput",
     R"d(The links the signed-in user shared, newest first, and whether sharing is available to them now.)d"},
    {"share.delete", &share_delete_spec, "Delete a shared link", host::ToolRisk::modify, false, true, true, false, 30000, std::nullopt, {}, std::nullopt, std::nullopt, "ShareDeleteInput", "ShareDeleteOutput",
     R"d(Takes down one of the user's shared links: its page and picture stop opening for anyone.)d"},
    {"share.preview_conversation", &share_preview_conversation_spec, "Preview a shared conversation", host::ToolRisk::read, true, true, true, true, 30000, std::nullopt, {}, std::nullopt, std::nullopt, "ShareConversationInput", "SharedConversation",
     R"d(The public page an analyst conversation would make, exactly as share.conversation would upload it: what was said and the steps the analyst took (never what a tool was given or returned), with every account's id and name, links, hosts and secrets taken out, position sizes hidden, and money amounts hidden unless showPnl. Nothing leaves this machine.)d"},
    {"share.conversation", &share_conversation_spec, "Share a conversation", host::ToolRisk::modify, false, true, true, false, 100000, host::ToolRateLimit{0.2, 5}, {}, std::nullopt, std::nullopt, "ShareConversationInput", "ShareLink",
     R"d(Uploads an analyst conversation to Corvane Cloud as share.preview_conversation shows it and answers an unlisted link that opens signed out. Only the signed-in owner can list or delete it (share.list, share.delete).)d"},
    {"share.setup", &share_setup_spec, "Share an indicator, template or workspace", host::ToolRisk::modify, false, true, true, false, 100000, host::ToolRateLimit{0.2, 5}, {}, std::nullopt, std::nullopt, "ShareSetupInput", "ShareLink",
     R"d(Uploads an indicator (with its chart's settings for it, and its code when it is a custom one), a chart template or a workspace to Corvane Cloud by its settings only: no prices, bars, drawings, notes, orders, trade tickets or account. Answers an unlisted link that opens signed out and that another Corvane adds with share.add.)d"},
    {"share.open", &share_open_spec, "Open a shared link", host::ToolRisk::read, true, true, true, false, 30000, std::nullopt, {}, std::nullopt, std::nullopt, "ShareOpenInput", "SharedItem",
     R"d(Reads what a shared indicator, template or workspace link holds before anything is added: its name, what it is, its settings and the code it brings. Takes only this Corvane's own share links; works signed out.)d"},
    {"share.add", &share_add_spec, "Add from a shared link", host::ToolRisk::modify, false, true, true, false, 60000, std::nullopt, {}, std::nullopt, std::nullopt, "ShareAddInput", "ShareAddOutput",
     R"d(Adds what a shared link holds to this Corvane: an indicator onto a chart (the active one when none is named) as the user's own, a template saved under a name of its own and applied when a chart is named, or a workspace saved as a new one. A custom indicator it brings joins the Indicators area, or the one already there with the same name and code is used. Works signed out.)d"},
    {"connections.add_level_source", &connections_add_level_source_spec, "Add a level source", host::ToolRisk::modify, false, true, true, true, 30000, host::ToolRateLimit{0.1, 4}, {"key", "secret"}, std::nullopt, std::nullopt, "AddLevelSourceInput", "LevelSourceAddOutput",
     R"d(Connects a source of levels from its spec ({spec, secret?}: an HTTP API that returns levels: base URL, where the secret goes, the vendor ticker for each instrument and any conversion to the futures price, the requests and how each response field becomes a level, its schedule and limits, and the vendor's history API when it has one; intel.test_source tries one; the analyst's draft of the same id is discarded). Without secret, a source of the same id keeps the one it saved, including one an earlier Corvane saved for a provider it had built in. The key or secret is kept in the OS keyring, never in the spec. Its levels show on the charts of the instruments it maps, under the vendor's own field names, without a restart.)d"},
    {"connections.test_level_source", &connections_test_level_source_spec, "Test a level source", host::ToolRisk::read, true, true, true, true, 45000, host::ToolRateLimit{0.1, 4}, {"key", "secret"}, std::nullopt, std::nullopt, "TestLevelSourceInput", "TestSourceOutput",
     R"d(Tries a source of levels without keeping anything: a dry run of a spec with its secret ({spec, secret?, samples?}: each request without a sample is asked live once; the levels each gives). Problems in plain words. Nothing is stored.)d"},
};

// Works on the specs as the functions return them, without a registry or a settings store, so a
// failure here points at the spec function or at the row.
TEST(ModuleToolSpecs, EachSpecIsItsPublishedRow) {
  // Seven watchlist tools, two settings, five appearance, three agent, eight share and two
  // connections tools make 27. Without the count, a row lost from the table would drop its tool
  // from the test unnoticed.
  ASSERT_EQ(kGolden.size(), 27u);
  for (const Golden& g : kGolden) {
    // The rows share the same expectation lines, so the trace is what tells which tool a failure
    // belongs to.
    SCOPED_TRACE(g.name);
    const host::ToolSpec spec = g.build();
    EXPECT_EQ(spec.name, g.name);
    EXPECT_EQ(spec.title, g.title);
    EXPECT_EQ(spec.description, g.description);
    // find gives the position of the first dot and substr keeps what stands before it: in
    // share.preview_conversation the dot is at 5, which leaves share. A name without a dot would
    // expect itself as its category.
    EXPECT_EQ(spec.category, std::string(g.name).substr(0, std::string(g.name).find('.')));
    EXPECT_EQ(spec.risk, g.risk);
    EXPECT_EQ(spec.idempotent, g.idempotent);
    EXPECT_EQ(spec.user_only, g.user_only);
    EXPECT_EQ(spec.hidden, g.hidden);
    EXPECT_EQ(spec.quiet, g.quiet);
    EXPECT_EQ(spec.timeout_ms, g.timeout_ms);
    // Two optionals are equal when both are empty or both hold equal values, so this one line
    // checks the presence of the limit as well as its numbers. The same goes for the label and the
    // view below.
    EXPECT_EQ(spec.rate_limit, g.rate_limit);
    EXPECT_EQ(spec.redact, g.redact);
    EXPECT_EQ(spec.activity_label, g.activity_label);
    EXPECT_EQ(spec.result_view, g.result_view);
    // From here to the end of the loop the expectation is the same for the whole table, so it has
    // no column. A tool that gets an icon, a confirmation flag or an invalidates entry needs a new
    // member in Golden and a value in the rows.
    EXPECT_FALSE(spec.icon);
    EXPECT_FALSE(spec.always_confirm);
    EXPECT_FALSE(spec.confirm_changes);
    EXPECT_TRUE(spec.invalidates.empty());
  }
}

// Adds nothing to SettingsTest; it gives the test a suite name of its own while keeping the
// fixture's settings_ store, which the tools are made over.
class RegisteredDescriptors : public SettingsTest {};

// Goes from the table to the registry and checks what the registry publishes, so it also covers
// the step from spec to descriptor: key names, the MCP name, the nesting of the hints and the
// schema titles.
TEST_F(RegisteredDescriptors, SettingsModuleToolsPublishTheirRows) {
  auto [handle, tools] = SettingsTools::make(settings_);
  // The third argument tells the module whose call it is handling. No tool is run in this test, so
  // a fixed user origin is enough.
  SettingsModule module(handle, tools, [](host::ToolContext&) { return core::Origin::user(); });
  host::ToolRegistry registry;
  // An assertion, since the look-ups below would have nothing to say about a registration that
  // failed.
  ASSERT_TRUE(module.register_tools(registry));
  std::size_t registered = 0;
  for (const Golden& g : kGolden) {
    auto tool = registry.get(g.name);
    // A row without a registered tool is passed over, not failed: the agent, share and connections
    // rows end here. The count after the loop keeps this from hiding a tool that should have been
    // registered.
    if (!tool) continue;
    ++registered;
    SCOPED_TRACE(g.name);
    const host::ToolDescriptor& d = tool->descriptor();
    // The comparison is made on the JSON form, so the spelling of the published keys is tested
    // along with the values: user_only has to appear as userOnly.
    const Value published = core::json::to_value(d);
    std::string mcp_name = g.name;
    // Replaces each dot, not just the first. appearance.get_theme becomes appearance_get_theme,
    // the form in which the descriptions above refer to other tools, so renaming a tool can call
    // for a change in those texts as well.
    std::replace(mcp_name.begin(), mcp_name.end(), '.', '_');
    EXPECT_EQ(*published.find("name"), Value(g.name));
    EXPECT_EQ(*published.find("mcpName"), Value(mcp_name));
    EXPECT_EQ(*published.find("title"), Value(g.title));
    EXPECT_EQ(*published.find("description"), Value(g.description));
    // The risk is published as its text, not as the number of the enum value.
    EXPECT_EQ(*published.find("risk"), Value(std::string(host::tool_risk_text(g.risk))));
    EXPECT_EQ(*published.find("idempotent"), Value(g.idempotent));
    EXPECT_EQ(*published.find("userOnly"), Value(g.user_only));
    // The display hints sit in an object of their own, so they are looked up there and not beside
    // risk and title.
    const Value& hints = *published.find("uiHints");
    EXPECT_EQ(*hints.find("hidden"), Value(g.hidden));
    // An unset label is expected as a null value under its key, not as a missing key: find must
    // have something to give for the dereference. The view and the icon follow the same rule.
    EXPECT_EQ(*hints.find("activityLabel"), g.activity_label ? Value(*g.activity_label) : Value());
    EXPECT_EQ(*hints.find("resultView"), g.result_view ? Value(*g.result_view) : Value());
    EXPECT_EQ(*hints.find("icon"), Value());
    // The schemas are taken from the descriptor itself, not from its JSON form; their title is the
    // name of the record they describe.
    EXPECT_EQ(*d.input_schema.find("title"), Value(g.input_record));
    EXPECT_EQ(*d.output_schema.find("title"), Value(g.output_record));
    // The invoker's settings stay with the tool.
    EXPECT_EQ(tool->spec().timeout_ms, g.timeout_ms);
    // quiet is not among the published keys compared above, so it is read from the spec that the
    // registered tool carries.
    EXPECT_EQ(tool->spec().quiet, g.quiet);
  }
  // Seven watchlist, two settings and five appearance rows. This is what makes the skip in the
  // loop acceptable: if the registry found nothing, the loop would compare nothing and pass. It
  // counts the rows found, not the tools in the registry.
  EXPECT_EQ(registered, 14u);  // settings, appearance and watchlist tools
}

}  // namespace
}  // namespace corvane::runtime::settings::testing
