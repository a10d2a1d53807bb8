#pragma once
// The drawing tools: chart.add_drawing, chart.update_drawing, chart.remove_drawing and
// chart.set_drawing_sources. Each is one edit of the layout: it finds its chart and the
// drawing on the working copy under the edit lock, so concurrent calls see each other
// whole. A drawing named by id is changed on the chart that keeps it, also when the
// named chart only shows it from one of its drawing sources.
// Threading: the functions run on any task; the handlers are immutable once made.
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/drawing_tools.hpp"
#include "runtime/layout/chart/chart_summaries.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

// One chart keeps at most this many drawings, all instruments together.
inline constexpr std::size_t kMaxDrawingsPerChart = 1000;

boost::asio::awaitable<Answer<protocol::ChartDrawingOutput>> add_drawing(std::shared_ptr<LayoutService> service,
                                                                         core::Origin origin,
                                                                         protocol::ChartAddDrawingInput input);
boost::asio::awaitable<Answer<protocol::ChartDrawingOutput>> update_drawing(std::shared_ptr<LayoutService> service,
                                                                            core::Origin origin,
                                                                            protocol::ChartUpdateDrawingInput input);
boost::asio::awaitable<Answer<protocol::RemovedOutput>> remove_drawing(std::shared_ptr<LayoutService> service,
                                                                       core::Origin origin,
                                                                       protocol::ChartRemoveDrawingInput input);
boost::asio::awaitable<Answer<protocol::ChartChangeOutput>> set_drawing_sources(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::ChartSetDrawingSourcesInput input);

// The line of a placed or changed drawing: its kind with "_" read as a space, its id, the
// word "on", its instrument, a middle dot and the tile ("trend line dr_… on NQZ6.CME · chart-1").
std::string drawing_summary(const protocol::ChartDrawingOutput& out);

class AddDrawingHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartAddDrawingInput, protocol::ChartDrawingOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const { return drawing_summary(out); }
};

class UpdateDrawingHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartUpdateDrawingInput, protocol::ChartDrawingOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const { return drawing_summary(out); }
};

class RemoveDrawingHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartRemoveDrawingInput, protocol::RemovedOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const { return removed_summary(out); }
};

class SetDrawingSourcesHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartSetDrawingSourcesInput, protocol::ChartChangeOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const { return chart_layers_summary(out.chart); }
};


}  // namespace corvane::runtime::layout
