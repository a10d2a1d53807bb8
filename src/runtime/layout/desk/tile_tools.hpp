#pragma once
// The desk's tile tools that list, open, move, maximize, set up and arrange tiles:
// workspace.list_tiles (the tiles as the desk last saved them), workspace.open_tile (one
// TileRequest in `corvane.open`), workspace.move_tile, workspace.maximize_tile,
// workspace.set_tile_settings and workspace.apply_preset (one DockRequest each through
// queue_dock_request). Every check on a first copy of the layout runs again under the
// edit lock on the layout as stored; open-N and op-N ids share the layout's revisions.
// Threading: the functions run on any task; the handlers are immutable once made.
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/io.hpp"
#include "protocol/surfaces.hpp"
#include "runtime/layout/desk/desk_requests.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::layout {

// A workspace holds at most this many charts, counting the chart requests still queued.
inline constexpr std::size_t kMaxWorkspaceCharts = 24;

boost::asio::awaitable<Answer<protocol::WorkspaceOpenTileOutput>> open_tile(
    std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings, core::Origin origin,
    protocol::WorkspaceOpenTileInput input);
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> move_tile(std::shared_ptr<LayoutService> service,
                                                                        core::Origin origin,
                                                                        protocol::WorkspaceMoveTileInput input);
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> maximize_tile(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::WorkspaceMaximizeTileInput input);
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> set_tile_settings(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::WorkspaceSetTileSettingsInput input);
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> apply_preset(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::WorkspaceApplyPresetInput input);

// "DOM on NQZ6.CME · L", "chart (tab) following the active chart · L", "Trade · L";
// "the Markets area" alone when the area was shown instead.
std::string open_tile_summary(const protocol::WorkspaceOpenTileOutput& output);
// "{n} tiles · {layoutId}".
std::string list_tiles_summary(const protocol::WorkspaceTilesOutput& output);

class ListTilesHandler
    : public host::ServiceHandler<LayoutService, protocol::WorkspaceListTilesInput, protocol::WorkspaceTilesOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const { return list_tiles_summary(output); }
};

class OpenTileHandler : public host::ServiceHandler<LayoutService, protocol::WorkspaceOpenTileInput,
                                                    protocol::WorkspaceOpenTileOutput> {
 public:
  // `settings` may be none: Markets is then refused.
  OpenTileHandler(std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings)
      : ServiceHandler(std::move(service)), settings_(std::move(settings)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const { return open_tile_summary(output); }

 private:
  std::shared_ptr<settings::Settings> settings_;
};

// The four tools that answer one queued DockRequest, worded by dock_output_summary.
template <class In, auto Run>
class DockToolHandler : public host::ServiceHandler<LayoutService, In, protocol::WorkspaceDockOutput> {
 public:
  using host::ServiceHandler<LayoutService, In, protocol::WorkspaceDockOutput>::ServiceHandler;
  host::ToolFuture<protocol::WorkspaceDockOutput> run(In input, host::ToolContext& ctx) const {
    auto service = this->service_;
    co_return co_await Run(std::move(service), ctx.origin, std::move(input));
  }
  std::optional<std::string> summary(const protocol::WorkspaceDockOutput& output) const {
    return dock_output_summary(output);
  }
};
using MoveTileHandler = DockToolHandler<protocol::WorkspaceMoveTileInput, &move_tile>;
using MaximizeTileHandler = DockToolHandler<protocol::WorkspaceMaximizeTileInput, &maximize_tile>;
using SetTileSettingsHandler = DockToolHandler<protocol::WorkspaceSetTileSettingsInput, &set_tile_settings>;
using ApplyPresetHandler = DockToolHandler<protocol::WorkspaceApplyPresetInput, &apply_preset>;

}  // namespace corvane::runtime::layout
