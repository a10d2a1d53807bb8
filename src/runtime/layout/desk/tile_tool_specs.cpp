/*
 * Gives each of the desk's tile and view tools its spec by passing the tool's name to
 * catalogue_spec, so these functions hold nothing but that name.
 */
#include "runtime/layout/desk/tile_tool_specs.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::layout {

using host::ToolSpec;

// The same name is the reason close_tile gives when it queues its request, so a rename has to
// reach both places.
ToolSpec close_tile_spec() {
  return catalogue_spec("workspace.close_tile");
}

ToolSpec focus_tile_spec() {
  return catalogue_spec("workspace.focus_tile");
}

ToolSpec set_view_spec() {
  return catalogue_spec("workspace.set_view");
}

}  // namespace corvane::runtime::layout

namespace corvane::runtime::layout {

ToolSpec open_tile_spec() {
  return catalogue_spec("workspace.open_tile");
}

ToolSpec list_tiles_spec() {
  return catalogue_spec("workspace.list_tiles");
}

ToolSpec move_tile_spec() {
  return catalogue_spec("workspace.move_tile");
}

ToolSpec maximize_tile_spec() {
  return catalogue_spec("workspace.maximize_tile");
}

ToolSpec set_tile_settings_spec() {
  return catalogue_spec("workspace.set_tile_settings");
}

ToolSpec apply_preset_spec() {
  return catalogue_spec("workspace.apply_preset");
}

}  // namespace corvane::runtime::layout
