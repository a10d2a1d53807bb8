#pragma once
// The catalogue entries of the desk's tile and view tools that ask the desk for a change
// of its dock. Plain values.
#include "host/tool_spec.hpp"

namespace corvane::runtime::layout {

host::ToolSpec close_tile_spec();
host::ToolSpec focus_tile_spec();
host::ToolSpec set_view_spec();

}  // namespace corvane::runtime::layout
