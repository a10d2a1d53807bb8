#include "runtime/assembly/runtime.hpp"

#include "runtime/broker/broker_setup.hpp"

#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>

#include "async/interval.hpp"
#include "concepts/concepts_module.hpp"
#include "runtime/settings/settings_readers.hpp"
#include "core/generated_id.hpp"
#include "core/private_files.hpp"
#include "core/version.hpp"
#include "market/history_meter.hpp"
#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "runtime/indicators/custom_indicator_specs.hpp"
#include "runtime/indicators/indicators_setup.hpp"
#include "runtime/intel/intel_setup.hpp"
#include "runtime/market/market_setup.hpp"
#include "host/invoker.hpp"
#include "runtime/assembly/announce.hpp"
#include "runtime/assembly/front_doors.hpp"
#include "runtime/assembly/startup_cleanup.hpp"
#include "runtime/data/data_module.hpp"
#include "runtime/datadir/data_dir.hpp"
#include "runtime/alert_feeds/alert_feeds.hpp"
#include "runtime/account/account_module.hpp"
#include "runtime/account/callback_route.hpp"
#include "runtime/alerts/alerts_setup.hpp"
#include "runtime/feedback/feedback_setup.hpp"
#include "runtime/journal/journal_setup.hpp"
#include "runtime/agent/agent_setup.hpp"
#include "runtime/research/research_setup.hpp"
#include "runtime/layout/layout_setup.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/mcp/claude_desktop.hpp"
#include "runtime/mcp/mcp_module.hpp"
#include "runtime/settings/invoker_target.hpp"
#include "runtime/settings/settings_migrations.hpp"
#include "runtime/watchlists/watchlist_store.hpp"
#include "runtime/server/http_server.hpp"
#include "runtime/server/open_files.hpp"
#include "runtime/server/router.hpp"
#include "runtime/telemetry/telemetry_module.hpp"
#include "runtime/telemetry/telemetry_setup.hpp"

namespace corvane::runtime {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;
using Built = std::expected<std::unique_ptr<Runtime>, std::string>;

bool same_components(const fs::path& a, const fs::path& b) {
  auto strip = [](fs::path p) {
    auto s = p.lexically_normal();
    if (!s.has_filename() && s.has_parent_path() && s != s.root_path()) s = s.parent_path();
    return s;
  };
  auto x = strip(a), y = strip(b);
  return std::ranges::equal(x, y);
}

namespace {

// Runs a blocking step on the pool; an exception thrown there (or the job
// failing) becomes the step's error text.
template <class F>
asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> on_pool(async::BlockingPool& pool, F f) {
  return async::try_spawn_blocking(pool, std::move(f));
}

std::expected<tcp::acceptor, std::string> bind_listener(asio::any_io_executor ex, std::uint16_t port) {
  tcp::acceptor acceptor(ex);
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("binding 127.0.0.1:{}: {}", port, ec.message()));
  return acceptor;
}

// Expires the approvals whose time or tick limit has passed, once a second for the
// life of the runtime, the first time at once.
asio::awaitable<void> expire_stale_approvals_every_second(std::weak_ptr<host::Invoker> invoker,
                                                         std::shared_ptr<async::Clock> clock) {
  async::Interval interval(clock, std::chrono::seconds(1), async::MissedTick::skip, clock->now());
  while (true) {
    co_await interval.tick();
    auto live = invoker.lock();
    if (!live) co_return;
    (void)live->expire_stale_approvals();
  }
}

}  // namespace

