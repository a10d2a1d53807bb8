#pragma once
// The audit copy of a tool input: values under keys that name a secret, or that the
// tool lists in its redact list, become "[redacted]", and bearer tokens inside any string
// are redacted as well, so no secret reaches `tool_calls` or `tool.calls` in the clear.
// The call itself still gets the input unmasked. Pure; safe from any thread.
#include <span>
#include <string>

#include "core/json/value.hpp"

namespace corvane::host {

inline constexpr std::string_view kRedactedMask = "[redacted]";

core::json::Value mask_input(const core::json::Value& input, std::span<const std::string> extra_keys);

}  // namespace corvane::host
