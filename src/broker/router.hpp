#pragma once
// BrokerRouter: every order-routing connection of the running system behind one
// BrokerConnection (id "brokers"). It finds the connection that owns an account or an
// order and forwards the call to it, merges what covers them all (accounts,
// capabilities, health), merges their event streams into one broadcast of 4096 events,
// and applies the trader's account types to the environments it reports.
//
// Connections are asked in the order they were added (the paper broker first); the
// first that claims an account or order serves it.
//
// Threading: safe from any thread. The two locks (connections, account types) are held
// only to copy, look up or replace, never while a connection's operation runs, and never
// together.
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/task.hpp"
#include "broker/connection.hpp"

namespace corvane::broker {

class BrokerRouter final : public BrokerConnection {
 public:
  static constexpr std::size_t kEventCapacity = 4096;

  // Forwarding tasks run on `executor`.
  static std::shared_ptr<BrokerRouter> create(boost::asio::any_io_executor executor);
  ~BrokerRouter() override;

  // Refuses a second connection with the same id: rejected "a broker connection with
  // id {} is already connected".
  BrokerResult<void> add(std::shared_ptr<BrokerConnection> connection);
  // The removed connection (its forwarding stops), or none.
  std::shared_ptr<BrokerConnection> remove(std::string_view connection_id);
  std::shared_ptr<BrokerConnection> connection(std::string_view connection_id) const;
  std::vector<core::ProviderHealth> connection_health() const;
  // The market side's prices, handed to every connection added from now on (set once at
  // start-up, before live connections join).
  void set_market_prices(std::weak_ptr<MarketPrices> prices);
  // Replaces the account types (the setting `accounts.types`) whole.
  void set_account_types(std::map<std::string, core::Environment> types);

  BrokerFuture<std::shared_ptr<BrokerConnection>> connection_for_account(AccountId account);
  BrokerFuture<std::shared_ptr<BrokerConnection>> connection_for_order(OrderId order);

  // ---- BrokerConnection ----
  std::string id() const override { return "brokers"; }
  core::BrokerCapabilities capabilities() const override;
  BrokerSystem system() const override;
  core::ProviderHealth health() const override;
  BrokerFuture<AccountProfile> account_profile(AccountId account) override;
  std::optional<core::Environment> account_environment(const AccountId& account) const override;
  std::optional<core::Order> order(const OrderId& order) const override;
  BrokerFuture<core::Instrument> instrument_for(AccountId account,
                                                core::ExchangeContract contract) override;
  BrokerFuture<std::vector<core::TradingAccount>> accounts() override;
  // The first connection's that lists it, typed as `accounts` types it.
  BrokerFuture<std::optional<core::TradingAccount>> listed_account(AccountId account) override;
  BrokerFuture<core::AccountSummary> account_summary(AccountId account) override;
  BrokerFuture<std::vector<core::Position>> positions(AccountId account) override;
  BrokerFuture<std::optional<core::Position>> position(AccountId account,
                                                       core::InstrumentId instrument) override;
  BrokerFuture<std::vector<core::Order>> orders(AccountId account) override;
  BrokerFuture<std::vector<core::Fill>> fills(AccountId account, core::Timestamp since) override;
  BrokerFuture<core::OrderPreview> preview(core::OrderRequest request) override;
  BrokerFuture<std::optional<core::RiskStatus>> firm_risk(AccountId account) override;
  BrokerFuture<core::Order> submit(const SendPermit& permit, core::OrderRequest request,
                                   std::optional<core::DraftId> draft) override;
  BrokerFuture<core::Order> modify(const SendPermit& permit, OrderId order,
                                   OrderChanges changes) override;
  BrokerFuture<core::Order> cancel(const SendPermit& permit, OrderId order) override;
  BrokerFuture<std::vector<core::Order>> attach_bracket(const SendPermit& permit, OrderId entry, core::Bracket bracket,
                                                        core::Qty qty) override;
  // Every event of every connection sent after the call. A reader that falls more than
  // 4096 events behind is told how many it missed (see next_event).
  async::Receiver<BrokerEvent> events() override;
  // Every connection's, one after the other (each bounded by its own).
  boost::asio::awaitable<void> first_load() override;

 private:
  explicit BrokerRouter(boost::asio::any_io_executor executor);
  struct Entry {
    std::shared_ptr<BrokerConnection> connection;
    async::TaskHandle<void> forwarder;
  };
  std::vector<std::shared_ptr<BrokerConnection>> snapshot() const;
  // The connection that knows `account` already (its environment), or null: the first
  // step of connection_for_account, without a coroutine for the usual case.
  std::shared_ptr<BrokerConnection> known_connection_for(const AccountId& account) const;
  std::optional<core::Environment> account_type(const AccountId& account) const;

  boost::asio::any_io_executor executor_;
  async::Sender<BrokerEvent> events_;
  mutable std::shared_mutex connections_mutex_;
  std::weak_ptr<MarketPrices> prices_;  // under connections_mutex_
  std::vector<Entry> connections_;
  mutable std::shared_mutex types_mutex_;
  std::map<std::string, core::Environment> account_types_;
};

// The next event of a router subscription; a gap is logged ("broker events lagged",
// with the number dropped) and skipped. None once the stream has ended.
boost::asio::awaitable<std::optional<BrokerEvent>> next_event(async::Receiver<BrokerEvent>& events);

}  // namespace corvane::broker
