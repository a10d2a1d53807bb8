/*
 * Places annotations on a chart and removes them again. Both operations refuse bad input first,
 * then wrap their change in a lambda over the working layout and hand it to the service as an
 * Edit; the answer is built from the committed layout. The lambdas pass results back through
 * locals of the coroutine: the resolved tile id in one case, the number removed in the other. The
 * two handlers only forward the caller's origin and input.
 */
#include "runtime/layout/chart/annotation_handlers.hpp"

#include <fmt/format.h>

#include "core/generated_id.hpp"
#include "core/json/declare.hpp"
#include "host/invoker.hpp"
#include "runtime/layout/chart/chart_edits.hpp"

namespace corvane::runtime::layout {

using host::ToolErrorCode;
using protocol::AnnotationKind;

namespace {

// ---- messages ----
constexpr std::string_view kPointCount = "{} annotations take {} point(s), got {}";
constexpr std::string_view kNeedsPrice = "each point needs a price";
constexpr std::string_view kNeedsTime = "each point needs a time";
constexpr std::string_view kNeedsTimeOrPrice = "a point needs a time or a price";
constexpr std::string_view kAgentsClearAgents = "agents can only clear agent annotations";

// The cases are listed without a default, so a compiler can warn when a new kind is not handled;
// the return after the switch serves a value outside the enumeration.
std::size_t points_taken(AnnotationKind kind) {
  switch (kind) {
    case AnnotationKind::box:
    case AnnotationKind::arrow:
    case AnnotationKind::zone:
      return 2;
    case AnnotationKind::marker:
    case AnnotationKind::hline:
    case AnnotationKind::text:
      return 1;
  }
  return 1;
}

// The count is checked before the contents, so a box with one point is told it takes 2 and got 1,
// whatever that point lacks. An empty list is refused too, as no kind takes zero points.
Answer<void> check_points(AnnotationKind kind, const std::vector<protocol::AnchorPoint>& points) {
  const std::size_t n = points_taken(kind);
  if (points.size() != n)
    return std::unexpected(invalid_input(fmt::format(fmt::runtime(kPointCount), core::json::word_of(kind), n,
                                               points.size())));
  for (const auto& p : points) {
    switch (kind) {
      case AnnotationKind::box:
      case AnnotationKind::arrow:
        if (!p.price) return std::unexpected(invalid_input(kNeedsPrice));
        if (!p.t) return std::unexpected(invalid_input(kNeedsTime));
        break;
      // Only the price is required here; a time that is given is neither refused nor removed, and
      // is stored with the point.
      case AnnotationKind::zone:
      case AnnotationKind::hline:
        if (!p.price) return std::unexpected(invalid_input(kNeedsPrice));
        break;
      // Either coordinate is enough; only a point with neither is refused.
      case AnnotationKind::marker:
      case AnnotationKind::text:
        if (!p.t && !p.price) return std::unexpected(invalid_input(kNeedsTimeOrPrice));
        break;
    }
  }
  return {};
}

}  // namespace

std::string new_annotation_id() { return core::new_prefixed_id("ann_"); }

boost::asio::awaitable<Answer<protocol::ChartChangeOutput>> annotate(std::shared_ptr<LayoutService> service,
                                                                     core::Origin origin,
                                                                     protocol::ChartAnnotateInput input) {
  if (auto checked = check_points(input.kind, input.points); !checked)
    co_return std::unexpected(std::move(checked).error());
  // Must be read before origin is moved into the Edit below.
  const PlacedBy owner = placed_by(origin);
  const core::Timestamp created_at = service->options().clock->utc_now();
  std::string tile;
  // Captures by reference, so it may only run while this coroutine is suspended on the edit; the
  // locals it uses live in the coroutine's frame.
  auto change = [&](Layout& layout) -> Answer<void> {
    auto chart = target_chart(layout, tile_view(input.tile_id));
    if (!chart) return std::unexpected(std::move(chart).error());
    // The input may name no tile, so the resolved id is kept for finding the same chart in the
    // committed layout.
    tile = (*chart)->tile_id;
    protocol::Annotation a;
    a.id = new_annotation_id();
    a.kind = input.kind;
    a.namespace_ = owner.namespace_;
    a.session_id = owner.session_id;
    // Taken from the chart at the time of the edit, not from the input, so the mark records which
    // instrument it was placed on.
    a.instrument = (*chart)->instrument;
    a.label = input.label;
    a.note = input.note;
    a.points = input.points;
    a.style = input.style;
    a.created_at = created_at;
    (*chart)->annotations.push_back(std::move(a));
    return {};
  };
  Edit edit{input.layout_id, "chart.annotate", std::move(origin), input.tile_id, change, {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  co_return chart_by_id(*committed, tile);
}

boost::asio::awaitable<Answer<protocol::RemovedOutput>> clear_annotations(std::shared_ptr<LayoutService> service,
                                                                          core::Origin origin,
                                                                          protocol::ChartClearAnnotationsInput input) {
  // A call that names no namespace clears agent marks, even when the user makes it.
  const auto ns = input.namespace_.value_or(protocol::OverlayNamespace::agent);
  // Any caller that is not the user is refused here, outside clients included.
  if (ns == protocol::OverlayNamespace::user && !origin.is_user())
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::permission_denied, std::string(kAgentsClearAgents)));
  std::uint32_t removed = 0;
  auto change = [&](Layout& layout) -> Answer<void> {
    auto chart = target_chart(layout, tile_view(input.tile_id));
    if (!chart) return std::unexpected(std::move(chart).error());
    removed = static_cast<std::uint32_t>(std::erase_if((*chart)->annotations, [&](const protocol::Annotation& a) {
      if (a.namespace_ != ns) return false;
      // Without a session id the whole namespace is cleared on this chart. With one, a mark that
      // has no session never matches, so marks by the user or an outside client stay.
      if (!input.session_id) return true;
      return a.session_id && a.session_id->text() == *input.session_id;
    }));
    return {};
  };
  Edit edit{input.layout_id, "chart.clear_annotations", std::move(origin), input.tile_id, change, {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  // Finding nothing to remove is no error: the count is then 0.
  co_return protocol::RemovedOutput{removed, committed->revision};
}

host::ToolFuture<protocol::ChartChangeOutput> AnnotateHandler::run(Input input, host::ToolContext& ctx) const {
  // The coroutine holds its own copy of the service pointer while it is suspended.
  auto service = service_;
  co_return co_await annotate(std::move(service), ctx.origin, std::move(input));
}

host::ToolFuture<protocol::RemovedOutput> ClearAnnotationsHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await clear_annotations(std::move(service), ctx.origin, std::move(input));
}

}  // namespace corvane::runtime::layout
