#pragma once
// chart.annotate and chart.clear_annotations: the analyst's temporary marks on a chart,
// kept apart from the user's drawings. Point counts, point contents and the permission
// to clear the user's marks are checked before the edit lock; the chart is found and
// changed on the working copy under it.
// Threading: the functions run on any task; the handlers are immutable once made.
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/chart_tools.hpp"
#include "runtime/layout/chart/chart_summaries.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

// "ann_" and the 32 lower-case hex digits of a version-7 UUID.
std::string new_annotation_id();

boost::asio::awaitable<Answer<protocol::ChartChangeOutput>> annotate(std::shared_ptr<LayoutService> service,
                                                                     core::Origin origin,
                                                                     protocol::ChartAnnotateInput input);
boost::asio::awaitable<Answer<protocol::RemovedOutput>> clear_annotations(std::shared_ptr<LayoutService> service,
                                                                          core::Origin origin,
                                                                          protocol::ChartClearAnnotationsInput input);

class AnnotateHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartAnnotateInput, protocol::ChartChangeOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const { return annotations_summary(out.chart); }
};

class ClearAnnotationsHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartClearAnnotationsInput, protocol::RemovedOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const { return removed_summary(out); }
};

}  // namespace corvane::runtime::layout
