/*
 * Builds the callbacks that carry a stored settings change into the running service that uses it.
 * Each factory returns a lambda that picks out its own keys and does its work within the call.
 * Those given a settings reference lock it for that one call and read the value back from the
 * store. The telemetry listener instead decodes the value it is handed, and the watchlist one just
 * wakes its callback.
 */
#include "runtime/settings/settings_listeners.hpp"

#include <algorithm>

namespace corvane::runtime::settings {

void apply_agent_settings(AnalystSettingsTarget& analyst, const Settings& settings) {
  // One read supplies all three defaults, so a change to any one of them sends the other two again
  // as well.
  AgentDefaults d = read_agent_defaults(settings);
  analyst.set_custom_instructions(std::move(d.custom_instructions));
  analyst.set_default_mode(d.default_mode);
  analyst.set_default_pick(std::move(d.default_pick));
}

SettingsListener on_alert_delivery_changed(std::weak_ptr<AlertDeliveryTarget> alerts, std::weak_ptr<Settings> settings) {
  return [alerts = std::move(alerts), settings = std::move(settings)](std::string_view key, const Value&) {
    if (key != "alerts.defaultDelivery") return;
    auto a = alerts.lock();
    if (!a) return;
    auto s = settings.lock();
    if (!s) return;
    a->set_default_delivery(read_alert_delivery(*s));
  };
}

SettingsListener on_settings_changed(std::weak_ptr<InvokerSettingsTarget> invoker, std::weak_ptr<Settings> settings,
                                     std::weak_ptr<BrokerSettingsTarget> broker,
                                     std::weak_ptr<PaperEngineTarget> paper) {
  return [invoker = std::move(invoker), settings = std::move(settings), broker = std::move(broker),
          paper = std::move(paper)](std::string_view key, const Value&) {
    // Each target is served on its own: one that is absent or gone leaves the others be.
    auto s = settings.lock();
    if (!s) return;
    auto inv = invoker.lock();
    if (key == "accounts.types") {
      // The accounts are published again: their kinds are part of what subscribers hold.
      if (auto b = broker.lock()) {
        b->set_account_kinds(read_account_types(*s));
        b->refresh_account_status();
      }
    } else if (key == "risk.limits") {
      if (auto b = broker.lock()) {
        b->set_risk_limits(read_risk_limits(*s));
        // Comes after the new limits are in place, so that the statuses published can reflect
        // them.
        b->refresh_account_status();
      }
    } else if (key.starts_with("agent.") && inv) {
      // The prefix also matches keys such as agent.providers, so the limits are read and set again
      // even when none of them changed.
      AgentTurnLimits limits = read_agent_turn_limits(*s);
      inv->set_turn_limits(limits);
      // The horizon follows the window but never drops below the floor of 600 s: a window of 30 s
      // gives 600 s, one of 900 s gives 900 s.
      inv->set_dedup_horizon_ns(std::max(limits.dedup_window_ns, kMinDedupHorizonNs));
    } else if (key.starts_with("approvals.") && inv) {
      inv->set_approval_staleness(read_approval_staleness(*s));
    } else if (key == "paper.commissionStandard" || key == "paper.commissionMicro") {
      // The target takes a single commissions record, so a change to either key reads and sends it
      // whole.
      if (auto p = paper.lock()) p->set_commissions(read_paper_commissions(*s));
    }
  };
}

SettingsListener on_agent_settings_changed(std::weak_ptr<AnalystSettingsTarget> analyst,
                                           std::weak_ptr<Settings> settings) {
  return [analyst = std::move(analyst), settings = std::move(settings)](std::string_view key, const Value&) {
    auto a = analyst.lock();
    auto s = settings.lock();
    if (!a || !s) return;
    if (key == "agent.providers") {
      a->set_provider_settings(read_agent_providers(*s));
    } else if (key == "agent.defaultMode" || key == "agent.defaultModel" || key == "agent.customInstructions") {
      apply_agent_settings(*a, *s);
    }
  };
}

SettingsListener on_position_bracket_changed(std::weak_ptr<BrokerSettingsTarget> broker,
                                             std::weak_ptr<Settings> settings) {
  return [broker = std::move(broker), settings = std::move(settings)](std::string_view key, const Value&) {
    if (key != "trade.positionBracket") return;
    auto b = broker.lock();
    auto s = settings.lock();
    if (!b || !s) return;
    b->set_position_bracket_mode(read_position_bracket_mode(*s));
  };
}

// Holds a shared_ptr, so the telemetry target lives at least as long as the listener; a null one
// makes the listener do nothing.
SettingsListener telemetry_consent_listener(std::shared_ptr<TelemetryConsentTarget> telemetry) {
  return [telemetry = std::move(telemetry)](std::string_view key, const Value& value) {
    if (key != "telemetry.consent" || !telemetry) return;
    TelemetryConsent c = read_telemetry_consent(value);
    telemetry->set_consent(c.crashes, c.usage);
  };
}

SettingsListener watchlists_changed_listener(std::function<void()> wake) {
  return [wake = std::move(wake)](std::string_view key, const Value&) {
    // Calling an empty std::function throws, so wake is tested first.
    if ((key == "markets.watchlists" || key == "market.recordWatchlists") && wake) wake();
  };
}

SettingsListener display_time_zone_listener(core::DisplayZone zone, std::weak_ptr<Settings> settings) {
  // Captures are const inside a plain lambda; mutable lets set be called on the captured zone.
  return [zone = std::move(zone), settings = std::move(settings)](std::string_view key, const Value&) mutable {
    if (key != "display.timeZone") return;
    if (auto s = settings.lock()) zone.set(s->display_time_zone());
  };
}

}  // namespace corvane::runtime::settings
