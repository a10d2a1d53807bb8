/*
 * Builds the runtime from its configuration, serves it until it is told to stop, and takes it down
 * again. Runtime::build runs the start steps in dependency order, each storing its result in the
 * one Runtime object, so that after a failure release_after_failure can end what had been started.
 * Runtime::serve then takes that object over, announces the port, starts the HTTP server and waits
 * for a stop or the server's own end. On a stop, requests drain first and the services they use
 * are stopped after them.
 */
#include "runtime/assembly/runtime.hpp"

#include "agent/agent_service.hpp"
#include "async/child_process.hpp"

#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/late.hpp"
#include "core/version.hpp"
#include "market/history_meter.hpp"
#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "runtime/account/account_start.hpp"
#include "runtime/agent/agent_setup.hpp"
#include "runtime/agent/alert_analyst.hpp"
#include "runtime/agent/feedback_writers.hpp"
#include "runtime/agent/analyst_call_observer.hpp"
#include "runtime/agent/mcp_session_tokens.hpp"
#include "runtime/session_runner/module.hpp"
#include "runtime/session_runner/runner.hpp"
#include "runtime/alert_feeds/alert_feeds.hpp"
#include "runtime/alerts/alerts_setup.hpp"
#include "runtime/assembly/announce.hpp"
#include "runtime/assembly/front_doors.hpp"
#include "runtime/broker/broker_setup.hpp"
#include "runtime/concepts/concepts_setup.hpp"
#include "runtime/data/data_module.hpp"
#include "runtime/datadir/storage.hpp"
#include "runtime/feedback/feedback_setup.hpp"
#include "runtime/share/share_setup.hpp"
#include "runtime/indicators/custom_indicator_specs.hpp"
#include "runtime/indicators/indicators_setup.hpp"
#include "runtime/intel/intel_setup.hpp"
#include "runtime/journal/journal_setup.hpp"
#include "runtime/layout/layout_setup.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/market/market_setup.hpp"
#include "runtime/mcp/mcp_clients_start.hpp"
#include "runtime/mcp/mcp_module.hpp"
#include "runtime/observer/calls_start.hpp"
#include "runtime/research/research_setup.hpp"
#include "runtime/server/http_server.hpp"
#include "runtime/server/open_files.hpp"
#include "runtime/server/router.hpp"
#include "runtime/settings/settings_start.hpp"
#include "runtime/telemetry/telemetry_module.hpp"
#include "runtime/telemetry/telemetry_setup.hpp"
#include "runtime/watchlists/watchlist_store.hpp"

