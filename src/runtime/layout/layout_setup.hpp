#pragma once
// The workspace area's start-up step: the layout service over the stored layouts (a
// first start builds `default` and its waiting charts), its settings listener, the chart
// stores over the settings and the `workspace` module that starts its background task.
// Threading: call on the start-up path; it awaits the blocking pool.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/watch.hpp"
#include "host/bus.hpp"
#include "runtime/chart_stores/chart_stores.hpp"
#include "runtime/layout/trade_panel/trade_panel_tools.hpp"
#include "runtime/layout/workspace_module.hpp"
#include "runtime/settings/settings.hpp"
#include "store/store.hpp"

namespace corvane::market {
class MarketRouter;
}

namespace corvane::runtime::layout {

struct WorkspaceStart {
  std::shared_ptr<LayoutService> service;
  std::shared_ptr<WorkspaceModule> module;
  // The setting-backed stores of chart templates, indicator presets and drawing templates.
  chart_stores::ChartStores chart_stores;
};

// What the workspace reads of its neighbours: the custom indicators' declarations (the
// layers' params and the presets are checked against them) and the accounts
// trade.set_panel checks an account id against.
struct WorkspaceNeighbours {
  std::shared_ptr<const CustomIndicatorSpecs> indicators;
  PanelAccounts panel_accounts;
};

// Fails when the `layouts` table cannot be read.
boost::asio::awaitable<std::expected<WorkspaceStart, std::string>> start_workspace(
    boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock, store::Store db,
    async::BlockingPool& blocking, std::shared_ptr<host::Bus> bus, std::shared_ptr<settings::Settings> settings,
    std::shared_ptr<market::MarketRouter> router, std::vector<async::WatchReceiver<std::uint64_t>> signals,
    WorkspaceNeighbours neighbours);

// Follows workspace.activeLayoutId onto the service when it names a layout.
settings::SettingsListener on_active_layout_changed(std::weak_ptr<LayoutService> service);

}  // namespace corvane::runtime::layout
