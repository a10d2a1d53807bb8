/*
 * Declares the JSON words, fields and checks for showing areas of the window and for reading and
 * rearranging a workspace's tiles and charts. The view records serve both as tool input and as
 * part of the `ui.view` setting. A workspace change is described by a DockRequest, whose op
 * decides which of its fields count; it waits in the layout's dock until a desk carries it out,
 * and the output records hand it back to the caller. Each declaration is built on its first call
 * and returned by reference from then on. Modifiers such as defaulted or minimum belong to the
 * field named just before them, so their order matters.
 */
#include "protocol/surfaces.hpp"

#include "core/json/declare.hpp"
#include "protocol/chart_target_decl.hpp"

namespace corvane::protocol {

// ---- Areas and their views ----

const json::Enum& json_decl(json::Tag<UiArea>) {
  // The same nine words are written out by hand in the `area` text of UiShowAreaInput, so a new or
  // renamed area has to be changed in both places.
  static const json::Enum e =
      json::enumeration<UiArea>(
          "UiArea", "The areas of the window's rail (decision 0011 §1): the desk with its charts, and the pages over it.")
          .word(UiArea::desk, "desk", "The desk: charts, Trade, the analyst, Positions and Accounts.")
          .word(UiArea::markets, "markets",
                "Markets: every instrument the connections serve, the watchlists, and an instrument's detail.")
          .word(UiArea::agents, "agents", "Agents: the analyst's sessions at full size.")
          .word(UiArea::indicators, "indicators", "Indicators: the indicator library and custom indicators.")
          .word(UiArea::research, "research", "Research: studies and backtests.")
          .word(UiArea::journal, "journal", "Journal: the trade log and its analytics.")
          .word(UiArea::copy, "copy",
                "The Trade copier: its copy groups, each leader's followers and whether each holds its size.")
          .word(UiArea::settings, "settings", "Settings: every preference, at the rail's foot.")
          .word(UiArea::profile, "profile",
                "The person's Corvane account page (who is signed in, and signing out), under Settings; only in a build\n"
                "with accounts.");
  return e;
}

const json::Enum& json_decl(json::Tag<MarketsList>) {
  using L = MarketsList;
  // `watchlist` is the one word here that needs a companion: which watchlist it means is in the
  // `watchlist` field of MarketsView. Words without a description are those that explain
  // themselves.
  static const json::Enum e = json::enumeration<L>("MarketsList", "A list of the Markets area.")
                                  .word(L::all, "all", "Every instrument the connections serve.")
                                  .word(L::watchlist, "watchlist",
                                        "A watchlist of the user's (`watchlist` names which; markets.watchlists).")
                                  .word(L::futures, "futures")
                                  .word(L::index, "index", "Indices and ETFs.")
                                  .word(L::stocks, "stocks")
                                  .word(L::crypto, "crypto")
                                  .word(L::other, "other", "What fits none of the others.")
                                  .word(L::recent, "recent", "The symbols the user charted last.")
                                  .word(L::positions, "positions", "The instruments the user holds a position in.");
  return e;
}

const json::Record& json_decl(json::Tag<MarketsView>) {
  using V = MarketsView;
  // One record serves as a stored state and as a partial change, so every field is defaulted and
  // `{}` is valid. In a change, absent and empty differ: `{query: ""}` clears the search and
  // leaves the list alone, while leaving `query` out keeps the search. Unknown keys are refused,
  // so a misspelt field is reported and not taken for a change of nothing.
  static const json::Record r =
      json::record<V>(
          "MarketsView",
          "What the Markets area shows (`ui.show_area` `markets`, and the `ui.view` setting's `markets`, which the window\n"
          "keeps up to date as the user moves around it). In `ui.show_area`, only the fields given change; `\"\"` clears a\n"
          "text field.")
          .field("list", &V::list, "The list shown.")
          .defaulted()
          .field("watchlist", &V::watchlist,
                 "The watchlist shown when `list` is `watchlist` (an id from watchlists.list); giving it shows that list.")
          .defaulted()
          .field("connection", &V::connection,
                 "Only this connection's instruments (a connection id, as market.list_instruments lists them); `\"\"`: every\n"
                 "connection.")
          .defaulted()
          .field("query", &V::query, "The search text (`\"\"` clears it).")
          .defaulted()
          .field("moving", &V::moving, "Only what is moving, the biggest absolute % change first.")
          .defaulted()
          .field("instrument", &V::instrument, "The instrument selected, its detail shown (an id or symbol; `\"\"`: none).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Enum& json_decl(json::Tag<JournalSection>) {
  using S = JournalSection;
  // The section alone does not fix what is on screen: `trades` may have a trade's page over it,
  // `reports` has its tab, and `playbooks` may have a setup open. Those choices are separate
  // fields of JournalView.
  static const json::Enum e =
      json::enumeration<S>("JournalSection", "A section of the Journal area.")
          .word(S::overview, "overview", "The stat strip, equity, today's trades, the calendar and the setups.")
          .word(S::trades, "trades", "The trades list (and a trade's page over it).")
          .word(S::days, "days", "The daily journal: a day's entry, its checklist and trades.")
          .word(S::reports, "reports", "The reports: overview, time, risk, breakdowns, behaviour.")
          .word(S::playbooks, "playbooks", "The setups and their rules.")
          .word(S::import, "import", "CSV imports and trades logged by hand.")
          .word(S::settings, "settings", "Tags, the checklist, the breakeven band, the time zone and the sessions.");
  return e;
}

const json::Enum& json_decl(json::Tag<JournalReportTab>) {
  using T = JournalReportTab;
  // A separate enum from JournalSection although both have the word `overview`; the field it
  // stands in, `reportTab` or `section`, tells them apart. `breakdowns` is the tab that `groupBy`
  // applies to.
  static const json::Enum e =
      json::enumeration<T>("JournalReportTab", "A tab of the Journal's analytics.")
          .word(T::overview, "overview", "The headline, equity, outcomes and the R histogram.")
          .word(T::time, "time", "Days, weekdays, entry hours, sessions, months, time held.")
          .word(T::risk, "risk", "Drawdowns, planned R:R, position size.")
          .word(T::symbols, "symbols", "Each symbol's figures, its share of trades or P&L, its curve month by month.")
          .word(T::breakdowns, "breakdowns", "Every grouping (`groupBy`).")
          .word(T::behaviour, "behaviour", "Runs, after a win or a loss, trades per day, mood.");
  return e;
}

const json::Enum& json_decl(json::Tag<JournalRange>) {
  using R = JournalRange;
  // A C++ name cannot begin with a digit, so last_30d and last_90d have the words `30d` and `90d`.
  // Callers and saved views use the word, so the enumerator can be renamed freely but the word
  // cannot.
  static const json::Enum e = json::enumeration<R>("JournalRange", "The range every Journal section reads.")
                                  .word(R::week, "week", "This week.")
                                  .word(R::month, "month", "This month.")
                                  .word(R::last_30d, "30d", "The last 30 days.")
                                  .word(R::last_90d, "90d", "The last 90 days.")
                                  .word(R::ytd, "ytd")
                                  .word(R::all, "all", "Everything.");
  return e;
}

const json::Record& json_decl(json::Tag<JournalView>) {
  using V = JournalView;
  // Like MarketsView, both a saved state and a partial change, with every field defaulted.
  // Clearing differs by field: null closes `tradeId` and returns `date` to today, `{}` empties
  // `filter`, and `all` widens `account`. Code that applies a change therefore has to keep an
  // absent field apart from a null one: `{section: "trades"}` leaves an open trade as it was,
  // `{tradeId: null}` closes it. The words for `groupBy` and `sort` appear only in their texts;
  // this record puts no pattern on them.
  static const json::Record r =
      json::record<V>(
          "JournalView",
          "What the Journal area shows (`ui.show_area` `journal`, and the `ui.view` setting's `journal`, which the window keeps\n"
          "up to date as the user moves around it).")
          .field("section", &V::section, "The section shown.")
          .defaulted()
          .field("tradeId", &V::trade_id,
                 "A trade open on its page (journal.list_trades ids; shows over the trades list); null closes it.")
          .defaulted()
          .field("date", &V::date, "The day the daily journal shows (`YYYY-MM-DD`; null: today).")
          .defaulted()
          .field("setupId", &V::setup_id, "The setup open in Playbooks (journal.get_catalog setups).")
          .defaulted()
          .field("reportTab", &V::report_tab, "The reports' tab.")
          .defaulted()
          .field("groupBy", &V::group_by,
                 "What the Breakdowns tab groups by: symbol, setup, tag, account, side, result, emotion, hold, size, session,\n"
                 "week or month.")
          .defaulted()
          .field("account", &V::account, "The account every section reads (an account id, or `all`).")
          .defaulted()
          .field("range", &V::range, "The range every section reads.")
          .defaulted()
          .field("filter", &V::filter,
                 "The trades list's and the reports' finer filter, as journal.list_trades takes it (symbols, setups, tags,\n"
                 "side, outcome, how it ended, reviewed, weekdays, hours, sessions, P&L and R ranges, moods, search); `{}`\n"
                 "clears it.")
          .defaulted()
          .field("sort", &V::sort,
                 "The trades list's sort (a journal.list_trades sort key: opened, closed, symbol, pnl, r, hold, rating…).")
          .defaulted()
          .field("ascending", &V::ascending, "The sort ascending.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<UiShowAreaInput>) {
  using I = UiShowAreaInput;
  // Only `area` is required, and it decides how `item` is read: the same text could be a settings
  // page, a session id or a run id. The record does not tie `item`, `journal` or `markets` to the
  // matching area, so that is left to the code that takes the input. For Markets, `item` beats the
  // nested field: `{area: "markets", item: "ES", markets: {instrument: "NQ"}}` selects ES.
  static const json::Record r =
      json::record<I>("UiShowAreaInput")
          .field("area", &I::area,
                 "`desk`, `markets`, `agents`, `indicators`, `research`, `journal`, `copy`, `settings` or `profile`.")
          .field("item", &I::item,
                 "What the area opens on. `settings`: a page (`connections`, `trading`, `chart`, `alerts`, `analyst`, `data`,\n"
                 "`app`) or one setting's row id (`trading.commission`), brought into view; `connections.<connection id>` opens\n"
                 "one connection (an id from connections.list), `connections.add.rithmic` and `connections.add.spec` an add\n"
                 "form, `connections.exchanges` the section by exchange.\n"
                 "`markets`: an instrument id or symbol, selected (its detail shown). `agents`: a session id\n"
                 "(agent.list_sessions). `indicators`: an indicator id (a built-in kind such as `ema`, or a custom indicator's id\n"
                 "from indicators.list). `research`: a run id (research.list_runs), or a study id (research.list_studies) for\n"
                 "its newest run. Not for the desk, the profile, copy or the journal (`journal` says where the journal opens).")
          .defaulted()
          .field("journal", &I::journal,
                 "`journal`: where the Journal opens and what it shows (only the fields given change).")
          .defaulted()
          .field("markets", &I::markets,
                 "`markets`: which list the Markets area shows and how (only the fields given change; `item` wins for the\n"
                 "instrument).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<UiShowAreaOutput>) {
  // Returning the area shown before lets a caller go back to it with a second call. The output
  // records here do not refuse unknown keys, unlike the tool inputs, which all do.
  static const json::Record r = json::record<UiShowAreaOutput>("UiShowAreaOutput")
                                    .field("area", &UiShowAreaOutput::area, "The area shown now.")
                                    .field("previous", &UiShowAreaOutput::previous, "The area shown before.");
  return r;
}

const json::Record& json_decl(json::Tag<UiShowWorkspaceInput>) {
  // `layoutId` is required here, while the other workspace inputs default it: naming the workspace
  // is the whole request, so there is nothing sensible to fall back on.
  static const json::Record r =
      json::record<UiShowWorkspaceInput>("UiShowWorkspaceInput")
          .field("layoutId", &UiShowWorkspaceInput::layout_id,
                 "The workspace (layout id, from `layout.list`) the desk shows.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<UiShowWorkspaceOutput>) {
  // A null `previous` has a meaning of its own, the default workspace, so the field is not marked
  // to be skipped when empty.
  static const json::Record r =
      json::record<UiShowWorkspaceOutput>("UiShowWorkspaceOutput")
          .field("layoutId", &UiShowWorkspaceOutput::layout_id, "The workspace shown now.")
          .field("previous", &UiShowWorkspaceOutput::previous, "The workspace shown before (null: the default one).");
  return r;
}

const json::Enum& json_decl(json::Tag<WorkspacePreset>) {
  using P = WorkspacePreset;
  // Three sorts of preset share one enum: the six arrangements, `1` to `6`, act on the workspace
  // shown; the four stories make a new workspace; `reset` rebuilds the layout and leaves the
  // charts alone. Enumerators such as two_h stand in for words that begin with a digit.
  // WorkspaceApplyPresetInput lists the same words in its text, so a change here has to be made
  // there too.
  static const json::Enum e =
      json::enumeration<P>(
          "WorkspacePreset",
          "What `workspace.apply_preset` applies: a chart arrangement of the workspace shown, a story (a new workspace made\n"
          "from it), or the workspace's own layout again.")
          .word(P::one, "1", "One chart.")
          .word(P::two_h, "2h", "Two charts side by side.")
          .word(P::two_v, "2v", "Two charts stacked.")
          .word(P::three, "3", "Three: one chart beside two stacked.")
          .word(P::four, "4", "Four: 2 × 2.")
          .word(P::six, "6", "Six: 3 × 2.")
          .word(P::trade, "trade", "Story Trade: one chart, Trade beside it (a new workspace).")
          .word(P::scalp, "scalp", "Story Scalp: 1m order flow, Trade, DOM and time & sales (a new workspace).")
          .word(P::analyse, "analyse", "Story Analyse: 1h and 5m side by side, linked (a new workspace).")
          .word(P::review, "review", "Story Review: the chart over the session's record (a new workspace).")
          .word(P::reset, "reset",
                "The workspace's layout rebuilt as its story (or the default) has it; its charts stay as they are.");
  return e;
}

// ---- Tiles ----

const json::Enum& json_decl(json::Tag<TilePlace>) {
  // Describes where a tile is, which is more than where it can be sent: the texts of
  // WorkspaceMoveTileInput and DockRequest name five of these as targets and leave out `popout`.
  static const json::Enum e = json::enumeration<TilePlace>("TilePlace", "Where a tile is on the desk.")
                                  .word(TilePlace::centre, "centre", "The grid in the middle, with the charts.")
                                  .word(TilePlace::left, "left", "The left edge.")
                                  .word(TilePlace::right, "right", "The right edge.")
                                  .word(TilePlace::bottom, "bottom", "The bottom edge.")
                                  .word(TilePlace::floating, "floating", "Floating over the desk.")
                                  .word(TilePlace::popout, "popout", "In its own window.");
  return e;
}

const json::Record& json_decl(json::Tag<TileInfo>) {
  // `visible` needs both conditions, so the front tab of a collapsed edge is not visible. `group`
  // is left out of the JSON when there is none, not written as null; two tiles without a group are
  // therefore not tabs of one pane. `kind` can hold a word this build has no tile for, since a
  // saved dock may come from another build, so readers must cope with unknown kinds.
  static const json::Record r =
      json::record<TileInfo>("TileInfo", "One tile of a workspace, as its saved dock holds it.")
          .field("tileId", &TileInfo::tile_id, "Its id (the panel's).")
          .field("kind", &TileInfo::kind,
                 "Its kind (`chart`, `trade`, `analyst`, `positions`, `accounts`, `dom`, `tape`, `journal`, or a kind of\n"
                 "another build: an older desk's `markets`).")
          .field("title", &TileInfo::title, "Its tab's title.")
          .field("place", &TileInfo::place, "Where it is.")
          .field("visible", &TileInfo::visible, "Its tab is the one its group shows, and its edge is open.")
          .field("group", &TileInfo::group,
                 "The pane (dockview group) it is a tab of: tiles with the same `group` are tabs of one pane. Absent in its\n"
                 "own window, or before the desk saved a tree.")
          .defaulted()
          .skip_if_none()
          .field("params", &TileInfo::params, "Its own settings (a DOM's row size, a tape's filters, a link), as saved.");
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceTilesOutput>) {
  using O = WorkspaceTilesOutput;
  // The order of `tiles` carries meaning: a chart in the centre comes before Trade on the right
  // edge, and a tile in its own window comes last. `collapsed` explains why a tile listed on an
  // edge may not be visible even as the front tab of its group.
  static const json::Record r =
      json::record<O>("WorkspaceTilesOutput", "`workspace.list_tiles` output.")
          .field("layoutId", &O::layout_id, "Layout id.")
          .field("revision", &O::revision, "Revision.")
          .field("tiles", &O::tiles,
                 "Its tiles, centre first, then the edges (left, right, bottom), floating and in their own windows.")
          .field("collapsed", &O::collapsed, "Edges the user collapsed (their tiles are on the edge's strip).");
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceListTilesInput>) {
  static const json::Record r = json::record<WorkspaceListTilesInput>("WorkspaceListTilesInput")
                                    .field("layoutId", &WorkspaceListTilesInput::layout_id, kLayoutIdText)
                                    .defaulted()
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceTileInput>) {
  using I = WorkspaceTileInput;
  // At least one of `tileId` and `kind` has to be there, so `{}` and a lone `layoutId` are
  // refused. Both together pass this check; in DockRequest the kind counts only when no tile id is
  // given. A kind may match several tiles, and then the active chart, or the first `dom` or
  // `tape`, is meant, so a caller with two DOMs needs the id to reach the second.
  static const json::Record r =
      json::record<I>("WorkspaceTileInput",
                      "`workspace.close_tile` and `workspace.focus_tile` input: a tile by its id, or by its kind.")
          .field("tileId", &I::tile_id, "The tile's id (`workspace.list_tiles`; a chart's is its `chart-N` tile id).")
          .defaulted()
          .field("kind", &I::kind,
                 "Or its kind: the one panel of a kind there is one of (`trade`, `analyst`, `positions`, `accounts`, `alerts`,\n"
                 "`journal`, `indicators`, `copy`), else the active chart (`chart`) or the first of the kind (`dom`, `tape`).\n"
                 "`markets` is an area now (ui.show_area {area: markets}): focus_tile with it shows the Markets area.")
          .defaulted()
          .field("layoutId", &I::layout_id, kLayoutIdText)
          .defaulted()
          .any_of_keys({{"tileId"}, {"kind"}})
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceMoveTileInput>) {
  using I = WorkspaceMoveTileInput;
  // Names the tile as WorkspaceTileInput does, and `to` is required because a move has no natural
  // default. Moving to an edge also opens that edge, so the tile does not vanish into a collapsed
  // strip.
  static const json::Record r =
      json::record<I>("WorkspaceMoveTileInput")
          .field("tileId", &I::tile_id, "The tile's id (`workspace.list_tiles`).")
          .defaulted()
          .field("kind", &I::kind, "Or its kind (as `workspace.close_tile` takes it).")
          .defaulted()
          .field("to", &I::to,
                 "Where it goes: `left`, `right`, `bottom` (an edge, opened), `centre` (beside the active chart) or `floating`\n"
                 "(over the desk, 640 × 480).")
          .field("layoutId", &I::layout_id, kLayoutIdText)
          .defaulted()
          .any_of_keys({{"tileId"}, {"kind"}})
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceSetViewInput>) {
  using I = WorkspaceSetViewInput;
  // Absent and false differ: `{left: false}` collapses the left edge and leaves the others, while
  // a call without `left` does not touch it. any_of_keys lists every field that changes something,
  // so `layoutId` alone is refused as a request for nothing; a new field has to be added to that
  // list as well, or it could not be sent by itself. `focus` stands apart: it is not saved, and
  // turning it off puts each edge back as it was.
  static const json::Record r =
      json::record<I>("WorkspaceSetViewInput", "`workspace.set_view` input: each field given changes, the others stay.")
          .field("left", &I::left,
                 "The left edge (empty by default: it holds what the user moved there) open (true) or collapsed to its strip\n"
                 "(false).")
          .defaulted()
          .field("right", &I::right, "The right edge (Trade and the analyst, as tabs, in a fresh workspace) open or collapsed.")
          .defaulted()
          .field("bottom", &I::bottom, "The bottom edge (Positions and Accounts in a fresh workspace) open or collapsed.")
          .defaulted()
          .field("shareInterval", &I::share_interval,
                 "The charts share their interval: a change on one applies to all (turning it on gives them the active chart's).")
          .defaulted()
          .field("focus", &I::focus,
                 "Focus mode (⌥⌘F): every edge collapses for now; off puts each back as it was. Not saved.")
          .defaulted()
          .field("layoutId", &I::layout_id, kLayoutIdText)
          .defaulted()
          .any_of_keys({{"left"}, {"right"}, {"bottom"}, {"shareInterval"}, {"focus"}})
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceMaximizeTileInput>) {
  using I = WorkspaceMaximizeTileInput;
  // One input for both directions. `restore` is not among the alternatives of any_of_keys, so
  // restoring also has to name the tile: `{restore: true}` is refused and `{kind: "chart",
  // restore: true}` passes.
  static const json::Record r =
      json::record<I>("WorkspaceMaximizeTileInput")
          .field("tileId", &I::tile_id, "The tile's id (`workspace.list_tiles`; a chart's `chart-N`).")
          .defaulted()
          .field("kind", &I::kind, "Or its kind (`chart`: the active chart).")
          .defaulted()
          .field("restore", &I::restore, "Restore the tile to its place among the others instead.")
          .defaulted()
          .field("layoutId", &I::layout_id, kLayoutIdText)
          .defaulted()
          .any_of_keys({{"tileId"}, {"kind"}})
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceApplyPresetInput>) {
  using I = WorkspaceApplyPresetInput;
  // `layoutId` matters most for the arrangements and `reset`, which change an existing workspace;
  // a story makes a new one.
  static const json::Record r =
      json::record<I>("WorkspaceApplyPresetInput")
          .field("preset", &I::preset,
                 "An arrangement of the workspace's charts (`1`, `2h`, `2v`, `3`, `4`, `6`), a story that makes a new workspace\n"
                 "(`trade`, `scalp`, `analyse`, `review`), or `reset` (the workspace's layout rebuilt).")
          .field("layoutId", &I::layout_id, kLayoutIdText)
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceSetTileSettingsInput>) {
  using I = WorkspaceSetTileSettingsInput;
  // `tileId` is required with no `kind` alternative, since settings belong to one particular tile.
  // The record does not look inside `settings`: which fields are valid depends on the tile's kind,
  // and the runtime checks them for it, as the DockRequest text says. The list in the text is what
  // callers go by, so it has to follow that check. Fields left out keep their value: `{rowTicks:
  // 5}` changes a DOM's row size and nothing else.
  static const json::Record r =
      json::record<I>("WorkspaceSetTileSettingsInput")
          .field("tileId", &I::tile_id, "The tile's id (`workspace.list_tiles`).")
          .field("settings", &I::settings,
                 "The fields to change; the others keep their value. A DOM (`dom`): `rowTicks` 1|2|4|5|10, `volumeColumn`\n"
                 "session|recent|off, `traded` session|recent|off, `pullStack` 0|5|10|30, `orders`, `refills`, `queue`, `pnl` and\n"
                 "`autoCentre` bool, `link` 1–4|null, `instrument` id or symbol|null. Time & sales (`tape`):\n"
                 "`minSize` ≥ 0 (0 every print), `highlight` auto|size > 0, `side` all|buy|sell, `speed` slow|medium|fast|live\n"
                 "(paced rows, at most 2 s behind; live the default), `aggregate` bool (one row per aggressor order), `millis`\n"
                 "bool, `link`, `instrument`. Positions (`positions`): `account`.")
          .field("layoutId", &I::layout_id, kLayoutIdText)
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartSetLinkInput>) {
  using I = ChartSetLinkInput;
  // Starts from chart_input instead of json::record, so the chart meant is not among the fields
  // listed here. The link is text, and the pattern is anchored at both ends: `1` to `4` pass,
  // while `0`, `5` and `12` are refused. Null is the way to unlink, and with `all` it takes every
  // chart out of its group. Joining can change the symbol: the chart takes the group's, but with
  // `all` the others take this chart's.
  static const json::Record r =
      chart_input<I>("ChartSetLinkInput")
          .field("link", &I::link,
                 "Colour link group `1`–`4` (the charts of a group show one symbol: joining takes the group's), or null to\n"
                 "unlink.")
          .defaulted()
          .pattern("^[1-4]$")
          .field("all", &I::all,
                 "Every chart of the workspace instead (the layout menu's Link all charts): each joins `link`, taking this\n"
                 "chart's symbol, or leaves its group (null).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartSetViewportInput>) {
  using I = ChartSetViewportInput;
  // any_of_keys asks for at least one complete way of placing an axis. `{from: …}` is enough,
  // because `to` defaults to now, but `to` alone is refused since it gives no start. The price
  // bounds count only as a pair: `{priceMin: 10}` is refused, `{priceMin: 10, priceMax: 20}`
  // passes. The check does not rule out two ways of placing the time axis in one call, so it does
  // not settle which applies. `lastBars` takes 1 to 5000, which refuses 0 and 5001.
  static const json::Record r =
      chart_input<I>(
          "ChartSetViewportInput",
          "`chart.set_viewport` input: what the chart shows. One way of placing the time axis (`from`/`to`, `lastBars` or\n"
          "`fitAll`), and the price axis (`priceMin` with `priceMax`, or `autoScale`), each optional.")
          .field("from", &I::from, "The first bar time to show (with `to`).")
          .defaulted()
          .field("to", &I::to, "The last bar time to show (with `from`; default: now).")
          .defaulted()
          .field("lastBars", &I::last_bars, "Show the last this many bars, following new ones (1–5000).")
          .defaulted()
          .minimum(1)
          .maximum(5000)
          .field("fitAll", &I::fit_all, "Show every bar the chart holds.")
          .defaulted()
          .field("priceMin", &I::price_min,
                 "The price axis from this price (with `priceMax`): the scale stops following the bars.")
          .defaulted()
          .field("priceMax", &I::price_max, "The price axis to this price (with `priceMin`).")
          .defaulted()
          .field("autoScale", &I::auto_scale,
                 "The price axis follows the bars in view again (as a double-click on the price axis).")
          .defaulted()
          .any_of_keys({{"from"}, {"lastBars"}, {"fitAll"}, {"priceMin", "priceMax"}, {"autoScale"}})
          .refuse_unknown();
  return r;
}

// ---- Dock requests ----

const json::Enum& json_decl(json::Tag<DockOp>) {
  // The op decides which fields of a DockRequest are read, so a new word here also needs its
  // fields described there. `viewport`, `drawings` and `trade` act on a chart, not on the dock's
  // arrangement, yet travel the same way. Undo and redo go through the desk because it holds the
  // drawing history, and `trade` may be requested only after the user has allowed it.
  static const json::Enum e =
      json::enumeration<DockOp>("DockOp", "What a [`DockRequest`] asks the desk to do.")
          .word(DockOp::close, "close",
                "Close a tile; it comes back where it was when opened again (a chart goes with its drawings).")
          .word(DockOp::focus, "focus",
                "Show a tile: the visible tab of its group, its edge opened; a chart becomes the active chart.")
          .word(DockOp::preset, "preset", "Apply a [`WorkspacePreset`].")
          .word(DockOp::settings, "settings", "Change a tile's own settings.")
          .word(DockOp::move, "move", "Move a tile to an edge, the centre, or float it.")
          .word(DockOp::view, "view", "Open or collapse the edges, share the interval between the charts, focus mode.")
          .word(DockOp::maximize, "maximize", "Maximize a tile over the desk, or restore it.")
          .word(DockOp::viewport, "viewport",
                "Move a chart's view: a time span, the last bars, every bar, a price range or the automatic scale.")
          .word(DockOp::drawings, "drawings",
                "Undo or redo a chart's last drawing edit (the desk keeps the history).")
          .word(DockOp::trade, "trade",
                "Change a chart's Trade panel setup (the account, size and bracket its Trade panel and DOM trade with); only\n"
                "ever asked once the user allowed it.");
  return e;
}

const json::Record& json_decl(json::Tag<DockRequest>) {
  using D = DockRequest;
  // One flat record for every op. Moving a tile uses `tileId` and `place`, as in `{op: "move",
  // tileId: "chart-2", place: "left"}`, while collapsing an edge puts its values in `settings`, as
  // in `{op: "view", settings: {left: false}}`. So `settings` has no fixed shape and must be read
  // together with `op`. `place` is the one defaulted field, so a stored request without that key
  // still reads. Requests are taken in revision order, not text order: `op-9` comes before
  // `op-10`, though sorting the ids as text would reverse them. An id of `area-markets` marks the
  // exception where nothing was queued.
  static const json::Record r =
      json::record<D>(
          "DockRequest",
          "One change the desk is asked to make to a layout's dock, kept in the layout's dock value (`dock.corvane.ops`)\n"
          "until a desk showing the layout has made it and saved its dock.")
          .field("id", &D::id,
                 "The request's id, unique in its layout (`op-<revision>`: the desk takes `open` and `ops` requests in\n"
                 "revision order); `area-markets` when Markets, an area now, was shown instead and nothing waits in the dock.")
          .field("op", &D::op, "What to do.")
          .field("tileId", &D::tile_id, "`close`, `focus`, `settings`: the tile, by its panel id; null: the tile of `kind`.")
          .field("kind", &D::kind,
                 "`close`, `focus`: the kind whose tile is meant when no `tileId` is given (the one of an edge's kind, else\n"
                 "the active chart or the first of the kind).")
          .field("preset", &D::preset, "`preset`: what to apply.")
          .field("settings", &D::settings,
                 "`settings`: the fields to change, merged into the tile's own (validated by the runtime for its kind).\n"
                 "`view`: `left`, `right`, `bottom` (true: open, false: collapsed), `shareInterval` and `focus` (bool), each\n"
                 "optional. `maximize`: `{restore: bool}`.\n"
                 "`viewport`: `from`, `to` (ns), `lastBars`, `fitAll`, `priceMin`, `priceMax`, `autoScale`. `drawings`:\n"
                 "`{action: undo|redo}`. `trade`: the Trade panel fields to change (`trade.set_panel`).")
          .field("place", &D::place, "`move`: where the tile goes (`left`, `right`, `bottom`, `centre`, `floating`).")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceDockOutput>) {
  using O = WorkspaceDockOutput;
  // Getting this output means the request was recorded, not that the desk has carried it out; it
  // waits in the dock until a desk showing the layout does so. The request's id lets a caller
  // recognise it there.
  static const json::Record r =
      json::record<O>("WorkspaceDockOutput", "The output of the tools that ask the desk for a change to the dock.")
          .field("layoutId", &O::layout_id, "Layout id.")
          .field("revision", &O::revision, "New revision.")
          .field("request", &O::request, "The request as the desk takes it.");
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceOpenTileOutput>) {
  using O = WorkspaceOpenTileOutput;
  // The same three fields as WorkspaceDockOutput in a record of their own, because opening a tile
  // is not one of the DockOp words: the DockRequest text speaks of `open` and `ops` requests as
  // two lists, which the desk works through together in revision order.
  static const json::Record r = json::record<O>("WorkspaceOpenTileOutput")
                                    .field("layoutId", &O::layout_id, "Layout id.")
                                    .field("revision", &O::revision, "New revision.")
                                    .field("request", &O::request, "The request as the desk takes it.");
  return r;
}

}  // namespace corvane::protocol
