// The order service's protective operations: the bracket merge and breakeven. Both
// change exits only, never weigh the trader's limits, and run under the protection
// state's run lock so no protection pass changes the same orders meanwhile.
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "broker/protect/breakeven.hpp"
#include "broker/protect/manager.hpp"
#include "broker/orders/service.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::orders {

namespace asio = boost::asio;
using core::ExactDecimal;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

std::shared_ptr<spdlog::logger> manager_log() {
  auto l = spdlog::get("corvane_broker::protect::manager");
  return l ? l : spdlog::default_logger();
}

}  // namespace

void OrderService::set_protection(std::shared_ptr<protect::ProtectionState> state) {
  std::lock_guard lock(protection_mutex_);
  protection_ = std::move(state);
}

// Hands out a copy of the pointer, so a caller keeps its state alive through its awaits even if
// `set_protection` swaps in another meanwhile; the lock covers only the copy.
std::shared_ptr<protect::ProtectionState> OrderService::protection() const {
  std::lock_guard lock(protection_mutex_);
  return protection_;
}

// Decides whether an entry that adds to a protected position gives up its own bracket. Each early
// `co_return same` leaves the request as asked; only an entry on the position's own side, priced
// (if at all) between the existing stop and target, is reshaped into a form without a bracket, a
// `weigh` form with the position's prices, and the asked bracket kept apart.
asio::awaitable<OrderService::EntryShape> OrderService::shape_entry(core::OrderRequest request) {
  EntryShape same{request, request, std::nullopt};
  auto state = protection();
  if (!state || state->per_entry() || request.reduce_only) co_return same;
  std::optional<core::Bracket> asked;
  if (const auto& b = request.bracket; b && (b->stop_loss || b->take_profit || b->stop_ticks || b->target_ticks))
    asked = *b;
  auto snapshot = co_await protect::read_position_orders(*broker(), request.account_id, request.instrument);
  // A failed read counts like a flat position: the entry keeps its own bracket rather than relying
  // on protection that could not be seen.
  if (!snapshot || snapshot->qty.is_zero()) co_return same;
  const bool long_position = snapshot->qty > ExactDecimal{};
  if ((request.side == core::Side::buy) != long_position) co_return same;
  if (!protect::has_protection(snapshot->orders, snapshot->qty)) co_return same;
  const auto prices = protect::protective_prices(snapshot->orders, snapshot->qty);
  const auto price = request.limit_price ? request.limit_price : request.stop_price;
  // For a long with its stop at 95 and target at 110, a buy at 100 passes both tests, while one at
  // 94 (95 >= 94) or at 110 returns unchanged: touching either price counts as outside. An order
  // with neither a limit nor a stop price skips the tests.
  if (price) {
    // Inside the protection only: on the profit side of the stop, the loss side of the target.
    if (prices.stop && (long_position ? *prices.stop >= *price : *prices.stop <= *price)) co_return same;
    if (prices.target && (long_position ? *prices.target <= *price : *prices.target >= *price)) co_return same;
  }
  // Braced initialisers run left to right, so the copy without a bracket is made before `request`
  // is moved from; swapping the two would copy an emptied request.
  EntryShape out{request.without_bracket(), std::move(request), std::move(asked)};
  out.weigh.bracket.reset();
  // The entry is weighed with the stop and target the position already has, not the ones asked
  // for; with neither price known, `weigh` carries no bracket at all.
  if (prices.stop || prices.target) {
    core::Bracket weighed;
    weighed.stop_loss = prices.stop;
    weighed.take_profit = prices.target;
    out.weigh.bracket = weighed;
  }
  co_return out;
}

ToolFuture<std::pair<core::InstrumentId, core::ContractSpec>> OrderService::position_instrument(
    AccountId account, std::string text) {
  // A failed resolve does not end the search: the id may still come from an earlier resolve or
  // from the text itself, and it counts only if its contract spec can be found too.
  if (auto resolved = co_await resolve_contract(account, text))
    co_return std::pair{std::move(resolved->id), std::move(resolved->spec)};
  std::optional<core::InstrumentId> id = instrument_for(account.text(), text);
  std::optional<core::ContractSpec> spec;
  if (id) spec = co_await spec_of(*id);
  if (!id || !spec)
    co_return std::unexpected(ToolErrorInfo(
        ToolErrorCode::not_found, fmt::format("unknown instrument {}; try market.search_instruments", text)));
  co_return std::pair{std::move(*id), std::move(*spec)};
}

