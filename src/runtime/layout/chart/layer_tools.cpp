// chart.list_layer_kinds, chart.add_layer, chart.update_layer and chart.remove_layer.
#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "protocol/layer_kinds.hpp"
#include "runtime/layout/chart/chart_edits.hpp"
#include "runtime/layout/chart/chart_tool_texts.hpp"
#include "runtime/layout/chart/chart_tools.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using protocol::LayerKind;

namespace {

// Compares ids exactly. add_layer uses it both to refuse a given id and, through next_layer_id, to
// find a free one.
bool has_layer(const ChartState& chart, std::string_view id) {
  return std::any_of(chart.layers.begin(), chart.layers.end(), [&](const auto& l) { return l.id == id; });
}

// The kind's id and "-n" for the first n from 1 that no layer of the chart has.
std::string next_layer_id(const ChartState& chart, LayerKind kind) {
  // Gaps are filled: with rsi-1 and rsi-3 on the chart the next id is rsi-2, so the id of a
  // removed layer can come back on a new one. The loop ends because a chart holds a finite number
  // of layers.
  for (std::uint64_t n = 1;; ++n) {
    std::string id = fmt::format("{}-{}", protocol::id(kind), n);
    if (!has_layer(chart, id)) return id;
  }
}

}  // namespace

// Filters the kinds, cuts the list to the limit, then checks each remaining kind in turn. Checks
// are awaited only for kinds that will be listed, so a limit also saves that work.
boost::asio::awaitable<Answer<protocol::LayerKindsOutput>> list_layer_kinds(std::shared_ptr<LayoutService> service,
                                                                            protocol::LayerKindsInput input,
                                                                            core::Origin) {
  // Without a chart to look at, the listing still answers.
  auto instrument = service->chart_instrument(input.layout_id, input.tile_id);

  std::vector<protocol::LayerKindEntry> matching;
  for (auto& entry : protocol::layer_kind_entries())
    if (!input.kind || protocol::LayerKindEntry::matches_search(entry, *input.kind))
      matching.push_back(std::move(entry));
  // No match is a refusal and not an empty list, so the code below can count on at least one
  // entry.
  if (matching.empty())
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::not_found, fmt::format(texts::kNoKindMatches, input.kind.value_or(""))));

  // A limit of 0 counts as 1, and a limit above the number of matches changes nothing. With 12
  // matches and a limit of 5, count is 5 and omitted becomes 7.
  std::size_t count = matching.size();
  if (input.limit) count = std::min<std::size_t>(count, std::max<std::uint32_t>(*input.limit, 1));
  // The default looks at the matches before the limit: 12 matches cut to one by the limit still
  // give a compact entry, while a filter that matches one kind gives it in full.
  const bool full = input.full.value_or(matching.size() == 1);

  protocol::LayerKindsOutput out;
  out.omitted = static_cast<std::uint32_t>(
      std::min<std::size_t>(matching.size() - count, std::numeric_limits<std::uint32_t>::max()));
  for (std::size_t i = 0; i < count; ++i) {
    protocol::LayerKindOffer offer;
    // Read before the next line, which may move the entry out of matching.
    const LayerKind kind = matching[i].kind;
    offer.entry = full ? std::move(matching[i]) : protocol::LayerKindEntry::compact(matching[i]);
    std::optional<std::string> reason;
    if (instrument) {
      // Two levels of answer: an error means the check itself failed and ends the whole listing,
      // while a reason only marks this one kind as unavailable.
      auto checked = co_await service->check_layer_kind(kind, instrument->str());
      if (!checked) co_return std::unexpected(std::move(checked).error());
      reason = std::move(*checked);
    } else if (!protocol::layer_kind_drawn(kind)) {
      // With no instrument, only whether the kind is drawn can be told. A kind listed as available
      // here can therefore still be refused by add_layer on a given chart.
      reason = fmt::format(texts::kNotDrawnShort, protocol::id(kind));
    }
    // Has to be set before reason is moved into the offer on the next line.
    offer.available = !reason;
    offer.reason = std::move(reason);
    out.kinds.push_back(std::move(offer));
  }
  co_return out;
}

