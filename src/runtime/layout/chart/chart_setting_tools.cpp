// chart.set_symbol, chart.set_timeframe, chart.set_hours and chart.set_chart_type.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "runtime/layout/chart/chart_edits.hpp"
#include "runtime/layout/chart/chart_tool_texts.hpp"
#include "runtime/layout/chart/chart_tools.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;

namespace {

// The tile id the change resolved, read once the edit has committed.
using TargetTile = std::shared_ptr<std::string>;

// Runs one chart edit and answers the chart it resolved.
boost::asio::awaitable<Answer<ChartChangeOutput>> edit_chart(std::shared_ptr<LayoutService> service, Edit edit,
                                                             TargetTile target) {
  // The change fills target while the edit runs, so target may be read only after the await has
  // succeeded.
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  co_return chart_by_id(*committed, *target);
}

// An edit of the target chart alone through `write`.
template <class Write>
Edit one_chart_edit(std::optional<std::string> layout_id, std::optional<std::string> tile_id, std::string reason,
                    core::Origin origin, TargetTile target, Write write) {
  // The lambda owns copies of what it needs, because tile_id is moved into the Edit below and the
  // change runs later. It is not mutable, so write must be callable as const. The shared target
  // carries the resolved id back to the caller.
  auto change = [tile_id, target, write = std::move(write)](Layout& layout) -> Answer<void> {
    auto tile = resolve_chart_id(layout, tile_id);
    if (!tile) return std::unexpected(std::move(tile).error());
    *target = *tile;
    write(layout.charts.at(*tile));
    return {};
  };
  return Edit{std::move(layout_id), std::move(reason), std::move(origin), std::move(tile_id), std::move(change), {}};
}

// The unit bars from which a longer timeframe of the same kind can be built: hours rest on
// one-minute bars, while seconds and sessions each rest on their own unit.
core::Timeframe base_of(core::TimeUnit unit) {
  using core::TimeUnit;
  switch (unit) {
    case TimeUnit::seconds: return {1, TimeUnit::seconds};
    case TimeUnit::minutes:
    case TimeUnit::hours: return {1, TimeUnit::minutes};
    case TimeUnit::sessions: return {1, TimeUnit::sessions};
  }
  return {1, TimeUnit::minutes};
}

// The connection serving `instrument` with what it offers; a failed look-up is the one
// "unknown instrument" refusal.
boost::asio::awaitable<Answer<std::pair<std::string, core::MarketCapabilities>>> serving_connection(
    const LayoutService& service, std::string instrument) {
  auto market = service.options().market;
  auto serving = co_await market->serving_capabilities(instrument);
  if (!serving)
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::not_found, fmt::format(texts::kUnknownInstrument, instrument)));
  co_return std::move(*serving);
}

}  // namespace

// A missing key, a parent that is not an object or a value that is not a boolean all read as off,
// so a dock of unexpected shape never turns syncing on.
bool sync_interval_on(const json::Value& dock) {
  const json::Value* own = dock.is_object() ? dock.find("corvane") : nullptr;
  const json::Value* sync = own && own->is_object() ? own->find("syncInterval") : nullptr;
  return sync && sync->is_bool() && sync->as_bool();
}

// True when the timeframe itself or its base is listed. With only 1 minute listed, 15 minutes and
// 4 hours pass but 2 sessions do not; with only 1 hour listed, 4 hours fails, since its base is 1
// minute.
bool offers_history(const core::MarketCapabilities& caps, const core::Timeframe& tf) {
  const auto& listed = caps.history_timeframes;
  return std::find(listed.begin(), listed.end(), tf) != listed.end() ||
         std::find(listed.begin(), listed.end(), base_of(tf.unit)) != listed.end();
}

boost::asio::awaitable<Answer<ChartChangeOutput>> set_symbol(std::shared_ptr<LayoutService> service,
                                                             protocol::ChartSetSymbolInput input,
                                                             core::Origin origin) {
  // Resolved before the edit is built, so an instrument that cannot be resolved leaves the layout
  // untouched.
  auto resolved = co_await service->resolve_instrument(input.instrument);
  if (!resolved) co_return std::unexpected(std::move(resolved).error());

  auto target = std::make_shared<std::string>();
  auto change = [tile_id = input.tile_id, instrument = std::move(*resolved), target](Layout& layout) -> Answer<void> {
    auto tile = resolve_chart_id(layout, tile_id);
    if (!tile) return std::unexpected(std::move(tile).error());
    *target = *tile;
    const auto group = layout.charts.at(*tile).link_group;
    for (auto& [id, chart] : layout.charts) {
      // Both sides must have a group: comparing the optionals alone would make all unlinked charts
      // equal and move them together. A target on link "2" takes every chart on "2" along; an
      // unlinked target moves alone.
      const bool moves = id == *tile || (group && chart.link_group && *chart.link_group == *group);
      if (!moves) continue;
      chart.instrument = instrument;
      // Reset even when the instrument is unchanged. Annotations are left in place here, unlike in
      // move_to of the link tool.
      chart.viewport.reset();
    }
    return {};
  };
  Edit edit{input.layout_id, "chart.set_symbol", std::move(origin), input.tile_id, std::move(change), {}};
  co_return co_await edit_chart(std::move(service), std::move(edit), std::move(target));
}

