/*
 * Passes requests to the desk by storing them in the layout: each is appended to the "ops" of the
 * layout's dock in a normal edit, and the answer returns it with its id and the new revision. For
 * undo and redo, DrawingHistoryHandler calls queue_drawing_history, which names the chart and
 * hands the request to queue_dock_request. dock_output_summary turns such an answer into one line
 * of text.
 */
#include "runtime/layout/desk/desk_requests.hpp"

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "runtime/layout/desk/tile_targets.hpp"
#include "runtime/layout/chart/chart_edits.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;

// The optional check runs inside the edit, on the same layout that gets the request, and its
// refusal stops the change before anything is appended. A layout at revision 41 gives the request
// the id op-42.
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> queue_dock_request(
    std::shared_ptr<LayoutService> service, DockQueueing queueing) {
  protocol::DockRequest queued;
  // Captures this coroutine's locals by reference, which holds only while the edit is awaited
  // here; the change must not be kept beyond that.
  auto change = [&](Layout& layout) -> Answer<void> {
    // A copy, because the check gets the request by reference and may alter it.
    protocol::DockRequest request = queueing.request;
    if (queueing.check)
      if (auto checked = queueing.check(layout, request); !checked) return std::unexpected(std::move(checked).error());
    // The revision this edit is about to give the layout.
    request.id = fmt::format("op-{}", layout.revision + 1);
    // Comes after the check and the id, so that the stored form has both, and before request is
    // moved away.
    layout.dock = push_namespaced_item(layout.dock, "ops", json::to_value(request));
    queued = std::move(request);
    return {};
  };
  Edit edit{queueing.layout_id, queueing.reason, std::move(queueing.origin), std::nullopt, change, {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  co_return protocol::WorkspaceDockOutput{committed->id, committed->revision, std::move(queued)};
}

// For example, an undo on chart-1 in layout main reads "undo a drawing edit on chart-1 · main".
std::string dock_output_summary(const protocol::WorkspaceDockOutput& output) {
  using protocol::DockOp;
  const auto& r = output.request;
  // Tested first, so this id decides the line whatever the op is.
  if (r.id == kMarketsAreaRequestId) return "the Markets area";
  std::string subject;
  // A tile id wins over the kind; with neither, the subject stays empty.
  if (r.tile_id) subject = *r.tile_id;
  else if (r.kind) subject = std::string(tile_kind_label(*r.kind));
  // Gives null when there are no settings or they are not an object, so each use tests the pointer
  // first. It points into output.
  auto setting = [&](std::string_view key) -> const json::Value* {
    return r.settings && r.settings->is_object() ? r.settings->find(key) : nullptr;
  };
  std::string what;
  // There is no default case: a DockOp added without a case here would leave the text before the
  // dot empty.
  switch (r.op) {
    case DockOp::close: what = "close " + subject; break;
    case DockOp::focus: what = "show " + subject; break;
    case DockOp::preset: what = fmt::format("preset {}", r.preset ? json::word_of(*r.preset) : ""); break;
    case DockOp::settings: what = "settings of " + subject; break;
    case DockOp::move: what = fmt::format("move {} to {}", subject, r.place ? json::word_of(*r.place) : ""); break;
    case DockOp::view: what = "view " + (r.settings ? json::to_text(*r.settings) : std::string("{}")); break;
    case DockOp::maximize: {
      // Only a boolean true reads as restore; a missing key or another type reads as maximize.
      const auto* restore = setting("restore");
      what = (restore && restore->is_bool() && restore->as_bool() ? "restore " : "maximize ") + subject;
      break;
    }
    case DockOp::viewport: what = "view of " + subject; break;
    case DockOp::drawings: {
      // Reads the "action" that queue_drawing_history writes; a missing or non-string value reads
      // as undo.
      const auto* action = setting("action");
      what = fmt::format("{} a drawing edit on {}", action && action->is_string() ? action->as_string() : "undo",
                         subject);
      break;
    }
    case DockOp::trade: what = "Trade panel of " + subject; break;
  }
  return fmt::format("{} \u00b7 {}", what, output.layout_id);
}

// The tile is resolved on a layout read before the edit, and another edit may remove it in
// between. This looks again at the layout being edited, so no request is queued for a chart that
// has gone.
DockCheck chart_still_there(std::string tile_id) {
  return [tile_id = std::move(tile_id)](const Layout& layout, protocol::DockRequest&) -> Answer<void> {
    if (layout.charts.contains(tile_id)) return {};
    return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no chart tile {}", tile_id)));
  };
}

// Only queues the step; no drawing is changed here. The tile is resolved first, so the request
// names a definite chart even if the input gave none.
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
  // The request got its own copy of the tile id, so *tile is still whole for the check after
  // request is moved.
  DockQueueing queueing{input.layout_id, redo ? "chart.redo_drawing" : "chart.undo_drawing", std::move(origin),
                        std::move(request), chart_still_there(*tile)};
  co_return co_await queue_dock_request(std::move(service), std::move(queueing));
}

// One handler type serves both tools; redo_ tells which of the two this object is.
host::ToolFuture<protocol::WorkspaceDockOutput> DrawingHistoryHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await queue_drawing_history(std::move(service), ctx.origin, std::move(input), redo_);
}

}  // namespace corvane::runtime::layout
