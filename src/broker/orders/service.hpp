#pragma once
// OrderService: the one shared state of order entry for the whole runtime: the leader
// copies (copy trading, its first member), the guarded broker over every connection, the clock, the contracts already resolved per
// connection, the trader's risk limits, the trading locks (Lockout), today's trade counts
// and the order rate guard.
// Tools, protection and the broker's own tasks go through it; copy trading through its
// narrow face, OrderRoad (order_road.hpp).
//
// Threading: safe from any thread. Each member that changes has its own lock, held only
// for a look-up or a replacement and never across a wait; no operation holds two.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "async/clock.hpp"
#include "broker/guarded.hpp"
#include "broker/lockout/lockout.hpp"
#include "broker/market_port.hpp"
#include "broker/orders/account_context.hpp"
#include "broker/orders/io.hpp"
#include "broker/orders/leader_copies.hpp"
#include "broker/orders/limits.hpp"
#include "broker/orders/order_road.hpp"
#include "broker/orders/order_rate.hpp"
#include "broker/protect/state.hpp"
#include "core/limits.hpp"
#include "market/market_router.hpp"

namespace corvane::broker::orders {

// An order as the account's own connection will take it, with what it was made from.
struct OrderTicket {
  core::OrderRequest request;
  std::string title;  // the account's title
  core::ContractSpec spec;
};

class OrderService final : public OrderRoad {
 public:
  // `market`: the market as the paper broker reads it (contract facts, quotes, whether
  // prices are live); in a running runtime the market router's (MarketAccess).
  // `copies`: what the order road asks of copy trading when a leader acts; never null
  // (broker::make_copying_orders makes the service with its copy mirror). Copy trading
  // reaches the service back through its narrow face, OrderRoad.
  OrderService(std::shared_ptr<GuardedBroker> broker, std::shared_ptr<async::Clock> clock,
               std::shared_ptr<PaperMarket> market, std::shared_ptr<LeaderCopies> copies);

  const AccountContext& accounts() const override { return context_; }
  // Copy trading as the order road asks it.
  LeaderCopies& leader_copies() const { return *copies_; }
  // The market router, for what the market side names: a root's front month, a bare
  // symbol, another connection's id. Set once at start-up, before any call.
  void set_market_router(std::shared_ptr<market::MarketRouter> router) { router_ = std::move(router); }

  // ---- submission ----
  // The order as the trader wrote it, made into a request for the account's contract and
  // validated. `idempotency_key` is the client order id when the input names none.
  ToolFuture<OrderTicket> order_ticket(io::OrderInput input, std::optional<std::string> idempotency_key);
  // The same made into a request without the checks; `ticket_refusal` gives the first
  // rule the request breaks (invalid_input "{restatement}: {why}"), none when it may go.
  ToolFuture<OrderTicket> unchecked_ticket(io::OrderInput input, std::optional<std::string> idempotency_key);
  static std::optional<host::ToolErrorInfo> ticket_refusal(const OrderTicket& ticket);
  // Rejected "<id> replays a saved day: it takes no orders" when the market router
  // sends the instrument to the replay connection; none otherwise.
  std::optional<host::ToolErrorInfo> replay_refusal(std::string_view instrument) const;
  // A market order that would open while its prices are not live is refused.
  ToolFuture<void> check_live_prices(core::OrderRequest request);
  // The connection's preview with the trader's limit checks appended.
  ToolFuture<core::OrderPreview> assess(core::OrderRequest request);
  // With the position bracket grown (`grow`), an entry that adds to a protected position
  // joins its bracket: it goes out without legs, is weighed at the position's stop and
  // target, and its own bracket is asked of the protection state once the add is sent.
  // Every other entry (per entry, reduce-only, no protection to join, priced at or past
  // the position's stop or target, the position unreadable) is left as it came.
  struct EntryShape {
    core::OrderRequest send;
    core::OrderRequest weigh;
    std::optional<core::Bracket> asked;
  };
  boost::asio::awaitable<EntryShape> shape_entry(core::OrderRequest request);
  // What the order would be and whether it would go, sending nothing: the ticket, then
  // `assess`. A `block` check is part of the answer, not an error; errors name the account.
  // A price not above zero or off the tick is weighed by nothing else: with `as_check` the
  // answer holds it as its one check (`invalid_price`), with `refused` it is the ticket's
  // error, as a draft of the order must not be made.
  enum class BadPrices : std::uint8_t { as_check, refused };
  ToolFuture<core::OrderPreview> preview(io::OrderInput input, BadPrices bad_prices = BadPrices::as_check);
  // Sends a ticket's request: shape, checks, order rate, guarded send, the broker's answer;
  // `reads` as OrderRoad::place takes them.
  ToolFuture<io::SubmitOutput> place(core::OrderRequest request, std::optional<core::DraftId> draft,
                                     PlaceReads reads = {}) override;
  // Ticket, live prices, placement; refusals name the account. With `leader` (a call of
  // the order tools) a placed order of an account that leads a group that is on is copied
  // to its followers, the report under `copies`; an order whose client order id names one
  // that stood before is answered as it stands, without copies.
  ToolFuture<io::SubmitOutput> submit(io::OrderInput input, std::optional<core::DraftId> draft,
                                      std::optional<std::string> idempotency_key,
                                      std::optional<LeaderCall> leader = std::nullopt);

