#pragma once
// chart.get_state (a chart with the drawings it shows from other charts), the window's
// chart.report_viewport, and chart.set_viewport, which queues a `viewport` desk request
// and then, for a chart that has reported its view since start, waits up to
// LayoutService::kViewportWait for the report that answers it.
// Threading: the functions run on any task; the handlers are immutable once made.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/json/value.hpp"
#include "core/origin.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/surfaces.hpp"
#include "runtime/layout/chart/chart_summaries.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

Answer<protocol::ChartStateOutput> chart_state(const LayoutService& service, const protocol::ChartTarget& target);

// The settings of a `viewport` request: only the keys that apply, never a false; `to`
// defaults to `now`. invalid_input with the first rule the input breaks.
Answer<core::json::Value> build_viewport_settings(const protocol::ChartSetViewportInput& input, core::Timestamp now);

boost::asio::awaitable<Answer<protocol::ChartSetViewportOutput>> set_viewport(std::shared_ptr<LayoutService> service,
                                                                              core::Origin origin,
                                                                              protocol::ChartSetViewportInput input);

class GetStateHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartTarget, protocol::ChartStateOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const { return chart_state_summary(out.chart); }
};

class ReportViewportHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartReportViewportInput, protocol::ViewportAck> {
 public:
  // No summary: the window's telemetry leaves no line in the call history.
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

// "view of chart-1", and what the chart then showed: ": {short}" or ": {bars} bars".
std::string set_viewport_summary(const protocol::ChartSetViewportOutput& output);

class SetViewportHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartSetViewportInput, protocol::ChartSetViewportOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const { return set_viewport_summary(output); }
};

}  // namespace corvane::runtime::layout
