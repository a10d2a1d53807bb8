#include "protocol/templates.hpp"

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "protocol/layer_kinds.hpp"
#include "protocol/layer_params.hpp"

namespace corvane::protocol {

const json::Record& json_decl(json::Tag<TemplateLayer>) {
  using L = TemplateLayer;
  static const json::Record r =
      json::record<L>("TemplateLayer",
                      "One indicator of a template: its kind, its params (`{inputs, style, height}`, stored complete)\n"
                      "and whether it is shown.")
          .field("kind", &L::kind, "Indicator kind (`ema`, `rsi`): a kind with an indicator declaration.")
          .field("params", &L::params, "The indicator's params, as `chart.add_layer` takes them.")
          .defaulted()
          .field("visible", &L::visible, "Shown (a hidden indicator stays listed on the chart).")
          .defaulted(true);
  return r;
}

const json::Record& json_decl(json::Tag<ChartTemplate>) {
  using T = ChartTemplate;
  static const json::Record r =
      json::record<T>("ChartTemplate", "A saved chart setup.")
          .field("id", &T::id, "Stable id (`scalp`, `scalp-2`); a rename keeps it.")
          .field("name", &T::name, "The user's name for it (`Scalp`).")
          .field("chartType", &T::chart_type, "The chart type it sets; absent leaves the chart's type as it is.")
          .defaulted()
          .skip_if_none()
          .field("layers", &T::layers, "The indicators, bottom to top; sub-pane indicators in pane order.")
          .defaulted();
  return r;
}

}  // namespace corvane::protocol

namespace corvane::protocol {

bool is_templatable_kind(std::string_view kind) {
  const auto k = layer_kind_from_id(kind);
  return k && (*k == LayerKind::custom || has_indicator_declaration(*k));
}

std::expected<json::Value, std::string> check_template_layer(const TemplateLayer& layer) {
  if (!is_templatable_kind(layer.kind)) {
    return std::unexpected(fmt::format("{} is not an indicator a template can hold", layer.kind));
  }
  auto params = parse_layer_params(*layer_kind_from_id(layer.kind), layer.params);
  if (!params) return std::unexpected(fmt::format("{} params: {}", layer.kind, params.error()));
  return params;
}

std::vector<TemplateLayer> template_layers_of_chart(std::span<const TemplateLayer> chart_layers, std::size_t limit) {
  std::vector<TemplateLayer> out;
  for (const auto& layer : chart_layers) {
    if (out.size() >= limit) break;
    if (!is_templatable_kind(layer.kind)) continue;
    auto params = parse_layer_params(*layer_kind_from_id(layer.kind), layer.params);
    out.push_back(TemplateLayer{layer.kind, params ? std::move(*params) : layer.params, layer.visible});
  }
  return out;
}

}  // namespace corvane::protocol
