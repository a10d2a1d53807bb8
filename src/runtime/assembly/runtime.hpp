#pragma once
// The runtime's assembly and its life: Runtime::build turns the options of
// `serve` into a running back end (data directory, database, settings, event
// bus, modules with their tools and topics, the bound listener, the session
// token, launch tickets, background tasks) and Runtime::serve serves HTTP on
// the listener until the stop signal, then shuts down in a fixed order.
//
// The assembly is a list: each service's start step lives in the service's own
// folder (its settings listeners and shutdown step beside it), takes what it
// needs and returns what its neighbours need; the assembly only orders the steps.
// A value that exists only later (the bound port, the runtime's views) reaches
// its users through a late handle (core/late.hpp) made before them. The modules
// then go in the module order of the runtime (core, workspace, settings, data,
// telemetry, mcp, account, connections, cards, market, saved_trades, intel,
// indicators, broker, research, journal, agent, session-runner, concepts, alerts,
// feedback, then the extra modules).
//
// Threading: build and serve run as one task, on a strand of the task
// runtime (serve races its waits against each other, which must not run on two
// threads at once); blocking work goes to the blocking pool and is awaited.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/task.hpp"
#include "host/bus.hpp"
#include "host/card_store.hpp"
#include "host/module.hpp"
#include "host/tool_registry.hpp"
#include "runtime/assembly/core_module.hpp"
#include "runtime/assembly/runtime_views.hpp"
#include "runtime/chart_stores/chart_stores.hpp"
#include "runtime/connections/connections_start.hpp"
#include "runtime/datadir/data_dir.hpp"
#include "runtime/datadir/storage.hpp"
#include "runtime/settings/vwap_level_choice.hpp"
#include "runtime/launch_tickets.hpp"
#include "runtime/observer/audit_writer.hpp"
#include "runtime/observer/event_sink.hpp"
#include "runtime/runtime_state.hpp"
#include "runtime/secrets/secret_store.hpp"
#include "runtime/server/router.hpp"
#include "runtime/settings/settings.hpp"
#include "runtime/settings/settings_module.hpp"
#include "store/depth_archive.hpp"
#include "store/store.hpp"

#include "host/invoker.hpp"
#include "runtime/mcp/mcp_endpoint.hpp"
#include "runtime/mcp/mcp_clients.hpp"
#include "runtime/ws/ws_runtime.hpp"

namespace corvane::broker {
class BrokerModule;
}

namespace corvane::agent {
class AgentService;
}

namespace corvane::intel {
class IntelHub;
class HttpTransport;
class RawAnswerStore;
}

namespace corvane::runtime::layout {
class LayoutService;
}

namespace corvane::runtime::account {
class AccountModule;
}

namespace corvane::runtime::telemetry {
class Telemetry;
}

namespace corvane::runtime::session_runner {
class SessionRunner;
}

namespace corvane::market {
class HistoryMeter;
class MarketHub;
class MarketRouter;
class HistoryContext;
}

namespace corvane::runtime {

// Builds one extra module from the context as it stands before the tools are
// registered; a failure stops the start.
using ModuleBuilder =
    std::function<std::expected<std::shared_ptr<host::Module>, std::string>(const host::ModuleContext&)>;

// What `serve` hands to the assembly.
struct ServeConfig {
  std::uint16_t port = 0;  // 0: the system picks a free port
  // Absent: a throw-away database and no lock (tests).
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> ui_dir;
  std::vector<std::string> review_origins;
  // A lock the caller holds on data_dir; absent: the assembly takes it.
  std::shared_ptr<DataDirLock> lock;
  std::shared_ptr<async::Clock> clock = async::system_clock();
  std::optional<secrets::SecretStore> secrets;
  // Corvane Cloud's base URL as cloud_base_url gave it; none: accounts off.
  std::optional<std::string> cloud_base_url;
  // Rithmic: every login refused (--no-rithmic), the development credentials
  // file, and the way to Rithmic (the real one when empty).
  bool no_rithmic = false;
  std::optional<std::filesystem::path> rithmic_credentials;
  std::shared_ptr<connections::RithmicAccess> rithmic;
  // Present with the option launch-tickets: prints each launch ticket.
  LaunchTicketWriter launch_ticket_writer;
  // The caller of a tool call; by default the origin the invoker put on the
  // call's context.
  settings::OriginOf origin_of;
};

class Runtime {
 public:
  static inline constexpr std::chrono::seconds kGrace{5};

