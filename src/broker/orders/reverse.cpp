// Position reversal: plan (weighed from flat), cancel, recheck, close, wait, open.
#include <chrono>

#include <fmt/format.h>

#include "broker/orders/service.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::orders {

namespace asio = boost::asio;
using core::ExactDecimal;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

// Five seconds at 25 ms a pause allow about 200 passes of the wait loop, fewer when the position
// reads take time.
constexpr auto kCloseWait = std::chrono::seconds(5);
constexpr auto kClosePoll = std::chrono::milliseconds(25);

// The sentence built around the reason adds its own full stop, so "Margin too low." becomes
// "Margin too low" and does not end in two.
std::string trim_stops(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Gathers and weighs what can be refused before the position is touched: nothing in here sends or
// cancels an order, so a failure leaves the account's orders as they were.
ToolFuture<OrderService::ReversePlan> OrderService::plan_reverse(const io::ReverseInput& input) {
  using Failed = std::unexpected<ToolErrorInfo>;
  const AccountId account(input.account_id);
  auto checked = co_await context_.require_account(account);
  if (!checked) co_return Failed(std::move(checked.error()));
  auto resolved = co_await resolve_contract(account, input.instrument);
  if (!resolved) co_return Failed(std::move(resolved.error()));
  const core::InstrumentId id = resolved->id;
  const core::ContractSpec spec = resolved->spec;
  remember_contract(account.text(), input.instrument, id);
  const auto symbol = std::string(id.symbol());
  auto positions = co_await broker()->positions(account);
  if (!positions) co_return Failed(to_tool_error(positions.error()));
  std::optional<core::Position> position;
  for (const auto& p : *positions)
    if (p.instrument == id && !p.qty.is_zero()) {
      position = p;
      break;
    }
  if (!position) {
    core::json::Object details{{"sent", core::json::Value(false)}};
    co_return Failed(ToolErrorInfo(ToolErrorCode::rejected, fmt::format("No {} position to reverse. Nothing sent.", symbol))
                         .with_details(core::json::Value(std::move(details))));
  }
  auto orders = co_await broker()->orders(account);
  if (!orders) co_return Failed(to_tool_error(orders.error()));
  std::vector<core::Order> on_contract;
  for (const auto& o : *orders)
    if (core::is_live(o.status) && o.request.instrument == id) on_contract.push_back(o);

  // One side serves both orders: a position of -3 gives a buy of size 3, so the close buys 3 to
  // reach flat and the open buys 3 more to end long 3.
  const bool was_short = position->qty.negative();
  const auto side = was_short ? core::Side::buy : core::Side::sell;
  const auto size = core::Qty(ExactDecimal(position->qty).abs());
  std::optional<core::Bracket> bracket;
  if (input.bracket && !bracket_is_empty(*input.bracket)) bracket = input.bracket;
  auto close = market_order_request(account, id, side, size, std::nullopt, true);
  auto open = market_order_request(account, id, side, size, bracket, false);
  if (auto valid = open.validate(spec); !valid)
    co_return Failed(
        ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("{}: {}", open.restatement(), valid.error().message())));
  const auto suffix = fmt::format("Nothing sent; the {} {} stays.", position_words(position->qty), symbol);
  auto close_preview = co_await broker()->preview(close);
  if (!close_preview) co_return Failed(to_tool_error(close_preview.error()));
  if (auto refused = blocking_check_error(close_preview->checks, suffix)) co_return Failed(std::move(*refused));
  auto open_preview = co_await broker()->preview(open);
  if (!open_preview) co_return Failed(to_tool_error(open_preview.error()));
  // The limit checks are added to the preview's own, so a single `blocking_check_error` call
  // judges both; an error from `check_limits` itself refuses as well.
  auto limit_checks = co_await check_limits(open, open_preview->est_price, true, std::nullopt);
  if (!limit_checks) co_return Failed(ToolErrorInfo(ToolErrorCode::rejected, limit_checks.error()));
  for (auto& c : *limit_checks) open_preview->checks.push_back(std::move(c));
  if (auto refused = blocking_check_error(open_preview->checks, suffix)) co_return Failed(std::move(*refused));
  co_return ReversePlan{account, id, spec, std::move(*position), std::move(on_contract), std::move(close), std::move(open)};
}

