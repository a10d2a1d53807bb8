#pragma once
// What the tool framework is told about each of the eight indicators tools: name, title,
// description, risk, activity label, time-out and flags. Built afresh on each call; pure.
#include "host/tool_spec.hpp"

namespace corvane::indicators {

host::ToolSpec list_spec();
host::ToolSpec get_spec();
host::ToolSpec create_custom_spec();
host::ToolSpec update_custom_spec();
host::ToolSpec delete_custom_spec();
host::ToolSpec compute_spec();
host::ToolSpec preview_spec();
host::ToolSpec reach_spec();

}  // namespace corvane::indicators
