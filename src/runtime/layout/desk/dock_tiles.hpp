#pragma once
// The tiles of a workspace as its desk last saved them in the layout's dock value: the
// panes of the grid (depth first), of the left, right and bottom edges and the floating
// ones, each pane's tabs in order; then the panels that sit in no pane; then the tiles
// in windows of their own (`corvane.popouts`). A panel is listed once, where it is first
// met. A dock the desk never saved (no `panels` object) lists the layout's charts alone.
// Also the one edit the runtime makes to a dock (a shared workspace's new layout id).
// Pure functions over copies: safe from any thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "protocol/surfaces.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

struct DockTiles {
  std::vector<protocol::TileInfo> tiles;
  std::vector<protocol::TilePlace> collapsed;  // among left, right, bottom, in that order
};

// Never fails: a dock of an unexpected shape only yields fewer tiles.
DockTiles dock_tiles(const core::json::Value& dock, const std::map<std::string, ChartState>& charts);

// A chart tile's params lose their `ticket` (the Trade ticket the window keeps there);
// every other kind's params are kept.
core::json::Value strip_chart_ticket(std::string_view kind, core::json::Value params);

// A copy of the dock in which every panel whose params already hold `layoutId` names
// `layout_id`; no key is added.
core::json::Value rebind_dock_layout_id(const core::json::Value& dock, const std::string& layout_id);

// workspace.list_tiles: the tiles of the layout named (none: the active one), or
// not_found "layout {id} not found".
Answer<protocol::WorkspaceTilesOutput> list_workspace_tiles(const LayoutService& service,
                                                            std::optional<std::string> layout_id);

}  // namespace corvane::runtime::layout
