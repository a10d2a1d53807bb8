/*
 * Builds the descriptions of the workspace tile tools: name, title, risk, the text that explains
 * the arguments, and an activity label. Each function returns a fresh ToolSpec and keeps no state;
 * nothing here carries out a tool or checks its arguments. The texts lean on one another, since
 * several send the reader to workspace.list_tiles for ids or to workspace.close_tile for the
 * kinds, so a renamed tool or a changed kind has to be followed through the other texts.
 */
#include "runtime/layout/tile_tool_specs.hpp"

namespace corvane::runtime::layout {

using host::ToolRisk;
using host::ToolSpec;

// This text holds the list of kinds that focus_tile and move_tile refer to instead of repeating
// it, so a kind added or dropped here changes what those two say as well. It also states how a
// kind picks among several tiles: the active chart for `chart`, the first open one for `dom` and
// `tape`. The adjacent literals join into one string, which is why each continuation begins with a
// space; without it two words would run together.
ToolSpec close_tile_spec() {
  return ToolSpec::make("workspace.close_tile", "Close a tile", ToolRisk::modify)
      .with_description(
          "Closes a tile of the desk (its tab's ×, its header's Close, ⌘W), named by `tileId`"
          " (workspace.list_tiles; a chart's is its chart-N tile id) or by `kind` (chart: the active chart;"
          " dom, tape: the first open; trade, analyst, positions, accounts, alerts, journal, indicators, copy:"
          " the one there is). Every tile closes, an edge's last and the last chart too (the desk then shows"
          " its empty state); a closed tile comes back where it was with workspace.open_tile or focus_tile,"
          " while a closed chart goes with its indicators and drawings. The desk closes it at once when it"
          " shows the layout, else when it next does. Markets is an area now, not a tile (ui.show_area).")
      .with_activity_label("Closed a tile");
}

// Marked as modify although no tile's content changes, because it alters the visible tab, may open
// an edge and sets the active chart. That last effect reaches other tools: a chart tool called
// afterwards without a tileId acts on the chart shown here.
ToolSpec focus_tile_spec() {
  return ToolSpec::make("workspace.focus_tile", "Show a tile", ToolRisk::modify)
      .with_description(
          "Brings a tile of the desk to the front, named by `tileId` (workspace.list_tiles) or by `kind` (as"
          " workspace.close_tile): it becomes the visible tab of its group and its edge opens; a chart becomes"
          " the active chart, the one chart tools act on without a tileId. An edge's tile that was closed"
          " comes back to its edge. The user's keyboard focus stays where it is. `kind: markets` shows the"
          " Markets area (an area now: prefer ui.show_area).")
      .with_activity_label("Showed a tile");
}

// The text separates a field left out from one set to false: giving only `left: false` collapses
// the left edge and leaves `right`, `bottom`, `shareInterval` and `focus` as they were. Keep that
// rule in the wording, since a caller who took missing fields for false would collapse edges
// nobody mentioned.
ToolSpec set_view_spec() {
  return ToolSpec::make("workspace.set_view", "Open or collapse the edges", ToolRisk::modify)
      .with_description(
          "Changes how the desk is laid out; only the fields given change. `left`, `right`, `bottom`: open"
          " (true) or collapse to its strip (false) the left edge (empty by default: it holds what the user"
          " moved there), the right edge (Trade and the analyst as tabs in a fresh workspace) or the bottom"
          " edge (Positions and Accounts in a fresh workspace), as ⌘B, ⌥⌘B and ⌥⌘P do. `shareInterval`: the"
          " charts share their interval (a change on one applies to all; turning it on gives them the active"
          " chart's), as the tab menu's Share interval. `focus`: focus mode (⌥⌘F), every edge collapsed for"
          " now and put back as it was when it ends. workspace.list_tiles says which edges are collapsed.")
      .with_activity_label("Changed the desk's view");
}

}  // namespace corvane::runtime::layout

