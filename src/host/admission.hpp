#pragma once
// The admission decision: may a call run now, must it be refused, or must it become a
// draft for the user's approval. A pure function of the tool's spec, the caller, the
// caller's policy, the user's trading surface and the call's target; safe from any thread.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/origin.hpp"
#include "host/origin_policy.hpp"
#include "host/tool.hpp"

namespace corvane::host {

// What the user's trading surface showed when the user made the call.
struct InvokeSurface {
  bool armed = false;
  bool hold_confirmed = false;
  friend bool operator==(const InvokeSurface&, const InvokeSurface&) = default;
};

enum class DenyReason : std::uint8_t { user_only_tool, blocked_tool, not_allowed, read_only_session };

struct AdmitRun {
  friend bool operator==(const AdmitRun&, const AdmitRun&) = default;
};
struct AdmitDeny {
  DenyReason reason = DenyReason::user_only_tool;
  friend bool operator==(const AdmitDeny&, const AdmitDeny&) = default;
};
struct AdmitApprove {
  bool financial = false;
  friend bool operator==(const AdmitApprove&, const AdmitApprove&) = default;
};
using AdmissionDecision = std::variant<AdmitRun, AdmitDeny, AdmitApprove>;

// "*", the exact name, or "area.*" for names under "area." with at least one more byte.
bool tool_pattern_matches(std::string_view pattern, std::string_view name);

AdmissionDecision decide(const ToolSpec& spec, const core::Origin& origin, const OriginPolicy& policy,
                         const InvokeSurface& surface, const std::optional<ToolTarget>& target);

// The refusal text of a Deny: "x.y can only be used by you in the app", ...
std::string deny_message(DenyReason reason, std::string_view tool);

}  // namespace corvane::host
