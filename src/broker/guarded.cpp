/*
 * Takes orders, changes, cancels and bracket legs to the router once the account has passed the
 * order-entry gate, holding an asynchronous lock over the steps that must not interleave. The gate
 * weighs facts read from the account listing and the profile together with a switch looked up at
 * the moment of decision, so facts kept from an earlier pass can be judged again. A new exit is
 * sized from the position under a lock taken before that read and held until the router has
 * answered. The send permit is made last, directly before each router call, when no check is left
 * to fail.
 */
#include "broker/guarded.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace corvane::broker {

namespace {

constexpr std::string_view kNoPosition = "No open position for this exit to close; nothing sent.";
constexpr std::string_view kExitCapped =
    "The position is no larger than this exit already; it stays as it is.";

bool paper_or_sim(core::Environment e) {
  return e == core::Environment::paper || e == core::Environment::sim;
}

// A stop or target leg counts by its role, even when its request does not carry reduce_only.
bool is_exit(const core::Order& o) {
  return o.request.reduce_only || o.role == core::OrderRole::stop_loss ||
         o.role == core::OrderRole::take_profit;
}

// The quantity still to fill, never below zero: 5 ordered with 2 filled leaves 3, while 5 ordered
// with 6 filled, or a subtraction that fails, leaves 0. A negative rest would enlarge the exit's
// room when submit_exit_guarded subtracts it.
core::Qty remaining(const core::Order& o) {
  auto left = o.request.qty.checked_sub(o.filled_qty);
  if (!left || left->negative()) return core::Qty{};
  return *left;
}

}  // namespace

// System names are compared as exact text. Being in this set does not lift the need for a switch
// by itself; the gate weighs the environments too.
GuardedBroker::GuardedBroker(std::shared_ptr<BrokerConnection> router)
    : router_(std::move(router)),
      no_switch_systems_{std::string(kOwnPaperSystem), "Rithmic Paper Trading", "Rithmic Test"} {}

bool GuardedBroker::order_entry_on(std::string_view connection_id, std::string_view account) const {
  std::shared_lock lock(switches_mutex_);
  // Off is stored as absence, so an account nobody has switched on reads as off.
  return switches_.contains(std::pair<std::string, std::string>(connection_id, account));
}

// Setting the same state twice changes nothing. A new state reaches the sends that have yet to be
// judged by the gate; one already past it is not called back.
void GuardedBroker::set_order_entry(std::string_view connection_id, std::string_view account, bool on) {
  std::unique_lock lock(switches_mutex_);
  std::pair<std::string, std::string> key(connection_id, account);
  if (on) {
    switches_.insert(std::move(key));
  } else {
    switches_.erase(key);
  }
}

BrokerFuture<AccountProfile> GuardedBroker::order_entry_gate(AccountId account) {
  auto listed = co_await router_->listed_account(account);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  // A list that was read but does not hold the account is a refusal, whereas a list that could not
  // be read passes on the broker's error.
  if (!*listed) co_return std::unexpected(BrokerError::refused(RouteRefusal::foreign_account(account.text())));
  co_return co_await order_entry_gate(std::move(**listed));
}

namespace {

// Keeps both environments, the listing's and the profile's, because the gate may ask that the two
// agree on paper or sim. The switch is left out on purpose of the decision: it is looked up each
// time the facts are judged.
PassedGate gate_facts(const core::TradingAccount& listed, const AccountProfile& profile) {
  return PassedGate{listed.id,     listed.environment,   profile.connection_id,
                    profile.system, profile.environment, profile.capabilities.read_only};
}

}  // namespace

BrokerFuture<AccountProfile> GuardedBroker::order_entry_gate(core::TradingAccount listed) {
  auto profile = co_await router_->account_profile(listed.id);
  if (!profile) co_return std::unexpected(std::move(profile.error()));
  if (auto gate = order_entry_gate(gate_facts(listed, *profile)); !gate)
    co_return std::unexpected(std::move(gate.error()));
  co_return std::move(*profile);
}

BrokerFuture<PassedGate> GuardedBroker::pass_order_entry_gate(core::TradingAccount listed) {
  auto profile = co_await router_->account_profile(listed.id);
  if (!profile) co_return std::unexpected(std::move(profile.error()));
  auto facts = gate_facts(listed, *profile);
  if (auto gate = order_entry_gate(facts); !gate) co_return std::unexpected(std::move(gate.error()));
  co_return facts;
}

