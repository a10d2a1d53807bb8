/*
 * Reads a chart's state, takes in the window's viewport reports and moves a chart's view by
 * request. A viewport call first has its input checked and turned into settings, then its tile
 * resolved, then a dock request queued, and last it waits for the report that answers the request.
 * The id of the queued request ties that wait to the right report. The handler classes are thin
 * wrappers that pass input, and where needed the call's origin, to these functions or to the
 * service.
 */
#include "runtime/layout/chart/chart_view_handlers.hpp"

#include <cmath>

#include <fmt/format.h>

#include "host/invoker.hpp"
#include "runtime/layout/chart/chart_edits.hpp"
#include "runtime/layout/desk/desk_requests.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;

namespace {

// ---- messages ----
constexpr std::string_view kOneTimeAxis = "place the time axis one way: from/to, lastBars or fitAll";
constexpr std::string_view kToAfterFrom = "to must be after from";
constexpr std::string_view kToNeedsFrom = "to needs from (or use lastBars)";
constexpr std::string_view kLastBarsRange = "lastBars must be 1–5000";
constexpr std::string_view kRangeOrAutoScale = "a fixed price range (priceMin, priceMax) or autoScale, not both";
constexpr std::string_view kPricesTogether = "give priceMin and priceMax together";
constexpr std::string_view kMinBelowMax = "priceMin must be below priceMax";
constexpr std::string_view kNothingToDo = "give from/to, lastBars, fitAll, priceMin with priceMax, or autoScale";

// The upper bound is also written out in the text of kLastBarsRange, so both must change together.
constexpr std::uint32_t kMaxLastBars = 5000;

}  // namespace

// An error from the read is passed on unchanged. The result is held locally, so its strings, chart
// and pulled drawings are moved into the answer rather than copied.
Answer<protocol::ChartStateOutput> chart_state(const LayoutService& service, const protocol::ChartTarget& target) {
  auto read = service.chart_with_drawings(target.layout_id, target.tile_id);
  if (!read) return std::unexpected(std::move(read).error());
  protocol::ChartStateOutput out;
  out.layout_id = std::move(read->layout_id);
  out.revision = read->revision;
  out.chart = std::move(read->chart);
  for (auto& [tile, drawing] : read->pulled) out.pulled.push_back({std::move(tile), std::move(drawing)});
  return out;
}

// Works from the input and `now` alone, without a layout. The time axis rules are checked before
// the price rules, so input that breaks both gets the time axis message.
Answer<json::Value> build_viewport_settings(const protocol::ChartSetViewportInput& input, core::Timestamp now) {
  const bool fit_all = input.fit_all.value_or(false);
  const bool auto_scale = input.auto_scale.value_or(false);
  // from and to together count as one way, and fitAll: false counts as none. A call with from, to
  // and lastBars makes 1 + 1 + 0 = 2 and is refused.
  const int ways = (input.from || input.to ? 1 : 0) + (input.last_bars ? 1 : 0) + (fit_all ? 1 : 0);
  if (ways > 1) return std::unexpected(invalid_input(kOneTimeAxis));

  json::Object settings;
  if (input.from) {
    const core::Timestamp to = input.to.value_or(now);
    // Equal times are refused too. With `to` left out the comparison is against `now`, so a `from`
    // that is not in the past gets this message as well.
    if (!(input.from->ns < to.ns)) return std::unexpected(invalid_input(kToAfterFrom));
    settings.insert_or_assign("from", json::Value(input.from->ns));
    settings.insert_or_assign("to", json::Value(to.ns));
  } else if (input.to) {
    return std::unexpected(invalid_input(kToNeedsFrom));
  }
  if (input.last_bars) {
    if (*input.last_bars < 1 || *input.last_bars > kMaxLastBars) return std::unexpected(invalid_input(kLastBarsRange));
    settings.insert_or_assign("lastBars", json::Value(*input.last_bars));
  }
  if (fit_all) settings.insert_or_assign("fitAll", json::Value(true));

  const bool some_price = input.price_min || input.price_max;
  if (auto_scale && some_price) return std::unexpected(invalid_input(kRangeOrAutoScale));
  // Past this check some_price means that both prices are set, which the two dereferences below
  // depend on.
  if (input.price_min.has_value() != input.price_max.has_value()) return std::unexpected(invalid_input(kPricesTogether));
  if (some_price) {
    const double lo = *input.price_min, hi = *input.price_max;
    // NaN and infinities are refused with the same message as a reversed range, and so are equal
    // prices: 100 to 100 fails, 100 to 100.25 passes.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return std::unexpected(invalid_input(kMinBelowMax));
    settings.insert_or_assign("priceMin", json::Value(lo));
    settings.insert_or_assign("priceMax", json::Value(hi));
  } else if (auto_scale) {
    settings.insert_or_assign("autoScale", json::Value(true));
  }
  // Reached when nothing was given, and also when the only flags given are false, such as fitAll:
  // false alone, since a false adds no key.
  if (settings.empty()) return std::unexpected(invalid_input(kNothingToDo));
  return json::Value(std::move(settings));
}