ToolFuture<io::MergeOutput> OrderService::merge_brackets(io::AccountScopeInput input) {
  using R = std::expected<io::MergeOutput, ToolErrorInfo>;
  const AccountId account(input.account_id);
  auto fail = [&](ToolErrorInfo e) -> asio::awaitable<R> {
    co_return std::unexpected(co_await context_.mention_account(account, std::move(e)));
  };
  const auto state = protection();
  if (!state)
    co_return co_await fail(
        ToolErrorInfo(ToolErrorCode::unsupported, "Corvane does not keep positions' brackets here"));
  if (!input.instrument || input.instrument->empty())
    co_return co_await fail(ToolErrorInfo(ToolErrorCode::invalid_input, "name the position's instrument"));
  auto checked = co_await context_.require_account(account);
  if (!checked) co_return co_await fail(std::move(checked.error()));
  auto resolved = co_await position_instrument(account, *input.instrument);
  if (!resolved) co_return co_await fail(std::move(resolved.error()));
  const auto& instrument = resolved->first;
  const protect::PositionKey key{account.text(), instrument.str()};

  std::optional<protect::RunReport> report;
  {
    // The lock comes before the read because the plan is built from this snapshot: a protection
    // pass between the two could change the very orders the steps name.
    auto guard = co_await state->run_lock().lock();
    auto snapshot = co_await protect::read_position_orders(*broker(), account, instrument);
    if (!snapshot) {
      guard.unlock();
      co_return co_await fail(to_tool_error(snapshot.error()));
    }
    protect::PlanRequest request;
    request.orders = snapshot->orders;
    request.in_flight = state->unconfirmed_steps(request.orders);
    request.qty = snapshot->qty;
    request.mode = state->per_entry() ? protect::BracketMode::per_entry : protect::BracketMode::grow;
    auto plan = protect::ProtectionPlan::merge(request);
    // Unsettled is tested before the empty list, so a plan that is merely waiting gets the
    // retryable answer and not the final "Nothing to merge".
    if (plan.unsettled) {
      guard.unlock();
      co_return co_await fail(ToolErrorInfo(ToolErrorCode::unavailable,
                                            "A stop or target is on its way to the broker; merge again in a moment.")
                                  .with_retryable(true));
    }
    if (plan.steps.empty()) {
      guard.unlock();
      co_return co_await fail(
          ToolErrorInfo(ToolErrorCode::rejected, "Nothing to merge: the position has one stop and one target at most."));
    }
    // `note_plan` must see the plan whole, since the next line moves its steps out, and the state
    // learns of the plan before any of its steps runs.
    state->note_plan(key, plan);
    report = co_await protect::run_plan_steps(std::move(plan.steps), *state, *broker_, key, request.orders, true);
  }

  // Read anew after the run, so the answer shows the orders as the merge left them, whether it
  // succeeded or not. `report` is set by here, as the other ways out of the block return.
  auto orders = co_await broker()->orders(account);
  if (!orders) co_return co_await fail(to_tool_error(orders.error()));
  std::vector<core::Order> working;
  for (auto& o : *orders)
    if (core::is_live(o.status) && o.request.instrument == instrument) working.push_back(std::move(o));
  if (report->ok) co_return io::MergeOutput{std::move(report->summary), std::move(working)};
  core::json::Object details;
  details.insert_or_assign("orders", core::json::to_value(working));
  details.insert_or_assign("callId", report->call_id);
  co_return co_await fail(
      ToolErrorInfo(ToolErrorCode::rejected, report->summary).with_details(core::json::Value(std::move(details))));
}

