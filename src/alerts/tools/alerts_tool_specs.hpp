#pragma once
// The specs of the alerts tools: names, titles, risks, descriptions for an AI caller and
// activity labels. Built once while the alerts module registers its tools.
#include <string_view>

#include "host/tool_spec.hpp"

namespace corvane::alerts {

// How a step is written, shared by the descriptions of alerts.create and alerts.update.
extern const std::string_view alert_steps_guide;

host::ToolSpec alerts_create_spec();
host::ToolSpec alerts_list_spec();
host::ToolSpec alerts_update_spec();
host::ToolSpec alerts_pause_spec();
host::ToolSpec alerts_delete_spec();
host::ToolSpec alerts_history_spec();
host::ToolSpec alerts_set_discord_spec();
host::ToolSpec alerts_test_discord_spec();

}  // namespace corvane::alerts
