// Account-wide operations: cancel all (optionally keeping each position's own exits)
// and flatten (cancel, then close every position at market, then wait for flat).
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "broker/orders/service.hpp"
#include "core/text.hpp"
#include "broker/orders/action_preview.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::orders {

namespace asio = boost::asio;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

// The clock starts after the last close is sent; with a 25 ms pause between reads this allows at
// most about 200 rounds.
constexpr auto kFlatWait = std::chrono::seconds(5);
constexpr auto kFlatPoll = std::chrono::milliseconds(25);

bool final_status(core::OrderStatus s) { return !core::is_live(s); }

}  // namespace

// Matches an exit to an open position by instrument and closing side: with a long 2 NQZ6 a sell
// stop counts and a buy stop does not, and for a short it is the other way round.
bool protects_position(const core::Order& o, const std::vector<core::Position>& positions) {
  // A held order is a bracket still waiting on its entry, so it guards nothing yet, even when its
  // side would close an existing position.
  if (o.status == core::OrderStatus::held) return false;
  // A reduce-only market order is left out because it does not rest in the book as protection.
  const bool exit = o.role == core::OrderRole::stop_loss || o.role == core::OrderRole::take_profit ||
                    (o.request.reduce_only && o.request.order_type != core::OrderType::market);
  if (!exit) return false;
  return std::any_of(positions.begin(), positions.end(), [&](const core::Position& p) {
    if (p.instrument != o.request.instrument || p.qty.is_zero()) return false;
    return o.request.side == (p.qty.negative() ? core::Side::buy : core::Side::sell);
  });
}

namespace {

// Takes the opposite side and the absolute size: a position of -3 gives a buy of 3.
core::OrderRequest closing_order(const AccountId& account, const core::Position& p) {
  return market_order_request(account, p.instrument, p.qty.negative() ? core::Side::buy : core::Side::sell,
                              core::Qty(core::ExactDecimal(p.qty).abs()), std::nullopt, true);
}

}  // namespace

// Collects the account's live orders and non-zero positions, narrowed to one instrument when one
// is given; with none, everything on the account is in scope. The cancel and flatten calls both
// work from this snapshot, so they must expect it to age while they run.
ToolFuture<OrderService::Scope> OrderService::order_scope(AccountId account, std::optional<std::string> instrument) {
  auto checked = co_await context_.require_account(account);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  Scope scope;
  scope.account = account;
  // The typed id as it stands also counts, so that an exit still reaches what it names
  // while the market side cannot resolve it.
  std::optional<core::InstrumentId> as_typed;
  // Why the text names no contract the market side knows; it stands only when the
  // account holds nothing under the typed id either.
  std::optional<ToolErrorInfo> unresolved;
  if (instrument) {
    if (auto typed = core::InstrumentId::from_str(core::ascii_upper(core::trim_unicode_whitespace(*instrument))))
      as_typed = *typed;
    auto resolved = co_await resolve_contract(account, *instrument);
    if (resolved) {
      scope.instrument = resolved->id;
    } else if (as_typed) {
      scope.instrument = as_typed;
      // The error is kept back rather than returned, since the account may hold something under
      // the typed id; it is decided once orders and positions have been read.
      unresolved = std::move(resolved.error());
    } else {
      co_return std::unexpected(std::move(resolved.error()));
    }
  }
  // Either id matches, so an order booked under the typed text is found even when the resolver
  // maps that text to another id.
  auto in_scope = [&](const core::InstrumentId& i) {
    return !scope.instrument || *scope.instrument == i || (as_typed && *as_typed == i);
  };
  auto orders = co_await broker()->orders(account);
  if (!orders) co_return std::unexpected(to_tool_error(orders.error()));
  for (auto& o : *orders)
    if (core::is_live(o.status) && in_scope(o.request.instrument)) scope.orders.push_back(std::move(o));
  auto positions = co_await broker()->positions(account);
  if (!positions) co_return std::unexpected(to_tool_error(positions.error()));
  for (auto& p : *positions)
    if (!p.qty.is_zero() && in_scope(p.instrument)) scope.positions.push_back(std::move(p));
  if (unresolved && scope.orders.empty() && scope.positions.empty()) co_return std::unexpected(std::move(*unresolved));
  co_return scope;
}

