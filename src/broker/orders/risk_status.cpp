// Where an account stands against the trader's own limits, for its account updates.
#include <spdlog/spdlog.h>

#include "broker/orders/service.hpp"

namespace corvane::broker::orders {

boost::asio::awaitable<std::optional<core::LimitsStatus>> OrderService::compute_risk_status(
    core::AccountId account, core::AccountSummary summary, std::optional<core::RiskStatus> firm) {
  const auto setting = limits();
  const auto limits = setting.limits_for(account);
  const bool own = setting.accounts.contains(account.text());

  AccountDayState day;
  if (setting.use_firm_limits) day.firm = std::move(firm);
  day.lock = lock_in_force(account, clock_->utc_now());
  if (!any_limit_on(limits) && !day.firm && !day.lock) co_return std::nullopt;

  if (limit_on(limits.max_trades_per_day)) {
    auto count = co_await count_trades_today(account, false);
    if (count) {
      day.trades_today = *count;
    } else {
      auto log = spdlog::get("corvane_broker::orders");
      (log ? log : spdlog::default_logger())
          ->debug("no trade count account={} error={}", account.text(), count.error().display());
    }
  }
  day.day_pnl = summary.day_pnl.amount;
  const auto currency = summary.balance.currency;
  auto money = [&](const core::ExactDecimal& amount) { return core::Money{amount, currency}; };

  core::LimitsStatus out;
  out.account_id = account;
  out.own = own;
  if (limit_on(limits.daily_loss_limit)) {
    out.daily_loss_limit = money(limit_money(*limits.daily_loss_limit));
    out.daily_loss_left = money(*daily_loss_left(limits, day.day_pnl));
  }
  if (limit_on(limits.max_risk_per_trade)) out.max_risk_per_trade = money(limit_money(*limits.max_risk_per_trade));
  if (limit_on(limits.max_order_qty)) out.max_order_qty = limits.max_order_qty;
  if (limit_on(limits.max_position_qty)) out.max_position_qty = limits.max_position_qty;
  if (limit_on(limits.max_trades_per_day)) {
    out.max_trades_per_day = limits.max_trades_per_day;
    out.trades_today = day.trades_today;
  }
  if (day.firm && day.firm->room) {
    auto room = *day.firm->room;
    if (room.amount < core::ExactDecimal()) room.amount = core::ExactDecimal();
    out.firm_room = room;
  }
  if (auto block = entry_block_reason(limits, day)) {
    out.locked = true;
    out.locked_why = std::move(block->words);
  }
  if (day.lock) {
    out.locked_until = day.lock->until;
    out.lock_kind = day.lock->daily_loss ? core::LockKind::daily_loss : core::LockKind::manual;
  }
  out.as_of = clock_->utc_now();
  co_return out;
}

}  // namespace corvane::broker::orders
