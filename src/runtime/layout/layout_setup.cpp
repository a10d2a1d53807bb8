/*
 * Builds the workspace's objects in dependency order: the stored layouts are read on the blocking
 * pool, the service starts from them, and the listener, chart stores and module are then wired
 * around that one service. A failed read ends the start before any of these exist. The returned
 * WorkspaceStart shares ownership of the service, while the settings listener only observes it.
 */
#include "runtime/layout/layout_setup.hpp"

#include "async/blocking.hpp"
#include "market/market_router.hpp"

namespace corvane::runtime::layout {

boost::asio::awaitable<std::expected<WorkspaceStart, std::string>> start_workspace(
    boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock, store::Store db,
    async::BlockingPool& blocking, std::shared_ptr<host::Bus> bus, std::shared_ptr<settings::Settings> settings,
    std::shared_ptr<market::MarketRouter> router, std::vector<async::WatchReceiver<std::uint64_t>> signals,
    WorkspaceNeighbours neighbours) {
  // The active layout id is fetched here, before the lambda goes to the pool, so the read there
  // needs no settings object.
  auto read = [db, active = settings->get_string("workspace.activeLayoutId")] {
    return LayoutService::read_stored(db, active);
  };
  auto loaded = co_await async::spawn_blocking(blocking, std::move(read));
  if (!loaded) co_return std::unexpected("reading the stored layouts: " + loaded.error().to_string());

  LayoutService::Options options;
  options.db = db;
  options.bus = std::move(bus);
  options.market = router_market(std::move(router));
  options.clock = std::move(clock);
  options.blocking = &blocking;
  options.executor = executor;
  auto service = co_await LayoutService::start(std::move(options), std::move(*loaded));
  settings->add_listener(on_active_layout_changed(service));
  service->set_indicator_source(neighbours.indicators);
  // The move gives up neighbours.indicators, so set_indicator_source above has to run first.
  auto stores = chart_stores::ChartStores::make(settings, service, std::move(neighbours.indicators));
  auto module = std::make_shared<WorkspaceModule>(service, std::move(signals), settings);
  module->use_chart_stores(stores);
  module->use_panel_accounts(std::move(neighbours.panel_accounts));
  co_return WorkspaceStart{std::move(service), std::move(module), std::move(stores)};
}

// Holding a weak pointer keeps the settings from prolonging the service's life; once it is gone, a
// change is ignored.
settings::SettingsListener on_active_layout_changed(std::weak_ptr<LayoutService> weak) {
  return [weak = std::move(weak)](std::string_view key, const core::json::Value& value) {
    if (key != "workspace.activeLayoutId" || !value.is_string()) return;
    if (auto service = weak.lock()) (void)service->set_active_if_known(value.as_string());
  };
}

}  // namespace corvane::runtime::layout
