// Where an account stands against the trader's own limits, for its account updates.
#include <spdlog/spdlog.h>

#include "broker/orders/service.hpp"

namespace corvane::broker::orders {

namespace {

// The logger is looked up on every call, so one registered later is picked up; spdlog::get gives
// null for an unregistered name, and the default logger then takes the lines.
std::shared_ptr<spdlog::logger> orders_log() {
  auto l = spdlog::get("corvane_broker::orders");
  return l ? l : spdlog::default_logger();
}

}  // namespace

boost::asio::awaitable<std::optional<io::AccountUpdate>> OrderService::account_update(core::AccountSummary summary) {
  auto accounts = co_await broker()->accounts();
  if (!accounts) co_return std::nullopt;
  for (auto& a : *accounts) {
    if (a.id != summary.account_id) continue;
    io::AccountUpdate out;
    // Moving out of the list being walked is fine here, since this pass always ends in a return.
    out.account = std::move(a);
    // Two layers are tested: the read itself may fail, or succeed with no status. Either way risk
    // stays empty and the update still goes out.
    if (auto firm = co_await broker()->firm_risk(summary.account_id); firm && *firm) out.risk = std::move(**firm);
    out.limits = co_await compute_risk_status(summary.account_id, summary, out.risk);
    // The summary is moved only now because the call above still needed its account id and a copy
    // of its figures.
    out.summary = std::move(summary);
    co_return out;
  }
  co_return std::nullopt;
}

ToolFuture<std::vector<io::AccountUpdate>> OrderService::limits_status() {
  auto accounts = co_await broker()->accounts();
  if (!accounts) co_return std::unexpected(to_tool_error(accounts.error()));
  std::vector<io::AccountUpdate> out;
  for (auto& a : *accounts) {
    auto summary = co_await broker()->account_summary(a.id);
    if (!summary) {
      orders_log()->debug("no balance yet account={} error={}", a.id.text(), summary.error().display());
      continue;
    }
    io::AccountUpdate update;
    auto firm = co_await broker()->firm_risk(a.id);
    if (!firm) orders_log()->debug("no risk status account={} error={}", a.id.text(), firm.error().display());
    else if (*firm) update.risk = std::move(**firm);
    // Must run before the moves below, which empty the account and the summary it reads.
    update.limits = co_await compute_risk_status(a.id, *summary, update.risk);
    update.account = std::move(a);
    update.summary = std::move(*summary);
    out.push_back(std::move(update));
  }
  co_return out;
}

boost::asio::awaitable<std::optional<core::LimitsStatus>> OrderService::compute_risk_status(
    core::AccountId account, core::AccountSummary summary, std::optional<core::RiskStatus> firm) {
  // One copy of the setting serves the whole calculation, so limits replaced during the wait below
  // cannot mix with the old ones.
  const auto setting = limits();
  const auto limits = setting.limits_for(account);
  const bool own = setting.accounts.contains(account.text());

  AccountDayState day;
  // With firm limits switched off the status is dropped here, so neither the room nor the block
  // reason below takes it into account.
  if (setting.use_firm_limits) day.firm = std::move(firm);
  day.lock = lock_in_force(account, clock_->utc_now());
  if (!any_limit_on(limits) && !day.firm && !day.lock) co_return std::nullopt;

  if (limit_on(limits.max_trades_per_day)) {
    auto count = co_await count_trades_today(account, false);
    if (count) {
      day.trades_today = *count;
    } else {
      orders_log()->debug("no trade count account={} error={}", account.text(), count.error().display());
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
    // The dereference relies on daily_loss_left giving a value whenever the daily loss limit is
    // on, which the condition above has checked.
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
    // Overdrawn room is shown as zero: -120 becomes 0, while 350 stays 350. Only the copy changes,
    // so entry_block_reason still gets the firm's own figure.
    if (room.amount < core::ExactDecimal()) room.amount = core::ExactDecimal();
    out.firm_room = room;
  }
  // The locked flag comes from the whole day state, whereas the end time and kind below come only
  // from a trading lock. Don't take one as proof of the other.
  if (auto block = entry_block_reason(limits, day)) {
    out.locked = true;
    out.locked_why = std::move(block->words);
  }
  if (day.lock) {
    out.locked_until = day.lock->until;
    out.lock_kind = day.lock->daily_loss ? core::LockKind::daily_loss : core::LockKind::manual;
  }
  // Read again after the possible wait, so it can be later than the time the lock was checked at.
  out.as_of = clock_->utc_now();
  co_return out;
}

}  // namespace corvane::broker::orders
