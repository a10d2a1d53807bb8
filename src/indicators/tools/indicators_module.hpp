#pragma once
// The indicators module: the indicators tools over the shared indicators service and the
// topic `indicators.catalog` (256 events, no replay; a new subscriber's snapshot is the
// current catalogue). Its registration list is one table in registration order; a refused
// registration stops the rest.
// Threading: as host::Module; the tools and the topic share the service read-only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/module.hpp"
#include "host/tool.hpp"
#include "indicators/series/series_tasks.hpp"
#include "indicators/service/indicator_service.hpp"

namespace corvane::indicators {

struct ListHandler {
  using Input = ListIndicatorsInput;
  using Output = IndicatorsListOutput;
  std::shared_ptr<IndicatorService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "18 built-in, 0 custom".
  std::optional<std::string> summary(const Output& out) const;
};

struct GetHandler {
  using Input = GetIndicatorInput;
  using Output = IndicatorDetail;
  std::shared_ptr<IndicatorService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // A built-in's title, or "{title} v{version}".
  std::optional<std::string> summary(const Output& out) const;
};

struct CreateCustomHandler {
  using Input = CreateCustomInput;
  using Output = IndicatorDetail;
  std::shared_ptr<IndicatorService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{title} ({id})".
  std::optional<std::string> summary(const Output& out) const;
};

struct UpdateCustomHandler {
  using Input = UpdateCustomInput;
  using Output = IndicatorDetail;
  std::shared_ptr<IndicatorService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{title} v{version}".
  std::optional<std::string> summary(const Output& out) const;
};

struct DeleteCustomHandler {
  using Input = DeleteCustomInput;
  using Output = DeleteCustomOutput;
  std::shared_ptr<IndicatorService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct ComputeHandler {
  using Input = ComputeInput;
  using Output = IndicatorSeries;
  std::shared_ptr<IndicatorService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{short} on {instrument} {tf}: {bars} bars, {ms} ms".
  std::optional<std::string> summary(const Output& out) const;
};

struct PreviewHandler {
  using Input = PreviewInput;
  using Output = IndicatorSeries;
  std::shared_ptr<IndicatorService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{short}: {bars} bars, {ms} ms".
  std::optional<std::string> summary(const Output& out) const;
};

struct ReachHandler {
  using Input = ReachInput;
  using Output = ReachOutput;
  std::shared_ptr<IndicatorService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

class IndicatorsModule final : public host::Module {
 public:
  explicit IndicatorsModule(std::shared_ptr<IndicatorService> service) : service_(std::move(service)) {}
  std::string name() const override { return "indicators"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  // `indicators.series` then `indicators.catalog`; each call builds new topic objects.
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext&) override;
  // One task that stops every live series when the runtime aborts it at shutdown.
  std::vector<async::TaskHandle<void>> start(const host::ModuleContext&) override;
  const std::shared_ptr<IndicatorService>& service() const { return service_; }

 private:
  std::shared_ptr<IndicatorService> service_;
  std::vector<std::weak_ptr<SeriesTasks>> live_series_;  // of the series topics built
};

class CatalogTopic final : public host::Topic {
 public:
  explicit CatalogTopic(std::shared_ptr<IndicatorService> service) : service_(std::move(service)) {}
  std::string name() const override { return "indicators.catalog"; }
  host::TopicOptions options() const override { return {256, 0}; }
  // Parameters: null, [] or any object; the snapshot is the current catalogue.
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override;

 private:
  std::shared_ptr<IndicatorService> service_;
};

}  // namespace corvane::indicators
