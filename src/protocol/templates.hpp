#pragma once
// Chart templates: the indicators of a chart (and optionally its chart type) kept under a
// name, to lay onto another chart. The store that keeps them (the setting `chart.templates`)
// makes the ids. Plain values, safe from any thread.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/chart.hpp"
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
inline constexpr std::size_t kMaxChartTemplates = 100;
inline constexpr std::size_t kMaxTemplateNameChars = 48;
// The part of a new id made from a name.
inline constexpr std::size_t kMaxIdBaseChars = 40;

// The name trimmed, or "a template needs a name" / "a template name has at most 48
// characters" (characters, not bytes).
std::expected<std::string, std::string> check_template_name(std::string_view name);

// A fresh id for an item named `name`: the name's slug cut to 40 characters ("template"
// when nothing is left), then "-2", "-3", … until `taken` says no.
std::string new_item_id(std::string_view name, const std::function<bool(std::string_view)>& taken);

// The chart.templates document: the trader's templates in the order first saved, and the
// one new charts start with.
struct ChartTemplates {
  std::vector<ChartTemplate> templates;
  std::optional<std::string> default_id;

  // The stored value read leniently, never failing: templates that do not read, with a bad
  // name or an empty or repeated id are left out; layers of kinds a template cannot hold
  // go, 32 stay, each with its params completed where they check; 100 templates are kept;
  // a default naming no kept template is dropped.
  static ChartTemplates from_json(const json::Value& value);
  // {templates, defaultId}; defaultId and a template's chartType left out when absent.
  json::Value serialize() const;

  friend bool operator==(const ChartTemplates&, const ChartTemplates&) = default;
};
const json::Record& json_decl(json::Tag<ChartTemplates>);

// The built-in "Order flow" (id `order-flow`): footprint, volume_profile, big_trades and delta,
// each visible at its defaults. Never stored or listed.
ChartTemplate builtin_order_flow_template();

// Puts `t` on `chart`: the chart's indicator layers go and the template's take their place
// (one block where the first of them stood, else at the end), each with its params
// completed and an id `{kind}-{n}` free among the layers kept and made; the other layers
// keep their order; the template's chart type, when it has one, becomes the chart's. On a
// refusal ("template {name}: {reason}") the chart is left as it was.
std::expected<void, std::string> apply_template_to_chart(ChartState& chart, const ChartTemplate& t,
                                                         OverlayNamespace owner,
                                                         std::optional<core::SessionId> session);

// ---- Tool records ----

struct ChartApplyTemplateInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::string template_;
};
const json::Record& json_decl(json::Tag<ChartApplyTemplateInput>);

struct ChartListTemplatesInput {};
const json::Record& json_decl(json::Tag<ChartListTemplatesInput>);

struct ChartSaveTemplateInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::string name;
  std::optional<ChartType> chart_type;
  std::optional<bool> default_;
};
const json::Record& json_decl(json::Tag<ChartSaveTemplateInput>);

struct ChartTemplateSavedOutput {
  ChartTemplate template_;
  bool replaced = false;
  std::optional<std::string> default_id;
};
const json::Record& json_decl(json::Tag<ChartTemplateSavedOutput>);

struct ChartEditTemplateInput {
  std::string template_;
  std::optional<std::string> name;
  std::optional<bool> default_;
};
const json::Record& json_decl(json::Tag<ChartEditTemplateInput>);

struct ChartDeleteTemplateInput {
  std::string template_;
};
const json::Record& json_decl(json::Tag<ChartDeleteTemplateInput>);

// The id a new chart template named `name` gets among `existing` (new_item_id over their ids).
std::string unique_template_id(std::string_view name, std::span<const ChartTemplate> existing);

}  // namespace corvane::protocol
