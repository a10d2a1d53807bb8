/*
 * Turns a desk action into a DockRequest stored in the layout's dock, where it waits under "ops".
 * queue_dock_request does the work for any such tool: inside one edit it runs the caller's check,
 * gives the request its id and appends it, then answers with the committed revision. The undo and
 * redo tools build their request in queue_drawing_history and pass through the same path. Success
 * means the request is queued, not that the desk has carried it out.
 */
#include "runtime/layout/desk_requests.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "runtime/layout/chart_edits.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;

boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> queue_dock_request(
    std::shared_ptr<LayoutService> service, DockQueueing queueing) {
  protocol::DockRequest queued;
  // Captures by reference, which holds because the edit is awaited before this coroutine's frame
  // ends.
  auto change = [&](Layout& layout) -> Answer<void> {
    // A copy, since the check may alter the request it is given.
    protocol::DockRequest request = queueing.request;
    if (queueing.check)
      if (auto checked = queueing.check(layout, request); !checked) return std::unexpected(std::move(checked).error());
    // The revision this edit is about to give the layout.
    request.id = fmt::format("op-{}", layout.revision + 1);
    // Serialised after the id is set and before the move below, so the stored item and the answer
    // carry the same id. At revision 7 that id is op-8.
    layout.dock = push_namespaced_item(layout.dock, "ops", json::to_value(request));
    queued = std::move(request);
    return {};
  };
  // Only the origin is moved out of queueing: change still reads its request and check while the
  // edit runs.
  Edit edit{queueing.layout_id, queueing.reason, std::move(queueing.origin), std::nullopt, change, {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  co_return protocol::WorkspaceDockOutput{committed->id, committed->revision, std::move(queued)};
}

// The tile is resolved on a first copy of the layout and can be closed before the edit starts;
// this check then refuses with not_found, and nothing is queued.
DockCheck chart_still_there(std::string tile_id) {
  return [tile_id = std::move(tile_id)](const Layout& layout, protocol::DockRequest&) -> Answer<void> {
    if (layout.charts.contains(tile_id)) return {};
    return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no chart tile {}", tile_id)));
  };
}

boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> queue_drawing_history(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::ChartDrawingHistoryInput input, bool redo) {
  auto layout = service->get_layout(input.layout_id);
  if (!layout) co_return std::unexpected(std::move(layout).error());
  auto tile = resolve_chart_id(*layout, tile_view(input.tile_id));
  if (!tile) co_return std::unexpected(std::move(tile).error());
  json::Object settings;
  settings.insert_or_assign("action", json::Value(redo ? "redo" : "undo"));
  protocol::DockRequest request;
  request.op = protocol::DockOp::drawings;
  request.tile_id = *tile;
  request.kind = protocol::OpenTileKind::chart;
  request.settings = json::Value(std::move(settings));
  DockQueueing queueing{input.layout_id, redo ? "chart.redo_drawing" : "chart.undo_drawing", std::move(origin),
                        std::move(request), chart_still_there(*tile)};
  co_return co_await queue_dock_request(std::move(service), std::move(queueing));
}

host::ToolFuture<protocol::WorkspaceDockOutput> DrawingHistoryHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await queue_drawing_history(std::move(service), ctx.origin, std::move(input), redo_);
}

}  // namespace corvane::runtime::layout
