/*
 * Each function passes one fixed tool name to catalogue_spec and returns the spec it gives, so a
 * tool's wording is kept in the catalogue and only its name here. The functions share no state and
 * can be called in any order.
 */
#include "runtime/layout/chart/drawing_tool_specs.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::layout {

using host::ToolSpec;

ToolSpec set_drawing_sources_spec() {
  return catalogue_spec("chart.set_drawing_sources");
}

ToolSpec annotate_spec() {
  return catalogue_spec("chart.annotate");
}

ToolSpec clear_annotations_spec() {
  return catalogue_spec("chart.clear_annotations");
}

ToolSpec add_drawing_spec() {
  return catalogue_spec("chart.add_drawing");
}

ToolSpec update_drawing_spec() {
  return catalogue_spec("chart.update_drawing");
}

ToolSpec remove_drawing_spec() {
  return catalogue_spec("chart.remove_drawing");
}

ToolSpec undo_drawing_spec() {
  return catalogue_spec("chart.undo_drawing");
}

ToolSpec redo_drawing_spec() {
  return catalogue_spec("chart.redo_drawing");
}

}  // namespace corvane::runtime::layout