// Reverses with two separate orders, not one of double size, so the new side starts only from a
// position that reads flat. Steps already taken are not undone when a later one fails; the
// refusals built here therefore carry in their details what was cancelled and whether the position
// is flat.
ToolFuture<io::ReverseOutput> OrderService::reverse(io::ReverseInput input) {
  const AccountId account(input.account_id);
  auto fail = [&](ToolErrorInfo e) -> asio::awaitable<std::expected<io::ReverseOutput, ToolErrorInfo>> {
    co_return std::unexpected(co_await context_.mention_account(account, std::move(e)));
  };

  // ---- plan: account, contract, position, orders, both requests, weighed from flat ----
  auto planned = co_await plan_reverse(input);
  if (!planned) co_return co_await fail(std::move(planned.error()));
  const auto& id = planned->instrument;
  const auto& spec = planned->spec;
  const auto symbol = std::string(id.symbol());
  const auto& on_contract = planned->on_contract;
  const bool was_short = planned->position.qty.negative();
  const auto& position = planned->position;
  // `size` is a copy while `close` and `open` refer into `planned`, so a new size must be written
  // to all three.
  auto size = planned->close.qty;
  auto& close = planned->close;
  auto& open = planned->open;

  // ---- order rate, cancels, recheck ----
  const auto now = clock_->utc_now();
  // Looks at the pause without counting an order, and before anything is cancelled: an account in
  // a pause would otherwise be closed first and then refused its new side.
  if (auto until = rate_.paused_until(account, now)) co_return co_await fail(order_rate_error(*until, now));
  // Working exits go first, or a stop or target could fill alongside the close and carry the
  // position past flat.
  auto cancelled = co_await cancel_orders(account, on_contract);
  if (!cancelled) co_return co_await fail(std::move(cancelled.error()));
  // An exit may have filled while the cancels were under way. A position that is gone, zero or of
  // the other sign ends the reversal; a smaller one goes on at its present size, so a long of 5
  // with 2 sold meanwhile is closed and reversed for 3.
  auto again = co_await broker()->position(account, id);
  if (!again) co_return co_await fail(to_tool_error(again.error()));
  const ExactDecimal now_qty = *again ? ExactDecimal((*again)->qty) : ExactDecimal();
  if (now_qty.is_zero() || now_qty.negative() != was_short) {
    core::json::Object details{{"cancelled", core::json::to_value(*cancelled)},
                               {"flat", core::json::Value(now_qty.is_zero())}};
    co_return co_await fail(
        ToolErrorInfo(ToolErrorCode::rejected,
                      fmt::format("The {} {} closed before it could be reversed (an exit filled): flat, nothing new "
                                  "sent.",
                                  position_words(position.qty), symbol))
            .with_details(core::json::Value(std::move(details))));
  }
  size = core::Qty(now_qty.abs());
  close.qty = size;
  open.qty = size;
  const auto old_words = position_words(now_qty);

  // ---- close and wait for flat ----
  auto closing = co_await broker_->submit_exit_guarded(close, std::nullopt);
  if (!closing) co_return co_await fail(to_tool_error(closing.error()));
  const auto deadline = clock_->now() + kCloseWait;
  std::optional<std::string> why;
  for (;;) {
    if (auto fresh = broker()->order(closing->id)) *closing = std::move(*fresh);
    const auto st = closing->status;
    if (st == core::OrderStatus::cancelled || st == core::OrderStatus::rejected || st == core::OrderStatus::expired) {
      why = fmt::format("the close was {}{}.", status_word(st),
                        closing->reason ? ": " + trim_stops(*closing->reason) : std::string());
      break;
    }
    // A filled close is not enough: any of the old orders still live keeps the loop waiting, since
    // a late fill would upset the flat start. The position is read only once these have settled,
    // and a failed read counts as not yet flat.
    bool wait = st != core::OrderStatus::filled;
    for (const auto& o : on_contract)
      if (auto fresh = broker()->order(o.id); fresh && core::is_live(fresh->status)) wait = true;
    if (!wait) {
      auto p = co_await broker()->position(account, id);
      if (p && (!*p || (*p)->qty.is_zero())) break;
    }
    // Tested after the looks above, so a close that settles during the last pause still counts and
    // the state is examined at least once.
    if (clock_->now() >= deadline) {
      why = closing->status == core::OrderStatus::filled
                ? std::string("the close filled, but the position does not read flat yet.")
                : fmt::format("the close is still {}.", status_word(closing->status));
      break;
    }
    co_await clock_->sleep_for(kClosePoll);
  }
  // An unset `why` is the only sign that the position read flat, so any new way of giving up in
  // the loop must set it.
  if (why) {
    core::json::Object details{{"cancelled", core::json::to_value(*cancelled)},
                               {"closing", core::json::to_value(*closing)},
                               {"flat", core::json::Value(false)}};
    co_return co_await fail(
        ToolErrorInfo(ToolErrorCode::rejected,
                      fmt::format("Not reversed: {} Its working orders are cancelled; nothing new was sent.", *why))
            .with_details(core::json::Value(std::move(details))));
  }

  // ---- the new side, from flat ----
  const auto new_words = position_words(now_qty.negated());
  // `place` applies its own checks and order rate, so it can still refuse although the plan
  // passed; by then the old position is closed.
  auto placed = co_await place(open, std::nullopt);
  if (!placed) {
    auto e = std::move(placed.error());
    const auto first_word = new_words.substr(0, new_words.find(' '));
    // An answer that never came may mean the order is working: never say it was not sent.
    e.message = e.code == ToolErrorCode::outcome_unknown
                    ? fmt::format("Flat {}, but whether the {} went out is not known: {}", symbol, first_word, e.message)
                    : fmt::format("Flat {}, but the {} was not sent: {}", symbol, first_word, e.message);
    core::json::Object details{{"cancelled", core::json::to_value(*cancelled)},
                               {"closing", core::json::to_value(*closing)},
                               {"flat", core::json::Value(true)}};
    // Details from `place` are kept beside those of the reversal, but the three keys set here win,
    // so an inner "flat" cannot replace what was established above.
    if (e.details && e.details->is_object())
      for (const auto& [k, v] : e.details->as_object())
        if (k != "cancelled" && k != "closing" && k != "flat") details.insert_or_assign(k, v);
    e.details = core::json::Value(std::move(details));
    co_return co_await fail(std::move(e));
  }
  io::ReverseOutput out;
  // The summary and the side are read from `placed->order` before it is moved into `out.entry`;
  // keep that order.
  out.summary = fmt::format("Reversed {} {} to {}{}", old_words, symbol, new_words,
                            placed->order.avg_fill_price
                                ? " at " + format_price(spec, *placed->order.avg_fill_price)
                                : std::string());
  out.side = placed->order.request.side;
  out.qty = size;
  out.cancelled = std::move(*cancelled);
  out.closing = std::move(*closing);
  out.entry = std::move(placed->order);
  out.bracket = std::move(placed->bracket);
  co_return out;
}

}  // namespace corvane::broker::orders
