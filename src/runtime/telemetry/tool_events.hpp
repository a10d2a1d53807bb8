#pragma once
// The product events made from finished tool calls: a fixed table names, for each of the
// tools whose use the team follows, the event and the few properties taken from the
// call's input (a value, whether it is present, or how many). Every event also carries
// the caller (`origin`), how the call ended (`outcome`) and, for the analyst, its agent
// program (`agent_provider`). Plain functions; safe from any thread.
#include <optional>
#include <string_view>

#include "core/json/value.hpp"
#include "host/call_record.hpp"

namespace corvane::runtime::telemetry {

struct ToolEvent {
  std::string_view name;
  core::json::Value properties;  // before the common ones
};

// The event of a finished call, or none when its tool is not followed.
std::optional<ToolEvent> tool_event(const host::ToolCallRecord& record);

}  // namespace corvane::runtime::telemetry
