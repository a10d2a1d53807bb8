#pragma once
// BrokerModule: the broker's part of the runtime: the broker router over every order
// connection (the paper broker first), the guarded sends over it, the order service,
// the order and portfolio tools, and the paper broker's background tasks.
//
// Start-up: open() loads the paper broker's stored state (a failed read stops the
// start), registers it with the router, builds the service and reads the trading locks
// back, then the copy groups. Shutdown: shutdown()
// stops the paper feeds and waits for the paper writer to store what is queued.
//
// Threading: open and shutdown run on the start-up and shutdown path; the rest is safe
// from any thread.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "broker/copying_orders.hpp"
#include "broker/guarded.hpp"
#include "broker/lockout/daily_loss.hpp"
#include "broker/orders/service.hpp"
#include "broker/paper/broker.hpp"
#include "broker/paper/market.hpp"
#include "broker/protect/manager.hpp"
#include "broker/router.hpp"
#include "host/module.hpp"
#include "market/market_router.hpp"
#include "store/store.hpp"

namespace corvane::broker {

class BrokerModule final : public host::Module {
 public:
  struct Options {
    boost::asio::any_io_executor executor;
    std::shared_ptr<async::Clock> clock;
    std::optional<store::Store> store;
    async::BlockingPool* blocking = nullptr;
    std::shared_ptr<PaperMarket> market;
    // The market router: live print streams and the market side's names of contracts.
    std::shared_ptr<market::MarketRouter> market_router;
    // The market side's prices for live connections that lack an instrument's feed.
    std::shared_ptr<MarketPrices> prices;
    // The paper accounts offered: the start-up configuration's paper-account hook.
    std::vector<paper::PaperAccountSeed> paper_accounts = paper::default_paper_accounts();
  };

  static boost::asio::awaitable<std::expected<std::shared_ptr<BrokerModule>, std::string>> open(Options options);

  std::string name() const override { return "broker"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  // `orders`, `positions`, `accounts`, `fills`, `protection`, `copy.groups` and `copy.notes`.
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext& context) override;
  // The paper broker's tasks, the event forwarder onto the topics, the draft tick watcher
  // (pending approvals go stale by the market's prints), the lockout loop (the daily loss
  // watch, ended locks, the standing of accounts whose locks changed), the protection
  // manager's event task and planning loop, and the stop-rule price watcher.
  std::vector<async::TaskHandle<void>> start(const host::ModuleContext& context) override;
  // One health record per order connection, in the router's order, and a problem with
  // the stored trading locks or the stored copy groups while there is one.
  std::vector<core::ProviderHealth> health() const override;
  // Where lock notes and account standings go on `bus`.
  static lockout::LockoutSinks sinks(std::shared_ptr<host::Bus> bus);
  const std::shared_ptr<host::Bus>& bus() const { return bus_; }
  // Where the automatic actions (daily-loss flattens, protection runs) are recorded as
  // calls of `orders.protect`, and copy trading's follower actions as `orders.copy`.
  void set_audit_sink(const protect::AuditSink& sink);
  // trade.positionBracket: true for per_entry (every value but "grow").
  void set_position_bracket_mode(bool per_entry);

  // Stops the paper feeds and stores what the paper writer still holds, waiting up to
  // `grace`.
  boost::asio::awaitable<void> shutdown(std::chrono::nanoseconds grace);

  const std::shared_ptr<BrokerRouter>& router() const { return router_; }
  const std::shared_ptr<paper::PaperBroker>& paper() const { return paper_; }
  const std::shared_ptr<orders::OrderService>& service() const { return service_; }
  const std::shared_ptr<protect::ProtectionManager>& protection() const { return manager_; }

 private:
  std::shared_ptr<BrokerRouter> router_;
  std::shared_ptr<paper::PaperBroker> paper_;
  std::shared_ptr<orders::OrderService> service_;
  // The service's copy mirror, sharing its ownership.
  std::shared_ptr<copy::CopyMirror> mirror_;
  std::shared_ptr<protect::ProtectionState> protection_;
  std::shared_ptr<protect::ProtectionManager> manager_;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<host::Bus> bus_;
  std::shared_ptr<market::MarketRouter> market_router_;
  std::shared_ptr<MarketPrices> prices_;
};

// The instrument id (as text) of an order the broker holds, for reports that place an
// order event that names only its order id. None without a broker module or for an
// order it does not hold. Reads only.
std::optional<std::string> lookup_order_instrument(const BrokerModule* broker, std::string_view order_id);

}  // namespace corvane::broker