// Does the awaited work first (instrument, availability, params) and leaves the edit only a short
// synchronous change. A refusal in the first part returns before any edit is made.
boost::asio::awaitable<Answer<ChartChangeOutput>> add_layer(std::shared_ptr<LayoutService> service,
                                                            protocol::ChartAddLayerInput input, core::Origin origin,
                                                            NewLayerParams defaults) {
  auto instrument = service->chart_instrument(input.layout_id, input.tile_id);
  if (!instrument) co_return std::unexpected(std::move(instrument).error());
  // An error is passed on as it is; a reason becomes an unsupported refusal with that reason as
  // its message.
  auto reason = co_await service->check_layer_kind(input.kind, instrument->str());
  if (!reason) co_return std::unexpected(std::move(reason).error());
  if (*reason) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::unsupported, std::move(**reason)));

  // The indicator's saved default comes first, the given params over it.
  std::optional<json::Value> start;
  // The source of defaults may be empty, so it is tested before the call. The params are copied
  // because input.params is needed again if it returns nothing.
  if (defaults) {
    std::optional<json::Value> given = input.params;
    start = co_await defaults(input.kind, std::move(given));
  }
  // Without a saved default the given params stand alone, and without those a default-made Value
  // goes to read_layer_params.
  if (!start) start = input.params;
  json::Value first = start.value_or(json::Value());
  auto params = co_await service->read_layer_params(input.kind, std::move(first));
  if (!params)
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input,
                                            fmt::format(texts::kBadParams, protocol::id(input.kind), params.error())));

  // All but the id is filled in here. The id depends on the layers the chart has at the time of
  // the edit, so the change sets it.
  protocol::ChartLayer layer;
  layer.kind = std::string(protocol::id(input.kind));
  layer.params = std::move(*params);
  layer.visible = true;
  // Must come before origin is moved into the edit below.
  auto owner = placed_by(origin);
  layer.namespace_ = owner.namespace_;
  layer.session_id = std::move(owner.session_id);

  // Carries the resolved tile out of the change. The input's tile id may not name the chart that
  // was picked, and the answer has to show the chart that got the layer.
  auto target = std::make_shared<std::string>();
  auto change = [tile_id = input.tile_id, id = input.id, kind = input.kind, layer = std::move(layer),
                 target](Layout& working) -> Answer<void> {
    auto tile = resolve_chart_id(working, tile_id);
    if (!tile) return std::unexpected(std::move(tile).error());
    *target = *tile;
    auto& chart = working.charts.at(*tile);
    // The lambda is not mutable, so its captured layer is const; the id goes on a copy.
    protocol::ChartLayer added = layer;
    if (id) {
      if (has_layer(chart, *id))
        return std::unexpected(ToolErrorInfo(ToolErrorCode::conflict, fmt::format(texts::kLayerIdTaken, *id)));
      added.id = *id;
    } else {
      added.id = next_layer_id(chart, kind);
    }
    // The end of the list is the top, so a new layer goes over the ones already there.
    chart.layers.push_back(std::move(added));
    return {};
  };
  Edit edit{input.layout_id, "chart.add_layer", std::move(origin), input.tile_id, std::move(change), {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  // target is filled only when the change has run, so it is read after the commit succeeded.
  co_return chart_by_id(*committed, *target);
}

// Only swaps the argument order to service, input, origin, the form the registry's ToolFunction
// takes.
boost::asio::awaitable<Answer<ChartChangeOutput>> update_layer(std::shared_ptr<LayoutService> service,
                                                               protocol::ChartUpdateLayerInput input,
                                                               core::Origin origin) {
  co_return co_await service->update_layer(std::move(origin), std::move(input));
}

boost::asio::awaitable<Answer<protocol::RemovedOutput>> remove_layer(std::shared_ptr<LayoutService> service,
                                                                     protocol::ChartRemoveLayerInput input,
                                                                     core::Origin origin) {
  // Shared with the change, which writes the count that the answer reads after the commit.
  auto removed = std::make_shared<std::uint32_t>(0);
  auto change = [tile_id = input.tile_id, layer_id = input.layer_id, removed](Layout& layout) -> Answer<void> {
    auto tile = resolve_chart_id(layout, tile_id);
    if (!tile) return std::unexpected(std::move(tile).error());
    auto& layers = layout.charts.at(*tile).layers;
    const auto before = layers.size();
    // Erases every layer with this id, so the count can be above 1 if several share it.
    std::erase_if(layers, [&](const protocol::ChartLayer& l) { return l.id == layer_id; });
    *removed = static_cast<std::uint32_t>(before - layers.size());
    // Nothing erased makes the change fail with not_found, so a wrong id does not pass as a
    // removal of 0 layers.
    if (*removed == 0)
      return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format(texts::kNoLayer, layer_id, *tile)));
    return {};
  };
  Edit edit{input.layout_id, "chart.remove_layer", std::move(origin), input.tile_id, std::move(change), {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  co_return protocol::RemovedOutput{*removed, committed->revision};
}

}  // namespace corvane::runtime::layout
