#pragma once
// The rules the tile tools check a call against before they queue anything: which kinds
// take an instrument or a link when opened, which tile maximizes, what a tile's own
// settings may be (only the DOM, time & sales and Positions have any), and the `open`
// queue of the dock (TileRequests waiting for the desk, "open-<revision>"). Pure
// functions over copies: safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "protocol/io.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/layout/desk/tile_targets.hpp"

namespace corvane::runtime::layout {

// ok when `kind` takes `field` ("instrument" or "link"), or when the text is absent or
// blank; else invalid_input "{label} takes no {field}: {reason}".
Answer<void> check_kind_takes_field(protocol::OpenTileKind kind, std::string_view field,
                                    const std::optional<std::string>& text);

// resolve_tile_target, and a tile the dock lists first as a window of its own refused:
// "{tileId} is in its own window: only a tile on the desk maximizes".
Answer<TileTarget> maximize_target(const Layout& layout, const std::optional<std::string>& tile_id,
                                   std::optional<protocol::OpenTileKind> kind);

// The TileRequests under `corvane.open`, in queue order; an entry that does not read is
// skipped, a dock of another shape has none.
std::vector<protocol::TileRequest> pending_tile_requests(const core::json::Value& dock);
// The dock with the request appended to `corvane.open`.
core::json::Value queue_tile_request(const core::json::Value& dock, const protocol::TileRequest& request);

// The checked changes of a tile's own settings, keys in byte order and values as the
// tile keeps them, or invalid_input naming the first field (in byte order) refused.
// `kind` is the kind's word as the dock names it ("chart" for a chart tile).
Answer<core::json::Value> validate_tile_settings(std::string_view kind, const core::json::Value& settings);
// null, or a text that trims to 1, 2, 3 or 4 (kept trimmed).
Answer<core::json::Value> check_link_setting(const core::json::Value& value);

}  // namespace corvane::runtime::layout