// Returns only those given orders that read cancelled afterwards. One that filled before its
// cancel arrived is therefore missing from the answer, and that is not an error.
ToolFuture<std::vector<core::Order>> OrderService::cancel_orders(AccountId account, std::vector<core::Order> orders) {
  // The sort below rearranges `orders`; this copy lets the result follow the caller's order.
  const auto given = orders;
  // Entries first: a held bracket goes with its entry.
  std::stable_sort(orders.begin(), orders.end(),
                   [](const core::Order& a, const core::Order& b) { return !a.parent_id && b.parent_id; });
  for (const auto& o : orders) {
    // Status is read again for each order because cancelling an entry may already have ended its
    // children.
    if (auto now = broker()->order(o.id); now && final_status(now->status)) continue;
    auto cancelled = co_await broker_->cancel_guarded(account, o.id);
    // A rejected cancel does not stop the rest, as the order may have just finished by itself. Any
    // other kind of error ends the call, and cancels already sent stand.
    if (!cancelled && cancelled.error().kind != BrokerError::Kind::rejected)
      co_return std::unexpected(to_tool_error(cancelled.error()));
  }
  auto fresh = co_await broker()->orders(account);
  if (!fresh) co_return std::unexpected(to_tool_error(fresh.error()));
  std::vector<core::Order> out;
  for (const auto& o : given)
    for (const auto& f : *fresh)
      if (f.id == o.id && f.status == core::OrderStatus::cancelled) out.push_back(f);
  co_return out;
}

ToolFuture<io::CancelAllOutput> OrderService::cancel_all(io::CancelAllInput input) {
  const AccountId account(input.account_id);
  auto scope = co_await order_scope(account, input.instrument);
  if (!scope) co_return std::unexpected(co_await context_.mention_account(account, std::move(scope.error())));
  auto list = scope->orders;
  // Leaving keep_protection out means false, so protective exits are cancelled too. Scope's
  // positions decide what counts as protected.
  if (input.keep_protection.value_or(false))
    std::erase_if(list, [&](const core::Order& o) { return protects_position(o, scope->positions); });
  auto cancelled = co_await cancel_orders(account, std::move(list));
  if (!cancelled) co_return std::unexpected(co_await context_.mention_account(account, std::move(cancelled.error())));
  co_return io::CancelAllOutput{std::move(*cancelled), std::nullopt};
}

// Adds the scope lookup and the account's mention in errors around flatten_scope, which does the
// work.
ToolFuture<io::FlattenOutput> OrderService::flatten(io::AccountScopeInput input) {
  const AccountId account(input.account_id);
  auto scope = co_await order_scope(account, input.instrument);
  if (!scope) co_return std::unexpected(co_await context_.mention_account(account, std::move(scope.error())));
  auto run = co_await flatten_scope(std::move(*scope));
  if (!run.result) co_return std::unexpected(co_await context_.mention_account(account, std::move(run.result.error())));
  co_return std::move(*run.result);
}

