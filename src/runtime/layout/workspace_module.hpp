#pragma once
// The `workspace` module: the topic `layout` (every stored change of a workspace, in
// order) and the tools that read and write workspaces and their charts. The layout service's
// background task starts with the module.
// Threading: the handlers are immutable once made and run on any task.
#include <memory>
#include <vector>

#include "async/watch.hpp"
#include "host/module.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/layout_tools.hpp"
#include "runtime/chart_stores/chart_stores.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/layout/trade_panel/trade_panel_tools.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::layout {

// Removes a layout that a first save put in place, unless that save committed.
class PlaceholderGuard {
 public:
  PlaceholderGuard(std::shared_ptr<LayoutService> service, std::string id, bool armed)
      : service_(std::move(service)), id_(std::move(id)), armed_(armed) {}
  PlaceholderGuard(const PlaceholderGuard&) = delete;
  PlaceholderGuard& operator=(const PlaceholderGuard&) = delete;
  ~PlaceholderGuard() {
    if (armed_) service_->drop_placeholder(id_);
  }
  void keep() { armed_ = false; }

 private:
  std::shared_ptr<LayoutService> service_;
  std::string id_;
  bool armed_;
};

// Writes the parts of a workspace the window owns (name, dock, active chart, chart
// tiles, trade setup); a layout id that names no layout creates it.
boost::asio::awaitable<Answer<protocol::LayoutSaveOutput>> save_layout(std::shared_ptr<LayoutService> service,
                                                                       protocol::LayoutSaveInput input,
                                                                       core::Origin origin);

class LayoutSaveHandler
    : public host::ServiceHandler<LayoutService, protocol::LayoutSaveInput, protocol::LayoutSaveOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // The input written back, refused as run refuses it when it carries a trade setup
  // that is not the user's: such a save is never put to the user for approval.
  host::ToolFuture<core::json::Value> preview(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const;  // "{id} → rev {revision}"
};

// A subscriber first gets the layout it names (`layoutId`, else the active one) as one
// event with the reason "snapshot"; -32602 for parameters that do not read, -32004 "layout
// {id} not found".
class LayoutTopic final : public host::Topic {
 public:
  explicit LayoutTopic(std::shared_ptr<LayoutService> service) : service_(std::move(service)) {}
  std::string name() const override { return std::string(kLayoutTopic); }
  host::TopicOptions options() const override { return {256, 0}; }
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override;

  static constexpr int kNotFoundCode = -32004;

 private:
  std::shared_ptr<LayoutService> service_;
};

class WorkspaceModule final : public host::Module {
 public:
  // `signals` wake the layout service's background task (connections and routing
  // changes). Without `settings`, the tools that show an area instead of a tile refuse.
  WorkspaceModule(std::shared_ptr<LayoutService> service, std::vector<async::WatchReceiver<std::uint64_t>> signals,
                  std::shared_ptr<settings::Settings> settings = nullptr)
      : service_(std::move(service)), signals_(std::move(signals)), settings_(std::move(settings)) {}
  std::string name() const override { return "workspace"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext&) override;
  std::vector<async::TaskHandle<void>> start(const host::ModuleContext& context) override;

  const std::shared_ptr<LayoutService>& service() const { return service_; }

  // The stores of chart templates, indicator presets and drawing templates that the
  // chart tools use; handed over by the assembly before the tools are registered.
  void use_chart_stores(chart_stores::ChartStores stores) { stores_ = std::move(stores); }
  const chart_stores::ChartStores& chart_stores() const { return stores_; }
  // The accounts trade.set_panel checks an account id against (the broker service's);
  // without them any account id passes. Handed over before the tools are registered.
  void use_panel_accounts(PanelAccounts accounts) { accounts_ = std::move(accounts); }

 private:
  std::shared_ptr<LayoutService> service_;
  chart_stores::ChartStores stores_;
  PanelAccounts accounts_;
  std::vector<async::WatchReceiver<std::uint64_t>> signals_;
  std::shared_ptr<settings::Settings> settings_;
};

}  // namespace corvane::runtime::layout