  // The one instrument a typed contract means on the whole order road, with its facts.
  // With a market-data connection: the text (trimmed, upper-cased) read as an id the
  // market side knows, else the market router's resolution of it (a root for its front
  // month, a symbol, a symbol with its venue); then the account's own connection's name
  // for that contract where it names contracts of its own. Without one: the text as an
  // id of the paper market's. Refusals: not_found "no connection serves {symbol} now"
  // for an id with a venue, "unknown instrument {}; try market.search_instruments"
  // otherwise; unavailable (retryable) when the market side cannot answer now.
  using ResolvedContract = orders::ResolvedContract;
  ToolFuture<ResolvedContract> resolve_contract(AccountId account, std::string text) override;
  // The refusal of a new order on an expired contract, none for a current one.
  std::optional<host::ToolErrorInfo> expired_refusal(const ResolvedContract& contract) const;

  // The contract an order for the account would trade for what the input means, or why
  // none (`refused`, naming the account). Fails only for an unknown account or an input
  // that names nothing.
  ToolFuture<io::ContractForOutput> contract_for(io::ContractForInput input) override;

  // ---- changes ----
  // Moves or resizes a working order. A change that adds risk (a larger entry, an entry
  // moved away from its stop, a protective stop moved away) is weighed against the
  // trader's limits first; an opening entry's change counts against the order rate.
  ToolFuture<core::Order> modify(io::ModifyOrderInput input) override;
  // A new limit or stop price not above zero, or off the contract's tick (when its facts
  // are known), refused before anything is weighed or sent; none for a change that may go.
  boost::asio::awaitable<std::optional<host::ToolErrorInfo>> modify_price_refusal(const core::Order& order,
                                                                                 const io::ModifyOrderInput& input);
  // Cancels a working order; an exit, never weighed.
  ToolFuture<core::Order> cancel(io::CancelOrderInput input) override;

  // ---- account-wide ----
  // What one cancel-all or flatten covers: the account's live orders and open positions,
  // of one instrument when given. A text the market side cannot resolve still reaches
  // what the account holds under it as typed; holding nothing there, it is refused as
  // the resolution refused it (an unknown instrument is not_found).
  struct Scope {
    AccountId account;
    std::optional<core::InstrumentId> instrument;
    std::vector<core::Order> orders;
    std::vector<core::Position> positions;
  };
  ToolFuture<Scope> order_scope(AccountId account, std::optional<std::string> instrument);
  // Cancels the orders (entries before their legs); those that read cancelled afterwards.
  ToolFuture<std::vector<core::Order>> cancel_orders(AccountId account, std::vector<core::Order> orders);
  // Cancels every live order in scope; with keepProtection the positions' own stops and
  // targets stay working.
  ToolFuture<io::CancelAllOutput> cancel_all(io::CancelAllInput input) override;
  // Cancels the working orders in scope and closes every position at market; fails
  // ("Not flat: ...") when a position is left.
  ToolFuture<io::FlattenOutput> flatten(io::AccountScopeInput input) override;
  // The flatten of a scope already read, its errors without the account's title. A close
  // refused by its preview names the refusing check's code in `blocked_codes`.
  struct FlattenRun {
    std::expected<io::FlattenOutput, host::ToolErrorInfo> result;
    std::vector<std::string> blocked_codes;
  };
  boost::asio::awaitable<FlattenRun> flatten_scope(Scope scope);

