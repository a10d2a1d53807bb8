#pragma once
// The audit copy of a tool input: values under keys that name a secret, or that the
// tool lists in its redact list, become "[redacted]", and bearer tokens inside any string
// are redacted as well, so no secret reaches `tool_calls` or `tool.calls` in the clear.
// The call itself still gets the input unmasked. Pure; safe from any thread.
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace corvane::host {

inline constexpr std::string_view kRedactedMask = "[redacted]";

core::json::Value mask_input(const core::json::Value& input, std::span<const std::string> extra_keys);

// The audit copy of a call's input (`tool_calls`, `tool.calls`): masked as above, and an
// input whose masked JSON text is over kMaxAuditInputBytes kept only as its size and
// hash, {"inputBytes": n, "inputSha256": input_hash}, so that a call cannot grow the
// audit by more than that.
inline constexpr std::size_t kMaxAuditInputBytes = 65'536;
core::json::Value audit_input(const core::json::Value& input, std::span<const std::string> extra_keys,
                              std::string_view input_hash);

}  // namespace corvane::host
