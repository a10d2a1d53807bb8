/*
 * Carries the turn limits and the approval staleness from the settings to the invoker. The start
 * values are read through a key lookup; later changes arrive through a settings listener that
 * calls the two setters, which convert the settings' types into the host's. A setter does nothing
 * once the invoker is gone.
 */
#include "runtime/settings/invoker_target.hpp"

#include "host/invoker_settings.hpp"

namespace corvane::runtime::settings {

namespace {

host::GuardSettings guards_of(const AgentTurnLimits& limits) {
  host::GuardSettings g;
  // A negative window becomes 0 before the cast; without the clamp, -1 would turn into a window of
  // about 584 years.
  g.dedup_window_ns = static_cast<std::uint64_t>(std::max<std::int64_t>(limits.dedup_window_ns, 0));
  g.max_steps_per_turn = limits.steps_per_turn;
  g.max_tool_calls_per_turn = limits.tool_calls_per_turn;
  return g;
}

host::StalenessSettings staleness_of(const ApprovalStaleness& s) {
  host::StalenessSettings out;
  // An empty optional stands for ticks switched off, which keeps it distinct from a stored count
  // of 0.
  out.max_ticks = s.ticks_on ? std::optional<std::uint32_t>(s.stale_after_ticks) : std::nullopt;
  out.stale_after_ns = s.stale_after_ns;
  return out;
}

}  // namespace

host::InvokerSettings invoker_settings_at_start(const Settings& settings) {
  return host::read_invoker_settings([&settings](std::string_view key) { return settings.get(key); });
}

void InvokerTarget::set_turn_limits(AgentTurnLimits limits) {
  if (auto invoker = invoker_.lock()) invoker->set_guard_settings(guards_of(limits));
}

void InvokerTarget::set_approval_staleness(ApprovalStaleness staleness) {
  if (auto invoker = invoker_.lock()) invoker->set_staleness(staleness_of(staleness));
}

void follow_invoker_settings(const std::shared_ptr<Settings>& settings, std::weak_ptr<host::Invoker> invoker) {
  auto target = std::make_shared<InvokerTarget>(std::move(invoker));
  auto listener = on_settings_changed(target, settings, {}, {});
  // The listener holds the target weakly; keep it alive alongside.
  settings->add_listener([target, listener](std::string_view key, const Value& value) { listener(key, value); });
}

}  // namespace corvane::runtime::settings
