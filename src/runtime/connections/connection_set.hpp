#pragma once
// The one place where live connections meet the services that use them: a
// logged-in connection's market-data side is registered with the market router
// (which holds the live market-data connections: registration order, unique ids,
// the data source) and its order-routing side with the broker router; detaching
// takes them out again. Beside them it keeps an offline entry for every
// configured connection that has no live provider now (being read, switched off,
// failed to start), the user's on/off switch of every saved login, and a change
// signal raised on every change of either. It answers `connections.list`.
//
// Intelligence providers (the level sources) are registered with the intel hub
// through here too, and listed after the market-data connections, in hub order.
//
// Threading: safe from any thread. The offline entries, the switches, the
// attached objects and each router lock on their own, never two at once and
// never across an await.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "async/watch.hpp"
#include "broker/guarded.hpp"
#include "broker/router.hpp"
#include "market/market_router.hpp"
#include "core/time.hpp"
#include "host/tool_error.hpp"
#include "intel/hub/intel_hub.hpp"
#include "runtime/connections/connection_records.hpp"
#include "runtime/connections/live_connection.hpp"

namespace corvane::runtime::connections {

// The short words of a health status ("Connected", "Off", ...).
std::string_view health_label(core::HealthStatus status);

class ConnectionSet {
 public:
  explicit ConnectionSet(std::shared_ptr<market::MarketRouter> router);

  // Set once while the runtime is built, before the set is shared.
  void set_broker_router(std::shared_ptr<broker::BrokerRouter> router) { broker_ = std::move(router); }
  const std::shared_ptr<broker::BrokerRouter>& broker_router() const { return broker_; }
  // The guarded send path whose order-entry switches the user's per-account switches set;
  // set once while the runtime is built, with the broker router.
  void set_guarded_broker(std::shared_ptr<broker::GuardedBroker> guarded) { guarded_ = std::move(guarded); }
  const std::shared_ptr<market::MarketRouter>& market_router() const { return router_; }
  // Set once while the runtime is built, before the set is shared; without one no
  // intelligence provider can be added.
  void set_intel_hub(std::shared_ptr<intel::IntelHub> hub) { intel_ = std::move(hub); }
  const std::shared_ptr<intel::IntelHub>& intel_hub() const { return intel_; }

  // Registers a freshly made connection's market-data side, then its broker
  // side; a refusal leaves nothing registered (conflict). Clears its offline
  // entry on success.
  std::expected<void, host::ToolErrorInfo> attach(const std::shared_ptr<LiveConnection>& connection);
  std::optional<std::string> add_market_data(std::shared_ptr<market::MarketDataProvider> provider);
  broker::BrokerResult<void> add_broker(std::shared_ptr<broker::BrokerConnection> connection);
  bool remove_market_data(std::string_view id);
  // Adds an intelligence provider to the hub; answers the id when a provider of that id
  // is there already (or the set has no hub).
  std::optional<std::string> add_intel(std::shared_ptr<intel::IntelProvider> provider);
  bool remove_intel(std::string_view id);
  bool remove_broker(std::string_view id);

  void set_offline(std::string id, std::string display_name, core::HealthStatus status, std::string message,
                   std::optional<CredentialState> credential, core::Timestamp at);
  // Status `disconnected`, "Off.".
  void set_off(std::string id, std::string display_name, core::Timestamp at);
  void clear_offline(std::string_view id);
  // Records the user's switch; the signal moves only when the value changed.
  void set_switch(const std::string& id, bool on);
  void forget_switch(std::string_view id);
  std::optional<bool> switch_of(std::string_view id) const;

  // The health of every offline entry, in id order.
  std::vector<core::ProviderHealth> offline_health() const;
  // The health a live market-data provider of that id reports, if any.
  std::optional<core::ProviderHealth> live_health(std::string_view id) const;

  // The order-entry switch of one account on the guarded send path (off without one).
  void set_router_order_entry(const std::string& connection_id, const std::string& account_id, bool on);
  bool router_order_entry(std::string_view connection_id, std::string_view account_id) const;

  ConnectionsListOutput list() const;
  std::optional<ConnectionInfo> info(std::string_view id) const;

  // Moves on every change of an offline entry or a switch.
  async::WatchReceiver<std::uint64_t> changes() const { return changes_.subscribe(); }
  std::uint64_t change_count() const;

 private:
  void raise();

  std::shared_ptr<broker::BrokerRouter> broker_;
  std::shared_ptr<broker::GuardedBroker> guarded_;  // set once before sharing
  std::shared_ptr<market::MarketRouter> router_;
  std::shared_ptr<intel::IntelHub> intel_;  // set once before sharing
  async::WatchSender<std::uint64_t> changes_{0};

  mutable std::shared_mutex offline_mutex_;
  std::map<std::string, ConnectionInfo, std::less<>> offline_;
  mutable std::shared_mutex switches_mutex_;
  std::map<std::string, bool, std::less<>> switches_;
  // The attached connections, to ask their broker side's per-account switches.
  mutable std::shared_mutex attached_mutex_;
  std::map<std::string, std::weak_ptr<LiveConnection>, std::less<>> attached_;
};

}  // namespace corvane::runtime::connections
