#pragma once
// The invoker as the settings see it: the loop guards from the `agent.` keys and the
// approval staleness from the `approvals.` keys, read once at start and applied again
// after every stored change (the listener of on_settings_changed).
//
// Threading: safe from any thread; holds the invoker weakly.
#include <memory>

#include "host/invoker.hpp"
#include "runtime/settings/settings.hpp"
#include "runtime/settings/settings_listeners.hpp"

namespace corvane::runtime::settings {

// What the invoker is built with: the stored values, else the keys' defaults.
host::InvokerSettings invoker_settings_at_start(const Settings& settings);

class InvokerTarget final : public InvokerSettingsTarget {
 public:
  explicit InvokerTarget(std::weak_ptr<host::Invoker> invoker) : invoker_(std::move(invoker)) {}
  void set_turn_limits(AgentTurnLimits limits) override;
  // The invoker's idempotency entries keep their own fixed horizon.
  void set_dedup_horizon_ns(std::int64_t) override {}
  void set_approval_staleness(ApprovalStaleness staleness) override;

 private:
  std::weak_ptr<host::Invoker> invoker_;
};

// Registers the listener that keeps the invoker's settings current; the target lives
// as long as the listener.
void follow_invoker_settings(const std::shared_ptr<Settings>& settings, std::weak_ptr<host::Invoker> invoker);

}  // namespace corvane::runtime::settings
