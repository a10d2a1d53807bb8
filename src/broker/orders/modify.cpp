// Changes to one working order: modify (weighed when it adds risk) and cancel.
#include <fmt/format.h>

#include "broker/amounts.hpp"
#include "broker/orders/service.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::orders {

namespace asio = boost::asio;
using core::ExactDecimal;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

// Used when a figure needed for weighing cannot be read: the change is refused as retryable
// instead of being sent unweighed.
ToolErrorInfo unweighable(const BrokerError& e) {
  return ToolErrorInfo(ToolErrorCode::unavailable,
                       fmt::format("Your limits cannot be checked now: {}. Nothing changed.", e.display()))
      .with_retryable(true);
}

bool protective_stop(const core::Order& o) {
  return o.request.reduce_only && o.request.stop_price &&
         (o.request.order_type == core::OrderType::stop || o.request.order_type == core::OrderType::stop_limit);
}

std::optional<core::Price> entry_price_of(const core::OrderRequest& r) {
  return r.limit_price ? r.limit_price : r.stop_price;
}

}  // namespace

// Returns nothing when the prices are acceptable. The limit price is tested first and the stop
// only if that passed, so one fault is reported at a time. Without an instrument spec the tests
// still run, just with no tick size.
asio::awaitable<std::optional<ToolErrorInfo>> OrderService::modify_price_refusal(const core::Order& order,
                                                                                const io::ModifyOrderInput& input) {
  if (!input.limit_price && !input.stop_price) co_return std::nullopt;
  std::optional<ExactDecimal> tick;
  if (auto spec = co_await spec_of(order.request.instrument)) tick = spec->tick_size;
  std::optional<core::OrderRequestError> bad;
  if (input.limit_price) bad = core::price_error("limit", *input.limit_price, tick);
  if (!bad && input.stop_price) bad = core::price_error("stop", *input.stop_price, tick);
  if (!bad) co_return std::nullopt;
  // The message restates the order with the requested values applied, so the trader reads what was
  // asked for, not what is working now.
  core::OrderRequest moved = order.request;
  if (input.qty) moved.qty = *input.qty;
  if (input.limit_price) moved.limit_price = input.limit_price;
  if (input.stop_price) moved.stop_price = input.stop_price;
  co_return ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("{}: {}", moved.restatement(), bad->message()));
}

