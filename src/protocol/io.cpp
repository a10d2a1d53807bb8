/*
 * Declares the JSON form of opening a tile: the tile kinds, the placement of a new chart, what a
 * caller sends, and the request kept for the desk. Each json_decl builds its declaration once, on
 * its first call, and returns a reference to that static, so callers may hold on to it. In the
 * chains a modifier such as defaulted() follows the field it belongs to. The request carries over
 * the input's fields except the layout, as it is itself kept in one layout's dock.
 */
#include "protocol/io.hpp"

#include "core/json/declare.hpp"
#include "protocol/chart_target_decl.hpp"

namespace corvane::protocol {

// tile_kind_from_name casts a word's index to its enumerator, so the words must keep the order of
// OpenTileKind, and a new kind needs its word at the matching place. The limits in the texts (six
// panes, 24 charts) are only described here, so a changed limit needs its text changed too.
const json::Enum& json_decl(json::Tag<OpenTileKind>) {
  using K = OpenTileKind;
  static const json::Enum e =
      json::enumeration<K>(
          "OpenTileKind",
          "A kind of tile on the desk (`workspace.open_tile`, `workspace.close_tile`, `workspace.focus_tile`): the desk's\n"
          "own tile kinds, as its registry names them.")
          .word(K::chart, "chart",
                "A chart. Opening one adds a pane beside a chart's pane (at most six panes), or a tab in its pane\n"
                "([`ChartPlacement`]); a workspace holds at most 24 charts.")
          .word(K::trade, "trade",
                "Trade, the trading panel: the active chart's ticket (a tab of the right edge in a fresh workspace; one per\n"
                "workspace).")
          .word(K::analyst, "analyst",
                "The analyst's conversation and its sessions (a tab of the right edge in a fresh workspace; one per\n"
                "workspace).")
          .word(K::markets, "markets",
                "Markets is an area now (ui.show_area {area: markets}); open_tile and focus_tile with it show the Markets area.\n"
                "Kept so stored docks and older calls still parse.")
          .word(K::positions, "positions", "Positions (the bottom edge; one).")
          .word(K::accounts, "accounts", "Accounts and connections (the bottom edge; one).")
          .word(K::alerts, "alerts", "Alerts (the bottom edge; one): every alert, active, paused and fired, and their firings.")
          .word(K::dom, "dom", "The depth-of-market ladder: the book, session volume, the position and orders at their prices.")
          .word(K::tape, "tape", "Time & sales: the prints, or the aggressor orders they joined into, newest first.")
          .word(K::journal, "journal",
                "The journal's desk tile: today's trades and their summary, beside the charts (the Journal area is its home).")
          .word(K::indicators, "indicators",
                "The indicators: every built-in study and the user's own scripts, each added to the active chart from here\n"
                "(one per workspace).")
          .word(K::copy, "copy", "The trade copier: its copy groups, their leaders and followers (one per workspace).");
  return e;
}

// Reads a kind from its name. `watchlist` is tested before the lookup because it is not among the
// declared words; it and `markets` both give OpenTileKind::markets, so the older name cannot be
// told from the result.
std::optional<OpenTileKind> tile_kind_from_name(std::string_view name) {
  // A saved dock of an older desk names the Markets panel so; tool inputs and tile
  // requests take the twelve words alone.
  if (name == "watchlist") return OpenTileKind::markets;
  const int index = json_decl(json::Tag<OpenTileKind>{}).words().find(name);
  // The index is negative when no word matches; cast unchecked, it would make a kind that does not
  // exist.
  if (index < 0) return std::nullopt;
  return static_cast<OpenTileKind>(index);
}

// `split` is a wish, not a promise: by its text a desk with six panes of charts opens a tab
// instead, so a stored `split` does not prove a new pane.
const json::Enum& json_decl(json::Tag<ChartPlacement>) {
  static const json::Enum e =
      json::enumeration<ChartPlacement>(
          "ChartPlacement",
          "Where `workspace.open_tile` puts a new chart, by the chart it opens beside (`beside`, else the active chart).")
          .word(ChartPlacement::split, "split",
                "A pane of its own beside that chart's pane (the desk splits the longer side). With six panes of charts\n"
                "already, the desk opens it as a tab instead.")
          .word(ChartPlacement::tab, "tab", "A tab in that chart's pane, the one the pane shows.");
  return e;
}

// `kind` is the one field not marked defaulted(); the texts of the others say what stands in when
// they are left out. A field that is moved must take its modifiers along. Which field suits which
// kind is told in the texts alone: this declaration does not tie `placement` to `chart`.
const json::Record& json_decl(json::Tag<WorkspaceOpenTileInput>) {
  using I = WorkspaceOpenTileInput;
  // refuse_unknown() covers this record's own keys, such as a misspelt `layoutID`. Inside
  // `settings` the text sets a milder rule: what the tile does not know is left at its default.
  static const json::Record r =
      json::record<I>("WorkspaceOpenTileInput")
          .field("kind", &I::kind,
                 "`chart` (a new chart pane), `trade`, `analyst`, `positions`, `accounts` (the edges' tiles: shown, their edge\n"
                 "opened), `dom` (the depth-of-market ladder), `tape` (time & sales) or `journal` (today's trades, beside the\n"
                 "charts). `markets` is an area now (ui.show_area {area: markets}): open_tile with it shows the Markets area.")
          .field("instrument", &I::instrument,
                 "`dom`, `tape`: pin the tile to this instrument id or symbol (omitted: it follows a chart, `link`, else the\n"
                 "active chart). `chart`: the instrument the new chart shows (omitted: the active chart's).")
          .defaulted()
          .field("link", &I::link,
                 "`dom`, `tape`: colour link group `1`–`4`, the tile follows that group's chart. Omitted (and no `instrument`):\n"
                 "it follows the active chart.")
          .defaulted()
          .field("settings", &I::settings,
                 "The tile's settings, as its settings popover sets them (an object; what the tile does not know or cannot take\n"
                 "is left at its default). DOM: `rowTicks` (1, 2, 4, 5, 10), `volumeColumn` (`session`, `recent`, `off`),\n"
                 "`traded` (volume traded at the bid and the ask: `session`, `recent`, `off`), `pullStack` (size added or pulled\n"
                 "per level over 5, 10 or 30 s; 0 off), `orders` (resting orders per level), `refills`, `queue` (size ahead of\n"
                 "the user's resting limit orders), `pnl` (P&L in ticks), `autoCentre`. Time & sales: `minSize` (0 shows every\n"
                 "print), `highlight` (`auto`: Corvane's big-trade rule, or a size), `side` (`all`, `buy`, `sell`), `speed`\n"
                 "(`slow`, `medium`, `fast` even out bursts at most 2 s behind; `live` the default), `aggregate`, `millis`.")
          .defaulted()
          .states("type", json::Value(json::Value::Array{json::Value("object"), json::Value("null")}))
          .field("placement", &I::placement,
                 "`chart`: `split` (default: a pane of its own beside the chart's pane) or `tab` (a tab in that pane, shown).\n"
                 "Adding a chart never rearranges the other panes or splits their tabs apart.")
          .defaulted()
          .field("beside", &I::beside,
                 "`chart`: the chart tile (`workspace.list_tiles`) whose pane the new chart joins as a tab or opens beside\n"
                 "(omitted: the active chart).")
          .defaulted()
          .field("layoutId", &I::layout_id, kLayoutIdText)
          .defaulted()
          .refuse_unknown();
  return r;
}

// Absence takes two forms here: `instrument` and `link` are null when not asked for, while
// `settings`, `placement` and `beside` carry skip_if_none() and leave no key. A request that gives
// only an instrument thus has two keys, `instrument` and a null `link`.
const json::Record& json_decl(json::Tag<TileRequestParams>) {
  using P = TileRequestParams;
  static const json::Record r =
      json::record<P>("TileRequestParams", "The params a [`TileRequest`] gives its tile.")
          .field("instrument", &P::instrument, "The instrument it is pinned to, or null to follow a chart.")
          .field("link", &P::link, "The link group it follows, or null.")
          .field("settings", &P::settings, "The tile's settings asked for (an object), or absent.")
          .defaulted()
          .skip_if_none()
          .field("placement", &P::placement, "A chart: a pane of its own or a tab, when asked for (absent: a pane).")
          .defaulted()
          .skip_if_none()
          .field("beside", &P::beside,
                 "A chart: the chart whose pane it joins or opens beside, when asked for (absent: the active chart).")
          .defaulted()
          .skip_if_none();
  return r;
}

// Ids carry the revision as plain digits, so their text order is not the order of the requests:
// `open-10` sorts before `open-9`. Code that orders them needs the number, and `area-markets` has
// none.
const json::Record& json_decl(json::Tag<TileRequest>) {
  static const json::Record r =
      json::record<TileRequest>(
          "TileRequest",
          "One tile the desk is asked to open, kept in the layout's dock value (`dock.corvane.open`) until the desk has\n"
          "opened it and saved its dock.")
          .field("id", &TileRequest::id,
                 "The request's id, unique in its layout (`open-<revision>`: requests are taken in revision order);\n"
                 "`area-markets` when Markets, an area now, was shown instead and nothing waits in the dock.")
          .field("kind", &TileRequest::kind, "The desk's tile kind.")
          .field("params", &TileRequest::params,
                 "The tile's params: `instrument` (resolved) and `link`, each null when not asked for.");
  return r;
}

}  // namespace corvane::protocol
