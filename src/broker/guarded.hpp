#pragma once
// GuardedBroker: the last step before an order, change or cancel reaches its connection.
// Every send of the order service, the protection manager and copy trading goes through
// it. Over the broker router it adds:
//  - the routing gate: the account is on a connection, its order-entry switch is on
//    where one is needed, and the connection is not read-only;
//  - one lock per order id, so two changes or cancels of one order never overlap;
//  - one lock per (account, instrument) for exits, held across the position read and
//    the send, so two closes sent at once (a flatten racing the daily-loss flatten, a
//    retry while a close is still unfilled) can never together flip a position;
//  - the exit cap: an exit never goes out larger than what the position leaves after
//    the closing market orders still in flight.
//
// Threading: safe from any thread. The plain locks are held only for a look-up; the
// per-order and per-exit locks are asynchronous and held across the connection's answer.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "async/mutex.hpp"
#include "broker/connection.hpp"

namespace corvane::broker {

// What an account's order-entry gate read when it let the account through: the
// environment the account list gave it and the parts of its profile the gate weighs. A
// caller that passed the gate hands this to its send, which decides the gate again from
// it without reading the listing or the profile again.
struct PassedGate {
  AccountId account;
  core::Environment listed_environment = core::Environment::paper;
  std::string connection_id;
  std::string system;
  core::Environment environment = core::Environment::paper;
  bool read_only = false;
  friend bool operator==(const PassedGate&, const PassedGate&) = default;
};

class GuardedBroker {
 public:
  // Systems whose paper and test accounts need no order-entry switch.
  static constexpr std::string_view kOwnPaperSystem = "Corvane Paper";

  explicit GuardedBroker(std::shared_ptr<BrokerConnection> router);

  const std::shared_ptr<BrokerConnection>& router() const { return router_; }

  // The account's profile when it may take orders now, else the refusal (or the broker
  // error of reading the account list or the profile).
  BrokerFuture<AccountProfile> order_entry_gate(AccountId account);
  // The same for an account as the router's list just gave it (no second list read).
  BrokerFuture<AccountProfile> order_entry_gate(core::TradingAccount listed);
  // The same, answering what the gate read when it let the account through.
  BrokerFuture<PassedGate> pass_order_entry_gate(core::TradingAccount listed);
  // The gate decided from what it read (a moment before, or just now): the order-entry
  // switch as it is now, the rest as read.
  BrokerResult<void> order_entry_gate(const PassedGate& passed) const;
  BrokerFuture<void> check_order_entry(AccountId account);
  // The order exists and belongs to the account: not found "order {}" for an order id
  // no connection knows, a mismatch refusal for another account's order.
  BrokerFuture<void> check_order_account(AccountId account, OrderId order);

  bool order_entry_on(std::string_view connection_id, std::string_view account) const;
  void set_order_entry(std::string_view connection_id, std::string_view account, bool on);

  // The absolute size of the account's position on the instrument when `side` closes
  // it, else zero.
  BrokerFuture<core::Qty> exit_room(AccountId account, core::InstrumentId instrument, core::Side side);

  // Serialises operations on one order until the guard is dropped (first come, first
  // served).
  boost::asio::awaitable<async::AsyncMutex::Guard> lock_order(const OrderId& order);
  // Serialises exits of one account on one instrument.
  boost::asio::awaitable<async::AsyncMutex::Guard> lock_exit(const AccountId& account,
                                                             const core::InstrumentId& instrument);

  // Sends one order: the routing gate, then for a reduce-only request (under the exit
  // lock) the room left by the position less the closing market orders still live:
  // none left refuses with rejected "No open position for this exit to close; nothing
  // sent.", a larger exit goes out at the room. An empty client order id goes as none.
  // `passed`: the gate as the caller passed it for this account a moment before; the
  // gate is then decided from it (the switch read now) in place of reading the account's
  // listing and profile again (a gate passed for another account is not used). The
  // refusals and their order are the same.
  BrokerFuture<core::Order> submit_exit_guarded(core::OrderRequest request,
                                                std::optional<core::DraftId> draft,
                                                std::optional<PassedGate> passed = std::nullopt);
  BrokerFuture<core::Order> cancel_guarded(AccountId account, OrderId order);
  // A growing exit (reduce-only, or a stop or target leg) is capped at its fills plus
  // the position it can close; rejected "The position is no larger than this exit
  // already; it stays as it is." when nothing is left.
  BrokerFuture<core::Order> modify_exit_guarded(AccountId account, OrderId order, OrderChanges changes);
  // A stop and target for the position as legs of an entry that has filled, under the
  // exit lock of its account and instrument.
  BrokerFuture<std::vector<core::Order>> attach_legs_guarded(AccountId account, OrderId entry, core::Bracket bracket,
                                                             core::Qty qty);

 private:
  std::shared_ptr<async::AsyncMutex> lock_for(std::unordered_map<std::string, std::shared_ptr<async::AsyncMutex>>& table,
                                              std::string key);

  std::shared_ptr<BrokerConnection> router_;
  std::set<std::string, std::less<>> no_switch_systems_;
  mutable std::shared_mutex switches_mutex_;
  std::set<std::pair<std::string, std::string>, std::less<>> switches_;
  std::mutex locks_mutex_;
  std::unordered_map<std::string, std::shared_ptr<async::AsyncMutex>> order_locks_;
  std::unordered_map<std::string, std::shared_ptr<async::AsyncMutex>> exit_locks_;
};

}  // namespace corvane::broker
