#pragma once
// RithmicBroker: the order-routing side of one Rithmic login, as the broker router sees
// it (a BrokerConnection). It shares the login's session (its request rules, time-out,
// forced-logout handling and executor) with the market-data side and owns the account
// side: the AccountConnection with its phase, accounts, plants and event broadcast.
//
// The account side opens once the market-data login succeeded (`open`), runs a task that
// reads both plants and reconnects them (account_plants_task.hpp), and stops with its
// login (`stop`): logout, switch-off, replace and removal all end the plants and their
// relogin loop, so a login that is off never keeps an order plant logged in.
//
// Threading: every member is safe from any thread; the account tasks run on the
// session's executor and hold the broker by shared reference.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "async/task.hpp"
#include "broker/connection.hpp"
#include "async/clock.hpp"
#include "rithmic/account/account_connection.hpp"
#include "rithmic/account/order_requests.hpp"
#include "rithmic/session.hpp"

namespace corvane::rithmic {

class RithmicBroker final : public broker::BrokerConnection, public std::enable_shared_from_this<RithmicBroker> {
 public:
  struct Options {
    // Feeds the jitter of the reconnect back-off; the system clock when empty.
    std::shared_ptr<const async::Clock> jitter;
    // The guards against sending an order twice of this connection id (a registry's,
    // so that they outlive this object); a set of its own when empty.
    std::shared_ptr<SendGuards> guards;
  };

  static std::shared_ptr<RithmicBroker> create(std::shared_ptr<RithmicSession> session, Options options = {});

  RithmicSession& session() const { return *session_; }
  const std::shared_ptr<RithmicSession>& session_handle() const { return session_; }
  AccountConnection& connection() { return connection_; }
  const AccountConnection& connection() const { return connection_; }
  const async::Clock& jitter() const { return *options_.jitter; }

  // Rithmic's own test systems ("Rithmic Test", "Rithmic Paper Trading"): every account
  // follows the connection's one routing switch, none has a switch of its own.
  bool is_test_system() const;
  // Whether order entry can be on at all, and for one account.
  bool order_entry_possible() const;
  bool order_entry_on(const core::AccountId& account) const;

  // --- account side lifecycle ---

  // Starts the opening of the account side as a task of its own (after the market-data
  // login); nothing happens while it is already being served.
  void open();
  // The account side stops: a new generation, phase stopped, both plants closed, and the
  // opening and plants tasks aborted, so no task of a stopped login keeps waiting on a
  // plant (an opening's plants are not in the slot yet, so closing the slot misses them).
  void stop();
  // Waits until every task the account side started has ended; call after stop(). Once
  // it returns, no task holds this broker.
  boost::asio::awaitable<void> ended();
  // Keeps the handle of the plants task of the opening `generation`, so that stop() ends
  // it; one kept after a stop (or a newer opening) superseded it is aborted at once.
  void keep_task(async::TaskHandle<void> task, std::uint64_t generation);

  // The per-account order-entry switch on the session's request rules; on the test
  // systems, which have no per-account switch, the login's order routing instead.
  std::expected<void, std::string> set_order_entry(const core::AccountId& account, bool on);
  // None on the test systems; else the accounts switched on, sorted.
  std::optional<std::vector<std::string>> order_entry_accounts() const;

  // What the session knows of a contract's market for pricing a bracket: its tick size
  // (asked of Rithmic's reference data when no feed has it yet) and, for the side, a
  // reference price from its latest quote, the market side's when this login's feed has
  // none (another login feeds the desk). Never fails; what is unknown is absent.
  boost::asio::awaitable<ContractTick> contract_tick(core::InstrumentId instrument, core::Side side);
  // The latest quote of an instrument without a wait: this login's feed, else the
  // market side's.
  std::optional<core::Quote> current_quote(const core::InstrumentId& instrument) const;

  // --- BrokerConnection ---
  std::string id() const override { return session_->id(); }
  void use_market_prices(std::weak_ptr<broker::MarketPrices> prices) override;
  core::BrokerCapabilities capabilities() const override;
  broker::BrokerSystem system() const override;
  core::ProviderHealth health() const override;
  broker::BrokerFuture<broker::AccountProfile> account_profile(core::AccountId account) override;
  std::optional<core::Environment> account_environment(const core::AccountId& account) const override;
  std::optional<core::Order> order(const core::OrderId& order) const override;
  broker::BrokerFuture<std::vector<core::TradingAccount>> accounts() override;
  // The one account out of the table (the default would copy every account to find it).
  broker::BrokerFuture<std::optional<core::TradingAccount>> listed_account(core::AccountId account) override;
  broker::BrokerFuture<core::AccountSummary> account_summary(core::AccountId account) override;
  broker::BrokerFuture<std::vector<core::Position>> positions(core::AccountId account) override;
  broker::BrokerFuture<std::vector<core::Order>> orders(core::AccountId account) override;
  broker::BrokerFuture<std::vector<core::Fill>> fills(core::AccountId account, core::Timestamp since) override;
  broker::BrokerFuture<core::OrderPreview> preview(core::OrderRequest request) override;
  broker::BrokerFuture<std::optional<core::RiskStatus>> firm_risk(core::AccountId account) override;
  broker::BrokerFuture<core::Order> submit(const broker::SendPermit& permit, core::OrderRequest request,
                                           std::optional<core::DraftId> draft) override;
  broker::BrokerFuture<core::Order> modify(const broker::SendPermit& permit, core::OrderId order,
                                           broker::OrderChanges changes) override;
  broker::BrokerFuture<core::Order> cancel(const broker::SendPermit& permit, core::OrderId order) override;
  broker::BrokerFuture<std::vector<core::Order>> attach_bracket(const broker::SendPermit& permit, core::OrderId entry,
                                                                core::Bracket bracket, core::Qty qty) override;
  async::Receiver<broker::BrokerEvent> events() override { return connection_.subscribe(); }
  // While this login brings in its accounts for the first time (the market-data login,
  // the opening of the account side and its first account load), at most the request
  // time-out after the login began; at once once that is over, done or failed.
  boost::asio::awaitable<void> first_load() override;

 private:
  struct Private {};

 public:
  RithmicBroker(Private, std::shared_ptr<RithmicSession> session, Options options);

 private:
  core::BrokerCapabilities capabilities_for(bool order_entry) const;
  bool first_load_running() const;

  std::shared_ptr<RithmicSession> session_;
  Options options_;
  AccountConnection connection_;
  async::MonoTime created_at_;  // when the login began, for the bound of first_load
  mutable std::mutex prices_mutex_;
  std::weak_ptr<broker::MarketPrices> prices_;
  std::mutex tasks_mutex_;
  std::vector<async::TaskHandle<void>> tasks_;  // under tasks_mutex_
};

// The firm-rule status of an account from its RMS record, account entry, auto-liquidation
// values and P&L; none when nothing limits the account.
std::optional<core::RiskStatus> account_risk_status(const RithmicAccount& account, core::Timestamp now);

}  // namespace corvane::rithmic
