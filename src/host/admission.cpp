/*
 * Decides whether a tool call runs, is refused or waits for approval, through a chain of tests in
 * which the first match wins. The user's calls skip the session policy and depend on the trading
 * surface and the target. Other origins must pass the user-only flag, the block list and the allow
 * list before risk and session mode are judged.
 */
#include "host/admission.hpp"

#include <algorithm>
#include <string>

namespace corvane::host {

bool tool_pattern_matches(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == name) return true;
  if (pattern.size() >= 2 && pattern.ends_with(".*")) {
    // For "orders.*" the prefix is "orders.", so "orders.place" matches while "orders." and
    // "ordersx" do not.
    auto prefix = pattern.substr(0, pattern.size() - 1);  // keeps the "."
    return name.size() > prefix.size() && name.starts_with(prefix);
  }
  return false;
}

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view name) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return tool_pattern_matches(p, name); });
}

AdmissionDecision decide_user(const ToolSpec& spec, const InvokeSurface& surface,
                              const std::optional<ToolTarget>& target) {
  if (spec.risk != ToolRisk::financial) return AdmitRun{};
  // always_confirm is tested before run_direct and so wins over it. A missing target, like a
  // missing environment below, leads to approval and not to a run.
  if (!target || spec.always_confirm) return AdmitApprove{true};
  if (target->run_direct) return AdmitRun{};
  if (!target->environment) return AdmitApprove{true};
  switch (*target->environment) {
    case core::Environment::paper:
      // Paper accepts an armed surface or a held confirmation; the environments below accept only
      // the hold.
      if (surface.armed || surface.hold_confirmed) return AdmitRun{};
      return AdmitApprove{true};
    case core::Environment::sim:
    case core::Environment::eval:
    case core::Environment::funded:
    case core::Environment::live:
      if (surface.hold_confirmed) return AdmitRun{};
      return AdmitApprove{true};
  }
  return AdmitApprove{true};
}

}  // namespace

AdmissionDecision decide(const ToolSpec& spec, const core::Origin& origin, const OriginPolicy& policy,
                         const InvokeSurface& surface, const std::optional<ToolTarget>& target) {
  if (origin.is_user()) return decide_user(spec, surface, target);
  if (spec.user_only) return AdmitDeny{DenyReason::user_only_tool};
  // A name on both lists is refused as blocked. An absent allow list admits every name, an empty
  // one none.
  if (any_matches(policy.blocked, spec.name)) return AdmitDeny{DenyReason::blocked_tool};
  if (policy.allowed && !any_matches(*policy.allowed, spec.name)) return AdmitDeny{DenyReason::not_allowed};
  // Reads run in every mode, read_only included, once the lists above have let them through.
  if (spec.risk == ToolRisk::read) return AdmitRun{};
  const bool financial = spec.risk == ToolRisk::financial;
  switch (policy.mode) {
    case SessionMode::supervised:
      return AdmitApprove{financial};
    case SessionMode::auto_modify:
      if (financial) return AdmitApprove{true};
      return spec.confirm_changes ? AdmissionDecision{AdmitApprove{false}} : AdmissionDecision{AdmitRun{}};
    case SessionMode::read_only:
      return AdmitDeny{DenyReason::read_only_session};
    case SessionMode::full_access:
      // Financial calls look at always_confirm alone here; confirm_changes counts only for the
      // others.
      if (financial)
        return spec.always_confirm ? AdmissionDecision{AdmitApprove{true}} : AdmissionDecision{AdmitRun{}};
      return spec.confirm_changes ? AdmissionDecision{AdmitApprove{false}} : AdmissionDecision{AdmitRun{}};
  }
  return AdmitApprove{financial};
}

std::string deny_message(DenyReason reason, std::string_view tool) {
  std::string out(tool);
  switch (reason) {
    case DenyReason::user_only_tool: out += " can only be used by you in the app"; break;
    case DenyReason::blocked_tool: out += " is blocked for this session"; break;
    case DenyReason::not_allowed: out += " is not in this session's allowed tools"; break;
    case DenyReason::read_only_session: out += " changes state and this session is read-only"; break;
  }
  return out;
}

}  // namespace corvane::host
