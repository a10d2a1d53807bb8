// Where each account stands: its summary, its firm's rules and its standing against the
// trader's own limits and locks.
#include <spdlog/spdlog.h>

#include "broker/orders/service.hpp"

namespace corvane::broker::orders {

namespace asio = boost::asio;
using core::ExactDecimal;

namespace {

std::shared_ptr<spdlog::logger> orders_log() {
  auto l = spdlog::get("corvane_broker::orders");
  return l ? l : spdlog::default_logger();
}

}  // namespace

asio::awaitable<std::optional<core::LimitsStatus>> OrderService::account_limits(
    const core::AccountId& account, const core::AccountSummary& summary, const std::optional<core::RiskStatus>& firm_status) {
  const auto setting = limits();
  const bool own = setting.accounts.contains(account.text());
  const auto& limits = setting.limits_for(account);
  const auto firm = setting.use_firm_limits ? firm_status : std::nullopt;
  const auto now = clock_->utc_now();
  auto lock = lockout_->active_lock(account, now);
  if (!any_limit_on(limits) && !firm && !lock) co_return std::nullopt;

  AccountDayState day;
  day.firm = firm;
  day.day_pnl = summary.day_pnl.amount;
  if (lock) day.lock = LockInForce{lock->daily_loss(), lockout_->words(*lock, now)};
  if (limit_on(limits.max_trades_per_day)) {
    auto count = co_await count_trades_today(account, false);
    if (count) day.trades_today = *count;
    else orders_log()->debug("no trade count account={} error={}", account.text(), count.error().display());
  }

  const auto currency = summary.balance.currency;
  auto money = [&](const ExactDecimal& amount) { return core::Money{amount, currency}; };
  core::LimitsStatus out;
  out.account_id = account;
  out.own = own;
  if (limit_on(limits.daily_loss_limit)) {
    const auto limit = limit_money(*limits.daily_loss_limit);
    out.daily_loss_limit = money(limit);
    auto left = limit.checked_add(day.day_pnl).value_or(limit);
    out.daily_loss_left = money(left < ExactDecimal() ? ExactDecimal() : left);
  }
  if (limit_on(limits.max_risk_per_trade)) out.max_risk_per_trade = money(limit_money(*limits.max_risk_per_trade));
  if (limit_on(limits.max_order_qty)) out.max_order_qty = limits.max_order_qty;
  if (limit_on(limits.max_position_qty)) out.max_position_qty = limits.max_position_qty;
  if (limit_on(limits.max_trades_per_day)) {
    out.max_trades_per_day = limits.max_trades_per_day;
    out.trades_today = day.trades_today;
  }
  if (firm && firm->room) out.firm_room = money(firm->room->amount < ExactDecimal() ? ExactDecimal() : firm->room->amount);
  if (auto reason = entry_lock_check(limits, day)) {
    out.locked = true;
    out.locked_why = std::move(reason->message);
  }
  if (lock) {
    out.locked_until = lock->until;
    out.lock_kind = lock->kind();
  }
  out.as_of = clock_->utc_now();
  co_return out;
}

ToolFuture<std::vector<io::AccountUpdate>> OrderService::limits_status(std::optional<core::AccountId> only) {
  auto accounts = co_await broker()->accounts();
  if (!accounts) co_return std::unexpected(to_tool_error(accounts.error()));
  std::vector<io::AccountUpdate> out;
  for (auto& account : *accounts) {
    if (only && account.id != *only) continue;
    auto summary = co_await broker()->account_summary(account.id);
    if (!summary) {
      orders_log()->debug("no balance yet account={} error={}", account.id.text(), summary.error().display());
      continue;
    }
    std::optional<core::RiskStatus> risk;
    if (auto firm = co_await broker()->firm_risk(account.id)) risk = std::move(*firm);
    else orders_log()->debug("no risk status account={} error={}", account.id.text(), firm.error().display());
    auto limits = co_await account_limits(account.id, *summary, risk);
    out.push_back(io::AccountUpdate{std::move(account), std::move(*summary), std::move(risk), std::move(limits)});
  }
  co_return out;
}

}  // namespace corvane::broker::orders
