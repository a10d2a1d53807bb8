#pragma once
// BrokerConnection: the one interface through which accounts are read and orders are
// sent, whatever serves them (the paper broker, a live login, or the router over all of
// them); the broker error with its refusals, and its mapping to a tool error.
//
// Threading: a connection is shared between tasks and safe to call from any thread;
// any number of calls may run at once. The "immediate" operations answer from state the
// connection already holds, under its own short-held locks, and never wait on the
// network; the awaitable ones may wait.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/broadcast.hpp"
#include "core/accounts.hpp"
#include "core/capabilities.hpp"
#include "core/health.hpp"
#include "core/ids.hpp"
#include "core/instrument.hpp"
#include "core/market.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "host/tool_error.hpp"

namespace corvane::broker {

using core::AccountId;
using core::OrderId;

// A refusal before anything was sent.
struct RouteRefusal {
  enum class Kind : std::uint8_t {
    routing_off,
    order_entry_off,
    read_only,
    foreign_account,  // detail: the account id
    mismatch,         // detail: which order sits where
  };
  Kind kind = Kind::routing_off;
  std::string detail;

  static RouteRefusal order_entry_off() { return {Kind::order_entry_off, {}}; }
  static RouteRefusal read_only() { return {Kind::read_only, {}}; }
  static RouteRefusal foreign_account(std::string_view account) {
    return {Kind::foreign_account, std::string(account)};
  }
  static RouteRefusal mismatch(std::string detail) { return {Kind::mismatch, std::move(detail)}; }

  // "this connection is read-only", "account X is not on this connection", ...
  std::string text() const;
  friend bool operator==(const RouteRefusal&, const RouteRefusal&) = default;
};

// The error of every fallible connection operation.
struct BrokerError {
  enum class Kind : std::uint8_t {
    refused,      // refusal set, nothing sent
    rejected,     // the broker's or the connection's own words
    unsupported,
    unavailable,  // nothing was sent; safe to try again
    not_found,    // "account X", "order X"
    // The order went out but its answer never came (a time-out or a dropped link after
    // the send): it may be working. Trying again could place it twice.
    sent_unknown,
  };
  Kind kind = Kind::unavailable;
  std::string text;
  RouteRefusal refusal;  // for `refused`

  static BrokerError refused(RouteRefusal r) { return {Kind::refused, {}, std::move(r)}; }
  static BrokerError rejected(std::string t) { return {Kind::rejected, std::move(t), {}}; }
  static BrokerError unsupported(std::string t) { return {Kind::unsupported, std::move(t), {}}; }
  static BrokerError unavailable(std::string t) { return {Kind::unavailable, std::move(t), {}}; }
  static BrokerError not_found(std::string t) { return {Kind::not_found, std::move(t), {}}; }
  static BrokerError sent_unknown(std::string t) { return {Kind::sent_unknown, std::move(t), {}}; }
  static BrokerError no_account(const AccountId& a) { return not_found("account " + a.text()); }
  static BrokerError no_order(const OrderId& o) { return not_found("order " + o.text()); }

  // "rejected by broker: ...", "not found: order 7", the refusal's own text, ...
  std::string display() const;
  // For a sentence: the broker's or connection's own words without their final full
  // stops (rejected, unsupported, unavailable), else the display.
  std::string reason() const;
  friend bool operator==(const BrokerError&, const BrokerError&) = default;
};

// The tool error a broker error becomes. Only `unavailable` is retryable; a refusal
// reads "... Nothing sent."; an order whose fate is unknown is `outcome_unknown` with
// {"sent": "unknown"} in its details, so that no caller sends it again blindly.
host::ToolErrorInfo to_tool_error(const BrokerError& error);

template <class T>
using BrokerResult = std::expected<T, BrokerError>;
template <class T>
using BrokerFuture = boost::asio::awaitable<BrokerResult<T>>;

// What a connection is as a whole.
struct BrokerSystem {
  std::string name;  // "Corvane Paper", or the live system's name
  core::Environment environment = core::Environment::paper;
  friend bool operator==(const BrokerSystem&, const BrokerSystem&) = default;
};

// What one account's connection is and can do for that account.
struct AccountProfile {
  std::string connection_id;
  std::string system;
  core::Environment environment = core::Environment::paper;
  core::BrokerCapabilities capabilities;
  friend bool operator==(const AccountProfile&, const AccountProfile&) = default;
};

// The parts of a working order to change; an absent part stays.
struct OrderChanges {
  std::optional<core::Qty> qty;
  std::optional<core::Price> limit_price;
  std::optional<core::Price> stop_price;
  friend bool operator==(const OrderChanges&, const OrderChanges&) = default;
};

// Carried by every send (submit, modify, cancel). Only the guarded send paths make one,
// right where they send; connections pass it on and read nothing from it.
class SendPermit {
 private:
  SendPermit() = default;
  friend class GuardedBroker;
  friend struct SendPermitForTests;
};

// One change reported by a connection.
struct Disconnected {
  std::string reason;
  friend bool operator==(const Disconnected&, const Disconnected&) = default;
};
// The account side of a login is live: after its first login and after each reconnect.
// Its accounts' fills and orders can be read from now on (a listener that read them
// before, in vain, reads them again).
struct Connected {
  std::string connection_id;
  friend bool operator==(const Connected&, const Connected&) = default;
};
using BrokerEvent =
    std::variant<core::Order, core::Fill, core::Position, core::AccountSummary, Disconnected, Connected>;

// The market side's prices, for a connection whose own feed may not carry an instrument
// one of its accounts trades (a second login of the same vendor, when the first feeds the
// desk). Safe from any thread.
class MarketPrices {
 public:
  virtual ~MarketPrices() = default;
  // The latest quote known now, never a wait; asking starts following the instrument, so
  // that a later call knows one.
  virtual std::optional<core::Quote> current_quote(const core::InstrumentId& instrument) = 0;
  // The latest quote, waiting a while for a first one when none is known yet.
  virtual boost::asio::awaitable<std::optional<core::Quote>> quote(core::InstrumentId instrument) = 0;
};

class BrokerConnection {
 public:
  virtual ~BrokerConnection() = default;
  // The market side's prices, handed over when the connection joins the broker router;
  // a connection that prices everything from its own feed keeps the default (ignores it).
  virtual void use_market_prices(std::weak_ptr<MarketPrices> prices) { (void)prices; }

