#pragma once
// Chart templates: the indicators of a chart (and optionally its chart type) kept under a
// name, to lay onto another chart. The store that keeps them (the setting `chart.templates`)
// makes the ids. Plain values, safe from any thread.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/chart_type.hpp"

namespace corvane::protocol {

namespace json = core::json;

// One indicator of a template. `kind` stays text: a stored template naming a kind this
// build does not know still reads, and checking the layer decides whether it is usable.
struct TemplateLayer {
  std::string kind;
  json::Value params;  // null when absent
  bool visible = true;
  friend bool operator==(const TemplateLayer&, const TemplateLayer&) = default;
};
const json::Record& json_decl(json::Tag<TemplateLayer>);

struct ChartTemplate {
  std::string id;  // made once, on the first save; a rename keeps it
  std::string name;
  std::optional<ChartType> chart_type;  // none leaves the chart's type as it is
  std::vector<TemplateLayer> layers;    // bottom to top
  friend bool operator==(const ChartTemplate&, const ChartTemplate&) = default;
};
const json::Record& json_decl(json::Tag<ChartTemplate>);

// Whether a layer of kind id `kind` may stand in a template: `custom` and the kinds with a
// built-in indicator declaration; not `levels`, `sessions` or a text naming no kind.
bool is_templatable_kind(std::string_view kind);

// The layer's params as a chart layer of its kind stores them (completed, a pane's
// `height` included), or why the template cannot hold it: "{kind} is not an indicator a
// template can hold" or "{kind} params: {why}".
std::expected<json::Value, std::string> check_template_layer(const TemplateLayer& layer);

// The layers a template saved from a chart keeps: the chart's templatable layers (given
// bottom to top, as kind id, params and visibility), at most `limit` of them, each with its
// params checked, or copied as they are when the check refuses them (reading or applying
// the template reports those).
std::vector<TemplateLayer> template_layers_of_chart(std::span<const TemplateLayer> chart_layers, std::size_t limit);

// What saving a template from a chart passes as the limit.
inline constexpr std::size_t kMaxTemplateLayers = 32;

}  // namespace corvane::protocol
