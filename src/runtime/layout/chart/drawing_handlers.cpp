/*
 * Adds, updates and removes drawings on a layout's charts, and sets which other charts' drawings a
 * chart shows. Each operation puts its work in a `change` lambda over the working layout, hands it
 * to LayoutService::edit and awaits the committed layout. The lambda resolves the chart, applies
 * the rules and returns an error to refuse. It leaves results in locals captured by reference,
 * which are read only after the edit has succeeded. The handlers' run methods forward the input
 * and the call's origin to these functions.
 */
#include "runtime/layout/chart/drawing_handlers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "host/invoker.hpp"
#include "protocol/drawing_checks.hpp"
#include "runtime/layout/chart/chart_edits.hpp"

namespace corvane::runtime::layout {

using host::ToolErrorCode;

namespace {

// ---- messages ----
constexpr std::string_view kTooManyDrawings = "a chart keeps at most {} drawings";
constexpr std::string_view kNoDrawing = "no drawing {} on {}";
constexpr std::string_view kLocked = "drawing {} is locked: unlock it to move it (locked: false)";
constexpr std::string_view kOneRemoval = "give either drawingId or all: true";
constexpr std::string_view kIncludeUserWithAll = "includeUser goes with all: true";
constexpr std::string_view kOwnDrawings = "{} always shows its own drawings: list only other charts";

ToolErrorInfo not_found(std::string text) { return ToolErrorInfo(ToolErrorCode::not_found, std::move(text)); }

// The drawing's home chart on the working copy, found from the chart the call names.
struct Home {
  std::string named;  // the resolved chart the call names
  std::string tile;   // the chart that keeps the drawing
};
// Resolves the chart the call names first, then looks from there for the chart that keeps the
// drawing, which may be a different one. Either step can fail, and the not-found message gives the
// chart the call named, since no owner is known at that point.
Answer<Home> find_home(const Layout& layout, const std::optional<std::string>& tile_id,
                       const std::string& drawing_id) {
  auto named = resolve_chart_id(layout, tile_view(tile_id));
  if (!named) return std::unexpected(std::move(named).error());
  auto owner = find_drawing_owner(layout, *named, drawing_id);
  if (!owner) return std::unexpected(not_found(fmt::format(fmt::runtime(kNoDrawing), drawing_id, *named)));
  return Home{std::move(*named), std::move(*owner)};
}

}  // namespace

boost::asio::awaitable<Answer<protocol::ChartDrawingOutput>> add_drawing(std::shared_ptr<LayoutService> service,
                                                                         core::Origin origin,
                                                                         protocol::ChartAddDrawingInput input) {
  // Worked out before `origin` is moved into the Edit below; the lambda then uses only this
  // result.
  const PlacedBy owner = placed_by(origin);
  // Taken before the edit lock is awaited: a call that waited keeps the time it began.
  const core::Timestamp created_at = service->options().clock->utc_now();
  // Filled by the lambda and read after the co_await. They live in the coroutine's frame, so the
  // references captured by `change` stay valid while the edit is awaited.
  std::string tile;
  protocol::Drawing placed;
  auto change = [&](Layout& layout) -> Answer<void> {
    auto chart = target_chart(layout, tile_view(input.tile_id));
    if (!chart) return std::unexpected(std::move(chart).error());
    // Tested before the new drawing is built, so a chart already at the limit is refused and one
    // below it can still reach exactly the limit. Every drawing in the chart's list counts,
    // including those for an instrument the chart no longer shows.
    if ((*chart)->drawings.size() >= kMaxDrawingsPerChart)
      return std::unexpected(invalid_input(fmt::format(fmt::runtime(kTooManyDrawings), kMaxDrawingsPerChart)));
    // The instrument comes from the chart as it stands inside the edit, not from the caller. The
    // drawing is tied to it, and remove_drawing later compares it with the chart's current
    // instrument.
    auto built = protocol::Drawing::from_add_input(protocol::new_drawing_id(), (*chart)->instrument, input,
                                                   owner.namespace_, owner.session_id, created_at);
    if (!built) return std::unexpected(invalid_input(std::move(built).error()));
    tile = (*chart)->tile_id;
    // Copied for the answer before the next line moves the drawing into the chart's list; the
    // other order would copy a moved-from value.
    placed = *built;
    (*chart)->drawings.push_back(std::move(*built));
    return {};
  };
  Edit edit{input.layout_id, "chart.add_drawing", std::move(origin), input.tile_id, change, {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  // The layout id and revision come from the committed layout, so the answer carries the revision
  // that includes this drawing.
  co_return protocol::ChartDrawingOutput{committed->id, std::move(tile), committed->revision, std::move(placed)};
}

boost::asio::awaitable<Answer<protocol::ChartDrawingOutput>> update_drawing(std::shared_ptr<LayoutService> service,
                                                                            core::Origin origin,
                                                                            protocol::ChartUpdateDrawingInput input) {
  std::string tile;
  protocol::Drawing changed;
  auto change = [&](Layout& layout) -> Answer<void> {
    auto home = find_home(layout, input.tile_id, input.drawing_id);
    if (!home) return std::unexpected(std::move(home).error());
    // The list of the chart that keeps the drawing is edited, which need not be the chart the call
    // names. A change made from a chart that only shows the drawing therefore lands on its home
    // chart.
    auto& drawings = layout.charts.at(home->tile).drawings;
    auto it = std::find_if(drawings.begin(), drawings.end(),
                           [&](const protocol::Drawing& d) { return d.id == input.drawing_id; });
    // Only moving is blocked by the lock. For a locked drawing, points alone or with locked: true
    // are refused, points with locked: false pass because the same call unlocks it, and an update
    // without points passes whatever `locked` says.
    if (it->locked && input.points && input.locked != false)
      return std::unexpected(invalid_input(fmt::format(fmt::runtime(kLocked), input.drawing_id)));
    if (auto applied = it->apply_update(input); !applied) return std::unexpected(invalid_input(std::move(applied).error()));
    tile = home->tile;
    // Copied after apply_update, so the answer shows the drawing as updated. The tile reported is
    // the home chart, even when the call named another.
    changed = *it;
    return {};
  };
  Edit edit{input.layout_id, "chart.update_drawing", std::move(origin), input.tile_id, change, {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  co_return protocol::ChartDrawingOutput{committed->id, std::move(tile), committed->revision, std::move(changed)};
}

boost::asio::awaitable<Answer<protocol::RemovedOutput>> remove_drawing(std::shared_ptr<LayoutService> service,
                                                                       core::Origin origin,
                                                                       protocol::ChartRemoveDrawingInput input) {
  const bool all = input.all.value_or(false);
  // Exactly one of the two must be given. With all: true and an id both sides are true, and with
  // neither both are false, so each case is refused; all: false with an id passes as a single
  // removal.
  if (all == input.drawing_id.has_value()) co_return std::unexpected(invalid_input(std::string(kOneRemoval)));
  if (input.include_user && !all) co_return std::unexpected(invalid_input(std::string(kIncludeUserWithAll)));
  // The user's own calls always reach the user's drawings; others only when they ask.
  const bool users_too = origin.is_user() || input.include_user == true;

  // Set by whichever branch of the lambda runs and returned after the commit. Clearing a chart
  // where no drawing matches is a success that reports 0.
  std::uint32_t removed = 0;
  auto change = [&](Layout& layout) -> Answer<void> {
    // One drawing named by id: it is removed from its home chart, which may not be the chart
    // named. users_too is not consulted here; it matters only when clearing a chart.
    if (input.drawing_id) {
      auto home = find_home(layout, input.tile_id, *input.drawing_id);
      if (!home) return std::unexpected(std::move(home).error());
      removed = static_cast<std::uint32_t>(std::erase_if(
          layout.charts.at(home->tile).drawings,
          [&](const protocol::Drawing& d) { return d.id == *input.drawing_id; }));
      return {};
    }
    auto chart = target_chart(layout, tile_view(input.tile_id));
    if (!chart) return std::unexpected(std::move(chart).error());
    const auto& instrument = (*chart)->instrument;
    // Clears only the target chart's own list, and there only drawings on the instrument it shows
    // now. Take a chart with 3 agent and 2 user drawings on its instrument and 1 on another: an
    // agent's call removes 3, with includeUser: true it removes 5, and the last one stays either
    // way.
    removed = static_cast<std::uint32_t>(std::erase_if((*chart)->drawings, [&](const protocol::Drawing& d) {
      return d.instrument == instrument && (users_too || d.namespace_ == protocol::OverlayNamespace::agent);
    }));
    return {};
  };
  Edit edit{input.layout_id, "chart.remove_drawing", std::move(origin), input.tile_id, change, {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  co_return protocol::RemovedOutput{removed, committed->revision};
}

boost::asio::awaitable<Answer<protocol::ChartChangeOutput>> set_drawing_sources(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::ChartSetDrawingSourcesInput input) {
  std::string tile;
  auto change = [&](Layout& layout) -> Answer<void> {
    // The target is resolved inside the edit, and its id is kept because the own-id check, the
    // refusal text and the final answer all need it.
    auto chart = target_chart(layout, tile_view(input.tile_id));
    if (!chart) return std::unexpected(std::move(chart).error());
    tile = (*chart)->tile_id;
    // Every id must name a chart before the chart's own id is refused.
    for (const auto& from : input.from)
      if (!layout.charts.contains(from)) return std::unexpected(not_found(fmt::format("no chart tile {}", from)));
    // Built apart from the chart and moved in only once every id has passed. The new list replaces
    // the old one as a whole, so an empty `from` clears the sources.
    std::vector<std::string> sources;
    for (const auto& from : input.from) {
      if (from == tile) return std::unexpected(invalid_input(fmt::format(fmt::runtime(kOwnDrawings), tile)));
      // Repeats are dropped and the first place is kept: chart-2, chart-3, chart-2 becomes
      // chart-2, chart-3.
      if (std::find(sources.begin(), sources.end(), from) == sources.end()) sources.push_back(from);
    }
    (*chart)->drawings_from = std::move(sources);
    return {};
  };
  Edit edit{input.layout_id, "chart.set_drawing_sources", std::move(origin), input.tile_id, change, {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  // The chart is taken from the committed layout rather than from the lambda's working copy, by
  // the tile id resolved there.
  co_return chart_by_id(*committed, tile);
}

// As in the other handlers here, the copied pointer gives the operation its own hold on the
// service across its awaits.
host::ToolFuture<protocol::ChartDrawingOutput> AddDrawingHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await add_drawing(std::move(service), ctx.origin, std::move(input));
}

host::ToolFuture<protocol::ChartDrawingOutput> UpdateDrawingHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await update_drawing(std::move(service), ctx.origin, std::move(input));
}

host::ToolFuture<protocol::RemovedOutput> RemoveDrawingHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await remove_drawing(std::move(service), ctx.origin, std::move(input));
}

host::ToolFuture<protocol::ChartChangeOutput> SetDrawingSourcesHandler::run(Input input,
                                                                           host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await set_drawing_sources(std::move(service), ctx.origin, std::move(input));
}

// The instrument is the one stored with the drawing, which can differ from what the chart shows
// now. A drawing with id d1 could read "fib retracement d1 on NQZ6.CME · chart-1".
std::string drawing_summary(const protocol::ChartDrawingOutput& out) {
  return fmt::format("{} {} on {} \u00b7 {}", drawing_kind_words(out.drawing.kind), out.drawing.id,
                     out.drawing.instrument.str(), out.tile_id);
}

}  // namespace corvane::runtime::layout