ToolFuture<io::BreakevenStopOutput> OrderService::breakeven(io::BreakevenStopInput input, bool execute,
                                                           BreakevenPlanned* planned) {
  using R = std::expected<io::BreakevenStopOutput, ToolErrorInfo>;
  const AccountId account(input.account_id);
  auto fail = [&](ToolErrorInfo e) -> asio::awaitable<R> {
    co_return std::unexpected(co_await context_.mention_account(account, std::move(e)));
  };
  const auto state = protection();
  if (!state)
    co_return co_await fail(ToolErrorInfo(ToolErrorCode::unsupported, "Corvane does not keep positions' stops here"));
  auto checked = co_await context_.require_account(account);
  if (!checked) co_return co_await fail(std::move(checked.error()));
  auto resolved = co_await position_instrument(account, input.instrument);
  if (!resolved) co_return co_await fail(std::move(resolved.error()));
  const auto& instrument = resolved->first;

  protect::BreakevenFacts facts;
  facts.spec = resolved->second;
  facts.offset_ticks = input.offset_ticks;
  if (market_) {
    if (auto quote = co_await market_->latest_quote(instrument)) {
      facts.bid = quote->bid;
      facts.ask = quote->ask;
      facts.last = quote->last;
    }
  }

  // Executed, it holds the run lock from the position read to the last change.
  std::optional<async::AsyncMutex::Guard> guard;
  // A plan alone takes no lock, so its numbers may be out of date by the time someone acts on
  // them; an executing call plans again from its own reads instead of taking over an earlier plan.
  if (execute) guard.emplace(co_await state->run_lock().lock());
  auto positions = co_await broker()->positions(account);
  if (!positions) co_return co_await fail(to_tool_error(positions.error()));
  std::optional<core::Position> position;
  for (const auto& p : *positions)
    if (p.instrument == instrument && !p.qty.is_zero()) {
      position = p;
      break;
    }
  auto orders = co_await broker()->orders(account);
  if (!orders) co_return co_await fail(to_tool_error(orders.error()));
  std::vector<core::Order> on_contract;
  for (auto& o : *orders)
    if (o.request.instrument == instrument) on_contract.push_back(std::move(o));

  auto outcome = protect::plan_breakeven(position, on_contract, facts);
  if (auto refusal = protect::breakeven_refusal_text(outcome, instrument.symbol()))
    co_return co_await fail(ToolErrorInfo(ToolErrorCode::rejected, std::move(*refusal)));
  // `std::get` throws on any other alternative, so the refusal test above must come first and must
  // give a text for each outcome that is not a `Plan`.
  auto& plan = std::get<protect::breakeven::Plan>(outcome);

  io::BreakevenStopOutput out;
  out.summary = protect::breakeven_summary(plan);
  out.price = plan.breakeven_price;
  out.entry = plan.entry_price;
  out.offset_ticks = plan.offset_ticks;
  // The count is clamped because a bare cast would wrap, turning 4294967297 into 1.
  out.kept = plan.kept > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                   : static_cast<std::uint32_t>(plan.kept);
  // Filled before the `execute` test, so a caller gets it for a plan alone too. The list is
  // cleared first, so a reused struct keeps nothing of an earlier plan, and the orders are copies
  // from before any move.
  if (planned && position) {
    planned->position = *position;
    planned->places_stop = plan.new_stop_qty.has_value();
    planned->orders.clear();
    for (const auto& move : plan.moves)
      for (const auto& o : on_contract)
        if (o.id == move.order_id) planned->orders.push_back(o);
  }
  if (!execute) co_return out;

  // This branch returns by itself, so one call either places a stop or moves existing ones. The
  // preview comes first, and a check of severity `block` ends the call before anything is sent;
  // milder checks are passed over.
  if (plan.new_stop_qty) {
    auto request = protect::breakeven_stop_request(account, instrument, plan, *plan.new_stop_qty);
    auto preview = co_await broker()->preview(request);
    if (!preview) co_return co_await fail(to_tool_error(preview.error()));
    for (const auto& check : preview->checks) {
      if (check.severity != core::CheckSeverity::block) continue;
      auto message = check.message;
      while (!message.empty() && (message.back() == ' ' || message.back() == '\n')) message.pop_back();
      co_return co_await fail(ToolErrorInfo(ToolErrorCode::rejected, message + " No stop sent."));
    }
    auto placed = co_await broker_->submit_exit_guarded(std::move(request), std::nullopt);
    if (!placed) co_return co_await fail(to_tool_error(placed.error()));
    // The call can succeed and still bring back an order the broker rejected, so the status needs
    // its own test.
    if (placed->status == core::OrderStatus::rejected)
      co_return co_await fail(
          ToolErrorInfo(ToolErrorCode::rejected, placed->reason.value_or("Rejected by the broker.")));
    manager_log()->info("breakeven stop placed");
    out.placed = std::move(*placed);
    co_return out;
  }

  for (const auto& move : plan.moves) {
    OrderChanges changes;
    changes.limit_price = move.limit;
    changes.stop_price = move.to;
    auto changed = co_await broker_->modify_exit_guarded(account, move.order_id, changes);
    // Stops are moved one by one and the first failure ends the loop, with earlier moves left in
    // place. If the second of three fails, `out.moved` holds one and the text reads "Moved 1 of 3
    // stops"; if the first fails, there is no partial result to tell and its own error goes back.
    if (!changed) {
      if (out.moved.empty()) co_return co_await fail(to_tool_error(changed.error()));
      co_return co_await fail(ToolErrorInfo(
          ToolErrorCode::rejected,
          fmt::format("Moved {} of {} stops to breakeven, {}; the others stay: {}.", out.moved.size(),
                      plan.moves.size(), price_text(plan.breakeven_price), changed.error().reason())));
    }
    out.moved.push_back(std::move(*changed));
  }
  manager_log()->info("breakeven stops={}", out.moved.size());
  co_return out;
}

}  // namespace corvane::broker::orders