  // Turns a position around at market in two orders (close, then the new side from
  // flat), after cancelling what works on the contract; weighed before anything goes.
  ToolFuture<io::ReverseOutput> reverse(io::ReverseInput input) override;
  // The reverse weighed without sending: the position, the live orders on its contract
  // (cancelled first), the close and the new side with their checks. Errors come without
  // the account's title; callers put it in front.
  struct ReversePlan {
    core::AccountId account;
    core::InstrumentId instrument;
    core::ContractSpec spec;
    core::Position position;
    std::vector<core::Order> on_contract;
    core::OrderRequest close;
    core::OrderRequest open;
  };
  ToolFuture<ReversePlan> plan_reverse(const io::ReverseInput& input);

  // ---- protection ----
  // Turns the several stop-and-target pairs of one position into one bracket at the
  // tightest stop and the nearest target, sized to the position.
  ToolFuture<io::MergeOutput> merge_brackets(io::AccountScopeInput input);
  // Moves the position's stops to its average entry plus the offset (tighten only), or
  // places one there when it has none. Without `execute` it only words the plan; given
  // `planned`, it also tells what the plan acts on.
  using BreakevenPlanned = orders::BreakevenPlanned;
  ToolFuture<io::BreakevenStopOutput> breakeven(io::BreakevenStopInput input, bool execute,
                                                BreakevenPlanned* planned = nullptr) override;
  // The protection manager's state, shared at start-up; none until then (merge and
  // breakeven are then unsupported).
  void set_protection(std::shared_ptr<protect::ProtectionState> state);
  std::shared_ptr<protect::ProtectionState> protection() const override;

  // ---- limits ----
  // The checks of the trader's limits for a request, or "Your limits cannot be checked
  // now: {}. Nothing sent." when a read fails. Working orders count at their worst: the
  // position the account can reach if every working order on the instrument fills.
  boost::asio::awaitable<std::expected<std::vector<core::PreTradeCheck>, std::string>> check_limits(
      core::OrderRequest request, std::optional<core::Price> entry_price, bool as_if_flat,
      std::optional<core::OrderId> replaced_order);
  // The refusal of an opening order while a lock holds on the account, as a block check
  // (code account_locked or limit_daily_loss, the lock's words), or none.
  std::optional<core::PreTradeCheck> lock_check(const core::AccountId& account) const;
  // Where today's trading began: the open of the Globex session of the trade date that
  // holds now, never later than now; now itself when that date has no session.
  core::Timestamp session_start() const;
  // Trades started on the account since the open of today's session.
  BrokerFuture<std::uint32_t> count_trades_today(AccountId account, bool fresh);
  // The best ask for a buy, the best bid for a sell, else the last price.
  boost::asio::awaitable<std::optional<core::Price>> entry_estimate(core::InstrumentId instrument,
                                                                    core::Side side) override;

  const std::shared_ptr<GuardedBroker>& guarded() const override { return broker_; }
  const std::shared_ptr<BrokerConnection>& broker() const override { return broker_->router(); }
  // The contract facts of an instrument, none when unknown.
  boost::asio::awaitable<std::optional<core::ContractSpec>> contract_spec(core::InstrumentId instrument) override {
    return spec_of(std::move(instrument));
  }
  const std::shared_ptr<async::Clock>& clock() const override { return clock_; }
  const std::shared_ptr<lockout::Lockout>& lockout() const override { return lockout_; }
  OrderRateGuard& rate_guard() { return rate_; }

  // The combined connection's answer.
  std::optional<core::Environment> account_environment(const core::AccountId& account) const override;
  // The highest environment an order on the account reaches: its own, or, when it leads
  // a copy group that is on, the highest of it and its unpaused followers (paper < sim <
  // eval < funded < live); none as soon as one is unknown.
  std::optional<core::Environment> reach_environment(const core::AccountId& account) const;

