#pragma once
// The alerts module: the alerts tools over the shared alert service, the topic `alerts`
// (512 events, no replay, a snapshot for each new subscriber) and the engine's supervisor.
// Threading: as host::Module; the tools and the topic are shared read-only.
#include <memory>
#include <string>
#include <vector>

#include "alerts/engine/chart_data.hpp"
#include "alerts/engine/retarget.hpp"
#include "alerts/service/alert_service.hpp"
#include "host/module.hpp"

namespace corvane::market {
class MarketHub;
}

namespace corvane::alerts {

class AlertsModule final : public host::Module {
 public:
  // `hub` keeps the watched instruments' prints flowing (none in tests that push them).
  AlertsModule(std::shared_ptr<AlertService> service, std::shared_ptr<market::MarketHub> hub = nullptr)
      : service_(std::move(service)), hub_(std::move(hub)) {}

  std::string name() const override { return "alerts"; }
  // create, list, update, pause, delete, history, set_discord, test_discord; the first
  // refusal ends it.
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext&) override;
  // The engine's supervisor, and the read of whether a Discord webhook is set.
  std::vector<async::TaskHandle<void>> start(const host::ModuleContext& context) override;

  const std::shared_ptr<AlertService>& service() const { return service_; }
  // Where the engine reads level and drawing targets from; set before the module starts.
  void use_chart_data(std::shared_ptr<ChartDataSource> source) { chart_data_ = std::move(source); }
  // How alerts follow the chosen market data; set before the module starts.
  void use_routing(std::shared_ptr<AlertRouting> routing) { routing_ = std::move(routing); }

 private:
  std::shared_ptr<AlertService> service_;
  std::shared_ptr<market::MarketHub> hub_;
  std::shared_ptr<ChartDataSource> chart_data_;
  std::shared_ptr<AlertRouting> routing_;
};

// The topic `alerts`.
class AlertsTopic final : public host::Topic {
 public:
  explicit AlertsTopic(std::shared_ptr<AlertService> service) : service_(std::move(service)) {}
  std::string name() const override { return "alerts"; }
  host::TopicOptions options() const override { return {512, 0}; }
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override;

 private:
  std::shared_ptr<AlertService> service_;
};

}  // namespace corvane::alerts
