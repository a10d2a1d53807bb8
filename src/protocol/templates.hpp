#pragma once
// Chart templates: the indicators of a chart (and optionally its chart type) kept under a
// name, to lay onto another chart. The store that keeps them (the setting `chart.templates`)
// makes the ids. Plain values, safe from any thread.
#include <optional>
#include <string>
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

}  // namespace corvane::protocol
