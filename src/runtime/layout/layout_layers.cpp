// The layout service's part in chart layers: whether a kind can be drawn on a chart's
// instrument, how a layer's params are checked, and the edit of one layer.
#include <algorithm>

#include <fmt/format.h>

#include "protocol/indicators/custom_params.hpp"
#include "protocol/indicators/params.hpp"
#include "protocol/indicators/params_schema.hpp"
#include "protocol/layer_kinds.hpp"
#include "protocol/layer_params.hpp"
#include "runtime/layout/chart/chart_edits.hpp"
#include "runtime/layout/chart/chart_tool_texts.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using protocol::LayerKind;

// Has three outcomes: an error when the market cannot say what serves the instrument, a text
// saying why the kind cannot be drawn, or an empty optional when it can. Callers must look inside
// the optional, since a refusal is still a successful answer.
boost::asio::awaitable<Answer<std::optional<std::string>>> LayoutService::check_layer_kind(
    LayerKind kind, std::string instrument) const {
  if (!protocol::layer_kind_drawn(kind))
    co_return std::optional<std::string>(fmt::format(texts::kNotDrawn, protocol::id(kind)));
  // Kinds without a data requirement finish here and never wait on the market.
  if (!protocol::layer_kind_requirement(kind)) co_return std::optional<std::string>();
  auto market = options_.market;
  auto serving = co_await market->serving_capabilities(instrument);
  if (!serving) co_return std::unexpected(serving.error().into_tool_error());
  const auto& [connection, caps] = *serving;
  // Prints that carry an aggressor side are enough to build footprint bars.
  if (caps.footprint || (caps.trades && caps.aggressor_source)) co_return std::optional<std::string>();
  co_return std::optional<std::string>(
      fmt::format(texts::kNeedsData, protocol::id(kind), texts::kFootprintData, connection, instrument));
}

namespace {

using CustomRef = std::pair<std::string, std::optional<std::uint32_t>>;

// A custom layer's declaration as the source answered it for one reference, or its
// refusal's message.
struct CustomDeclaration {
  CustomRef ref;
  // Holds the refusal as a value, so it can be reported later when the params are read against it.
  std::expected<protocol::IndicatorSpec, std::string> spec;
};

// A custom layer's params: their shape first, then against the declaration.
std::expected<json::Value, std::string> read_custom_params(const json::Value& params,
                                                           const CustomDeclaration& declared) {
  // Malformed params are reported before the declaration's refusal, so the caller first hears
  // about the part they can correct in the call.
  auto shape = protocol::CustomLayerParams::from_json(params, nullptr);
  if (!shape) return shape;
  if (!declared.spec) return std::unexpected(declared.spec.error());
  return protocol::CustomLayerParams::from_json(params, &*declared.spec);
}

boost::asio::awaitable<CustomDeclaration> ask_declaration(std::shared_ptr<const CustomIndicatorSpecs> source,
                                                          CustomRef ref) {
  auto spec = co_await source->spec(ref.first, ref.second);
  // The reference is moved only after the source has answered, as the call above still reads it.
  // The empty error is a placeholder that one of the two branches below replaces.
  CustomDeclaration out{std::move(ref), std::unexpected(std::string())};
  if (spec) out.spec = std::move(*spec);
  else out.spec = std::unexpected(std::move(spec.error().message));
  co_return out;
}

}  // namespace

// Swaps the source for later calls. Calls already running hold their own shared_ptr and finish
// with the one they took.
void LayoutService::set_indicator_source(std::shared_ptr<const CustomIndicatorSpecs> source) {
  std::lock_guard lock(indicators_mutex_);
  indicators_ = std::move(source);
}

boost::asio::awaitable<std::expected<json::Value, std::string>> LayoutService::read_layer_params(
    LayerKind kind, json::Value params) const {
  std::shared_ptr<const CustomIndicatorSpecs> source;
  {
    // The lock covers just the pointer copy. It must be released before any co_await, because a
    // coroutine may resume on another thread and a std::mutex has to be unlocked by the thread
    // that locked it.
    std::lock_guard lock(indicators_mutex_);
    source = indicators_;
  }
  // Without a source a custom layer is read by the general parser, with no declaration to check it
  // against.
  if (kind != LayerKind::custom || !source) co_return protocol::parse_layer_params(kind, params);
  // Checked here too, before the source is asked, so malformed params cost no request.
  auto shape = protocol::CustomLayerParams::from_json(params, nullptr);
  if (!shape) co_return shape;
  auto ref = protocol::custom_indicator_ref(params);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  auto declared = co_await ask_declaration(std::move(source), std::move(*ref));
  co_return read_custom_params(params, declared);
}