boost::asio::awaitable<Answer<ChartChangeOutput>> set_timeframe(std::shared_ptr<LayoutService> service,
                                                                protocol::ChartSetTimeframeInput input,
                                                                core::Origin origin) {
  // Sizes from 1 to kMaxCompactSize pass. This needs no look-up, so it comes before the awaits.
  if (input.print_bars &&
      (input.print_bars->size == 0 || input.print_bars->size > core::PrintBars::kMaxCompactSize))
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input,
                                            fmt::format(texts::kPrintBarSize, core::PrintBars::kMaxCompactSize)));

  // The tool input names a chart, not an instrument, so the instrument on that chart decides which
  // connection must offer the timeframe.
  auto instrument = service->chart_instrument(input.layout_id, input.tile_id);
  if (!instrument) co_return std::unexpected(std::move(instrument).error());
  auto serving = co_await serving_connection(*service, instrument->str());
  if (!serving) co_return std::unexpected(std::move(serving).error());
  const std::string tf = input.tf.to_string();
  // Only the target's connection can refuse the call; the other charts are checked below and
  // simply left out.
  if (!offers_history(serving->second, input.tf))
    co_return std::unexpected(ToolErrorInfo(
        ToolErrorCode::unsupported, fmt::format(texts::kNoHistory, tf, tf, serving->first, instrument->str())));

  // Interval syncing takes along the other charts whose connections have the timeframe,
  // as the layout stood before the edit.
  auto copy = service->get_layout(input.layout_id);
  if (!copy) co_return std::unexpected(std::move(copy).error());
  std::vector<std::string> synced;
  // The look-ups for the other charts await the market, so they are done here and the synchronous
  // change gets only a finished list of tile ids.
  if (sync_interval_on(copy->dock)) {
    auto tile = resolve_chart_id(*copy, input.tile_id);
    if (!tile) co_return std::unexpected(std::move(tile).error());
    for (const auto& [id, chart] : copy->charts) {
      // Charts already on the timeframe are passed over and so keep their viewport and print bars.
      if (id == *tile || chart.timeframe == input.tf) continue;
      auto other = co_await serving_connection(*service, chart.instrument.str());
      // A failed look-up or a connection without the timeframe leaves that one chart as it is; the
      // call goes on.
      if (other && offers_history(other->second, input.tf)) synced.push_back(id);
    }
  }

  auto target = std::make_shared<std::string>();
  auto change = [input, synced = std::move(synced), target](Layout& layout) -> Answer<void> {
    // Resolved again on the working copy, because the layout may have changed during the awaits
    // above.
    auto tile = resolve_chart_id(layout, input.tile_id);
    if (!tile) return std::unexpected(std::move(tile).error());
    *target = *tile;
    for (const auto& id : synced) {
      auto it = layout.charts.find(id);
      if (it == layout.charts.end()) continue;  // closed meanwhile
      it->second.timeframe = input.tf;
      // Print bars asked for in the input go to the target only; a synced chart drops its own and
      // shows the plain timeframe.
      it->second.print_bars.reset();
      it->second.viewport.reset();
    }
    // Written after the synced charts, so if the target is also in that list, the input's print
    // bars still win.
    auto& chart = layout.charts.at(*tile);
    chart.timeframe = input.tf;
    // An input without print bars clears those the chart had.
    chart.print_bars = input.print_bars;
    chart.viewport.reset();
    return {};
  };
  Edit edit{input.layout_id, "chart.set_timeframe", std::move(origin), input.tile_id, std::move(change), {}};
  co_return co_await edit_chart(std::move(service), std::move(edit), std::move(target));
}

boost::asio::awaitable<Answer<ChartChangeOutput>> set_hours(std::shared_ptr<LayoutService> service,
                                                            protocol::ChartSetHoursInput input, core::Origin origin) {
  auto target = std::make_shared<std::string>();
  // eth is what an absent `hours` reads as, so it is never stored.
  auto write = [hours = input.hours](ChartState& chart) {
    if (hours == protocol::ChartHours::rth) chart.hours = hours;
    else chart.hours.reset();
  };
  // target is passed as a copy of the shared pointer, since the same string is read again by
  // edit_chart below. Only the hours change; the viewport is kept, and linked charts are not
  // touched.
  auto edit = one_chart_edit(input.layout_id, input.tile_id, "chart.set_hours", std::move(origin), target, write);
  co_return co_await edit_chart(std::move(service), std::move(edit), std::move(target));
}

boost::asio::awaitable<Answer<ChartChangeOutput>> set_chart_type(std::shared_ptr<LayoutService> service,
                                                                 protocol::ChartSetChartTypeInput input,
                                                                 core::Origin origin) {
  auto target = std::make_shared<std::string>();
  // Sets this one field on the target chart, without regard to its link group or to interval
  // syncing.
  auto write = [type = input.chart_type](ChartState& chart) { chart.chart_type = type; };
  auto edit = one_chart_edit(input.layout_id, input.tile_id, "chart.set_chart_type", std::move(origin), target, write);
  // A failed edit, such as a tile that cannot be resolved, comes back as the error from here; the
  // still empty target is then not read.
  co_return co_await edit_chart(std::move(service), std::move(edit), std::move(target));
}

}  // namespace corvane::runtime::layout
