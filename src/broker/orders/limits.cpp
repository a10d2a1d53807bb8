#include "broker/orders/limits.hpp"

#include <fmt/format.h>

#include "broker/words.hpp"

namespace corvane::broker::orders {

namespace {

using core::CheckSeverity;
using core::ExactDecimal;

ExactDecimal add(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_add(b).value_or(a); }
ExactDecimal mul(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_mul(b).value_or(a); }

core::PreTradeCheck check(CheckSeverity severity, std::string code, std::string message) {
  return core::PreTradeCheck{std::move(code), severity, std::move(message)};
}

bool on(const std::optional<double>& v) { return limit_on(v); }
bool on(const std::optional<std::uint32_t>& v) { return limit_on(v); }

}  // namespace

bool limit_on(const std::optional<double>& v) { return v && limit_money(*v) > ExactDecimal(); }
bool limit_on(const std::optional<std::uint32_t>& v) { return v && *v != 0; }
bool any_limit_on(const core::RiskLimits& l) {
  return limit_on(l.daily_loss_limit) || limit_on(l.max_risk_per_trade) || limit_on(l.max_order_qty) ||
         limit_on(l.max_position_qty) || limit_on(l.max_trades_per_day);
}

ExactDecimal limit_money(double value) { return core::decimal_from_f64(value).value_or(ExactDecimal()); }

ExactDecimal worst_exposure(const ExactDecimal& position, const ExactDecimal& open_buys, const ExactDecimal& open_sells) {
  const auto up = add(position, open_buys).abs();
  const auto down = position.checked_sub(open_sells).value_or(position).abs();
  return up < down ? down : up;
}

std::optional<core::PreTradeCheck> entry_lock_check(const core::RiskLimits& limits, const AccountDayState& day) {
  if (day.lock)
    return check(CheckSeverity::block, day.lock->daily_loss ? "limit_daily_loss" : "account_locked", day.lock->words);
  if (on(limits.daily_loss_limit)) {
    const auto limit = limit_money(*limits.daily_loss_limit);
    if (add(limit, day.day_pnl) <= ExactDecimal())
      return check(CheckSeverity::block, "limit_daily_loss",
                   fmt::format("Your {} daily loss limit is reached: no new positions today. Exits work.",
                               format_money(limit)));
  }
  if (day.firm && day.firm->locked)
    return check(CheckSeverity::block, "firm_rules",
                 "Your firm's platform has this account locked: no new positions. Exits work.");
  if (day.firm && day.firm->room && day.firm->room->amount <= ExactDecimal())
    return check(CheckSeverity::block, "firm_rules", "Your firm's rules leave no room: no new positions. Exits work.");
  return std::nullopt;
}

std::vector<core::PreTradeCheck> evaluate_limits(const core::RiskLimits& limits, const OrderRiskFacts& order,
                                                 const AccountDayState& day) {
  std::vector<core::PreTradeCheck> out;
  if (order.opening <= ExactDecimal()) return out;

  const ExactDecimal zero;
  std::optional<ExactDecimal> left;  // of the daily loss limit today
  if (on(limits.daily_loss_limit)) {
    auto l = add(limit_money(*limits.daily_loss_limit), day.day_pnl);
    left = l < zero ? zero : l;
  }
  // A reason that already forbids new positions is the only check.
  if (auto locked = entry_lock_check(limits, day)) {
    out.push_back(std::move(*locked));
    return out;
  }

  if (on(limits.max_order_qty) && order.qty > ExactDecimal::from_u64(*limits.max_order_qty)) {
    out.push_back(check(CheckSeverity::block, "limit_order_qty",
                        fmt::format("{}: over your {} an order.", contract_words(order.qty),
                                    contract_words(ExactDecimal::from_u64(*limits.max_order_qty)))));
  }
  if (on(limits.max_position_qty) && order.position_after.abs() > ExactDecimal::from_u64(*limits.max_position_qty)) {
    out.push_back(check(CheckSeverity::block, "limit_position",
                        fmt::format("That holds {}: over your {}.", contract_words(order.position_after.abs()),
                                    contract_words(ExactDecimal::from_u64(*limits.max_position_qty)))));
  }
  if (on(limits.max_trades_per_day) && day.trades_today && *day.trades_today >= *limits.max_trades_per_day &&
      order.starts_trade) {
    out.push_back(check(CheckSeverity::block, "limit_trades",
                        fmt::format("{} trades today, your limit: no new trades today. Adding to or closing a position "
                                    "works.",
                                    *day.trades_today)));
  }
  if (on(limits.max_risk_per_trade)) {
    const auto limit = limit_money(*limits.max_risk_per_trade);
    if (!order.risk) {
      out.push_back(check(CheckSeverity::block, "limit_risk_per_trade",
                          fmt::format("No stop: your {} a trade is measured at the stop. Add one.", format_money(limit))));
    } else if (*order.risk > limit) {
      out.push_back(check(CheckSeverity::block, "limit_risk_per_trade",
                          fmt::format("This stop risks {}: over your {} a trade.", format_money(*order.risk),
                                      format_money(limit))));
    } else if (mul(*order.risk, ExactDecimal(10)) >= mul(limit, ExactDecimal(8))) {
      out.push_back(check(CheckSeverity::warn, "limit_risk_per_trade",
                          fmt::format("This stop risks {} of your {} a trade.", format_money(*order.risk),
                                      format_money(limit))));
    }
  }
  if (order.risk) {
    const auto sum = add(*order.risk, order.open_stop_risk);
    const auto words = order.open_stop_risk <= zero
                           ? fmt::format("This stop risks {}", format_money(*order.risk))
                           : fmt::format("This stop risks {} and your working stops {}", format_money(*order.risk),
                                         format_money(order.open_stop_risk));
    if (left) {
      const auto limit = limit_money(*limits.daily_loss_limit);
      if (sum > *left) {
        out.push_back(check(CheckSeverity::block, "limit_daily_loss",
                            fmt::format("{}: over the {} left of your {} daily loss limit.", words, format_money(*left),
                                        format_money(limit))));
      } else if (mul(sum, ExactDecimal(10)) >= mul(*left, ExactDecimal(8))) {
        out.push_back(check(CheckSeverity::warn, "limit_daily_loss",
                            fmt::format("{}: {} of the {} left today.", words, format_money(sum), format_money(*left))));
      }
    }
    if (day.firm && day.firm->room && sum > day.firm->room->amount) {
      out.push_back(check(CheckSeverity::block, "firm_rules",
                          fmt::format("{}: over the {} your firm's rules leave.", words,
                                      format_money(day.firm->room->amount))));
    }
  }
  return out;
}

}  // namespace corvane::broker::orders
