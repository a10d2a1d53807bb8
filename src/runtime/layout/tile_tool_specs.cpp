#include "runtime/layout/tile_tool_specs.hpp"

namespace corvane::runtime::layout {

using host::ToolRisk;
using host::ToolSpec;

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
