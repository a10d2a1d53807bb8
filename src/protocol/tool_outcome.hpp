#pragma once
// The final status of one tool call, as the analyst's transcript shows it beside the
// tool's name. Plain value, safe from any thread.
#include <cstdint>

#include "core/json/fwd.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class ToolOutcome : std::uint8_t { ok, error, denied, pending_approval };
const json::Enum& json_decl(json::Tag<ToolOutcome>);

}  // namespace corvane::protocol
