#pragma once
// The catalogue entries of the desk's tile and view tools: the listing of the tiles and
// the tools that ask the desk for a change of its dock. Plain values.
#include "host/tool_spec.hpp"

namespace corvane::runtime::layout {

host::ToolSpec close_tile_spec();
host::ToolSpec focus_tile_spec();
host::ToolSpec set_view_spec();
host::ToolSpec open_tile_spec();
host::ToolSpec list_tiles_spec();
host::ToolSpec move_tile_spec();
host::ToolSpec maximize_tile_spec();
host::ToolSpec set_tile_settings_spec();
host::ToolSpec apply_preset_spec();

}  // namespace corvane::runtime::layout
