/*
 * Builds the ToolSpec values of the watchlist, settings, appearance, trading session, sharing and
 * level source tools. Each function returns a new spec and keeps no state: name, title and risk
 * come first, then chained with_ calls add the description, flags and limits. Tools for the user
 * alone start from hidden_user_tool, the others from ToolSpec::make. The descriptions tell a
 * caller what a tool accepts and refuses, so a change in a tool's behaviour has to be carried into
 * its text here.
 */
#include "runtime/tools/module_tool_specs.hpp"

#include <cstdint>
#include <string>

namespace corvane::runtime::tools {

using host::ToolRisk;
using host::ToolSpec;

// Shared by the list, create and add descriptions, so the rule on symbols reads the same in all
// three. It neither starts nor ends with a blank; the text around it has to bring its own.
const char* const kWatchlistSymbolsNote =
    "Symbols are kept as the user writes them: NQ follows the front month, NQZ6.CME is that contract. The user's "
    "Markets area and every chart's symbol popover show the lists live.";

namespace {

// Joins the parts as they are: `before` must end with a blank and a non-empty `after` must begin
// with one, or two sentences run together.
std::string around_symbols_note(const char* before, const char* after = "") {
  return std::string(before) + kWatchlistSymbolsNote + after;
}

// The tools of the user alone, left out of the listings the analyst and MCP clients see.
ToolSpec hidden_user_tool(const char* name, const char* title, ToolRisk risk, std::string description) {
  // Both flags are set: one keeps the tool to the user, the other keeps it out of the listings.
  // The spec comes back by value, so a caller can chain a timeout, a rate limit or redaction onto
  // it.
  return ToolSpec::make(name, title, risk).with_description(std::move(description)).with_user_only().with_hidden();
}

// What the three tools that upload to Corvane Cloud allow.
constexpr std::uint64_t kUploadTimeoutMs = 100000;
// 0.2 a second is one upload every 5 seconds.
constexpr double kUploadsPerSecond = 0.2;
// Passed beside the rate as the burst, so a user who shares a few things in a row is not held to
// the steady pace at once.
constexpr std::uint32_t kUploadBurst = 5;

}  // namespace

// ---- Watchlists ----

ToolSpec watchlists_list_spec() {
  // Reading changes nothing, hence the read risk. This is the one spec here that asks for a result
  // view, a table, which suits rows of id, name and symbols.
  return ToolSpec::make("watchlists.list", "List watchlists", ToolRisk::read)
      .with_description(around_symbols_note(
          "The user's watchlists in their order: each one's id, name and symbols in order. ",
          " Quotes for them: market.get_quote; every instrument a connection serves: market.list_instruments."))
      .with_activity_label("Listed watchlists")
      .with_result_view("table");
}

// Not marked idempotent: by its text, a second call with the same name is refused because a list
// of that name now exists. The name "watchlists.create" is also a key in the table of
// tool_events.cpp, so renaming it here alone would end its event.
ToolSpec watchlists_create_spec() {
  return ToolSpec::make("watchlists.create", "Create a watchlist", ToolRisk::modify)
      .with_description(around_symbols_note(
          "Makes a new watchlist after the others, named `name` (1–40 characters; a name another list has, in any "
          "case, is refused), with `symbols` in order (empty and repeated ones dropped). Its id comes from the name "
          "(Futures: futures, futures-2…). At most 50 lists of 500 symbols. "))
      .with_activity_label("Created a watchlist");
}

// Idempotent because the new name is given outright: a repeat sets the name the list already has,
// and only a name that another list has is refused. The 1–40 character limit also stands in the
// create text, so change both together.
ToolSpec watchlists_rename_spec() {
  return ToolSpec::make("watchlists.rename", "Rename a watchlist", ToolRisk::modify)
      .with_description("Renames watchlist `id` (watchlists.list) to `name` (1–40 characters; a name another list "
                        "has is refused). Its id stays.")
      .with_idempotent(true)
      .with_activity_label("Renamed a watchlist");
}

// Left without the idempotent mark: after the first call the id names no list any more. Deleting
// the last list is allowed, so code that takes "the first list" as its default has to cope with
// there being none.
ToolSpec watchlists_delete_spec() {
  return ToolSpec::make("watchlists.delete", "Delete a watchlist", ToolRisk::modify)
      .with_description("Deletes watchlist `id` (watchlists.list) with its symbols. The last one may go too (the "
                        "Markets area then offers New watchlist).")
      .with_activity_label("Deleted a watchlist");
}

// Idempotent because a symbol already held keeps its place. With NQ, ES in the list, adding ES at
// index 0 leaves the order NQ, ES, and so does a second call.
ToolSpec watchlists_add_spec() {
  return ToolSpec::make("watchlists.add", "Add to a watchlist", ToolRisk::modify)
      .with_description(around_symbols_note(
          "Adds `instruments` to watchlist `id` (default: the first list), in their order, at index `at` (default: "
          "the end); one the list already holds stays where it is. "))
      .with_idempotent(true)
      .with_activity_label("Added to a watchlist");
}

// Unlike add, this is not marked idempotent: once the symbols are gone, the same call names none
// that the list holds and is refused. A call naming one held and one unknown symbol still succeeds
// and takes out the held one.
ToolSpec watchlists_remove_spec() {
  return ToolSpec::make("watchlists.remove", "Remove from a watchlist", ToolRisk::modify)
      .with_description("Takes `instruments` out of watchlist `id` (default: the first list), written as the list "
                        "holds them (watchlists.list); ones it does not hold are ignored, but a call naming none it "
                        "holds is refused.")
      .with_activity_label("Removed from a watchlist");
}

// One tool with two meanings: `instrument` decides whether a symbol or the list itself moves. The
// target is a position and not a distance, which makes it idempotent: in NQ, ES, CL, moving NQ to
// 2 gives ES, CL, NQ, and moving it to 2 again changes nothing.
ToolSpec watchlists_move_spec() {
  return ToolSpec::make("watchlists.move", "Reorder a watchlist", ToolRisk::modify)
      .with_description("Reorders, as dragging in the Markets area does: with `instrument`, moves that symbol within "
                        "watchlist `id` to index `to` (0 first; past the end: last); without, moves list `id` itself "
                        "to position `to` among the lists.")
      .with_idempotent(true)
      .with_activity_label("Reordered a watchlist");
}

// ---- Settings ----

ToolSpec settings_get_spec() {
  // The settings and appearance texts point to this tool and its neighbours with an underscore
  // (settings_get), while the specs are named with a dot (settings.get). A rename has to be
  // searched for in both spellings.
  return ToolSpec::make("settings.get", "Get settings", ToolRisk::read)
      .with_description("Current values, defaults, descriptions and schemas of Corvane settings (all, or the given "
                        "keys).")
      .with_activity_label("Read settings");
}

// The spec carries no user-only flag, since agents may use the tool; the refusals in the text go
// by key, which a flag on the whole tool could not express. It is idempotent because a setting is
// given its value outright, and merging the same part a second time changes nothing.
ToolSpec settings_set_spec() {
  return ToolSpec::make("settings.set", "Change a setting", ToolRisk::modify)
      .with_description("Sets one setting after validating it against its schema (settings_get lists every key with "
                        "its description, value and schema). appearance.theme (the whole app's theme, charts "
                        "included) and appearance.chartTheme (its chart part) merge: send only what changes, e.g. "
                        "{\"preset\": \"solarized-light\"} for the whole app in Solarized Light; trade.orderHotkeys "
                        "merges too, and only the user turns order hotkeys on (an agent may turn them off, and "
                        "change their keys while they are off). Safety settings (userOnly: the agent loop guards, "
                        "approval staleness, where market data comes from, trade templates, the trader's risk "
                        "limits) can only be changed by the user; agents and MCP clients are refused.")
      .with_idempotent(true)
      .with_activity_label("Changed setting");
}

// ---- Appearance ----

ToolSpec appearance_get_theme_spec() {
  // Answers the whole theme, built-in and overrides together, whereas a change takes only the keys
  // that differ. The text spells out that difference with examples so that a caller does not send
  // the full answer back. The theme's own value is the form that appearance.save_theme takes as
  // `theme`.
  return ToolSpec::make("appearance.get_theme", "Get the theme", ToolRisk::read)
      .with_description("The theme the whole app draws with now, app and charts alike: the built-in it starts from, "
                        "the saved theme it shows (if any), dark or light, every colour as `group.key` → #rrggbb[aa] "
                        "(the app's surfaces, ink, lines, accents, semantics, card and categorical groups, then the "
                        "chart's), the chart look and text sizes, the keys set over the built-in, the built-in "
                        "themes and the saved ones, and the theme's own value (what Export writes). Change it with "
                        "settings_set key appearance.theme, sending only what changes: {\"preset\": "
                        "\"solarized-light\"} makes the whole app Solarized Light; {\"surfaces\": {\"ground\": "
                        "\"#101418\"}} changes one colour. Save it with appearance_save_theme.")
      .with_activity_label("Read the theme");
}

// With neither `from` nor `theme`, the theme shown now is saved. Saving also changes what is shown
// and where later edits go, and it replaces a saved theme of the same name, so this does more than
// store a copy.
ToolSpec appearance_save_theme_spec() {
  return ToolSpec::make("appearance.save_theme", "Save a theme", ToolRisk::modify)
      .with_description("Saves a theme under a name and shows it, so later changes to appearance.theme save into it "
                        "(\"save this as Night Desk\" is {\"name\": \"Night Desk\"}). It saves the theme shown now, "
                        "or `from` (a saved theme's id or name, or a built-in's id, to duplicate it), or `theme` (a "
                        "theme as Export writes it, to import one). A saved theme of the same name is replaced. "
                        "Saved themes stay across updates; the built-ins cannot be changed.")
      .with_activity_label("Saved a theme");
}

// Idempotent, as the watchlist rename is. A theme can be named by its id or its name; the id is
// the surer choice for a repeat, because the old name is gone after the first call.
ToolSpec appearance_rename_theme_spec() {
  return ToolSpec::make("appearance.rename_theme", "Rename a theme", ToolRisk::modify)
      .with_description("Renames a saved theme (by its id or name). Built-in themes keep their names.")
      .with_idempotent(true)
      .with_activity_label("Renamed a theme");
}

// Deleting the shown theme leaves its colours on screen as unsaved ones, so the tool must not fall
// back to a built-in without a change to this text.
ToolSpec appearance_delete_theme_spec() {
  return ToolSpec::make("appearance.delete_theme", "Delete a theme", ToolRisk::modify)
      .with_description("Deletes a saved theme (by its id or name). If it is shown, the app keeps its colours as "
                        "unsaved ones, so nothing on screen changes. Built-in themes cannot be deleted.")
      .with_activity_label("Deleted a theme");
}

// Covers the chart part alone. Changes go to another key than the whole theme's,
// appearance.chartTheme instead of appearance.theme, and the text ends by naming the tool for the
// rest of the app.
ToolSpec appearance_get_chart_theme_spec() {
  return ToolSpec::make("appearance.get_chart_theme", "Get the chart theme", ToolRisk::read)
      .with_description("Every colour the charts draw with now (palette, canvas, axis, crosshair, last price, "
                        "candles, volume, levels, orders, profile, footprint, delta, big trades, drawings) as "
                        "`group.key` → #rrggbb[aa], the text sizes, the chart look it starts from (corvane: the app "
                        "theme's own chart), the keys the user overrode, and the looks. Change any of it with "
                        "settings_set key appearance.chartTheme: send only the keys that change, e.g. {\"canvas\": "
                        "{\"gridVertical\": \"#ffffff10\"}}. The whole app's theme is appearance_get_theme.")
      .with_activity_label("Read the chart theme");
}

// ---- The analyst's trading sessions ----

ToolSpec agent_trading_session_spec() {
  // Reports only, hence the read risk and no user-only flag; starting a session is a separate
  // tool. The ten minutes before the market's break also stand in the start and wake texts, so the
  // three have to change together. With a break at 16:00, the close-out begins at 15:50.
  return ToolSpec::make("agent.trading_session", "Trading sessions", ToolRisk::read)
      .with_description("Where the analyst's trading sessions stand (the user's setting agent.sessionRunner, "
                        "Settings › Analyst › Trading sessions): the setting, the instructions file and whether it "
                        "reads, what stops a session from starting now, the current or last session (trading, "
                        "closing, done or skipped, its conversation, the market's open and next break) and when the "
                        "next one starts. A session follows the CME market's own hours: it starts when the market "
                        "opens (the reopen after the daily break or the weekend, from the trading calendar) on the "
                        "account the user picked, in full access under the account's limits, and the user's standing "
                        "instructions decide when and what it trades; its alerts wake it; ten minutes before the "
                        "market's next break (the daily break, the weekend, a holiday halt or an early close) it "
                        "closes out and writes its log; at the break Corvane closes the account's positions and "
                        "reports the session in its conversation and the journal's day.")
      .with_activity_label("Reading the trading sessions");
}

// User-only and hidden, because a start puts the analyst to trading on the user's account. With a
// break at 16:00, a start at 15:45 fits the text's rule and one at 15:50 does not, as the break
// must be more than ten minutes off. The name is also a key in the table of tool_events.cpp.
ToolSpec agent_start_trading_session_spec() {
  return hidden_user_tool("agent.start_trading_session", "Start the trading session now", ToolRisk::modify,
                          "Starts the trading session now, as at the market's open, when the market is open and its "
                          "next break is more than ten minutes away, sessions are turned on and none runs. The user's "
                          "alone.")
      .with_activity_label("Starting the trading session");
}

// Made with ToolSpec::make and not hidden, because the analyst itself has to find and call it
// during a session. A time already past is not an error but wakes it at once, so a late call still
// has its effect.
ToolSpec agent_wake_at_spec() {
  return ToolSpec::make("agent.wake_at", "Wake me at a time", ToolRisk::modify)
      .with_description("For the analyst of a running trading session (Settings › Analyst › Trading sessions): wakes "
                        "it at a time with its note, as a turn of its own, such as when the hours its standing "
                        "instructions name begin. Alerts wake it on the market; this wakes it on the clock. The time "
                        "goes before the session's close-out, ten minutes before the market's next break; a time "
                        "already past wakes it at once. Up to 24 wakes a session; they go with the session.")
      .with_activity_label("Setting a wake");
}

// ---- Sharing ----

ToolSpec share_chart_spec() {
  // Shares the timeout and rate limit of the uploads. `image` is named for redaction because it
  // carries the picture itself; a new input field that holds picture data needs adding there too.
  return hidden_user_tool("share.chart", "Share a chart", ToolRisk::modify,
                          "Uploads the user's redacted picture of a chart to Corvane Cloud and answers an unlisted "
                          "link that opens signed out: the picture, its instrument and timeframe, and the Corvane "
                          "mark, never the account. Only the signed-in owner can list or delete it (share.list, "
                          "share.delete).")
      .with_timeout_ms(kUploadTimeoutMs)
      .with_rate_limit(kUploadsPerSecond, kUploadBurst)
      .with_redact({"image"});
}

// Also tells whether sharing is available now, so an empty list and sharing that cannot be used
// are separate answers.
ToolSpec share_list_spec() {
  return hidden_user_tool("share.list", "Read your shared links", ToolRisk::read,
                          "The links the signed-in user shared, newest first, and whether sharing is available to them "
                          "now.")
      .with_quiet();
}

// Carries the modify risk because a link already handed out stops working. It uploads nothing, so
// it has neither the uploads' timeout nor their rate limit.
ToolSpec share_delete_spec() {
  return hidden_user_tool("share.delete", "Delete a shared link", ToolRisk::modify,
                          "Takes down one of the user's shared links: its page and picture stop opening for anyone.");
}

// The counterpart of share.conversation, which promises to upload exactly what this shows. What is
// taken out is listed only in this text, so a change to those rules belongs here and must hold for
// both tools. It carries the read risk and no upload limits, as nothing is sent.
ToolSpec share_preview_conversation_spec() {
  return hidden_user_tool("share.preview_conversation", "Preview a shared conversation", ToolRisk::read,
                          "The public page an analyst conversation would make, exactly as share.conversation would "
                          "upload it: what was said and the steps the analyst took (never what a tool was given or "
                          "returned), with every account's id and name, links, hosts and secrets taken out, position "
                          "sizes hidden, and money amounts hidden unless showPnl. Nothing leaves this machine.")
      .with_quiet();
}

// Relies on the preview's text for what the page holds, so the two descriptions have to be read
// together. It takes the same timeout and rate limit as the other uploads.
ToolSpec share_conversation_spec() {
  return hidden_user_tool("share.conversation", "Share a conversation", ToolRisk::modify,
                          "Uploads an analyst conversation to Corvane Cloud as share.preview_conversation shows it and "
                          "answers an unlisted link that opens signed out. Only the signed-in owner can list or delete "
                          "it (share.list, share.delete).")
      .with_timeout_ms(kUploadTimeoutMs)
      .with_rate_limit(kUploadsPerSecond, kUploadBurst);
}

// The list of what is left out is a promise to the user: a setting added to an indicator, template
// or workspace that holds prices, notes or account data would break it. The resulting link is the
// kind that share.open and share.add take.
ToolSpec share_setup_spec() {
  return hidden_user_tool("share.setup", "Share an indicator, template or workspace", ToolRisk::modify,
                          "Uploads an indicator (with its chart's settings for it, and its code when it is a custom "
                          "one), a chart template or a workspace to Corvane Cloud by its settings only: no prices, "
                          "bars, drawings, notes, orders, trade tickets or account. Answers an unlisted link that "
                          "opens signed out and that another Corvane adds with share.add.")
      .with_timeout_ms(kUploadTimeoutMs)
      .with_rate_limit(kUploadsPerSecond, kUploadBurst);
}

// The look before share.add: it shows the settings and any code a link brings while nothing is
// added yet, hence the read risk here and modify there.
ToolSpec share_open_spec() {
  return hidden_user_tool("share.open", "Open a shared link", ToolRisk::read,
                          "Reads what a shared indicator, template or workspace link holds before anything is added: "
                          "its name, what it is, its settings and the code it brings. Takes only this Corvane's own "
                          "share links; works signed out.");
}

// Has a timeout of its own, 60 seconds against the uploads' 100, and no rate limit, since by its
// text it brings something in and uploads nothing. A custom indicator counts as already there only
// when both its name and its code match.
ToolSpec share_add_spec() {
  return hidden_user_tool("share.add", "Add from a shared link", ToolRisk::modify,
                          "Adds what a shared link holds to this Corvane: an indicator onto a chart (the active one "
                          "when none is named) as the user's own, a template saved under a name of its own and applied "
                          "when a chart is named, or a workspace saved as a new one. A custom indicator it brings "
                          "joins the Indicators area, or the one already there with the same name and code is used. "
                          "Works signed out.")
      .with_timeout_ms(60000);
}

// ---- Level sources ----

ToolSpec connections_add_level_source_spec() {
  // `secret` may be left out when a source is saved again: the one stored under the same id is
  // kept, so editing a spec does not ask for it anew. `key` and `secret` are both named for
  // redaction, and a new field that carries a secret has to join them. The rate of 0.1 is one call
  // every 10 seconds, with a burst of 4. The name is also a key in the table of tool_events.cpp.
  return hidden_user_tool("connections.add_level_source", "Add a level source", ToolRisk::modify,
                          "Connects a source of levels from its spec ({spec, secret?}: an HTTP API that returns "
                          "levels: base URL, where the secret goes, the vendor ticker for each instrument and any "
                          "conversion to the futures price, the requests and how each response field becomes a level, "
                          "its schedule and limits, and the vendor's history API when it has one; intel.test_source "
                          "tries one; the analyst's draft of the same id is discarded). Without secret, a source of "
                          "the same id keeps the one it saved, including one an earlier Corvane saved for a provider "
                          "it had built in. The key or secret is kept in the OS keyring, never in the spec. Its levels "
                          "show on the charts of the instruments it maps, under the vendor's own field names, without "
                          "a restart.")
      .with_quiet()
      .with_rate_limit(0.1, 4)
      .with_redact({"key", "secret"});
}

// The dry run for connections.add_level_source, with the same redacted fields and rate limit; keep
// both in step. It carries the read risk because nothing is stored, though each request without a
// sample goes out live, which is why it gets 45 seconds. Giving a sample for each request avoids
// the live calls.
ToolSpec connections_test_level_source_spec() {
  return hidden_user_tool("connections.test_level_source", "Test a level source", ToolRisk::read,
                          "Tries a source of levels without keeping anything: a dry run of a spec with its secret "
                          "({spec, secret?, samples?}: each request without a sample is asked live once; the levels "
                          "each gives). Problems in plain words. Nothing is stored.")
      .with_quiet()
      .with_timeout_ms(45000)
      .with_rate_limit(0.1, 4)
      .with_redact({"key", "secret"});
}
}  // namespace corvane::runtime::tools