// The order of steps matters: the order is loaded, its prices tested, the lock applied, the added
// risk weighed, and only then is the rate checked and the change sent. Each refusal returns before
// the broker is asked to change anything.
ToolFuture<core::Order> OrderService::modify(io::ModifyOrderInput input) {
  const AccountId account(input.account_id);
  // This lambda is itself a coroutine, and its captures live in the lambda object. It has to be
  // awaited while modify is still running, as each use here does.
  auto refuse = [&](ToolErrorInfo e) -> asio::awaitable<std::expected<core::Order, ToolErrorInfo>> {
    co_return std::unexpected(co_await context_.mention_account(account, std::move(e)));
  };
  auto order = co_await context_.working_order(account, input.order_id);
  if (!order) co_return co_await refuse(std::move(order.error()));
  if (!input.qty && !input.limit_price && !input.stop_price)
    co_return co_await refuse(
        ToolErrorInfo(ToolErrorCode::invalid_input, "nothing to change: give qty, limitPrice or stopPrice"));
  if (auto bad = co_await modify_price_refusal(*order, input)) co_return co_await refuse(std::move(*bad));

  // While locked, an opening entry may only shrink: moving its price makes it no less an
  // entry, and the lock refuses entries.
  if (order->role == core::OrderRole::entry && !order->parent_id && !order->request.reduce_only) {
    // Giving any price disqualifies the change, even together with a smaller size. A size equal to
    // the present one still passes.
    const bool only_smaller = input.qty && !input.limit_price && !input.stop_price && *input.qty <= order->request.qty;
    if (!only_smaller) {
      if (auto locked = lock_check(account)) {
        auto refused = blocking_check_error({*locked}, "");
        if (refused) {
          while (!refused->message.empty() && refused->message.back() == ' ') refused->message.pop_back();
          co_return co_await refuse(std::move(*refused));
        }
      }
    }
  }

  // Keep setting as a named local: the reference taken next may point into it. From that line on,
  // limits names the account's limits and hides the member function.
  const auto setting = limits();
  const auto& limits = setting.limits_for(account);
  if (any_limit_on(limits) || setting.use_firm_limits) {
    auto orders = co_await broker()->orders(account);
    if (!orders) co_return co_await refuse(unweighable(orders.error()));
    const auto& r = order->request;
    const bool top_entry = order->role == core::OrderRole::entry && !order->parent_id;

    if (top_entry) {
      // The entry's stop leg, and where it will stand after the change: an entry that has
      // filled nothing takes its leg along; otherwise the leg stays where it is.
      std::optional<ExactDecimal> leg_stop;
      for (const auto& o : *orders)
        if (o.role == core::OrderRole::stop_loss && o.parent_id == order->id && o.request.stop_price) {
          leg_stop = *o.request.stop_price;
          break;
        }
      const auto old_price = entry_price_of(r);
      core::OrderRequest weighed = r;
      if (input.limit_price) weighed.limit_price = input.limit_price;
      if (input.stop_price) weighed.stop_price = input.stop_price;
      const auto new_price = entry_price_of(weighed);
      if (leg_stop && order->filled_qty.is_zero() && old_price && new_price)
        leg_stop = add(*leg_stop, sub(*new_price, *old_price));
      // No leg of its own: an add that went out to join a grown bracket stands at the
      // position's stop, which does not follow the entry's price.
      if (!leg_stop) {
        auto shape = co_await shape_entry(weighed);
        if (shape.weigh.bracket && shape.weigh.bracket->stop_loss) leg_stop = *shape.weigh.bracket->stop_loss;
      }
      const bool larger = input.qty && *input.qty > r.qty;
      // Moving the entry away from a stop that stays adds risk like a larger size does.
      const bool farther = leg_stop && old_price && new_price &&
                           sub(*new_price, *leg_stop).abs() > sub(*old_price, *leg_stop).abs();
      if (larger || farther) {
        // Only the unfilled part is weighed: raising an order of 5 with 2 filled to 6 weighs 4.
        // The bracket is rebuilt with just the stop, at the place worked out above.
        weighed.qty = core::Qty(sub(input.qty.value_or(r.qty), order->filled_qty));
        core::Bracket b;
        if (leg_stop) b.stop_loss = core::Price(*leg_stop);
        weighed.bracket = leg_stop ? std::optional(b) : std::nullopt;
        auto checks = co_await check_limits(weighed, new_price, false, order->id);
        // Checks that could not be made refuse the change too, marked retryable, unlike a limit
        // that was really exceeded.
        if (!checks) co_return co_await refuse(ToolErrorInfo(ToolErrorCode::unavailable, checks.error()).with_retryable(true));
        if (auto blocked = blocking_check_error(*checks, "")) {
          while (!blocked->message.empty() && blocked->message.back() == ' ') blocked->message.pop_back();
          co_return co_await refuse(std::move(*blocked));
        }
      }
    } else if (protective_stop(*order) && input.stop_price) {
      const bool sell = r.side == core::Side::sell;
      const auto& now_at = *r.stop_price;
      // Away means more loss: lower for a sell stop, higher for a buy stop. Moving a sell stop
      // from 95 to 97 skips the weighing, while 93 goes through it.
      const bool away = sell ? *input.stop_price < now_at : *input.stop_price > now_at;
      auto spec = co_await spec_of(r.instrument);
      if (away && spec) {
        auto positions = co_await broker()->positions(account);
        if (!positions) co_return co_await refuse(unweighable(positions.error()));
        auto summary = co_await broker()->account_summary(account);
        if (!summary) co_return co_await refuse(unweighable(summary.error()));
        // The lock and the trade count stay unset because check_stop_change reads only the day's
        // P&L and the firm's room.
        AccountDayState day;
        day.day_pnl = summary->day_pnl.amount;
        if (setting.use_firm_limits) {
          auto firm = co_await broker()->firm_risk(account);
          if (!firm) co_return co_await refuse(unweighable(firm.error()));
          day.firm = std::move(*firm);
        }
        // Where the stop loses from: its working entry's price, else the position's average.
        std::optional<ExactDecimal> from;
        bool parent_working = false;
        for (const auto& o : *orders)
          if (order->parent_id && o.id == *order->parent_id && core::is_live(o.status)) {
            parent_working = true;
            from = entry_price_of(o.request);
          }
        if (!parent_working)
          for (const auto& p : *positions)
            if (p.instrument == r.instrument) from = p.avg_price;
        ExactDecimal own;
        if (from) {
          auto loss = sell ? sub(*from, *input.stop_price) : sub(*input.stop_price, *from);
          // A stop on the profit side of the entry risks nothing. For a long from 100 with the
          // stop moved to 97, 2 contracts and a multiplier of 50, the risk is 3 x 2 x 50 = 300.
          if (loss > ExactDecimal()) own = mul(mul(loss, sub(r.qty, order->filled_qty)), spec->multiplier);
        }
        // Every working stop of the account, this one at its new price.
        for (auto& o : *orders)
          if (o.id == order->id) o.request.stop_price = input.stop_price;
        const auto all = working_stop_risk(*positions, *orders, co_await point_values(*positions, *orders));
        // The two figures use different starting points: own runs from the entry, while the total
        // measures open positions from their mark when there is one.
        if (auto why = check_stop_change(limits, own, all, day)) {
          core::json::Object details{{"sent", core::json::Value(false)}};
          co_return co_await refuse(
              ToolErrorInfo(ToolErrorCode::rejected,
                            fmt::format("{} The stop stays at {}.", *why, format_price(*spec, now_at)))
                  .with_details(core::json::Value(std::move(details))));
        }
      }
    }
  }

  // Comes after the other refusals, so a change turned down above never reaches the rate check.
  // Exits and reduce-only orders skip it.
  if (order->role == core::OrderRole::entry && !order->request.reduce_only) {
    if (auto refused = rate_.check(account, clock_->utc_now())) co_return co_await refuse(std::move(*refused));
  }
  OrderChanges changes{input.qty, input.limit_price, input.stop_price};
  auto changed = co_await broker_->modify_exit_guarded(account, order->id, changes);
  if (!changed) co_return co_await refuse(to_tool_error(changed.error()));
  co_return std::move(*changed);
}

// Neither limits nor the rate are consulted. The order must first be found among the account's
// working ones, and errors from both steps go through mention_account.
ToolFuture<core::Order> OrderService::cancel(io::CancelOrderInput input) {
  const AccountId account(input.account_id);
  auto order = co_await context_.working_order(account, input.order_id);
  if (!order) co_return std::unexpected(co_await context_.mention_account(account, std::move(order.error())));
  auto cancelled = co_await broker_->cancel_guarded(account, order->id);
  if (!cancelled) co_return std::unexpected(co_await context_.mention_account(account, to_tool_error(cancelled.error())));
  co_return std::move(*cancelled);
}

}  // namespace corvane::broker::orders
