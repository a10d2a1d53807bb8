#pragma once
// The catalogue entries of the tools that read a chart and move its view, and of the
// window's own viewport report. Plain values.
#include "host/tool_spec.hpp"

namespace corvane::runtime::layout {

host::ToolSpec get_state_spec();
host::ToolSpec report_viewport_spec();
host::ToolSpec set_viewport_spec();

}  // namespace corvane::runtime::layout