  // 1. Stable id, unique among the router's connections ("paper", "brokers", ...).
  virtual std::string id() const = 0;
  // 2.
  virtual core::BrokerCapabilities capabilities() const = 0;
  // 3.
  virtual BrokerSystem system() const = 0;
  // 4. Kind broker.
  virtual core::ProviderHealth health() const = 0;
  // 5. Default: the same profile for every account, from id, system and capabilities.
  virtual BrokerFuture<AccountProfile> account_profile(AccountId account);
  // 6. Immediate; none when the connection does not hold the account.
  virtual std::optional<core::Environment> account_environment(const AccountId& account) const = 0;
  // 7. Immediate; working or finished; none when unknown.
  virtual std::optional<core::Order> order(const OrderId& order) const = 0;
  // 8. Default: unsupported "{id} names no contracts of its own".
  virtual BrokerFuture<core::Instrument> instrument_for(AccountId account,
                                                        core::ExchangeContract contract);
  // 9.
  virtual BrokerFuture<std::vector<core::TradingAccount>> accounts() = 0;
  // 10.
  virtual BrokerFuture<core::AccountSummary> account_summary(AccountId account) = 0;
  // 11.
  virtual BrokerFuture<std::vector<core::Position>> positions(AccountId account) = 0;
  // 12. Default: the first of `positions` on the instrument.
  virtual BrokerFuture<std::optional<core::Position>> position(AccountId account,
                                                               core::InstrumentId instrument);
  // 13. Working and finished.
  virtual BrokerFuture<std::vector<core::Order>> orders(AccountId account) = 0;
  // 14. Fills at or after `since`, in the connection's order.
  virtual BrokerFuture<std::vector<core::Fill>> fills(AccountId account, core::Timestamp since) = 0;
  // 15. Sends nothing.
  virtual BrokerFuture<core::OrderPreview> preview(core::OrderRequest request) = 0;
  // 16. Default: none.
  virtual BrokerFuture<std::optional<core::RiskStatus>> firm_risk(AccountId account);
  // 17. The draft id is recorded on the order.
  virtual BrokerFuture<core::Order> submit(const SendPermit& permit, core::OrderRequest request,
                                           std::optional<core::DraftId> draft) = 0;
  // 18.
  virtual BrokerFuture<core::Order> modify(const SendPermit& permit, OrderId order,
                                           OrderChanges changes) = 0;
  // 19.
  virtual BrokerFuture<core::Order> cancel(const SendPermit& permit, OrderId order) = 0;
  // 20. Stop and target legs for an entry that has filled, as orders of their own; the
  // legs as they stand. Default: unsupported "{id} attaches no legs to a filled entry".
  virtual BrokerFuture<std::vector<core::Order>> attach_bracket(const SendPermit& permit, OrderId entry,
                                                                core::Bracket bracket, core::Qty qty);
  // 21. A new subscription: every event reported after the call, in order.
  virtual async::Receiver<BrokerEvent> events() = 0;
  // 22. Waits while the connection is bringing in its accounts for the first time (their
  // list and what each holds), at most a bound of its own; at once when that is over,
  // done or failed. A read over every account waits on it, so an account still on its way
  // is not left out of an answer that looks whole. Default: at once.
  virtual boost::asio::awaitable<void> first_load();
  // The one account of `accounts` with the id, as that lists it; none when it lists no
  // such account. What a check of one account reads in place of the whole list. Default:
  // looked for in `accounts`.
  virtual BrokerFuture<std::optional<core::TradingAccount>> listed_account(AccountId account);
};

}  // namespace corvane::broker