namespace corvane::runtime::layout {

// The longest text, because one tool covers three behaviours: `dom` and `tape` may open again with
// a different pin or link, `chart` adds a new chart, and the remaining kinds show the one that
// exists. Asking twice for a `dom` with the same instrument and link shows the first, while
// another instrument opens a second. With six panes already in the centre, a `split` request ends
// as a tab. The limits of six panes and 24 charts are only words here, so they must be kept in
// step with the code that applies them.
ToolSpec open_tile_spec() {
  return ToolSpec::make("workspace.open_tile", "Open a tile", ToolRisk::modify)
      .with_description(
          "Opens a tile on the desk. `dom` (the DOM ladder: the book, session volume, the position and working"
          " orders at their prices) or `tape` (time & sales: the prints newest first) go in the column to the"
          " right of the chart they follow: pin one with `instrument`, or have it follow colour link group"
          " `link` (`1`–`4`); with neither it follows the active chart; one of that kind with the same pin and"
          " link already open is shown instead of a second. `chart` adds a chart on `instrument` (else the"
          " symbol of the chart it opens beside), with that chart's interval, set up from the default chart"
          " template, unlinked when its symbol differs: `placement` `split` (default) gives it a pane of its own"
          " beside the pane of chart `beside` (else the active chart's), splitting that pane's longer side,"
          " `tab` makes it a tab in that pane, the one it shows; adding never rearranges the other panes nor"
          " splits their tabs apart. The centre splits into at most six panes (past that a split opens as a"
          " tab) and a workspace holds at most 24 charts; `workspace.list_tiles` gives each tile's pane"
          " (`group`). `settings` sets what a DOM or a tape shows (the DOM's volume traded at the bid and ask,"
          " pulling and stacking, order counts, refills, queue position, P&L in ticks, row size; time & sales'"
          " filters and highlight: see the field), applied to the one already open too. `trade` (the trading"
          " panel), `analyst`, `positions`, `accounts`, `alerts`, `journal`, `indicators` (every study and the"
          " user's own scripts, added to the active chart from there), `copy` (the trade copier): the one there"
          " is is shown where it is docked (its edge opened), else it comes back where it was last closed, else"
          " at its place in a fresh workspace. `markets` shows the Markets area (an area now: prefer"
          " ui.show_area). The desk opens it at once when it shows the layout, else when it next does. It never"
          " trades: the DOM and Trade send orders only on the user's own clicks.")
      .with_activity_label("Opened a tile");
}

// The one spec here with read risk, and the one that asks for a table as its result view. It is
// the source of the tile ids the other tools take. The text says the list reflects the desk's last
// save, so a caller should not expect a change just requested to appear before the desk has saved
// again.
ToolSpec list_tiles_spec() {
  return ToolSpec::make("workspace.list_tiles", "List the tiles", ToolRisk::read)
      .with_description(
          "The tiles of a workspace as its desk last saved them: each one's id, kind (chart, trade, analyst,"
          " positions, accounts, dom, tape, journal; an older desk's markets), title, place (centre, left, right:"
          " either part of the right edge, bottom, floating, popout: its own window), whether it is the tab its"
          " group shows with its edge open, and its own settings (a DOM's row size, a tape's filters, a link)."
          " Also which edges are collapsed. A workspace the desk has not saved yet lists its charts alone.")
      .with_activity_label("Listed the tiles")
      .with_result_view("table");
}

// The text names both the places `to` accepts and the one it does not, a window of its own, so
// that a caller does not try it: that move is left to the user's own click. `floating` comes with
// a stated size, 640 × 480, which has to match what the desk really uses.
ToolSpec move_tile_spec() {
  return ToolSpec::make("workspace.move_tile", "Move a tile", ToolRisk::modify)
      .with_description(
          "Moves a tile of the desk, named by `tileId` (workspace.list_tiles) or by `kind` (as"
          " workspace.close_tile), as the tab menu's Move to and Float do: `to` left, right or bottom (a tab of"
          " that edge, opened), centre (beside the active chart) or floating (over the desk, 640 × 480). The"
          " user can undo it from the toast. A tile goes to its own window only from the user's own Pop out (a"
          " window opens only on the user's own click).")
      .with_activity_label("Moved a tile");
}

// One tool serves both directions: without `restore` the tile is maximized, with `restore: true`
// it goes back. The text also names the case where nothing is maximized, a tile in its own window.
ToolSpec maximize_tile_spec() {
  return ToolSpec::make("workspace.maximize_tile", "Maximize a tile", ToolRisk::modify)
      .with_description(
          "Maximizes a tile of the desk over the whole desk, as ⇧⌘⏎ and the panel header's Maximise do (an"
          " edge's tile goes back to its edge when restored; Esc restores too), named by `tileId`"
          " (workspace.list_tiles) or `kind` (chart: the active chart; a kind there is one of: that one);"
          " `restore: true` puts it back where it was. A tile in its own window does not maximize. The desk"
          " does it at once when it shows the layout.")
      .with_activity_label("Maximized a tile");
}

// Fields are grouped by tile kind, so the same name can appear under two kinds, as `link` and
// `instrument` do for the DOM and for time & sales. Null and absence differ: `instrument: null`
// removes the pin so the tile follows again, while leaving `instrument` out keeps the pin. For
// `pullStack` the off value is 0, whereas `volumeColumn` and `traded` use the word off.
ToolSpec set_tile_settings_spec() {
  return ToolSpec::make("workspace.set_tile_settings", "Change a tile's settings", ToolRisk::modify)
      .with_description(
          "Changes a tile's own settings (what its settings popover or tab row sets), only the fields given."
          " Positions: account (an account id from portfolio.get_accounts, or all: whose positions, orders and"
          " fills it lists). DOM: rowTicks (1, 2, 4, 5 or 10 ticks a row), volumeColumn (session, recent or"
          " off), traded (volume traded at the bid and the ask: session, recent or off), pullStack (size added"
          " or pulled per level over 5, 10 or 30 s; 0 off), orders (resting orders per level), refills (levels"
          " that refilled as they traded), queue (size ahead of the user's resting limit orders), pnl (P&L in"
          " ticks), autoCentre (bool), link (1–4 or null), instrument (pin, or null to follow). Time & sales:"
          " minSize (rows smaller are left out), highlight (auto: Corvane's big-trade size, or a size), side"
          " (all, buy, sell), aggregate (one row per aggressor order, else per print), millis (times to the"
          " millisecond), link, instrument. Chart settings have their own chart.* tools. Read the tile's current"
          " settings with workspace.list_tiles. None of these trade: the DOM sends orders only on the user's"
          " own clicks.")
      .with_activity_label("Changed a tile's settings");
}

// The presets fall into three groups with different effects on existing charts. The numbered ones
// fit the charts to a count: `4` with one chart adds three copies of the active chart, and `2h`
// with five closes three but keeps the active one. The named stories make a new workspace and
// leave the shown one alone. `reset` rebuilds the layout and keeps the charts. The text spells
// this out because only the first group can close charts.
ToolSpec apply_preset_spec() {
  return ToolSpec::make("workspace.apply_preset", "Arrange the workspace", ToolRisk::modify)
      .with_description(
          "Arranges the desk as the layout menu does. `1`, `2h` (two side by side), `2v` (two stacked), `3` (one"
          " beside two), `4` (2 × 2), `6` (3 × 2): the workspace's charts in that arrangement; charts it lacks"
          " copy the active chart (symbol, interval, indicators, link), charts past its count close (the active"
          " chart always stays); the edges and other tiles stay. `trade`, `scalp` (1m order flow, DOM, time &"
          " sales), `analyse` (1h and 5m linked), `review`: a story, made as a NEW workspace on the active"
          " chart's symbol and shown (the workspace shown is never overwritten; layout.list lists it after)."
          " `reset`: the workspace's layout rebuilt as its story (or the default) has it, its charts unchanged.")
      .with_activity_label("Arranged the workspace");
}

}  // namespace corvane::runtime::layout