// Changes a layer's params, its visibility or both in a single edit. The work has two stages
// because the edit's change is a plain function that cannot await: the declaration is fetched
// first, then the edit finds the layer again in the stored layout and merges and checks there. The
// first stage only prepares; whatever it cannot find is left for the edit to report.
boost::asio::awaitable<Answer<protocol::ChartChangeOutput>> LayoutService::update_layer(
    core::Origin origin, protocol::ChartUpdateLayerInput input) {
  // A null at the top level patches nothing.
  if (input.params && input.params->is_null()) input.params.reset();
  if (!input.params && !input.visible)
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, std::string(texts::kNothingToChange)));

  // Keeps the service alive across the awaits and inside the change.
  auto self = shared_from_this();
  // A custom layer's declaration is asked before the edit, from a copy of the chart; the
  // edit checks against it when the layer still names that indicator and version (else,
  // changed in between, only the params' shape is read).
  std::shared_ptr<const CustomIndicatorSpecs> source;
  {
    std::lock_guard lock(indicators_mutex_);
    source = indicators_;
  }
  // Stays empty when there is no source, no params patch, no custom layer or no readable
  // reference; the edit then uses the general parser.
  auto declared = std::make_shared<std::optional<CustomDeclaration>>();
  if (input.params && source) {
    auto chart = chart_with_drawings(input.layout_id, input.tile_id);
    const protocol::ChartLayer* layer = nullptr;
    if (chart)
      for (const auto& l : chart->chart.layers)
        if (l.id == input.layer_id) layer = &l;
    if (layer && layer->kind == protocol::id(LayerKind::custom)) {
      // The patch is merged into a copy first so that the right declaration is asked for: if the
      // layer names version 2 and the patch names version 3, version 3 is fetched.
      json::Value merged = layer->params.is_object() ? layer->params : json::Value(json::Object{});
      protocol::merge_params_patch(merged, *input.params);
      if (auto ref = protocol::custom_indicator_ref(merged)) {
        auto asked = co_await ask_declaration(source, std::move(*ref));
        *declared = std::move(asked);
      }
    }
  }
  // Carries the tile id resolved inside the edit to the answer below. Resolving again after the
  // commit could pick another chart when the input names none.
  auto target = std::make_shared<std::string>();
  auto change = [self, target, input, declared](Layout& layout) -> Answer<void> {
    auto tile = resolve_chart_id(layout, input.tile_id);
    if (!tile) return std::unexpected(std::move(tile).error());
    *target = *tile;
    auto& layers = layout.charts.at(*tile).layers;
    auto layer = std::find_if(layers.begin(), layers.end(),
                              [&](const protocol::ChartLayer& l) { return l.id == input.layer_id; });
    if (layer == layers.end())
      return std::unexpected(
          ToolErrorInfo(ToolErrorCode::not_found, fmt::format(texts::kNoLayer, input.layer_id, *tile)));
    if (input.params) {
      const auto kind = protocol::layer_kind_from_id(layer->kind);
      if (!kind)
        return std::unexpected(
            ToolErrorInfo(ToolErrorCode::unsupported, fmt::format(texts::kCannotEdit, layer->kind)));
      // Edits a copy, so params that fail the check leave the layer's own untouched.
      json::Value base = layer->params.is_object() ? layer->params : json::Value(json::Object{});
      // The stored params are upgraded before the patch is merged, so the patch lands on the
      // upgraded form and its own values do not pass through the upgrade.
      if (protocol::has_indicator_declaration(*kind)) base = protocol::IndicatorParams::upgrade(*kind, base);
      protocol::merge_params_patch(base, *input.params);
      std::expected<json::Value, std::string> read;
      // For other kinds the empty error merely means "no reference"; it is tested below and never
      // shown.
      auto ref = *kind == LayerKind::custom ? protocol::custom_indicator_ref(base)
                                            : std::expected<CustomRef, std::string>(std::unexpected(std::string()));
      // The reference is compared again because the layer may have changed since the declaration
      // was fetched. If version 3 was fetched and the merged params now name version 4, checking
      // against version 3 would judge them by the wrong declaration.
      if (*declared && ref && *ref == (*declared)->ref) read = read_custom_params(base, **declared);
      else read = protocol::parse_layer_params(*kind, base);
      if (!read)
        return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input,
                                             fmt::format(texts::kBadParams, protocol::id(*kind), read.error())));
      layer->params = std::move(*read);
    }
    // Comes after the params, so a refused patch returns before visibility changes and the call
    // applies in full or not at all.
    if (input.visible) layer->visible = *input.visible;
    return {};
  };
  Edit cycle{input.layout_id, "chart.update_layer", std::move(origin), input.tile_id, std::move(change), {}};
  auto committed = co_await self->edit(std::move(cycle));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  // Reads the chart from the committed layout; target is filled by now, since a commit means the
  // change ran to its end.
  co_return chart_by_id(*committed, *target);
}

}  // namespace corvane::runtime::layout