// Runs in a fixed order: preview the closes, cancel orders, send the closes, then poll until flat.
// Cancelling earlier would strip the exits from a position whose close turns out to be blocked.
// The scope is taken by value so that the coroutine owns it across its suspensions.
asio::awaitable<OrderService::FlattenRun> OrderService::flatten_scope(Scope scope_value) {
  const AccountId account = scope_value.account;
  const Scope* scope = &scope_value;
  FlattenRun run;
  // Puts the error into `run` and moves the whole of it out, so block codes gathered so far still
  // reach the caller. `run` must not be used after this.
  auto fail = [&](ToolErrorInfo e) -> asio::awaitable<FlattenRun> {
    run.result = std::unexpected(std::move(e));
    co_return std::move(run);
  };

  // Each close is previewed before anything is cancelled: a blocked close (a closed
  // market) leaves its position with its exits working.
  struct Blocked {
    core::InstrumentId instrument;
    std::string message;
  };
  std::vector<Blocked> blocked;
  std::vector<core::OrderRequest> closes;
  for (const auto& p : scope->positions) {
    auto close = closing_order(account, p);
    auto preview = co_await broker()->preview(close);
    if (!preview) co_return co_await fail(to_tool_error(preview.error()));
    // The first blocking check speaks for the position; its message and code are recorded, and no
    // close is queued for it.
    auto block = std::find_if(preview->checks.begin(), preview->checks.end(),
                              [](const auto& c) { return c.severity == core::CheckSeverity::block; });
    if (block != preview->checks.end()) {
      blocked.push_back({p.instrument, block->message});
      run.blocked_codes.push_back(block->code);
    }
    else closes.push_back(std::move(close));
  }
  auto is_blocked = [&](const core::InstrumentId& i) {
    return std::any_of(blocked.begin(), blocked.end(), [&](const Blocked& b) { return b.instrument == i; });
  };
  auto list = scope->orders;
  // Reduce-only orders on a blocked instrument stay working, while its other orders are still
  // cancelled.
  std::erase_if(list, [&](const core::Order& o) { return o.request.reduce_only && is_blocked(o.request.instrument); });
  auto cancelled = co_await cancel_orders(account, std::move(list));
  if (!cancelled) co_return co_await fail(std::move(cancelled.error()));

  std::vector<core::Order> closing;
  for (auto& close : closes) {
    // Asked after the cancels and just before sending, because the quantity from the snapshot may
    // be out of date. A close of 2 with room for 1 sends 1; with no room it is skipped.
    auto room = co_await broker_->exit_room(account, close.instrument, close.side);
    if (!room) co_return co_await fail(to_tool_error(room.error()));
    if (room->is_zero()) continue;
    if (*room < close.qty) close.qty = *room;
    auto sent = co_await broker_->submit_exit_guarded(std::move(close), std::nullopt);
    if (!sent) co_return co_await fail(to_tool_error(sent.error()));
    closing.push_back(std::move(*sent));
  }

  // Wait for the positions to read flat, at most 5 s after the last close went out.
  const auto deadline = clock_->now() + kFlatWait;
  std::vector<core::Position> left;
  for (;;) {
    // An order the broker no longer returns keeps its last known state.
    for (auto& o : closing)
      if (auto fresh = broker()->order(o.id)) o = std::move(*fresh);
    auto positions = co_await broker()->positions(account);
    if (!positions) co_return co_await fail(to_tool_error(positions.error()));
    left.clear();
    for (auto& p : *positions)
      if (!p.qty.is_zero() && (!scope->instrument || p.instrument == *scope->instrument)) left.push_back(std::move(p));
    // An empty `closing` means nothing was sent that could change the positions, so waiting would
    // be pointless.
    if (left.empty() || closing.empty() || clock_->now() >= deadline) break;
    const bool live = std::any_of(closing.begin(), closing.end(), [](const auto& o) { return core::is_live(o.status); });
    const bool all_filled = std::all_of(closing.begin(), closing.end(),
                                        [](const auto& o) { return o.status == core::OrderStatus::filled; });
    // Filled closes with a position still showing mean that the position report lags, so polling
    // goes on. With none live and at least one unfilled, such as a rejected one, no further fill
    // can come and the wait ends early.
    if (!live && !all_filled) break;
    co_await clock_->sleep_for(kFlatPoll);
  }
  // Flatness is judged by positions alone, so an account that had only orders succeeds with an
  // empty `closing`.
  if (left.empty()) {
    run.result = io::FlattenOutput{std::move(*cancelled), std::move(closing), true, std::nullopt};
    co_return std::move(run);
  }

  // A block's message takes precedence, then the first closing order that carries a reason; the
  // default text stands only when neither exists.
  std::string reason = "the closing order did not fill";
  if (!blocked.empty()) {
    reason = blocked.front().message;
  } else {
    for (const auto& o : closing)
      if (o.reason) {
        reason = *o.reason;
        break;
      }
  }
  std::string open;
  // Sizes are shown without sign, so a long 2 NQZ6 and a short 1 ESZ6 read "2 NQZ6, 1 ESZ6".
  for (const auto& p : left) {
    if (!open.empty()) open += ", ";
    open += fmt::format("{} {}", plain_decimal(core::ExactDecimal(p.qty).abs()), p.instrument.symbol());
  }
  const auto message =
      blocked.empty()
          ? fmt::format("Not flat: {} Working orders are cancelled; {} still open.", reason, open)
          : fmt::format("Not flat: {} {} still open with its exits working; working entries are cancelled.", reason, open);
  // Being not flat is returned as an error although orders were cancelled and closes may have been
  // sent, so the details list both for the caller.
  core::json::Object details{{"cancelled", core::json::to_value(*cancelled)},
                             {"closing", core::json::to_value(closing)},
                             {"flat", core::json::Value(false)}};
  co_return co_await fail(
      ToolErrorInfo(ToolErrorCode::rejected, message).with_details(core::json::Value(std::move(details))));
}

}  // namespace corvane::broker::orders