namespace {

// The assembly's steps into `rt`; on failure `rt` holds what was made so far.
asio::awaitable<std::expected<void, std::string>> assemble(std::unique_ptr<Runtime>& rt, ServeConfig config,
                                                           std::vector<ModuleBuilder> extra_modules,
                                                           asio::any_io_executor executor,
                                                           async::BlockingPool& blocking) {
  rt->clock = config.clock ? config.clock : async::system_clock();
  const auto& data_dir = config.data_dir;

  // The data directory's lock: the caller's, for this very directory, or our own.
  if (data_dir) {
    if (config.lock) {
      if (!same_components(config.lock->dir(), *data_dir))
        co_return std::unexpected("the data directory lock is for " + config.lock->dir().string() + ", not " +
                                  data_dir->string());
      rt->lock = config.lock;
    } else {
      auto take = [dir = *data_dir] { return lock_data_dir(dir); };
      auto lock = co_await on_pool(blocking, std::move(take));
      if (!lock) co_return std::unexpected(lock.error());
      if (!*lock) co_return std::unexpected(lock->error().message());
      rt->lock = std::move(**lock);
    }
  }

  // Folders and the main database.
  if (data_dir) {
    // "blobs" is made by the areas that keep blobs (level sources, the journal): a folder
    // one cannot open turns its blobs off only.
    for (const char* name : {"ticks", "logs"}) {
      auto folder = *data_dir / name;
      if (auto made = core::make_private_dir(folder); !made)
        co_return std::unexpected("creating " + folder.string() + ": " + made.error().message());
    }
    auto open = [dir = *data_dir] { return store::Store::open_main(dir); };
    auto opened = co_await on_pool(blocking, std::move(open));
    if (!opened) co_return std::unexpected(opened.error());
    if (!*opened) co_return std::unexpected(opened->error().to_string());
    rt->store = std::move((*opened)->store);
    if ((*opened)->bars) rt->bar_store = std::make_shared<const store::BarStore>(std::move(*(*opened)->bars));
    if ((*opened)->ticks) rt->tick_store = std::make_shared<const store::TickStore>(std::move(*(*opened)->ticks));
    auto open_depth = [dir = *data_dir] { return store::DepthStore::open(dir); };
    auto depth = co_await on_pool(blocking, std::move(open_depth));
    if (depth && *depth) {
      rt->depth_archive = std::make_shared<store::StoreDepthArchive>(std::move(**depth));
    } else {
      const std::string why = depth ? depth->error().to_string() : depth.error();
      log("corvane_runtime")->warn("the depth archive is unavailable; error={}", why);
    }
  } else {
    auto open = [] { return store::Store::open_temp(); };
    auto opened = co_await on_pool(blocking, std::move(open));
    if (!opened) co_return std::unexpected(opened.error());
    if (!*opened) co_return std::unexpected(opened->error().to_string());
    rt->store = std::move(**opened);
  }
  const store::Store& db = *rt->store;

  // Decisions a previous run left open are cancelled before anything new starts.
  auto now_ns = rt->clock->utc_now().ns;
  auto clean_up = [db, now_ns]() -> store::StoreResult<void> {
    if (auto r = cancel_leftover_approvals(db, now_ns); !r) return r;
    return cancel_leftover_drafts(db, now_ns);
  };
  auto cleaned = co_await on_pool(blocking, std::move(clean_up));
  if (!cleaned) co_return std::unexpected(cleaned.error());
  if (!*cleaned) co_return std::unexpected(cleaned->error().to_string());

  rt->bus = std::make_shared<host::Bus>();

  auto load = [db, clock = rt->clock, &blocking] { return settings::Settings::load(db, clock, blocking); };
  auto loaded = co_await on_pool(blocking, std::move(load));
  if (!loaded) co_return std::unexpected(loaded.error());
  if (!*loaded) co_return std::unexpected(loaded->error().to_string());
  rt->settings = std::move(**loaded);

  // Settings that older builds kept elsewhere move onto their current keys;
  // a failed move is logged and leaves the old data in place.
  co_await settings::move_new_chart_layers(*rt->settings);
  co_await settings::move_level_keys(*rt->settings);
  co_await watchlists::migrate_legacy_watchlist(*rt->settings);
  rt->vwap_levels = settings::read_vwap_level_choice(rt->settings->get_stored("chart.levels"));

  rt->cards = std::make_shared<host::CardStore>(rt->bus);

  // The user's MCP clients: the launch line their setup names, and Claude Desktop's config.
  {
    const EnvLookup env = process_env();
    std::optional<fs::path> program;
    std::error_code ec;
    if (auto self = fs::read_symlink("/proc/self/exe", ec); !ec) program = self;
    std::optional<fs::path> bridge_default;
    if (auto dir = env("CORVANE_DATA_DIR"); dir && !dir->empty()) bridge_default = fs::path(*dir);
    else bridge_default = resolve_data_dir(env);
    auto load = [db, &blocking, clock = rt->clock, launch = mcp::stdio_launch(program, data_dir, bridge_default),
                 config = mcp::claude_desktop_config_path(env)] {
      return mcp::McpClients::load(db, blocking, clock, launch, config);
    };
    auto clients = co_await on_pool(blocking, std::move(load));
    if (!clients) co_return std::unexpected(clients.error());
    if (!*clients) co_return std::unexpected(clients->error());
    rt->mcp_clients = std::move(**clients);
  }
  rt->core_state = std::make_shared<CoreState>();

  // Modules, in the runtime's module order.
  settings::OriginOf origin_of = config.origin_of;
  if (!origin_of) origin_of = [](host::ToolContext& ctx) { return ctx.origin; };
  rt->modules.push_back(std::make_shared<CoreModule>(rt->core_state));
  {
    auto [settings_handle, settings_tools] = settings::SettingsTools::make(rt->settings);
    rt->modules.push_back(std::make_shared<settings::SettingsModule>(std::move(settings_handle),
                                                                     std::move(settings_tools), origin_of));
  }
  if (!config.secrets) config.secrets = secrets::SecretStore::in_memory();
  rt->modules.push_back(std::make_shared<data::DataModule>(std::make_shared<const data::DataContext>(
      data::DataContext{db, data_dir, *config.secrets, rt->clock, &blocking, std::nullopt})));
  rt->telemetry = telemetry::start_telemetry(*rt->settings, data_dir, executor, rt->clock);
  rt->modules.push_back(std::make_shared<telemetry::TelemetryModule>(rt->telemetry));
  rt->modules.push_back(std::make_shared<mcp::McpModule>(rt->mcp_clients));
  if (!config.secrets) config.secrets = secrets::SecretStore::in_memory();
  {
    auto made = account::AccountModule::make({config.cloud_base_url, *config.secrets, rt->bus, rt->clock, executor,
                                              &blocking, std::string(core::kVersion)});
    if (!made) co_return std::unexpected("building the account module: " + made.error().text());
    rt->account = std::move(*made);
    rt->modules.push_back(rt->account);
  }
  // The market router exists before the connections, which register their market data with it.
  auto market_start = start_market(executor, rt->clock, rt->bus, {rt->tick_store, rt->bar_store, rt->depth_archive},
                                   blocking, rt->settings);
  rt->market_router = market_start.router;
  rt->market_hub = market_start.hub;
  rt->market_history = market_start.history;
  rt->market_recording = std::move(market_start.recording);
  {
    connections::ConnectionsOptions options;
    options.market_router = rt->market_router;
    options.db = db;
    options.secrets = *config.secrets;
    options.clock = rt->clock;
    options.executor = executor;
    options.blocking = &blocking;
    options.no_rithmic = config.no_rithmic;
    options.credentials_file = config.rithmic_credentials;
    options.rithmic = config.rithmic;
    rt->connections = connections::build_connections(std::move(options));
    rt->modules.push_back(rt->connections->module);
  }
  // The workspaces, second in module order: the layout service follows the connections,
  // their logins and the routing, which exist from here on.
  std::shared_ptr<layout::WorkspaceModule> workspace_module;
  {
    std::vector<async::WatchReceiver<std::uint64_t>> signals{rt->connections->set->changes(),
                                                             rt->connections->connectors->changes(),
                                                             rt->market_router->changes()};
    auto workspace = co_await layout::start_workspace(executor, rt->clock, db, blocking, rt->bus, rt->settings,
                                                      rt->market_router, std::move(signals));
    if (!workspace) co_return std::unexpected(workspace.error());
    rt->layouts = workspace->service;
    workspace_module = workspace->module;
    rt->modules.insert(rt->modules.begin() + 1, workspace->module);
  }
  rt->modules.push_back(std::make_shared<CardsModule>(rt->cards));
  rt->modules.push_back(market_start.module);
  rt->modules.push_back(market_start.saved_trades);
  {
    auto intel = intel::start_intel({rt->market_router, rt->bus, rt->clock, executor, data_dir, db, &blocking});
    if (!intel) co_return std::unexpected(std::move(intel.error()));
    rt->intel_hub = std::move(intel->hub);
    rt->level_transport = std::move(intel->transport);
    rt->raw_level_answers = std::move(intel->raw_answers);
    rt->modules.push_back(std::move(intel->module));
    rt->connections->set->set_intel_hub(rt->intel_hub);
    connections::LevelSourcesParts sources;
    sources.db = db;
    sources.secrets = *config.secrets;
    sources.blocking = &blocking;
    sources.clock = rt->clock;
    sources.transport = rt->level_transport;
    sources.raw_answers = rt->raw_level_answers;
    sources.contracts = std::move(intel->contracts);
    sources.drafts = std::move(intel->drafts);
    connections::use_level_sources(*rt->connections, std::move(sources));
  }

  auto indicators = co_await start_indicators(executor, db, rt->bus, blocking, rt->clock, rt->market_router,
                                              rt->market_hub, rt->market_history);
  if (!indicators) co_return std::unexpected(indicators.error());
  // Custom indicators' declarations come from the indicators service: the preset store
  // checks their presets against them, the layout service their layers' params.
  {
    auto custom_specs = service_indicator_specs(indicators->module->service());
    rt->layouts->set_indicator_source(custom_specs);
    rt->chart_stores = chart_stores::ChartStores::make(rt->settings, rt->layouts, std::move(custom_specs));
    workspace_module->use_chart_stores(rt->chart_stores);
  }
  std::weak_ptr<corvane::indicators::IndicatorService> indicator_service = indicators->module->service();
  rt->modules.push_back(std::move(indicators->module));
  if (indicators->bar_updates) rt->tasks.push_back(std::move(*indicators->bar_updates));

  auto broker =
      co_await start_broker(executor, rt->clock, db, blocking, rt->settings, process_env(), rt->market_router);
  if (!broker) co_return std::unexpected(broker.error());
  rt->broker = broker->module;
  rt->modules.push_back(rt->broker);
  rt->connections->set->set_broker_router(rt->broker->router());
  rt->connections->set->set_guarded_broker(rt->broker->service()->guarded());
  for (auto& task : broker->tasks) rt->tasks.push_back(std::move(task));
  workspace_module->use_panel_accounts(layout::broker_panel_accounts(rt->broker->service()));

  rt->modules.push_back(
      co_await research::start_research(db, rt->market_router, rt->clock, rt->tick_store, blocking));

  auto journal_module = co_await journal::start_journal(data_dir, db, rt->bus, rt->market_router, rt->market_hub,
                                                        rt->broker->router(), rt->clock, blocking, rt->settings);
  if (!journal_module) co_return std::unexpected(journal_module.error());
  rt->modules.push_back(*journal_module);

  auto agent_start = co_await agent::start_agent(data_dir, db, rt->bus, rt->clock, blocking, rt->settings);
  if (!agent_start) co_return std::unexpected(agent_start.error());
  rt->modules.push_back(agent_start->module);

  {
    const store::Store* settings_store = &*rt->store;
    concepts::InitialBalanceMinutes ib_minutes = [settings_store] {
      return static_cast<std::uint32_t>(settings::read_initial_balance_minutes(*settings_store));
    };
    auto profiles = std::make_shared<concepts::SessionProfiles>(rt->market_hub, rt->clock);
    rt->modules.push_back(std::make_shared<concepts::ConceptsModule>(
        concepts::ConceptsState{rt->market_router, rt->clock, std::move(ib_minutes), std::move(profiles)}));
  }

  auto alert_start = co_await alerts::start_alerts(db, rt->bus, rt->clock, blocking, rt->settings, rt->market_router,
                                                  rt->market_hub);
  if (!alert_start) co_return std::unexpected(alert_start.error());
  rt->modules.push_back(alert_start->module);
  alerts::install_discord(*alert_start->service, executor, db, *config.secrets, blocking, rt->clock, process_env());

  rt->modules.push_back(feedback::make_feedback_module(
      {data_dir, db, &blocking, rt->account, rt->broker, rt->clock, executor, nullptr}));

  host::ModuleContext context{rt->bus, rt->cards, rt->clock, executor};
  for (auto& builder : extra_modules) {
    auto module = builder(context);
    if (!module) co_return std::unexpected("building a module: " + module.error());
    rt->modules.push_back(std::move(*module));
  }

  rt->registry = std::make_shared<host::ToolRegistry>();
  if (auto r = host::register_module_tools(*rt->registry, rt->modules); !r)
    co_return std::unexpected(r.error().to_string());

  // The invoker reports through the event sink, which publishes on the core topics and
  // feeds the audit writer.
  rt->executor = executor;
  rt->audit.emplace(
      observer::AuditWriter::start(executor, blocking, observer::sqlite_audit_store(*rt->store), rt->clock));
  auto sink = std::make_shared<observer::EventSink>(rt->bus, rt->registry, rt->audit->queue(),
                                                    telemetry::tool_call_hook(rt->telemetry));
  // The journal credits order changes to the audited calls: its activity reads wait
  // until the calls answered before them are stored.
  (*journal_module)->service()->use_audit_barrier([queue = rt->audit->queue()] { return queue.flush(); });
  // Automatic protection actions are recorded like the calls they stand for.
  // Weak: the sink reaches the tools, which hold the lock book.
  rt->broker->set_audit_sink(
      [weak = std::weak_ptr<observer::EventSink>(sink)](const host::ToolCallRecord& record) {
        if (auto s = weak.lock()) s->call_finished(record);
      });
  alerts::record_fire_calls(*alert_start->service, sink);
  rt->invoker = host::Invoker::make(rt->registry, std::move(sink), rt->clock, executor,
                                    settings::invoker_settings_at_start(*rt->settings));
  settings::follow_invoker_settings(rt->settings, rt->invoker);
  context.invoker = rt->invoker;
  rt->core_state->set_invoker(rt->invoker);

  auto topics = host::register_module_topics(*rt->bus, rt->modules, context);
  if (!topics) co_return std::unexpected(topics.error().to_string());
  rt->topics = std::move(*topics);

  auto listener = bind_listener(executor, config.port);
  if (!listener) co_return std::unexpected(listener.error());
  rt->listener = std::move(*listener);

  auto state = std::make_shared<RuntimeState>();
  state->port = rt->listener.local_endpoint().port();
  agent_start->service->set_mcp_url(fmt::format("http://127.0.0.1:{}/mcp", state->port));
  rt->account->set_local_port(state->port);
  rt->routes.push_back([account = std::weak_ptr<account::AccountModule>(rt->account)](server::Router& router) {
    account::add_sign_in_callback(router, account);
  });
  state->review_origins = std::move(config.review_origins);
  state->ui_dir = std::move(config.ui_dir);
  state->version = std::string(core::kVersion);

  if (data_dir) {
    if (auto made = core::make_private_dir(*data_dir); !made)
      co_return std::unexpected("protecting " + data_dir->string() + ": " + made.error().message());
    remove_launch_link(*data_dir);
    rt->discovery_dir = *data_dir;
  }

  auto token = core::random_token("tss_");
  if (!token) co_return std::unexpected(token.error());
  state->token = std::move(*token);

  auto tickets = TicketStore::create(std::move(config.launch_ticket_writer));
  if (!tickets) co_return std::unexpected(tickets.error());
  state->tickets = std::move(*tickets);
  rt->state = std::move(state);

  rt->shutdown = std::make_shared<async::WatchSender<bool>>(false);
  auto ws_runtime = std::make_shared<ws::WsRuntime>();
  ws_runtime->token = rt->state->token;
  ws_runtime->server_version = rt->state->version;
  ws_runtime->registry = rt->registry;
  ws_runtime->invoker = rt->invoker;
  ws_runtime->bus = rt->bus;
  auto topic_map = std::make_shared<const host::TopicMap>(rt->topics);
  ws_runtime->topics = topic_map;
  alert_start->module->use_chart_data(std::make_shared<alert_feeds::RuntimeAlertFeeds>(topic_map, rt->layouts, indicator_service));
  alert_start->module->use_routing(corvane::alerts::router_routing(rt->market_router));
  ws_runtime->clock = rt->clock;
  ws_runtime->note_client = [account = std::weak_ptr<account::AccountModule>(rt->account)](
                                std::string_view name, std::optional<std::string_view> version) {
    if (auto live = account.lock()) live->note_client(name, version);
  };
  ws_runtime->default_layout_id = "default";
  ws_runtime->environment = paper_environment(rt->broker);
  ws_runtime->tickets = rt->state->tickets;
  ws_runtime->shutdown.emplace(rt->shutdown->subscribe());
  rt->views = std::make_shared<RuntimeViews>(*rt->store, rt->clock, rt->bus, rt->registry, topic_map,
                                             rt->state->version);
  rt->views->set_modules(rt->modules);
  std::weak_ptr<RuntimeViews> views = rt->views;
  rt->core_state->set_sources(
      [views]() -> std::optional<std::string> {
        auto v = views.lock();
        return v ? v->health_text() : std::nullopt;
      },
      [views]() -> std::optional<std::string> {
        auto v = views.lock();
        return v ? v->capabilities_text() : std::nullopt;
      });
  ws_runtime->capabilities = [views] {
    auto v = views.lock();
    return v ? v->capabilities() : ws::RuntimeCapabilities{};
  };
  rt->ws = std::move(ws_runtime);
  auto mcp_endpoint = std::make_shared<mcp::McpEndpoint>();
  mcp_endpoint->invoker = rt->invoker;
  mcp_endpoint->principals = std::make_shared<mcp::McpPrincipals>();
  rt->mcp_clients->attach_invoker(rt->invoker);
  mcp_endpoint->clients = rt->mcp_clients;
  mcp_endpoint->server = std::make_shared<mcp::McpServer>(rt->invoker, rt->registry, nullptr);
  rt->mcp = std::move(mcp_endpoint);
  rt->routes.push_back([state = rt->state, ws = rt->ws, mcp = rt->mcp, executor](server::Router& router) {
    add_front_doors(router, state, ws, mcp, executor);
  });

  // Background tasks, in module order, then the runtime's own.
  for (auto& module : rt->modules) {
    for (auto& task : module->start(context)) rt->tasks.push_back(std::move(task));
  }
  auto expiry = expire_stale_approvals_every_second(rt->invoker, rt->clock);
  rt->tasks.push_back(async::spawn(executor, std::move(expiry), "approval expiry"));
  auto health = run_health_task(rt->views, rt->clock, blocking);
  rt->tasks.push_back(async::spawn(executor, std::move(health), "health"));
  // What the capabilities describe moves with the market router, the connections (the
  // set and the logins) and the intel hub's providers. The broker joins here once it
  // raises a change signal of its own.
  std::vector<async::WatchReceiver<std::uint64_t>> signals{
      rt->market_router->changes(), rt->connections->set->changes(), rt->connections->connectors->changes(),
      rt->intel_hub->changes()};
  auto capabilities = run_capabilities_task(rt->views, std::move(signals), blocking);
  rt->tasks.push_back(async::spawn(executor, std::move(capabilities), "capabilities"));
  if (market_start.history_meter) {
    rt->history_meter = market_start.history_meter;
    auto flusher = market::history_use_flusher(rt->history_meter, rt->clock, blocking);
    rt->tasks.push_back(async::spawn(executor, std::move(flusher), "history use flush"));
  }
  // The saved connections come back in background tasks; the runtime serves
  // without waiting for them. Their changes reach the capabilities task above.
  for (auto& task : co_await connections::start_connections(*rt->connections, executor))
    rt->tasks.push_back(std::move(task));
  co_return std::expected<void, std::string>{};
}

// Ends what a failed assembly started: its tasks (a dropped handle would leave them
// running, holding the database and the services for good), the audit writer and the
// paper writer after what they hold is stored, and the market's background work.
asio::awaitable<void> release_after_failure(Runtime& rt) {
  for (auto& task : rt.tasks) task.abort();
  for (auto& task : rt.tasks) (void)co_await task.join();
  rt.tasks.clear();
  if (rt.audit) co_await rt.audit->shutdown();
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
  auto assembled = co_await assemble(rt, std::move(config), std::move(extra_modules), executor, blocking);
  if (!assembled) {
    co_await release_after_failure(*rt);
    co_return std::unexpected(std::move(assembled).error());
  }
  co_return rt;
}

asio::awaitable<std::expected<void, std::string>> Runtime::serve(std::unique_ptr<Runtime> rt,
                                                                 std::function<asio::awaitable<void>()> stop) {
  using namespace asio::experimental::awaitable_operators;
  auto pid = static_cast<std::uint32_t>(::getpid());
  if (rt->discovery_dir) {
    if (auto written = write_discovery_file(*rt->discovery_dir, rt->state->port, pid, rt->state->version); !written)
      log("corvane_runtime")
          ->warn("could not write the discovery file: MCP clients will not find this runtime error={}",
                 written.error().message());
  }

  auto router = server::make_router(rt->state, *rt->blocking, rt->routes);
  server::HttpLimits limits;
  limits.max_connections = server::connection_cap_for(server::raise_open_file_limit());
  auto server = server::HttpServer::create(std::move(rt->listener), router, limits);
  server->start();

  std::optional<std::string> failure;
  auto first = co_await (server->finished() || stop());
  if (first.index() == 0) {
    auto& ended = std::get<0>(first);
    failure = "http server: " + (ended ? std::string("stopped accepting connections") : ended.error());
  } else {
    rt->core_state->set_stopping();
    rt->shutdown->send(true);
    server->stop();
    // The HTTP connections, then the WebSocket connections they became: each has seen
    // the shutdown and is closing; the services below must outlive their last request.
    auto drain = [](std::shared_ptr<server::HttpServer> s, std::shared_ptr<ws::WsRuntime> ws) -> asio::awaitable<void> {
      co_await s->finished();
      co_await s->wait_idle();
      auto open = ws->open_connections.subscribe();
      while (open.get() > 0) co_await open.changed();
    };
    auto drained = co_await (drain(server, rt->ws) || rt->clock->sleep_for(kGrace));
    if (drained.index() == 1)
      log("corvane_runtime")->warn("forced shutdown after {}s grace period", kGrace.count());
  }
  if (rt->discovery_dir) {
    remove_discovery_file(*rt->discovery_dir, pid);
    remove_launch_link(*rt->discovery_dir);
  }
  if (failure) {
    server->stop();
    co_return std::unexpected(*failure);
  }

  if (auto interrupted = rt->invoker->interrupt_on_shutdown(); !interrupted.empty())
    log("corvane_runtime")
        ->warn("financial calls interrupted by shutdown; recorded as outcome unknown calls={}", interrupted.size());
  co_await rt->audit->shutdown();
  co_await connections::stop_connections(*rt->connections);

  co_await stop_market(std::move(rt->market_recording), rt->market_hub, rt->market_history, *rt->blocking);
  for (auto& task : rt->tasks) task.abort();
  for (auto& task : rt->tasks) (void)co_await task.join();
  // The paper writer stores what it still holds; the order tools are done by now.
  co_await stop_broker(rt->broker, kGrace);
  // What the services reported on their way down leaves before the process does.
  co_await (rt->telemetry->flush() || rt->clock->sleep_for(kGrace));
  rt.reset();
  co_return std::expected<void, std::string>{};
}

}  // namespace corvane::runtime
