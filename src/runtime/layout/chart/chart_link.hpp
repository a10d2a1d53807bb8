#pragma once
// chart.set_link: a chart (or, with `all`, every chart of the workspace) in colour link
// group "1" to "4", or out of it. The group lives in the chart record (`linkGroup`), so
// the change is one ordinary layout edit. A chart joining a group takes the symbol of
// the group's first other member in tile-id order; with `all` every chart takes the
// named chart's. A chart whose symbol changes here leaves its annotations and its view
// with the old symbol; drawings keep their own instruments.
// Threading: the function runs on any task; the handler is immutable once made.
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/surfaces.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

boost::asio::awaitable<Answer<protocol::ChartChangeOutput>> set_chart_link(std::shared_ptr<LayoutService> service,
                                                                           core::Origin origin,
                                                                           protocol::ChartSetLinkInput input);

// "{tile} on link {group} · {instrument}", or "{tile} unlinked".
std::string chart_link_summary(const protocol::ChartChangeOutput& output);

class SetLinkHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartSetLinkInput, protocol::ChartChangeOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const { return chart_link_summary(output); }
};

host::ToolSpec set_link_spec();

}  // namespace corvane::runtime::layout
