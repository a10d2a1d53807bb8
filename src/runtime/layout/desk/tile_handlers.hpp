#pragma once
// The desk's tile and view tools: workspace.close_tile, workspace.focus_tile and
// workspace.set_view. Each names its tile on a first copy of the layout, queues one
// desk request through queue_dock_request and names the tile again under the edit lock
// (the request keeps the first naming). focus_tile given the kind `markets` shows the
// Markets area instead (the setting `ui.area`) and queues nothing.
// Threading: the functions run on any task; the handlers are immutable once made.
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/surfaces.hpp"
#include "runtime/layout/desk/desk_requests.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::layout {

// The layout's id and revision, both unchanged, after setting `ui.area` to "markets" as
// `origin`; without a settings service the Markets refusal of the tile tools.
struct ShownArea {
  std::string layout_id;
  std::uint64_t revision = 0;
};
boost::asio::awaitable<Answer<ShownArea>> show_markets_area(std::shared_ptr<LayoutService> service,
                                                            std::shared_ptr<settings::Settings> settings,
                                                            std::optional<std::string> layout_id, core::Origin origin);

boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> close_tile(std::shared_ptr<LayoutService> service,
                                                                         core::Origin origin,
                                                                         protocol::WorkspaceTileInput input);
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> focus_tile(std::shared_ptr<LayoutService> service,
                                                                         std::shared_ptr<settings::Settings> settings,
                                                                         core::Origin origin,
                                                                         protocol::WorkspaceTileInput input);
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> set_view(std::shared_ptr<LayoutService> service,
                                                                       core::Origin origin,
                                                                       protocol::WorkspaceSetViewInput input);

class CloseTileHandler
    : public host::ServiceHandler<LayoutService, protocol::WorkspaceTileInput, protocol::WorkspaceDockOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const { return dock_output_summary(output); }
};

class FocusTileHandler
    : public host::ServiceHandler<LayoutService, protocol::WorkspaceTileInput, protocol::WorkspaceDockOutput> {
 public:
  // `settings` may be none: Markets is then refused.
  FocusTileHandler(std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings)
      : ServiceHandler(std::move(service)), settings_(std::move(settings)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const { return dock_output_summary(output); }

 private:
  std::shared_ptr<settings::Settings> settings_;
};

class SetViewHandler
    : public host::ServiceHandler<LayoutService, protocol::WorkspaceSetViewInput, protocol::WorkspaceDockOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const { return dock_output_summary(output); }
};

}  // namespace corvane::runtime::layout
