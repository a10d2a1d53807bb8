#pragma once
// The desk's tiles as the runtime reads them from a layout: the panels of the dock value
// the window saved (`dock.panels`, each panel's kind from its component) and the naming
// of one tile by `tileId` or by `kind`, as the tile tools take it. The dock's panels
// decide a tile's kind before the layout's charts; a dock the desk never saved (no
// `panels`) accepts any id. Pure functions over copies: safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "protocol/io.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

// The refusal of Markets as a tile: it is an area of the window now.
inline constexpr std::string_view kMarketsIsAnArea = "Markets is an area now: ui.show_area {area: markets}";

// The `panels` object of a dock value, or none.
const core::json::Object* dock_panels(const core::json::Value& dock);
// A panel's kind and params: its `contentComponent` and `params`, or for a panel the
// window kept as "unknown-tile" the `originalComponent` and `originalParams` its params
// hold. A known kind reads as the kind's own word ("watchlist" reads markets); any other
// name is kept as it is.
struct PanelKind {
  std::string kind;
  core::json::Value params;
};
PanelKind panel_kind_and_params(const core::json::Value& panel);
// panel_kind_and_params' kind alone.
std::string dock_panel_kind(const core::json::Value& panel);
// The kind name of the dock's panel `panel_id`; none when there is no such panel.
std::optional<std::string> dock_tile_kind(const core::json::Value& dock, std::string_view panel_id);
bool dock_has_kind(const core::json::Value& dock, protocol::OpenTileKind kind);

// How messages and summaries name a kind ("DOM", "time & sales", "the journal", ...).
std::string_view tile_kind_label(protocol::OpenTileKind kind);

// A tile named by its id (with the kind found for it, if any) or by its kind alone.
struct TileTarget {
  std::optional<std::string> tile_id;
  std::optional<protocol::OpenTileKind> kind;
  friend bool operator==(const TileTarget&, const TileTarget&) = default;
};

// `tile_id` trimmed (blank counts as absent); exactly one of the two; Markets refused;
// an id neither a chart nor a panel refused while the dock has panels.
Answer<TileTarget> read_tile_target(const Layout& layout, const std::optional<std::string>& tile_id,
                                    std::optional<protocol::OpenTileKind> kind);
// read_tile_target, and a DOM or time & sales named by kind must be open (when the dock
// has panels). workspace.focus_tile, move_tile, maximize_tile.
Answer<TileTarget> resolve_tile_target(const Layout& layout, const std::optional<std::string>& tile_id,
                                       std::optional<protocol::OpenTileKind> kind);
// read_tile_target, and any kind but chart named by kind must be open (when the dock has
// panels). workspace.close_tile.
Answer<TileTarget> resolve_tile_to_close(const Layout& layout, const std::optional<std::string>& tile_id,
                                         std::optional<protocol::OpenTileKind> kind);

}  // namespace corvane::runtime::layout
