#pragma once
// OrderRoad: what copy trading asks of the order road for the accounts it acts on: the
// accounts and the combined connection it reads, the clock, contract facts and the one
// instrument a typed contract means, and the order actions a follower's copy goes
// through (place, change, cancel, cancel-all, flatten, breakeven, reverse) with the
// trader's checks the order road applies to every order. The order service implements
// it; copy trading holds it through its mirror and includes nothing else of the order
// road's service.
//
// Threading: safe from any thread; the actions are coroutines on the caller's executor.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "broker/guarded.hpp"
#include "broker/lockout/lockout.hpp"
#include "broker/orders/account_context.hpp"
#include "broker/orders/io.hpp"
#include "broker/protect/state.hpp"
#include "core/accounts.hpp"
#include "core/ids.hpp"
#include "core/orders.hpp"

namespace corvane::broker::orders {

// A bracket that names nothing (no stop, target, distances or rules) counts as none.
bool bracket_is_empty(const core::Bracket& bracket);

// The one instrument a typed contract means on the whole order road, with its facts.
struct ResolvedContract {
  core::InstrumentId id;
  core::ContractSpec spec;
  bool tradable = true;
};

// What a breakeven tells of its plan besides its answer.
struct BreakevenPlanned {
  core::Position position;
  std::vector<core::Order> orders;  // the stops it moves
  bool places_stop = false;         // the position has no stop: one is placed
};

// What the caller of `place` read of the request's account just before, so that the road
// does not read it again. Each part is optional: what is not given is read as usual.
struct PlaceReads {
  // The account's order-entry check as the caller passed it: the send decides the check
  // from it (the order-entry switch as it is then) in place of reading the account's
  // listing and profile again.
  std::optional<PassedGate> gate;
  // The account's position on the request's instrument as the caller read it, with
  // nothing sent for the account since: whether the order opens (and so counts against
  // the order rate) is weighed from it.
  std::optional<core::Qty> position;
};

class OrderRoad {
 public:
  virtual ~OrderRoad() = default;

  virtual const AccountContext& accounts() const = 0;
  virtual const std::shared_ptr<GuardedBroker>& guarded() const = 0;
  // The combined connection.
  virtual const std::shared_ptr<BrokerConnection>& broker() const = 0;
  virtual const std::shared_ptr<async::Clock>& clock() const = 0;
  virtual const std::shared_ptr<lockout::Lockout>& lockout() const = 0;
  // The protection manager's state; none until it is shared at start-up.
  virtual std::shared_ptr<protect::ProtectionState> protection() const = 0;

  // ---- contracts ----
  // The contract facts of an instrument, none when unknown.
  virtual boost::asio::awaitable<std::optional<core::ContractSpec>> contract_spec(core::InstrumentId instrument) = 0;
  // The text as the account's own connection names its contract (OrderService's
  // resolve_contract tells the rules and refusals).
  virtual ToolFuture<ResolvedContract> resolve_contract(AccountId account, std::string text) = 0;
  // The contract an order for the account would trade for what the input means.
  virtual ToolFuture<io::ContractForOutput> contract_for(io::ContractForInput input) = 0;
  // A contract resolved before on the connection, else the text read as an id.
  virtual std::optional<core::InstrumentId> instrument_for(std::string_view connection_id,
                                                           std::string_view symbol) const = 0;
  // The best ask for a buy, the best bid for a sell, else the last price.
  virtual boost::asio::awaitable<std::optional<core::Price>> entry_estimate(core::InstrumentId instrument,
                                                                            core::Side side) = 0;
  // The combined connection's answer.
  virtual std::optional<core::Environment> account_environment(const core::AccountId& account) const = 0;

  // ---- actions ----
  // Sends a request: shape, checks, order rate, guarded send, the broker's answer; with
  // `reads`, what the caller read for it already is not read again.
  virtual ToolFuture<io::SubmitOutput> place(core::OrderRequest request, std::optional<core::DraftId> draft,
                                             PlaceReads reads = {}) = 0;
  virtual ToolFuture<core::Order> modify(io::ModifyOrderInput input) = 0;
  virtual ToolFuture<core::Order> cancel(io::CancelOrderInput input) = 0;
  virtual ToolFuture<io::CancelAllOutput> cancel_all(io::CancelAllInput input) = 0;
  virtual ToolFuture<io::FlattenOutput> flatten(io::AccountScopeInput input) = 0;
  // Without `execute` only the plan in words; given `planned`, what the plan acts on.
  virtual ToolFuture<io::BreakevenStopOutput> breakeven(io::BreakevenStopInput input, bool execute,
                                                        BreakevenPlanned* planned = nullptr) = 0;
  virtual ToolFuture<io::ReverseOutput> reverse(io::ReverseInput input) = 0;
};

}  // namespace corvane::broker::orders
