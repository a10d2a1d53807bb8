/*
 * Turns loosely typed JSON settings into plain structs, numbers and lists, with a fallback for
 * input that does not fit. A typical function fetches a value by its dotted key, tests its JSON
 * kind, then clamps, converts or replaces it; the helpers at the top hold the shared rules for
 * whole numbers, texts and decimals. Nothing is kept between calls, and two keys read in one call
 * are two separate fetches. The initial balance minutes are the exception in their source: they
 * come from the store's repository and not from the settings service.
 */
#include "runtime/settings/settings_readers.hpp"

#include <algorithm>
#include <limits>

#include <spdlog/logger.h>

#include "runtime/logging/logging.hpp"
#include "store/settings_repo.hpp"

namespace corvane::runtime::settings {
namespace {

using core::json::Kind;
using core::json::Value;

// A whole number, clamped into int64 range; none for fractions and non-numbers.
std::optional<std::int64_t> whole_number(const std::optional<Value>& v) {
  if (!v) return std::nullopt;
  if (v->kind() == Kind::signed_int) return v->as_int();
  // An unsigned value above the int64 maximum would turn negative in the cast, so it is cut first;
  // a caller's clamp then sees a huge number and not one below its minimum.
  if (v->kind() == Kind::unsigned_int)
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(v->as_uint(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  return std::nullopt;
}

// Overflow answers the int64 maximum whatever the signs, so the factors must not be negative; both
// callers see to that first. For example 10^13 times 1,000,000 is 10^19, above about 9.22 * 10^18,
// and gives the maximum.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<std::int64_t>::max();
  return out;
}

// The text is not trimmed, so a member holding only spaces counts as non-empty.
std::optional<std::string> non_empty_text(const Value& obj, std::string_view member) {
  const Value* v = obj.find(member);
  if (v == nullptr || !v->is_string() || v->as_string().empty()) return std::nullopt;
  return v->as_string();
}

// The number is printed as JSON text and that text is parsed as a decimal, with no step through a
// double here. A string such as "1.5" is not a number and gives the default decimal.
core::ExactDecimal decimal_of(const std::optional<Value>& v) {
  if (!v || !v->is_number()) return core::ExactDecimal{};
  auto parsed = core::parse_decimal_text(core::json::print(*v));
  return parsed ? *parsed : core::ExactDecimal{};
}

// Strips six ASCII white-space characters only; other Unicode spaces stay. A text of spaces alone
// becomes empty, which the callers treat as nothing given.
std::string trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

AgentTurnLimits read_agent_turn_limits(const Settings& settings) {
  AgentTurnLimits out;
  auto steps = whole_number(settings.get("agent.maxStepsPerTurn")).value_or(1);
  // The clamp runs in int64 before the narrowing cast, so -3 becomes 1 and 5000 becomes 200
  // instead of wrapping in uint32.
  out.steps_per_turn = static_cast<std::uint32_t>(std::clamp<std::int64_t>(steps, 1, 200));
  auto calls = whole_number(settings.get("agent.maxToolCallsPerTurn")).value_or(1);
  out.tool_calls_per_turn = static_cast<std::uint32_t>(std::clamp<std::int64_t>(calls, 1, 500));
  auto window = whole_number(settings.get("agent.dedupWindowMs")).value_or(0);
  // Milliseconds to nanoseconds: 250 becomes 250,000,000.
  out.dedup_window_ns = window < 1 ? 0 : saturating_mul(window, 1'000'000);
  return out;
}

ApprovalStaleness read_approval_staleness(const Settings& settings) {
  ApprovalStaleness out;
  auto ticks = whole_number(settings.get("approvals.staleAfterTicks")).value_or(0);
  if (ticks < 1) ticks = 0;
  out.ticks_on = ticks > 0;
  // The cap comes before the cast: 4294967296 would otherwise wrap to 0 while ticks_on is true.
  out.stale_after_ticks = static_cast<std::uint32_t>(std::min<std::int64_t>(ticks, 4294967295LL));
  auto seconds = whole_number(settings.get("approvals.staleAfterSeconds")).value_or(5);
  // The floor is five seconds: -1, 0 and 5 all give 5,000,000,000 ns, and 6 is the first value
  // kept as stored.
  if (seconds < 6) seconds = 5;
  out.stale_after_ns = saturating_mul(seconds, 1'000'000'000);
  return out;
}

PaperCommissions read_paper_commissions(const Settings& settings) {
  return {decimal_of(settings.get("paper.commissionStandard")), decimal_of(settings.get("paper.commissionMicro"))};
}

PositionBracketMode read_position_bracket_mode(const Settings& settings) {
  return settings.get_string("trade.positionBracket") == "grow" ? PositionBracketMode::grow
                                                                : PositionBracketMode::per_entry;
}

std::map<std::string, core::Environment> read_account_types(const Settings& settings) {
  auto v = settings.get("accounts.types");
  if (!v || !v->is_object()) return {};
  auto read = core::json::from_value<std::map<std::string, core::Environment>>(*v);
  // A missing value or a non-object has already returned quietly; only an object that fails to
  // convert is logged.
  if (!read) {
    log("corvane_runtime::settings")->warn("accounts.types does not read, no account types apply: {}",
                                           read.error().to_string());
    return {};
  }
  // The explicit move matters: returning *read alone would copy the map.
  return std::move(*read);
}

core::LimitsSetting read_risk_limits(const Settings& settings) {
  auto v = settings.get("risk.limits");
  // Only an absent key is decided here; a present value of any JSON kind goes to deserialize.
  return v ? core::LimitsSetting::deserialize(*v) : core::LimitsSetting{};
}

AlertDelivery read_alert_delivery(const Settings& settings) {
  auto v = settings.get("alerts.defaultDelivery");
  if (!v || !v->is_object()) return {};
  const Value* sound = v->find("sound");
  const Value* desktop = v->find("desktop");
  const Value* discord = v->find("discord");
  // All or nothing: with sound false, desktop true and no discord member, the defaults are
  // returned whole and the stored false has no effect.
  if (sound == nullptr || desktop == nullptr || discord == nullptr || !sound->is_bool() || !desktop->is_bool() ||
      !discord->is_bool())
    return {};
  return {sound->as_bool(), desktop->as_bool(), discord->as_bool()};
}

std::map<std::string, Value> read_agent_providers(const Settings& settings) {
  std::map<std::string, Value> out;
  auto v = settings.get("agent.providers");
  if (!v || !v->is_object()) return out;
  // Entries are copied whatever their JSON kind, so a caller must check the kind before looking
  // inside one.
  for (const auto& [id, entry] : v->as_object()) out.emplace(id, entry);
  return out;
}

AgentDefaults read_agent_defaults(const Settings& settings) {
  AgentDefaults out;
  out.custom_instructions = settings.get_string("agent.customInstructions");
  if (auto mode = settings.get("agent.defaultMode")) {
    if (mode->is_string()) {
      out.default_mode = protocol::session_mode_named(mode->as_string()).value_or(SessionMode::auto_modify);
    } else if (mode->is_object()) {
      // An object holding one mode name.
      for (const auto& [name, v] : mode->as_object()) {
        // The member's name is tried first, its text value only when the name is no mode. There is
        // no early exit, so among several matching members the last one visited wins.
        if (auto m = protocol::session_mode_named(name)) out.default_mode = *m;
        else if (v.is_string())
          if (auto m2 = protocol::session_mode_named(v.as_string())) out.default_mode = *m2;
      }
    }
  }
  if (auto model = settings.get("agent.defaultModel"); model && model->is_object()) {
    // Without a provider there is no pick, even when a model is stored; model and effort may each
    // be missing on their own.
    if (auto provider = non_empty_text(*model, "provider"))
      out.default_pick = AgentPick{*provider, non_empty_text(*model, "model"), non_empty_text(*model, "effort")};
  }
  return out;
}

MarketSettings read_market_settings(const Settings& settings) {
  MarketSettings out;
  std::string source = trim(settings.get_string("market.dataSource"));
  // Trimming comes first, so " auto " also leaves data_source unset.
  if (!source.empty() && source != "auto") out.data_source = std::move(source);
  if (auto by = settings.get("market.dataByExchange"); by && by->is_object()) {
    // A value that is not a text is skipped alone and the other exchanges still apply, unlike
    // accounts.types, where one bad member drops the whole map.
    for (const auto& [exchange, id] : by->as_object())
      if (id.is_string()) out.data_by_exchange.emplace(exchange, id.as_string());
  }
  auto download = settings.get("market.autoDownload");
  // Only a stored boolean false turns this off. A missing value or another kind makes the first
  // half true, so as_bool is reached only with a boolean in hand.
  out.auto_download = !(download && download->is_bool()) || download->as_bool();
  auto sessions = settings.get("market.savedTradeSessions");
  // Other kinds keep the struct's 60; 0 and 1 are raised to 2.
  if (sessions && sessions->kind() == Kind::unsigned_int) out.saved_trade_sessions = std::max<std::uint64_t>(sessions->as_uint(), 2);
  return out;
}

// Each member falls back on its own: a crashes that is not a boolean stays true, while usage stays
// unset, which is distinct from false.
TelemetryConsent read_telemetry_consent(const Value& value) {
  TelemetryConsent out;
  if (!value.is_object()) return out;
  if (const Value* c = value.find("crashes"); c != nullptr && c->is_bool()) out.crashes = c->as_bool();
  if (const Value* u = value.find("usage"); u != nullptr && u->is_bool()) out.usage = u->as_bool();
  return out;
}

int read_initial_balance_minutes(const store::Store& store) {
  auto stored = store::SettingsRepo(store).get("chart.initialBalanceMinutes");
  // The result nests an optional value in a possible failure: the first test catches a failed
  // read, the second an absent value, and only then is the double dereference below valid.
  if (!stored || !*stored) return 30;
  const Value& v = **stored;
  return v.kind() == Kind::unsigned_int && v.as_uint() == 60 ? 60 : 30;
}

// The list may repeat an instrument, for instance when a recent symbol equals the stored default;
// only the last step looks for a duplicate.
std::vector<std::string> new_chart_instrument_candidates(const Settings& settings,
                                                         const std::optional<std::string>& active_chart,
                                                         const std::optional<std::string>& latest_chart) {
  std::vector<std::string> out;
  if (auto stored = settings.get_stored("market.defaultInstrument"); stored && stored->is_string()) {
    std::string text = trim(stored->as_string());
    if (!text.empty()) out.push_back(std::move(text));
  }
  if (active_chart) out.push_back(*active_chart);
  if (auto prefs = settings.get("ui.preferences"); prefs && prefs->is_object()) {
    if (const Value* recent = prefs->find("recentSymbols"); recent != nullptr && recent->is_array()) {
      for (const Value& symbol : recent->as_array()) {
        if (!symbol.is_string()) continue;
        std::string text = trim(symbol.as_string());
        if (!text.empty()) out.push_back(std::move(text));
      }
    }
  }
  // With an active chart this is the instrument already added above, so the search finds it and
  // nothing is appended; latest_chart counts only when there is no active chart.
  const std::optional<std::string>& latest = active_chart ? active_chart : latest_chart;
  if (latest && std::find(out.begin(), out.end(), *latest) == out.end()) out.push_back(*latest);
  return out;
}


}  // namespace corvane::runtime::settings
