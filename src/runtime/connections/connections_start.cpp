/*
 * Wires the connection set, the Rithmic access, the connectors service and the module together,
 * then starts and stops them. Building only makes and links objects; saved records are read and
 * logins begun in `start_connections`. The send-guard registry made while building is shared with
 * the default Rithmic access and kept in the result, so start-up can refill it before any login.
 */
#include "runtime/connections/connections_start.hpp"

#include "runtime/connections/kept_sends.hpp"
#include "runtime/connections/rithmic_access.hpp"

namespace corvane::runtime::connections {

namespace asio = boost::asio;

Connections build_connections(ConnectionsOptions options) {
  auto router = options.market_router ? options.market_router : std::make_shared<market::MarketRouter>();
  auto set = std::make_shared<ConnectionSet>(std::move(router));
  set->set_broker_router(options.broker_router);
  set->set_guarded_broker(options.guarded_broker);
  set->set_intel_hub(options.intel_hub);
  SendGuardsKept kept{std::make_shared<rithmic::SendGuardRegistry>(), options.db, options.blocking, options.clock};
  // Keeping sends across a restart needs all three parts; `start_connections` tests the same three
  // before reading them back, so keep both conditions alike.
  if (kept.db && kept.blocking && kept.clock)
    kept.registry->set_keeper(store_send_keeper(*kept.db, *kept.blocking, kept.clock));
  auto access = options.rithmic ? options.rithmic : rithmic_access(options.executor, options.clock, kept.registry);
  // Wraps whichever access was chosen, so the flag also overrides one given by the caller.
  if (options.no_rithmic) access = no_rithmic_access(std::move(access));
  ConnectorsConfig config;
  config.set = set;
  config.db = options.db;
  config.secrets = options.secrets ? options.secrets : secrets::SecretStore::in_memory();
  config.rithmic = std::move(access);
  config.clock = options.clock;
  config.executor = options.executor;
  config.blocking = options.blocking;
  auto connectors = Connectors::create(std::move(config));
  auto module = std::make_shared<ConnectionsModule>(set, connectors);
  Connections out{std::move(set), std::move(connectors), std::move(module), std::move(options.credentials_file),
                  std::move(kept)};
  // Comes last because it reads the set, module and connectors out of the finished result.
  if (options.level_sources) use_level_sources(out, std::move(*options.level_sources));
  return out;
}

void use_level_sources(Connections& connections, LevelSourcesParts parts) {
  // Replaces any set the caller put in the parts, so sources and logins share one.
  parts.set = connections.set;
  connections.level_sources = std::make_shared<LevelSources>(std::move(parts));
  connections.module->use_level_sources(connections.level_sources);
  connections.connectors->use_level_sources(connections.level_sources);
}

namespace {
// Holds its own pointer, so the sources outlive the background task.
asio::awaitable<void> restore_sources(std::shared_ptr<LevelSources> sources) { co_await sources->restore(); }
}  // namespace

// Reads `connections` after suspending, so the caller must keep it alive until this completes.
// Returns zero to three task handles.
asio::awaitable<std::vector<async::TaskHandle<void>>> start_connections(const Connections& connections,
                                                                        asio::any_io_executor executor) {
  std::vector<async::TaskHandle<void>> tasks;
  // Before any login: an order sent unconfirmed before the restart stays held back.
  if (const auto& kept = connections.send_guards; kept.db && kept.blocking && kept.clock)
    kept.registry->restore(co_await counting_sends(*kept.db, *kept.blocking, kept.clock));
  // Awaited, not spawned, so the saved records are prepared before any login task starts.
  auto enabled = co_await connections.connectors->prepare_saved();
  auto connectors = connections.connectors;
  if (!enabled.empty())
    tasks.push_back(async::spawn(executor, connectors->start_saved_all(std::move(enabled)), "saved connections"));
  if (connections.credentials_file)
    tasks.push_back(async::spawn(executor, connectors->start_from_credentials_file(*connections.credentials_file),
                                 "rithmic credentials file"));
  if (connections.level_sources)
    tasks.push_back(async::spawn(executor, restore_sources(connections.level_sources), "saved level sources"));
  co_return tasks;
}

asio::awaitable<void> stop_connections(const Connections& connections) {
  auto connectors = connections.connectors;
  co_await connectors->shutdown();
}

}  // namespace corvane::runtime::connections
