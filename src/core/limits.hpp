#pragma once
// The trader's own risk limits and the locks that stop new entries on an account.
// The lock span and market session types live in lock_span.hpp and
// market_session.hpp. Plain values, safe from any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/ids.hpp"
#include "core/lock_span.hpp"
#include "core/market_session.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"

namespace corvane::core {

// One set of limits; a limit left out is off. The money limits are plain numbers
// in the currency of the account they are applied to.
struct RiskLimits {
  std::optional<double> daily_loss_limit;
  std::optional<double> max_risk_per_trade;
  std::optional<std::uint32_t> max_order_qty;
  std::optional<std::uint32_t> max_position_qty;
  std::optional<std::uint32_t> max_trades_per_day;

  bool any_on() const {
    return daily_loss_limit || max_risk_per_trade || max_order_qty || max_position_qty ||
           max_trades_per_day;
  }
  friend bool operator==(const RiskLimits&, const RiskLimits&) = default;
};

// The value of the setting `risk.limits`.
struct LimitsSetting {
  RiskLimits every;
  std::map<std::string, RiskLimits> accounts;  // by account id text
  bool use_firm_limits = false;
  bool allow_early_unlock = false;

  // The limits an account is held to: its own entry (even an empty one), else `every`.
  const RiskLimits& limits_for(const AccountId& account) const;

  // The stored setting as the runtime reads it: an object or array that the reader
  // takes, else (a refused value, null, a boolean, a number, a text) the default
  // setting. Never fails.
  static LimitsSetting deserialize(const json::Value& stored);

  friend bool operator==(const LimitsSetting&, const LimitsSetting&) = default;
};

enum class LockKind : std::uint8_t { daily_loss, manual };
enum class LockedBy : std::uint8_t { user, agent };

// Where an account stands against the limits it is held to.
struct LimitsStatus {
  AccountId account_id;
  bool own = false;
  std::optional<Money> daily_loss_limit;
  std::optional<Money> daily_loss_left;
  std::optional<Money> max_risk_per_trade;
  std::optional<std::uint32_t> max_order_qty;
  std::optional<std::uint32_t> max_position_qty;
  std::optional<std::uint32_t> max_trades_per_day;
  std::optional<std::uint32_t> trades_today;
  std::optional<Money> firm_room;
  bool locked = false;
  std::optional<std::string> locked_why;
  std::optional<Timestamp> locked_until;
  std::optional<LockKind> lock_kind;
  Timestamp as_of;
  friend bool operator==(const LimitsStatus&, const LimitsStatus&) = default;
};

const json::Record& json_decl(json::Tag<RiskLimits>);
const json::Record& json_decl(json::Tag<LimitsSetting>);
const json::Enum& json_decl(json::Tag<LockKind>);
const json::Enum& json_decl(json::Tag<LockedBy>);
const json::Record& json_decl(json::Tag<LimitsStatus>);
const json::Enum& json_decl(json::Tag<MarketSession>);
// The JSON form of LockSpan, a union tagged by `kind`. (Its own variant's alternatives
// are nested classes with member initialisers, which std::variant cannot emplace while
// GCC 12 caches their traits early; these namespace-level twins avoid that.)
namespace lock_span_json {
struct Minutes { std::uint32_t minutes = 0; };
struct MarketClose {};
struct NextOpen {};
struct TradingDay {};
struct Session { MarketSession session = MarketSession::new_york; };
using Form = std::variant<Minutes, MarketClose, NextOpen, TradingDay, Session>;
const json::Record& json_decl(json::Tag<Minutes>);
const json::Record& json_decl(json::Tag<Session>);
const json::Union& json_decl(json::Tag<Form>);
Form to_form(const LockSpan& span);
LockSpan from_form(const Form& form);
}  // namespace lock_span_json

}  // namespace corvane::core

namespace corvane::core::json {

template <>
struct Codec<LockSpan> {
  using Form = core::lock_span_json::Form;
  static Status read(Source& src, LockSpan& out) {
    Form form;
    CORVANE_JSON_TRY(Codec<Form>::read(src, form));
    out = core::lock_span_json::from_form(form);
    return {};
  }
  static void write(Writer& w, const LockSpan& v) {
    Codec<Form>::write(w, core::lock_span_json::to_form(v));
  }
  static Value schema(SchemaGen& g) { return Codec<Form>::schema(g); }
};

}  // namespace corvane::core::json
