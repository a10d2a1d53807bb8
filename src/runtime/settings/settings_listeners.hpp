#pragma once
// The change listeners that carry stored settings into running services, and the
// small interfaces through which they reach those services. Each listener checks the
// key itself, ignores the value it is handed and reads the stored value back through
// Settings::get (the store has already put it in memory), so what it applies is the
// stored value or the key's default.
//
// Listeners hold weak references: they keep neither the service nor the store alive,
// and do nothing once either is gone. They run on the settings write task while the
// settings write lock is held: they take only their target's own locks and never wait
// for another settings change.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/accounts.hpp"
#include "core/limits.hpp"
#include "core/time_zone.hpp"
#include "runtime/settings/settings.hpp"
#include "runtime/settings/settings_readers.hpp"

namespace corvane::runtime::settings {

// The alert engine's shared default delivery.
class AlertDeliveryTarget {
 public:
  virtual ~AlertDeliveryTarget() = default;
  virtual void set_default_delivery(AlertDelivery delivery) = 0;
};

// The tool invoker's loop guards, deduplication horizon and approval staleness.
class InvokerSettingsTarget {
 public:
  virtual ~InvokerSettingsTarget() = default;
  virtual void set_turn_limits(AgentTurnLimits limits) = 0;
  virtual void set_dedup_horizon_ns(std::int64_t horizon_ns) = 0;
  virtual void set_approval_staleness(ApprovalStaleness staleness) = 0;
};

// The broker with its risk guard and its map of account kinds.
class BrokerSettingsTarget {
 public:
  virtual ~BrokerSettingsTarget() = default;
  // Replaces the map of account kinds.
  virtual void set_account_kinds(std::map<std::string, core::Environment> kinds) = 0;
  virtual void set_risk_limits(core::LimitsSetting limits) = 0;
  // Publishes every account afresh (its kind and its standing); the listener asks for it
  // after a change of the kinds or of the limits.
  virtual void refresh_account_status() = 0;
  virtual void set_position_bracket_mode(PositionBracketMode mode) = 0;
};

class PaperEngineTarget {
 public:
  virtual ~PaperEngineTarget() = default;
  virtual void set_commissions(PaperCommissions commissions) = 0;
};

// The analyst service.
class AnalystSettingsTarget {
 public:
  virtual ~AnalystSettingsTarget() = default;
  // Replaces the provider settings and brings the providers in line with them.
  virtual void set_provider_settings(std::map<std::string, core::json::Value> providers) = 0;
  virtual void set_custom_instructions(std::string text) = 0;
  virtual void set_default_mode(SessionMode mode) = 0;
  virtual void set_default_pick(std::optional<AgentPick> pick) = 0;
};

class TelemetryConsentTarget {
 public:
  virtual ~TelemetryConsentTarget() = default;
  virtual void set_consent(bool crashes, std::optional<bool> usage) = 0;
};

// The smallest dedup horizon, whatever the window.
inline constexpr std::int64_t kMinDedupHorizonNs = 600LL * 1'000'000'000LL;

// Hands the analyst defaults (instructions, mode, pick) to the analyst service.
void apply_agent_settings(AnalystSettingsTarget& analyst, const Settings& settings);

// alerts.defaultDelivery into the alert engine.
SettingsListener on_alert_delivery_changed(std::weak_ptr<AlertDeliveryTarget> alerts, std::weak_ptr<Settings> settings);

// accounts.types and risk.limits into the broker, "agent." keys into the loop guards,
// "approvals." keys into the staleness record, the commissions into the paper engine.
SettingsListener on_settings_changed(std::weak_ptr<InvokerSettingsTarget> invoker, std::weak_ptr<Settings> settings,
                                     std::weak_ptr<BrokerSettingsTarget> broker,
                                     std::weak_ptr<PaperEngineTarget> paper);

// agent.providers, agent.defaultMode, agent.defaultModel and agent.customInstructions
// into the analyst service.
SettingsListener on_agent_settings_changed(std::weak_ptr<AnalystSettingsTarget> analyst,
                                           std::weak_ptr<Settings> settings);

// trade.positionBracket into the broker.
SettingsListener on_position_bracket_changed(std::weak_ptr<BrokerSettingsTarget> broker,
                                             std::weak_ptr<Settings> settings);

// telemetry.consent into the telemetry service (read from the value handed over).
SettingsListener telemetry_consent_listener(std::shared_ptr<TelemetryConsentTarget> telemetry);

// Wakes the watchlist recorder when markets.watchlists or market.recordWatchlists
// changes.
SettingsListener watchlists_changed_listener(std::function<void()> wake);

// display.timeZone into the shared display-zone cell.
SettingsListener display_time_zone_listener(core::DisplayZone zone, std::weak_ptr<Settings> settings);

}  // namespace corvane::runtime::settings