BrokerResult<void> GuardedBroker::order_entry_gate(const PassedGate& passed) const {
  bool switch_on = order_entry_on(passed.connection_id, passed.account.text());
  // Two ways to need no switch: a paper profile on kOwnPaperSystem, whatever the listing says, or
  // a system in the set with both the listing and the profile on paper or sim. On another system
  // of the set, a live listing with a paper profile therefore still needs the switch.
  bool needs_no_switch =
      (passed.environment == core::Environment::paper && passed.system == kOwnPaperSystem) ||
      (paper_or_sim(passed.listed_environment) && paper_or_sim(passed.environment) &&
       no_switch_systems_.contains(passed.system));
  if (!needs_no_switch && !switch_on) return std::unexpected(BrokerError::refused(RouteRefusal::order_entry_off()));
  // Tested last and for paper accounts too, so an account that lacks a needed switch and is also
  // read-only is told about the switch.
  if (passed.read_only) return std::unexpected(BrokerError::refused(RouteRefusal::read_only()));
  return {};
}

BrokerFuture<void> GuardedBroker::check_order_entry(AccountId account) {
  auto gate = co_await order_entry_gate(std::move(account));
  if (!gate) co_return std::unexpected(std::move(gate.error()));
  co_return BrokerResult<void>{};
}

// Cancel and modify call this before lock_order, so an id the router does not know gets no entry
// in the lock table from them.
BrokerFuture<void> GuardedBroker::check_order_account(AccountId account, OrderId order) {
  auto found = router_->order(order);
  if (!found) co_return std::unexpected(BrokerError::no_order(order));
  if (found->request.account_id != account)
    co_return std::unexpected(BrokerError::refused(RouteRefusal::mismatch(
        fmt::format("order {} belongs to account {}, not {}", order.text(),
                    found->request.account_id.text(), account.text()))));
  co_return BrokerResult<void>{};
}

BrokerFuture<core::Qty> GuardedBroker::exit_room(AccountId account, core::InstrumentId instrument,
                                                 core::Side side) {
  auto pos = co_await router_->position(std::move(account), std::move(instrument));
  if (!pos) co_return std::unexpected(std::move(pos.error()));
  if (!*pos) co_return core::Qty{};
  const auto& q = (*pos)->qty;
  // A position of -3 gives 3 to a buy and 0 to a sell; +3 gives 3 to a sell and 0 to a buy. A flat
  // position gives 0 to both sides.
  bool closes = (q.negative() && side == core::Side::buy) ||
                (!q.negative() && !q.is_zero() && side == core::Side::sell);
  co_return closes ? core::Qty(q.abs()) : core::Qty{};
}

// Finds or makes the one mutex that all users of a key share. The plain lock ends with this call,
// so it is not held while the caller waits for the asynchronous one.
std::shared_ptr<async::AsyncMutex> GuardedBroker::lock_for(
    std::unordered_map<std::string, std::shared_ptr<async::AsyncMutex>>& table, std::string key) {
  std::lock_guard lock(locks_mutex_);
  auto& slot = table[std::move(key)];
  if (!slot) slot = std::make_shared<async::AsyncMutex>();
  return slot;
}

boost::asio::awaitable<async::AsyncMutex::Guard> GuardedBroker::lock_order(const OrderId& order) {
  auto m = lock_for(order_locks_, order.text());
  co_return co_await m->lock();
}

// Account AB with instrument C gives the key 2:ABC, and account A with instrument BC gives 1:ABC;
// without the length the two would share a lock.
boost::asio::awaitable<async::AsyncMutex::Guard> GuardedBroker::lock_exit(
    const AccountId& account, const core::InstrumentId& instrument) {
  // The account id may hold any text; its length keeps the key unambiguous.
  auto m = lock_for(exit_locks_, fmt::format("{}:{}{}", account.text().size(), account.text(), instrument.str()));
  co_return co_await m->lock();
}