  // The instrument a typed symbol means on a connection: a contract resolved before
  // (the symbol trimmed and upper-cased), else the text itself read as an instrument id.
  std::optional<core::InstrumentId> instrument_for(std::string_view connection_id,
                                                   std::string_view symbol) const override;
  void remember_contract(std::string_view connection_id, std::string_view symbol, core::InstrumentId instrument);

  core::LimitsSetting limits() const;
  // Replaces the trader's limits whole; today's trade counts are read afresh after it.
  void set_limits(core::LimitsSetting limits);

  // The trading lock holding on an account at a time, with its words.
  std::optional<LockInForce> lock_in_force(const core::AccountId& account, core::Timestamp at) const;

  // Where an account stands against the trader's own limits, from its summary and its
  // firm's status as just read: none while no limit is on, no firm rule is held to and
  // no lock holds. Never fails: a trade count that cannot be read is left out. Uses a
  // remembered trade count when one is there for today.
  boost::asio::awaitable<std::optional<core::LimitsStatus>> compute_risk_status(
      core::AccountId account, core::AccountSummary summary, std::optional<core::RiskStatus> firm);

  // One account's update for the `accounts` topic: the account as the router lists it,
  // the summary given, the firm's status (none when the connection reports none or
  // cannot say) and `compute_risk_status`. None when the router does not list it.
  boost::asio::awaitable<std::optional<io::AccountUpdate>> account_update(core::AccountSummary summary);
  // Every listed account's update, in the router's order; an account whose summary
  // cannot be read is left out. Fails only when the accounts cannot be listed.
  ToolFuture<std::vector<io::AccountUpdate>> limits_status();

  // Today's trade count of an account as last counted, with the time counting started.
  std::optional<std::pair<core::Timestamp, std::uint32_t>> trades_today(const core::AccountId& account) const;
  void set_trades_today(const core::AccountId& account, core::Timestamp since, std::uint32_t count);
  // A new fill of the account: its count is read afresh next time.
  void forget_trades_today(const core::AccountId& account);

 private:
  // First: made before, and gone after, everything that copies through it.
  std::shared_ptr<LeaderCopies> copies_;

  boost::asio::awaitable<std::optional<core::ContractSpec>> spec_of(core::InstrumentId instrument);
  // The work of `unchecked_ticket` once the replay check is made.
  ToolFuture<OrderTicket> ticket_past_replay(io::OrderInput input, std::optional<std::string> idempotency_key);
  // The ticket as it stands, or the first rule its request breaks (`ticket_refusal`).
  static std::expected<OrderTicket, host::ToolErrorInfo> checked(std::expected<OrderTicket, host::ToolErrorInfo> ticket);
  // This year in UTC, on the service's clock.
  std::int32_t current_year() const;
  // The instrument a position is named by (a contract resolved before, else the text as
  // an id) with its contract facts; not_found "unknown instrument ..." otherwise.
  ToolFuture<std::pair<core::InstrumentId, core::ContractSpec>> position_instrument(AccountId account,
                                                                                  std::string text);
  // The point value of each instrument the positions and orders name, where known.
  boost::asio::awaitable<std::map<std::string, core::ExactDecimal>> point_values(
      const std::vector<core::Position>& positions, const std::vector<core::Order>& orders);

  std::shared_ptr<GuardedBroker> broker_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<PaperMarket> market_;
  std::shared_ptr<market::MarketRouter> router_;
  std::shared_ptr<lockout::Lockout> lockout_;
  AccountContext context_;
  mutable std::shared_mutex contracts_mutex_;
  std::map<std::pair<std::string, std::string>, core::InstrumentId> resolved_;
  mutable std::shared_mutex limits_mutex_;
  core::LimitsSetting limits_;
  mutable std::mutex trades_mutex_;
  std::map<std::string, std::pair<core::Timestamp, std::uint32_t>> trades_;
  OrderRateGuard rate_;
  mutable std::mutex protection_mutex_;
  std::shared_ptr<protect::ProtectionState> protection_;
};

}  // namespace corvane::broker::orders
