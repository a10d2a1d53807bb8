#pragma once
// The catalogue entries of the tools that put marks on a chart and take them off:
// drawings, annotations, the charts a chart shows drawings from, and the desk's drawing
// history. The descriptions are what an AI caller reads before calling. Plain values.
#include "host/tool_spec.hpp"

namespace corvane::runtime::layout {

host::ToolSpec set_drawing_sources_spec();
host::ToolSpec annotate_spec();
host::ToolSpec clear_annotations_spec();
host::ToolSpec add_drawing_spec();
host::ToolSpec update_drawing_spec();
host::ToolSpec remove_drawing_spec();
host::ToolSpec undo_drawing_spec();
host::ToolSpec redo_drawing_spec();

}  // namespace corvane::runtime::layout