  // Assembles the runtime; on failure everything made so far is released
  // (the data directory lock included) and the error reads
  // "<step context>: <cause>".
  static boost::asio::awaitable<std::expected<std::unique_ptr<Runtime>, std::string>> build(
      ServeConfig config, std::vector<ModuleBuilder> extra_modules, boost::asio::any_io_executor executor,
      async::BlockingPool& blocking);

  // Serves HTTP until `stop` completes, then stops the server (open requests
  // get kGrace), removes discovery.json and launch-link, and shuts the
  // runtime down. Fails only when the HTTP server fails ("http server: ...").
  static boost::asio::awaitable<std::expected<void, std::string>> serve(
      std::unique_ptr<Runtime> runtime, std::function<boost::asio::awaitable<void>()> stop);

  Runtime(boost::asio::ip::tcp::acceptor listener, async::BlockingPool& blocking)
      : listener(std::move(listener)), blocking(&blocking) {}

  std::shared_ptr<RuntimeState> state;
  boost::asio::ip::tcp::acceptor listener;  // bound, not yet served
  std::optional<std::filesystem::path> discovery_dir;
  std::vector<async::TaskHandle<void>> tasks;
  // Routes the assembly's later steps add to the local server (the WebSocket
  // entry, the MCP endpoint), installed when serving starts.
  std::vector<server::RouteInstaller> routes;

  std::shared_ptr<DataDirLock> lock;
  std::shared_ptr<async::Clock> clock;
  async::BlockingPool* blocking;
  std::optional<store::Store> store;
  std::shared_ptr<const store::BarStore> bar_store;
  std::shared_ptr<const store::TickStore> tick_store;
  std::shared_ptr<store::DepthArchive> depth_archive;  // none: recorded books stay in memory
  // Counts the connections' history use into the tick store, flushed every minute.
  std::shared_ptr<market::HistoryMeter> history_meter;
  // The market-data connections and the hub of live market data over them.
  std::shared_ptr<market::MarketRouter> market_router;
  std::shared_ptr<market::HistoryContext> market_history;  // none without a bar store
  std::shared_ptr<market::MarketHub> market_hub;
  std::optional<async::TaskHandle<void>> market_recording;
  std::shared_ptr<host::Bus> bus;
  std::shared_ptr<telemetry::Telemetry> telemetry;
  // The connected market-intelligence providers; the level-source connections add them.
  std::shared_ptr<corvane::intel::IntelHub> intel_hub;
  // How every level source reaches its vendor, and where their raw answers are kept
  // (none: not kept).
  std::shared_ptr<const corvane::intel::HttpTransport> level_transport;
  std::shared_ptr<corvane::intel::RawAnswerStore> raw_level_answers;
  std::shared_ptr<settings::Settings> settings;
  std::shared_ptr<host::CardStore> cards;
  std::shared_ptr<layout::LayoutService> layouts;
  // The setting-backed stores of chart templates, indicator presets and drawing templates.
  chart_stores::ChartStores chart_stores;
  // What chart.levels said of the VWAP at start-up.
  settings::VwapLevelChoice vwap_levels;
  std::shared_ptr<CoreState> core_state;
  std::shared_ptr<RuntimeViews> views;  // health and capabilities
  // The broker: the paper broker and its order tools; its writer is stored out at shutdown.
  std::shared_ptr<broker::BrokerModule> broker;
  // The analyst service; what its providers run ends after the HTTP drain.
  std::shared_ptr<corvane::agent::AgentService> analyst;
  // The trading session runner, with an analyst service only; stopped before it.
  std::shared_ptr<session_runner::SessionRunner> session_runner;
  // The user's Corvane Cloud account; its local port is stored once the listener is bound.
  std::shared_ptr<account::AccountModule> account;
  std::vector<std::shared_ptr<host::Module>> modules;
  std::shared_ptr<host::ToolRegistry> registry;
  host::TopicMap topics;
  std::shared_ptr<host::Invoker> invoker;
  // What the invoker reports through; the services' own calls are recorded there too.
  std::shared_ptr<observer::EventSink> calls;
  // Stores what the invoker reports; shut down after the in-flight calls are recorded.
  std::optional<observer::AuditWriter> audit;
  // The front doors: the window's WebSocket and the MCP endpoint.
  std::shared_ptr<ws::WsRuntime> ws;
  std::shared_ptr<mcp::McpEndpoint> mcp;
  std::shared_ptr<mcp::McpClients> mcp_clients;  // the user's connected MCP clients
  std::optional<connections::Connections> connections;  // the user's data connections
  // Set at the stop; open WebSockets then close with "runtime shutting down".
  std::shared_ptr<async::WatchSender<bool>> shutdown;
  boost::asio::any_io_executor executor;
};

}  // namespace corvane::runtime