boost::asio::awaitable<Answer<protocol::ChartSetViewportOutput>> set_viewport(std::shared_ptr<LayoutService> service,
                                                                              core::Origin origin,
                                                                              protocol::ChartSetViewportInput input) {
  // Checked before the layout is read, so input that breaks a rule is refused without a look-up
  // and nothing is queued.
  auto settings = build_viewport_settings(input, service->options().clock->utc_now());
  if (!settings) co_return std::unexpected(std::move(settings).error());
  auto layout = service->get_layout(input.layout_id);
  if (!layout) co_return std::unexpected(std::move(layout).error());
  auto tile = resolve_chart_id(*layout, tile_view(input.tile_id));
  if (!tile) co_return std::unexpected(std::move(tile).error());

  protocol::DockRequest request;
  request.op = protocol::DockOp::viewport;
  request.tile_id = *tile;
  request.kind = protocol::OpenTileKind::chart;
  request.settings = std::move(*settings);
  // The tile was resolved on a layout read before the co_await below, so the queueing carries
  // chart_still_there for that same tile. `origin` and `request` are moved from here on; the later
  // code takes the request back from `queued`.
  DockQueueing queueing{input.layout_id, "chart.set_viewport", std::move(origin), std::move(request),
                        chart_still_there(*tile)};
  auto queued = co_await queue_dock_request(service, std::move(queueing));
  if (!queued) co_return std::unexpected(std::move(queued).error());
  // Uses the layout id and request id from the queued result, not from the input. This has to run
  // before the return below moves those fields out. An empty `shown` is no error: the request is
  // queued and the answer simply lacks what the chart showed.
  auto shown = co_await service->wait_for_viewport(queued->layout_id, *tile, queued->request.id);
  co_return protocol::ChartSetViewportOutput{std::move(queued->layout_id), queued->revision,
                                             std::move(queued->request), std::move(shown)};
}

// short_of wins over the bar count when both are set. With no report, or a report that has
// neither, the line names the tile alone.
std::string set_viewport_summary(const protocol::ChartSetViewportOutput& output) {
  const std::string tile = output.request.tile_id.value_or("");
  if (output.shown && output.shown->short_of) return fmt::format("view of {}: {}", tile, *output.shown->short_of);
  if (output.shown && output.shown->bars) return fmt::format("view of {}: {} bars", tile, *output.shown->bars);
  return "view of " + tile;
}

host::ToolFuture<protocol::ChartStateOutput> GetStateHandler::run(Input input, host::ToolContext&) const {
  co_return chart_state(*service_, input);
}

// The empty acknowledgement is returned only when the service accepts the report; otherwise its
// error goes back to the caller.
host::ToolFuture<protocol::ViewportAck> ReportViewportHandler::run(Input input, host::ToolContext&) const {
  auto reported = service_->report_viewport(std::move(input.layout_id), input.tile_id, std::move(input.viewport));
  if (!reported) co_return std::unexpected(std::move(reported).error());
  co_return protocol::ViewportAck{};
}

// The local copy gives the coroutine its own reference to the service to hand on, while the
// handler keeps service_ for later calls.
host::ToolFuture<protocol::ChartSetViewportOutput> SetViewportHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await set_viewport(std::move(service), ctx.origin, std::move(input));
}

}  // namespace corvane::runtime::layout
