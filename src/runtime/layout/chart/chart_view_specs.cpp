/*
 * Fetches the catalogue entries of three chart view tools by name; each string has to match the
 * tool's name in the catalogue.
 */
#include "runtime/layout/chart/chart_view_specs.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::layout {

using host::ToolSpec;

ToolSpec get_state_spec() {
  return catalogue_spec("chart.get_state");
}

ToolSpec report_viewport_spec() {
  return catalogue_spec("chart.report_viewport");
}

ToolSpec set_viewport_spec() {
  return catalogue_spec("chart.set_viewport");
}

}  // namespace corvane::runtime::layout
