#pragma once
// Tile kinds and the requests that open a tile on the desk. The runtime never opens a
// tile itself: workspace.open_tile stores a TileRequest in the layout's dock value
// (`dock.corvane.open`) and the desk opens it. Plain values, safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"

namespace corvane::protocol {

namespace json = core::json;

// The desk's tile kinds, in the order its registry numbers them. `markets` is an area
// now: it still reads so that stored docks and older calls parse, but no tile of it is
// made. JSON reads the twelve words exactly; the older `watchlist` of a saved dock's
// panels reads as `markets` through tile_kind_from_name alone.
enum class OpenTileKind { chart, trade, analyst, markets, positions, accounts, alerts, dom, tape, journal, indicators, copy };
const json::Enum& json_decl(json::Tag<OpenTileKind>);

// The kind whose name is exactly `name` (bytes compared: `Chart` is none), with
// `watchlist` read as `markets`; none for any other text.
std::optional<OpenTileKind> tile_kind_from_name(std::string_view name);

// Where workspace.open_tile puts a new chart, beside the chart it opens by.
enum class ChartPlacement { split, tab };
const json::Enum& json_decl(json::Tag<ChartPlacement>);

struct WorkspaceOpenTileInput {
  OpenTileKind kind = OpenTileKind::chart;
  std::optional<std::string> instrument;
  std::optional<std::string> link;
  std::optional<json::Value> settings;
  std::optional<ChartPlacement> placement;
  std::optional<std::string> beside;
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<WorkspaceOpenTileInput>);

// What a TileRequest gives its tile. `settings`, `placement` and `beside` are carried
// only when the caller asked for them.
struct TileRequestParams {
  std::optional<core::InstrumentId> instrument;  // none: follows a chart
  std::optional<std::string> link;
  std::optional<json::Value> settings;
  std::optional<ChartPlacement> placement;
  std::optional<std::string> beside;
  friend bool operator==(const TileRequestParams&, const TileRequestParams&) = default;
};
const json::Record& json_decl(json::Tag<TileRequestParams>);

// One tile the desk is asked to open. `id` is "open-" and the layout revision that
// stored it, or "area-markets" when the Markets area was shown instead.
struct TileRequest {
  std::string id;
  OpenTileKind kind = OpenTileKind::chart;
  TileRequestParams params;
  friend bool operator==(const TileRequest&, const TileRequest&) = default;
};
const json::Record& json_decl(json::Tag<TileRequest>);

}  // namespace corvane::protocol