BrokerFuture<core::Order> GuardedBroker::submit_exit_guarded(core::OrderRequest request,
                                                             std::optional<core::DraftId> draft,
                                                             std::optional<PassedGate> passed) {
  if (request.client_order_id && request.client_order_id->empty()) request.client_order_id.reset();
  std::optional<async::AsyncMutex::Guard> exit_guard;
  // Taken before the gate and the position read, and held to the end of the coroutine, so the next
  // exit on this account and instrument sees the orders as they stand after this submit has
  // answered. Other orders take no lock and are not capped.
  if (request.reduce_only) exit_guard.emplace(co_await lock_exit(request.account_id, request.instrument));

  if (passed && passed->account == request.account_id) {
    if (auto gate = order_entry_gate(*passed); !gate) co_return std::unexpected(std::move(gate.error()));
  } else {
    auto gate = co_await check_order_entry(request.account_id);
    if (!gate) co_return std::unexpected(std::move(gate.error()));
  }

  if (request.reduce_only) {
    auto room = co_await exit_room(request.account_id, request.instrument, request.side);
    if (!room) co_return std::unexpected(std::move(room.error()));
    core::Qty left = *room;
    if (!left.is_zero()) {
      // Closing market orders already sent and not yet filled will take their part of
      // the position; a resting priced exit is cancelled by its connection once the
      // position is gone, so only market exits in flight count.
      auto orders = co_await router_->orders(request.account_id);
      if (!orders) co_return std::unexpected(std::move(orders.error()));
      // With a long position of 5 and live market sells of 2 and 1 still to fill, left goes from 5
      // to 3 to 2, and a sell of 4 is sent as 2. Once the orders in flight cover the position,
      // left stays at zero.
      for (const auto& o : *orders) {
        if (!core::is_live(o.status) || !o.request.reduce_only ||
            o.request.order_type != core::OrderType::market || o.request.instrument != request.instrument ||
            o.request.side != request.side)
          continue;
        auto rest = left.checked_sub(remaining(o));
        left = (!rest || rest->negative()) ? core::Qty{} : core::Qty(*rest);
      }
    }
    // Covers both a position this side cannot close and one already used up by exits in flight. It
    // must come before the cap below, which would otherwise send an order of size zero.
    if (left.is_zero()) co_return std::unexpected(BrokerError::rejected(std::string(kNoPosition)));
    if (request.qty > left) {
      spdlog::warn(
          "[corvane_broker::guarded] an exit larger than the position goes out at the position's size "
          "account={} asked={} sent={}",
          request.account_id.text(), request.qty.to_string(), left.to_string());
      request.qty = left;
    }
  }

  SendPermit permit;
  co_return co_await router_->submit(permit, std::move(request), std::move(draft));
}

BrokerFuture<core::Order> GuardedBroker::cancel_guarded(AccountId account, OrderId order) {
  auto belongs = co_await check_order_account(account, order);
  if (!belongs) co_return std::unexpected(std::move(belongs.error()));
  // Locking before the gate means the switch and the profile are read after any earlier change or
  // cancel of this order has finished, not while waiting behind it.
  auto guard = co_await lock_order(order);
  auto gate = co_await check_order_entry(std::move(account));
  if (!gate) co_return std::unexpected(std::move(gate.error()));
  SendPermit permit;
  co_return co_await router_->cancel(permit, std::move(order));
}

BrokerFuture<std::vector<core::Order>> GuardedBroker::attach_legs_guarded(AccountId account, OrderId entry,
                                                                          core::Bracket bracket, core::Qty qty) {
  auto belongs = co_await check_order_account(account, entry);
  if (!belongs) co_return std::unexpected(std::move(belongs.error()));
  auto gate = co_await check_order_entry(account);
  if (!gate) co_return std::unexpected(std::move(gate.error()));
  // Looked up again because the order was last read before an await. Its instrument picks the exit
  // lock, which makes the legs wait for an exit being sent there; the quantity goes on as the
  // caller gave it.
  const auto found = router_->order(entry);
  if (!found) co_return std::unexpected(BrokerError::no_order(entry));
  auto guard = co_await lock_exit(account, found->request.instrument);
  SendPermit permit;
  co_return co_await router_->attach_bracket(permit, std::move(entry), std::move(bracket), std::move(qty));
}

BrokerFuture<core::Order> GuardedBroker::modify_exit_guarded(AccountId account, OrderId order,
                                                             OrderChanges changes) {
  auto belongs = co_await check_order_account(account, order);
  if (!belongs) co_return std::unexpected(std::move(belongs.error()));
  auto guard = co_await lock_order(order);
  auto gate = co_await check_order_entry(account);
  if (!gate) co_return std::unexpected(std::move(gate.error()));
  // Read under the order lock, so the size and fills include what an earlier guarded change left
  // behind.
  auto current = router_->order(order);
  // Only growth needs the position: a change of price alone, or to a smaller size, goes on without
  // reading it.
  if (changes.qty && current && is_exit(*current) && *changes.qty > current->request.qty) {
    auto room = co_await exit_room(account, current->request.instrument, current->request.side);
    if (!room) co_return std::unexpected(std::move(room.error()));
    // An order's size includes what has filled, so fills are added to the room. With size 5, 2
    // filled and 4 left to close, the cap is 6 and a change to 8 goes out as 6; with 3 left the
    // cap is 5 and the change is rejected. If the sum fails, the cap is the present size, which
    // also rejects.
    auto total = current->filled_qty.checked_add(*room);
    core::Qty cap = total ? core::Qty(*total) : current->request.qty;
    if (cap <= current->request.qty) co_return std::unexpected(BrokerError::rejected(std::string(kExitCapped)));
    if (cap < *changes.qty) changes.qty = cap;
  }
  SendPermit permit;
  co_return co_await router_->modify(permit, std::move(order), std::move(changes));
}

}  // namespace corvane::broker
