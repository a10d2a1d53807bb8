#pragma once
// Typed readings of setting values for the services that hold them. Every reader
// answers a usable value whatever is stored: a value that does not read as expected
// falls back as each one says, so a malformed stored value never stops the runtime.
// Pure reads through Settings::get; safe from any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alerts/io/alert.hpp"
#include "core/accounts.hpp"
#include "core/decimal.hpp"
#include "core/limits.hpp"
#include "core/json/value.hpp"
#include "protocol/session_mode.hpp"
#include "runtime/settings/settings.hpp"
#include "store/store.hpp"

namespace corvane::runtime::settings {

// Loop guards of an analyst turn.
struct AgentTurnLimits {
  std::int64_t dedup_window_ns = 0;
  std::uint32_t steps_per_turn = 1;
  std::uint32_t tool_calls_per_turn = 1;
  friend bool operator==(const AgentTurnLimits&, const AgentTurnLimits&) = default;
};
// agent.maxStepsPerTurn clamped to 1..200, agent.maxToolCallsPerTurn to 1..500 (a
// fraction or non-number: 1), agent.dedupWindowMs in ns (below 1 or not whole: 0).
AgentTurnLimits read_agent_turn_limits(const Settings& settings);

struct ApprovalStaleness {
  bool ticks_on = false;
  std::uint32_t stale_after_ticks = 0;
  std::int64_t stale_after_ns = 0;
  friend bool operator==(const ApprovalStaleness&, const ApprovalStaleness&) = default;
};
// approvals.staleAfterTicks (below 1 or not whole: 0, ticks on above 0, capped at
// 2^32-1); approvals.staleAfterSeconds (below 6 or not whole: 5) in ns.
ApprovalStaleness read_approval_staleness(const Settings& settings);

struct PaperCommissions {
  core::ExactDecimal standard;
  core::ExactDecimal micro;
  friend bool operator==(const PaperCommissions&, const PaperCommissions&) = default;
};
// Each commission as a decimal amount; not a number, or not representable: 0.
PaperCommissions read_paper_commissions(const Settings& settings);

enum class PositionBracketMode : std::uint8_t { per_entry, grow };
// grow only for exactly "grow".
PositionBracketMode read_position_bracket_mode(const Settings& settings);

// accounts.types as account id -> kind; the empty map when the value is not an object
// or any member is not a kind's name.
std::map<std::string, core::Environment> read_account_types(const Settings& settings);

// risk.limits as the risk guard reads it (no limits for anything unreadable).
core::LimitsSetting read_risk_limits(const Settings& settings);

using AlertDelivery = ::corvane::alerts::io::AlertDelivery;
// alerts.defaultDelivery; sound and desktop on, Discord off unless all three members
// are booleans.
AlertDelivery read_alert_delivery(const Settings& settings);

// agent.providers as provider id -> entry; the empty map for anything but an object.
std::map<std::string, core::json::Value> read_agent_providers(const Settings& settings);

using protocol::SessionMode;

struct AgentPick {
  std::string provider;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  friend bool operator==(const AgentPick&, const AgentPick&) = default;
};

struct AgentDefaults {
  std::string custom_instructions;  // as stored (the analyst trims it)
  SessionMode default_mode = SessionMode::auto_modify;
  std::optional<AgentPick> default_pick;
  friend bool operator==(const AgentDefaults&, const AgentDefaults&) = default;
};
// agent.customInstructions, agent.defaultMode (a mode name, or an object holding one;
// else auto_modify) and agent.defaultModel (a pick when `provider` is a non-empty text).
AgentDefaults read_agent_defaults(const Settings& settings);

struct MarketSettings {
  std::optional<std::string> data_source;  // none: the first connected connection
  std::map<std::string, std::string> data_by_exchange;
  bool auto_download = true;
  std::uint64_t saved_trade_sessions = 60;
  friend bool operator==(const MarketSettings&, const MarketSettings&) = default;
};
MarketSettings read_market_settings(const Settings& settings);

struct TelemetryConsent {
  bool crashes = true;
  std::optional<bool> usage;  // none: undecided
  friend bool operator==(const TelemetryConsent&, const TelemetryConsent&) = default;
};
TelemetryConsent read_telemetry_consent(const core::json::Value& value);

// chart.initialBalanceMinutes read from its row (blocking: call it on the blocking
// pool): 60 only for the stored integer 60, else 30, also when the read fails.
int read_initial_balance_minutes(const store::Store& store);

// The instruments a new workspace's chart tries, in order: the stored
// market.defaultInstrument (trimmed), the instrument of the chart shown now
// (`active_chart`), each trimmed recent symbol of ui.preferences, and then the most
// recent chart's instrument (`latest_chart`) unless the list already holds it.
std::vector<std::string> new_chart_instrument_candidates(const Settings& settings,
                                                         const std::optional<std::string>& active_chart,
                                                         const std::optional<std::string>& latest_chart);

}  // namespace corvane::runtime::settings