namespace corvane::runtime {
namespace asio = boost::asio;
using asio::ip::tcp;
using Built = std::expected<std::unique_ptr<Runtime>, std::string>;
using Step = std::expected<void, std::string>;

namespace {

// Wraps a message as a failed Step, so that plain functions and coroutines report a failure in the
// same form.
Step fail(std::string why) { return Step(std::unexpected(std::move(why))); }

// What every service starts over: the data directory and its database, the event bus,
// the settings, the card store, the telemetry and the call pipeline, the MCP clients.
asio::awaitable<Step> open_foundation(Runtime& rt, const ServeConfig& config, asio::any_io_executor executor,
                                      async::BlockingPool& blocking) {
  const auto& data_dir = config.data_dir;
  // Storage comes first because it brings the database nearly every later step is given. The lock
  // it returns is kept in `rt` with the stores, so it is held for as long as the runtime uses
  // them.
  auto storage = co_await open_storage(data_dir, config.lock, blocking, rt.clock);
  if (!storage) co_return fail(storage.error());
  rt.lock = storage->lock;
  rt.store = storage->store;
  rt.bar_store = storage->bar_store;
  rt.tick_store = storage->tick_store;
  rt.depth_archive = storage->depth_archive;
  const store::Store& db = *rt.store;
  rt.bus = std::make_shared<host::Bus>();
  auto loaded_settings = co_await settings::start_settings(db, rt.clock, blocking);
  if (!loaded_settings) co_return fail(loaded_settings.error());
  rt.settings = *loaded_settings;
  // Runs as soon as the settings are loaded and before any service is given them, so the services
  // start from the migrated watchlist.
  co_await watchlists::migrate_legacy_watchlist(*rt.settings);
  rt.vwap_levels = settings::read_vwap_level_choice(rt.settings->get_stored("chart.levels"));
  rt.cards = std::make_shared<host::CardStore>(rt.bus);
  // Must precede the call pipeline below, which takes its tool-call hook from the telemetry.
  rt.telemetry = telemetry::start_telemetry(*rt.settings, data_dir, executor, rt.clock);
  auto calls = observer::start_calls(
      {executor, &blocking, db, rt.clock, rt.bus, telemetry::tool_call_hook(rt.telemetry), rt.settings});
  rt.registry = calls.registry;
  rt.invoker = calls.invoker;
  rt.calls = calls.sink;
  rt.audit = std::move(calls.audit);
  // The MCP clients get the invoker weakly, so they do not keep it alive by themselves.
  std::weak_ptr<host::Invoker> invoker = rt.invoker;
  auto mcp_clients = co_await mcp::start_mcp_clients(db, blocking, rt.clock, data_dir, invoker);
  if (!mcp_clients) co_return fail(mcp_clients.error());
  rt.mcp_clients = *mcp_clients;
  co_return Step{};
}

// The extra modules after the runtime's own (built from the context before the tools are
// registered), then every module's tools and topics, and the runtime's views over them.
Step register_modules(Runtime& rt, std::vector<ModuleBuilder> extra_modules, host::ModuleContext& context,
                      const std::shared_ptr<host::TopicMap>& topic_map) {
  // Builders run in the order given and the first failure ends the start. Their modules are
  // appended after the built-in ones, so they also come later wherever `rt.modules` is walked.
  for (auto& builder : extra_modules) {
    auto module = builder(context);
    if (!module) return fail("building a module: " + module.error());
    rt.modules.push_back(std::move(*module));
  }
  if (auto r = host::register_module_tools(*rt.registry, rt.modules); !r) return fail(r.error().to_string());
  // Set only now: the builders above saw a context without the invoker, while the topics below and
  // the modules' start() get it. The context is taken by reference so that the caller's copy
  // carries it on to start_background.
  context.invoker = rt.invoker;
  auto topics = host::register_module_topics(*rt.bus, rt.modules, context);
  if (!topics) return fail(topics.error().to_string());
  // The map is filled in place, through the pointer, because the alert feeds already hold the same
  // shared object from before any topic existed. Pointing `topic_map` at a new map would leave
  // them with the empty one.
  rt.topics = std::move(*topics);
  *topic_map = rt.topics;
  rt.views = std::make_shared<RuntimeViews>(*rt.store, rt.clock, rt.bus, rt.registry, topic_map,
                                            std::string(core::kVersion), rt.modules);
  return Step{};
}

// The local server, bound, and its front doors: the window's WebSocket and the MCP endpoint.
Step open_doors(Runtime& rt, ServeConfig& config, asio::any_io_executor executor,
                std::shared_ptr<const host::TopicMap> topic_map) {
  // The origins, the UI directory and the ticket writer are moved out of `config`, so they cannot
  // be read from it after this call.
  auto local = open_local_server(executor, {config.port, config.data_dir, std::move(config.review_origins),
                                            std::move(config.ui_dir), std::move(config.launch_ticket_writer)});
  if (!local) return fail(local.error());
  rt.listener = std::move(local->listener);
  rt.state = local->state;
  rt.discovery_dir = local->discovery_dir;
  // Starts as false and is sent true once, when serve begins a stop. The WebSocket side gets its
  // receiver below, so the sender must exist before the doors are made.
  rt.shutdown = std::make_shared<async::WatchSender<bool>>(false);
  auto doors = make_front_doors({rt.state, rt.registry, rt.invoker, rt.bus, topic_map, rt.clock,
                                 paper_environment(rt.broker), views_capabilities(rt.views),
                                 account::client_noter(rt.account), rt.shutdown->subscribe(), rt.mcp_clients,
                                 agent::analyst_call_observer(rt.analyst)});
  rt.ws = doors.ws;
  rt.mcp = doors.mcp;
  // Only recorded here; serve runs it when it builds the router. It captures the shared parts and
  // not `rt`, so it does not depend on the Runtime object's address.
  rt.routes.push_back([state = rt.state, ws = rt.ws, mcp = rt.mcp, executor](server::Router& router) {
    add_front_doors(router, state, ws, mcp, executor);
  });
  return Step{};
}

// The modules' background tasks, in module order, then the runtime's own; the saved
// connections come back last.
asio::awaitable<Step> start_background(Runtime& rt, const host::ModuleContext& context,
                                       std::shared_ptr<market::HistoryMeter> history_meter,
                                       async::BlockingPool& blocking) {
  auto executor = rt.executor;
  // Every task handle goes into `rt.tasks`, the one list that both the normal stop and a failed
  // start abort and join. A handle kept elsewhere would be missed by both.
  for (auto& module : rt.modules) {
    for (auto& task : module->start(context)) rt.tasks.push_back(std::move(task));
  }
  rt.tasks.push_back(observer::start_approval_expiry(executor, rt.invoker, rt.clock));
  for (auto& task : telemetry::start_account_watchers(rt.telemetry, *rt.bus, rt.broker->router(),
                                                      rt.connections->connectors->changes(), executor))
    rt.tasks.push_back(std::move(task));
  rt.tasks.push_back(async::spawn(executor, run_health_task(rt.views, rt.clock, blocking), "health"));
  // What the capabilities describe moves with the market router, the connections (the
  // set and the logins) and the intel hub's providers.
  std::vector<async::WatchReceiver<std::uint64_t>> signals{rt.market_router->changes(),
                                                           rt.connections->set->changes(),
                                                           rt.connections->connectors->changes(),
                                                           rt.intel_hub->changes()};
  auto capabilities_task = run_capabilities_task(rt.views, std::move(signals), blocking);
  rt.tasks.push_back(async::spawn(executor, std::move(capabilities_task), "capabilities"));
  // The assignment inside the condition is meant: the meter is kept in `rt`, and the flusher is
  // started only when there is a meter to flush.
  if ((rt.history_meter = history_meter)) {
    auto flusher = market::history_use_flusher(rt.history_meter, rt.clock, blocking);
    rt.tasks.push_back(async::spawn(executor, std::move(flusher), "history use flush"));
  }
  // The saved connections come back in background tasks; the runtime serves
  // without waiting for them. Their changes reach the capabilities task above.
  for (auto& task : co_await connections::start_connections(*rt.connections, executor))
    rt.tasks.push_back(std::move(task));
  co_return Step{};
}

// Each service's start step, in the order their neighbours need them; each step takes
// what it needs and returns what the next ones need. The values that exist only later
// (the bound port, the runtime's views) reach their users through late handles made
// first. On failure `rt` holds what was made so far.
asio::awaitable<Step> assemble(Runtime& rt, ServeConfig config, std::vector<ModuleBuilder> extra_modules,
                               asio::any_io_executor executor, async::BlockingPool& blocking) {
  // A clock in the configuration replaces the system clock for every service below, and for the
  // grace periods in serve, which sleep on the same one.
  rt.clock = config.clock ? config.clock : async::system_clock();
  rt.executor = executor;
  // Later steps dereference `config.secrets` without a check, so it is filled here; what goes into
  // the in-memory store is not there in the next run.
  if (!config.secrets) config.secrets = secrets::SecretStore::in_memory();
  if (auto opened = co_await open_foundation(rt, config, executor, blocking); !opened) co_return opened;
  const auto& data_dir = config.data_dir;
  const store::Store& db = *rt.store;
  // Handed to the account and the agent while still empty, because the port is known only once the
  // listener is bound near the end. Nothing may rely on its value before port->set below.
  auto port = std::make_shared<core::Late<std::uint16_t>>();
  // Holds the views weakly, so the record sources made from it do not keep them alive. The core
  // topics' sources read through it and have a record to show only after views->set.
  auto views = std::make_shared<core::Late<std::weak_ptr<RuntimeViews>>>();
  auto sources = view_sources(views);
  rt.core_state = std::make_shared<CoreState>(std::move(sources.health), std::move(sources.capabilities), rt.invoker);
  auto account_start = account::start_account(
      {config.cloud_base_url, *config.secrets, rt.bus, rt.clock, executor, &blocking, std::string(core::kVersion)},
      port);
  if (!account_start) co_return fail(account_start.error());
  rt.account = account_start->module;
  // Telemetry was started before there was an account; it learns here where to ask for the
  // person's id.
  rt.telemetry->set_person_source(account::AccountModule::person_id(rt.account));
  rt.routes.push_back(std::move(account_start->callback_route));

  // The market router exists before the connections, which register their market data with it.
  auto market_start =
      start_market(executor, rt.clock, rt.bus, {rt.tick_store, rt.bar_store, rt.depth_archive}, blocking, rt.settings);
  rt.market_router = market_start.router;
  rt.market_hub = market_start.hub;
  rt.market_history = market_start.history;
  rt.market_recording = std::move(market_start.recording);
  auto intel_start = intel::start_intel({rt.market_router, rt.bus, rt.clock, executor, data_dir, db, &blocking});
  if (!intel_start) co_return fail(std::move(intel_start.error()));
  rt.intel_hub = intel_start->hub;
  rt.level_transport = intel_start->transport;
  rt.raw_level_answers = intel_start->raw_answers;
  auto indicators_start = co_await start_indicators(executor, db, rt.bus, blocking, rt.clock, rt.market_router,
                                                    rt.market_hub, rt.market_history);
  if (!indicators_start) co_return fail(indicators_start.error());
  // Kept at once rather than at the end: should a later step fail, release_after_failure finds the
  // task in the list and ends it.
  if (indicators_start->bar_updates) rt.tasks.push_back(std::move(*indicators_start->bar_updates));
  auto own_calls = observer::record_own_calls(rt.calls);
  auto broker_start =
      co_await start_broker(executor, rt.clock, db, blocking, rt.settings, process_env(), rt.market_router, own_calls);
  if (!broker_start) co_return fail(broker_start.error());
  rt.broker = broker_start->module;
  for (auto& task : broker_start->tasks) rt.tasks.push_back(std::move(task));
  // The connections join what was started before them: the market router, the broker's router and
  // guarded service, and the intel hub. The contracts and drafts are moved out of `intel_start`,
  // whose module is still used for the module list below.
  connections::ConnectionsOptions connection_options{
      .db = db, .secrets = *config.secrets, .clock = rt.clock, .executor = executor, .blocking = &blocking,
      .no_rithmic = config.no_rithmic, .credentials_file = config.rithmic_credentials, .rithmic = config.rithmic,
      .broker_router = rt.broker->router(), .guarded_broker = rt.broker->service()->guarded(),
      .intel_hub = rt.intel_hub,
      .level_sources = connections::LevelSourcesParts{{}, db, *config.secrets, &blocking, rt.clock,
                                                      rt.level_transport, rt.raw_level_answers,
                                                      std::move(intel_start->contracts), std::move(intel_start->drafts)},
      .market_router = rt.market_router};
  rt.connections = connections::build_connections(std::move(connection_options));
  // The layout service follows the connections, their logins and the routing.
  std::vector<async::WatchReceiver<std::uint64_t>> layout_signals{
      rt.connections->set->changes(), rt.connections->connectors->changes(), rt.market_router->changes()};
  layout::WorkspaceNeighbours layout_neighbours{service_indicator_specs(indicators_start->module->service()),
                                                layout::broker_panel_accounts(rt.broker->service())};
  auto workspace = co_await layout::start_workspace(executor, rt.clock, db, blocking, rt.bus, rt.settings,
                                                    rt.market_router, std::move(layout_signals),
                                                    std::move(layout_neighbours));
  if (!workspace) co_return fail(workspace.error());
  rt.layouts = workspace->service;
  rt.chart_stores = workspace->chart_stores;
  auto research_module = co_await research::start_research(db, rt.market_router, rt.clock, rt.tick_store, blocking);
  // Lets the journal wait until queued audit records are flushed. It captures the queue's handle
  // and not `rt`, so it does not reach back into the Runtime object.
  corvane::journal::JournalService::AuditBarrier audit_barrier = [queue = rt.audit->queue()] { return queue.flush(); };
  std::shared_ptr<broker::BrokerConnection> broker_side = rt.broker->router();
  auto journal_module = co_await journal::start_journal(data_dir, db, rt.bus, rt.market_router, rt.market_hub,
                                                        broker_side, rt.clock, blocking, rt.settings,
                                                        std::move(audit_barrier));
  if (!journal_module) co_return fail(journal_module.error());
  auto agent_start = co_await agent::start_agent(data_dir, db, rt.bus, rt.clock, blocking, rt.settings, port);
  if (!agent_start) co_return fail(agent_start.error());
  // Attached once the service exists, like the alert analyst and the session tokens further down:
  // each joins two services that could not both be given at construction.
  agent_start->service->set_turn_observer(telemetry::turn_observer(rt.telemetry));
  rt.analyst = agent_start->service;
  // May come back empty, which is why it is tested before the telemetry is attached and again in
  // serve.
  rt.session_runner = session_runner::make_session_runner(rt.analyst, rt.settings, store::SettingsRepo(db), rt.clock,
                                                          &blocking);
  if (rt.session_runner) rt.session_runner->set_telemetry(rt.telemetry);
  auto topic_map = std::make_shared<host::TopicMap>();  // filled once the modules' topics are registered
  // The feeds receive `topic_map` while it is still empty. They hold the shared map itself, so
  // they see the topics once register_modules has filled it.
  alerts::AlertsNeighbours alert_neighbours{
      std::make_shared<alert_feeds::RuntimeAlertFeeds>(topic_map, rt.layouts, indicators_start->module->service()),
      executor, *config.secrets, process_env(), rt.calls};
  auto alert_start = co_await alerts::start_alerts(db, rt.bus, rt.clock, blocking, rt.settings, rt.market_router,
                                                   rt.market_hub, std::move(alert_neighbours));
  if (!alert_start) co_return fail(alert_start.error());
  // The alerts consult the analyst through this adapter, so it is set only after the agent, the
  // session runner and the alert service have all been made.
  alert_start->service->set_analyst(std::make_shared<agent::RuntimeAlertAnalyst>(agent_start->service, rt.session_runner));

  // The modules, in the runtime's module order.
  rt.modules = {std::make_shared<CoreModule>(rt.core_state), workspace->module,
                settings::make_settings_module(rt.settings, config.origin_of),
                std::make_shared<data::DataModule>(std::make_shared<const data::DataContext>(
                    data::DataContext{db, data_dir, *config.secrets, rt.clock, &blocking, std::nullopt})),
                std::make_shared<telemetry::TelemetryModule>(rt.telemetry),
                std::make_shared<mcp::McpModule>(rt.mcp_clients), rt.account, rt.connections->module,
                std::make_shared<CardsModule>(rt.cards), market_start.module, market_start.saved_trades,
                intel_start->module, indicators_start->module, rt.broker, research_module, *journal_module,
                agent_start->module, std::make_shared<session_runner::SessionRunnerModule>(rt.session_runner),
                concepts::start_concepts(db, rt.market_router, rt.market_hub, rt.clock),
                alert_start->module,
                feedback::make_feedback_module(
                    {data_dir, db, &blocking, rt.account, rt.broker, rt.clock, executor,
                     rt.analyst ? agent::agent_feedback_writers(rt.analyst) : nullptr}),
                share::make_share_module({rt.account, rt.broker, db, &blocking, rt.layouts,
                                           workspace->chart_stores.templates,
                                           indicators_start->module->service()})};
  // Modules get the bus, cards, clock and executor through this context; the invoker is added
  // while they are being registered.
  host::ModuleContext context{rt.bus, rt.cards, rt.clock, executor};
  if (auto registered = register_modules(rt, std::move(extra_modules), context, topic_map); !registered)
    co_return registered;
  // The views are built from the registered modules, so this is the earliest point at which they
  // can be handed to the sources made at the top.
  views->set(rt.views);

  // The doors come after the modules because they need the views, the broker, the account and the
  // analyst. A port already in use is therefore noticed only here, when tasks may be running, and
  // is undone by release_after_failure.
  if (auto opened = open_doors(rt, config, executor, topic_map); !opened) co_return opened;
  // Waits for the doors because the principals belong to the MCP endpoint they create; from here
  // on the analyst's sessions can be given tokens that endpoint knows.
  rt.analyst->set_session_tokens(agent::mcp_session_tokens(rt.mcp->principals));
  // Filled before start_background, so background tasks that need the address find the bound port,
  // also when the configuration asked for port 0.
  port->set(rt.state->port);
  co_return co_await start_background(rt, context, market_start.history_meter, blocking);
}

// Ends what a failed assembly started: its tasks (a dropped handle would leave them
// running, holding the database and the services for good), the audit writer and the
// paper writer after what they hold is stored, and the market's background work.
asio::awaitable<void> release_after_failure(Runtime& rt) {
  // All tasks are told to end before the first is waited for, so they wind down side by side
  // rather than one after another.
  for (auto& task : rt.tasks) task.abort();
  for (auto& task : rt.tasks) (void)co_await task.join();
  rt.tasks.clear();
  // Every service from here on is tested first, since the start may have failed before it was
  // made. The audit writer follows the joined tasks, which could otherwise still hand it records.
  if (rt.audit) co_await rt.audit->shutdown();
  // The hub and the recording are stored one after the other by the same step, but only
  // stop_market handles them together; without a hub, a recording is aborted and joined by itself.
  if (rt.market_hub) {
    co_await stop_market(std::move(rt.market_recording), rt.market_hub, rt.market_history, *rt.blocking);
  } else if (rt.market_recording) {
    rt.market_recording->abort();
    (void)co_await rt.market_recording->join();
  }
  if (rt.broker) co_await stop_broker(rt.broker, Runtime::kGrace);
}

}  // namespace

asio::awaitable<Built> Runtime::build(ServeConfig config, std::vector<ModuleBuilder> extra_modules,
                                      asio::any_io_executor executor, async::BlockingPool& blocking) {
  auto rt = std::make_unique<Runtime>(tcp::acceptor(executor), blocking);
  auto assembled = co_await assemble(*rt, std::move(config), std::move(extra_modules), executor, blocking);
  if (!assembled) {
    // Awaited before `rt` is destroyed on return, because the tasks may use the services it owns
    // until they have been joined.
    co_await release_after_failure(*rt);
    co_return std::unexpected(std::move(assembled).error());
  }
  co_return rt;
}

// Takes the Runtime by value, so the coroutine owns it through every wait, until the reset at the
// end. `stop` is awaited beside the server and asks for the shutdown by completing.
asio::awaitable<std::expected<void, std::string>> Runtime::serve(std::unique_ptr<Runtime> rt,
                                                                 std::function<asio::awaitable<void>()> stop) {
  using namespace asio::experimental::awaitable_operators;
  auto pid = static_cast<std::uint32_t>(::getpid());
  // The listener has been listening since open_local_server, so a client that reads the file
  // before server->start() has its connection queued by the system, not refused. A failed write is
  // only logged: the runtime can serve without the file.
  if (rt->discovery_dir) {
    if (auto written = write_discovery_file(*rt->discovery_dir, rt->state->port, pid, rt->state->version); !written)
      log("corvane_runtime")
          ->warn("could not write the discovery file: MCP clients will not find this runtime error={}",
                 written.error().message());
  }

  // Runs the route callbacks gathered during the start, in the order they were added: the
  // account's callback first, then the front doors.
  auto router = server::make_router(rt->state, *rt->blocking, rt->routes);
  server::HttpLimits limits;
  // The connection cap follows from the open-file limit, which is raised first so that the cap is
  // worked out from the raised value.
  limits.max_connections = server::connection_cap_for(server::raise_open_file_limit());
  auto server = server::HttpServer::create(std::move(rt->listener), router, limits);
  server->start();

  std::optional<std::string> failure;
  // Whichever finishes first cancels the other. Index 0 means the server ended without being
  // asked, which is kept as a failure; index 1 means the stop was requested.
  auto first = co_await (server->finished() || stop());
  if (first.index() == 0) {
    auto& ended = std::get<0>(first);
    failure = "http server: " + (ended ? std::string("stopped accepting connections") : ended.error());
  } else {
    // The order matters: new health and capabilities subscribers are refused first, then open
    // WebSocket connections are told to close, and then the server stops accepting.
    rt->core_state->set_stopping();
    rt->shutdown->send(true);
    server->stop();
    // The HTTP connections, then the WebSocket connections they became: each has seen
    // the shutdown and is closing; the services below must outlive their last request.
    auto drain = [](std::shared_ptr<server::HttpServer> s, std::shared_ptr<ws::WsRuntime> ws) -> asio::awaitable<void> {
      co_await s->finished();
      co_await s->wait_idle();
      // The count is looked at before each wait, so with no WebSocket open the drain ends at once;
      // with two open it wakes on each change and ends when the count reaches 0.
      auto open = ws->open_connections.subscribe();
      while (open.get() > 0) co_await open.changed();
    };
    // Index 1 means the grace period ran out before the drain was done; the shutdown then goes on
    // with connections still open. The shared pointers are parameters and not captures, since a
    // coroutine copies its parameters into its own frame.
    auto drained = co_await (drain(server, rt->ws) || rt->clock->sleep_for(kGrace));
    if (drained.index() == 1)
      log("corvane_runtime")->warn("forced shutdown after {}s grace period", kGrace.count());
  }
  // Stopped ahead of the analyst it was built over, so it does not begin new work on a service
  // that is going away; it gets at most one grace period.
  if (rt->session_runner) (void)co_await (rt->session_runner->stop() || rt->clock->sleep_for(kGrace));
  if (rt->analyst) {
    co_await rt->analyst->shutdown();
    async::reap_dropped_children(std::chrono::seconds(2));
  }
  if (rt->discovery_dir) {
    // Compares the pid in the file, so a file written meanwhile by another runtime stays.
    remove_discovery_file(*rt->discovery_dir, pid);
    remove_launch_link(*rt->discovery_dir);
  }
  if (failure) {
    server->stop();
    co_return std::unexpected(*failure);
  }

  // Once the requests have drained, the call pipeline ends before the connections, the market and
  // the broker, which its tools reach into.
  co_await observer::stop_calls(*rt->invoker, *rt->audit);
  co_await connections::stop_connections(*rt->connections);

  co_await stop_market(std::move(rt->market_recording), rt->market_hub, rt->market_history, *rt->blocking);
  // As in release_after_failure, all are aborted first and then joined; after the last join no
  // task touches a service that is about to be destroyed.
  for (auto& task : rt->tasks) task.abort();
  for (auto& task : rt->tasks) (void)co_await task.join();
  // The paper writer stores what it still holds; the order tools are done by now.
  co_await stop_broker(rt->broker, kGrace);
  // What the services reported on their way down leaves before the process does.
  co_await (rt->telemetry->shutdown() || rt->clock->sleep_for(kGrace));
  // Destroys the services here, inside the coroutine, so the caller sees the result only after
  // they are gone and can then end the blocking pool they refer to.
  rt.reset();
  co_return std::expected<void, std::string>{};
}

}  // namespace corvane::runtime
