#pragma once
// Desk requests: what only the window can do (move a chart's view, undo a drawing edit,
// close, show or move a tile) is queued in the layout's own dock value, in
// `dock.corvane.ops`, by one ordinary edit of the layout. The request's id is "op-" and
// the revision that edit gives the layout, so ids rise along the queue and two requests
// queued at once never share one. A desk showing the layout takes the requests in
// revision order and drops those it made when it saves its dock; the runtime never
// trims the queue. The queue is a desk entry, so a request never makes a layout unsaved.
//
// Here too: the one line that words a queued request (every tool answering
// WorkspaceDockOutput uses it), and chart.undo_drawing / chart.redo_drawing, which only
// queue a request (the history of drawing edits is the desk's).
// Threading: the functions run on any task; the handlers are immutable once made.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/drawing_tools.hpp"
#include "protocol/surfaces.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

// A tool's own check of the layout as it is stored, run under the edit lock before the
// request gets its id; it may fill in what it resolves there. A refusal stops the edit.
using DockCheck = std::function<Answer<void>(const Layout&, protocol::DockRequest&)>;

struct DockQueueing {
  std::optional<std::string> layout_id;  // none: the layout active when the edit runs
  std::string reason;                    // the tool's name
  core::Origin origin;
  protocol::DockRequest request;  // `id` left empty
  DockCheck check;                // may be empty
};

// Queues one request with one edit (event tileId null) and answers it with its id.
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> queue_dock_request(
    std::shared_ptr<LayoutService> service, DockQueueing queueing);

// The request's id when the Markets area was shown instead and nothing was queued.
inline constexpr std::string_view kMarketsAreaRequestId = "area-markets";

// "{what} · {layoutId}" ("close chart-1 · default", "undo a drawing edit on chart-1 ·
// default", "view {\"left\":true} · default"); "the Markets area" alone for a request
// that showed the Markets area.
std::string dock_output_summary(const protocol::WorkspaceDockOutput& output);

// The check of the chart requests: the chart resolved before the edit is still a chart
// of the layout; not_found "no chart tile {id}" otherwise.
DockCheck chart_still_there(std::string tile_id);

// chart.undo_drawing (redo false) and chart.redo_drawing (redo true).
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> queue_drawing_history(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::ChartDrawingHistoryInput input, bool redo);

class DrawingHistoryHandler
    : public host::ServiceHandler<LayoutService, protocol::ChartDrawingHistoryInput, protocol::WorkspaceDockOutput> {
 public:
  DrawingHistoryHandler(std::shared_ptr<LayoutService> service, bool redo)
      : ServiceHandler(std::move(service)), redo_(redo) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const { return dock_output_summary(output); }

 private:
  bool redo_;
};

}  // namespace corvane::runtime::layout
