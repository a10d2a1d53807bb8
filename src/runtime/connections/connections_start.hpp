#pragma once
// The connections area's steps in the runtime's life, for the assembly to
// order: building the connection set, the service and the module; the start-up
// of the saved connections once the runtime is assembled; the health refresh
// when a connection changes; and the logouts at shutdown.
// Threading: called on the assembly's start-up and shutdown path.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/task.hpp"
#include "rithmic/account/send_guards.hpp"
#include "runtime/connections/connections_module.hpp"

namespace corvane::runtime::connections {

struct ConnectionsOptions {
  std::optional<store::Store> db;
  std::optional<secrets::SecretStore> secrets;
  std::shared_ptr<async::Clock> clock;
  boost::asio::any_io_executor executor;
  async::BlockingPool* blocking = nullptr;
  bool no_rithmic = false;  // every login refused with the no-Rithmic text
  std::optional<std::filesystem::path> credentials_file;
  // The way to Rithmic; the real one when empty (tests give a fake).
  std::shared_ptr<RithmicAccess> rithmic;
  std::shared_ptr<broker::BrokerRouter> broker_router;  // none: no broker connections
  // The guarded send path whose order-entry switches the per-account switches set.
  std::shared_ptr<broker::GuardedBroker> guarded_broker;
  std::shared_ptr<intel::IntelHub> intel_hub;  // none: no intelligence provider can be added
  // The level-source connections' parts (their set is the one built here); none: no level sources.
  std::optional<LevelSourcesParts> level_sources;
  // Where logged-in connections serve market data; none: a router of the set's own.
  std::shared_ptr<market::MarketRouter> market_router;
};

// The guards against sending a Rithmic order twice, for every login of the run, and
// where their unconfirmed sends are kept across a restart (none: this run only).
struct SendGuardsKept {
  std::shared_ptr<rithmic::SendGuardRegistry> registry;
  std::optional<store::Store> db;
  async::BlockingPool* blocking = nullptr;
  std::shared_ptr<async::Clock> clock;
};

struct Connections {
  std::shared_ptr<ConnectionSet> set;
  std::shared_ptr<Connectors> connectors;
  std::shared_ptr<ConnectionsModule> module;
  std::optional<std::filesystem::path> credentials_file;
  SendGuardsKept send_guards;
  // The level-source connections, once the intel hub exists (`use_level_sources`).
  std::shared_ptr<LevelSources> level_sources;
};

// Makes the level-source connections over the set's intel hub and hands them to the
// module and the service; call once while the runtime is built, before the tools are
// registered.
void use_level_sources(Connections& connections, LevelSourcesParts parts);

Connections build_connections(ConnectionsOptions options);

// Gives the unconfirmed sends kept before the start back to their logins' guards, then
// every saved record its switch and offline entry, then starts the
// enabled ones, the credentials file's login and the saved level sources in background tasks (the
// runtime serves without waiting for them). Their changes show on the change
// signals of the set and of the connectors.
boost::asio::awaitable<std::vector<async::TaskHandle<void>>> start_connections(const Connections& connections,
                                                                               boost::asio::any_io_executor executor);

// Logs every live connection out.
boost::asio::awaitable<void> stop_connections(const Connections& connections);

}  // namespace corvane::runtime::connections
