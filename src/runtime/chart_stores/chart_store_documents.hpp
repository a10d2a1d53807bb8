#pragma once
// The documents of the setting-backed chart stores as the settings key table sees them:
// the defaults and JSON Schemas of chart.templates and chart.indicatorPresets, the clean-up
// run on a stored chart.templates at load, the one-time move of an older build's
// newChartLayers into chart.templates, and the lookups the template tools share (a
// template by id or name, a free name for an added item).
// Pure functions, safe from any thread.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "host/tool_error.hpp"
#include "protocol/templates.hpp"

namespace corvane::runtime::chart_stores {

using core::json::Value;

// One template "Standard" (id `standard`): a volume and a vwap layer, each visible with its
// kind's complete default params; no defaultId.
Value chart_templates_default();
Value chart_templates_schema();
// {"presets": [], "defaults": {}}.
Value indicator_presets_default();
Value indicator_presets_schema();

// The template kinds in kind order: the 18 built-in indicators, then `custom`.
std::span<const std::string_view> template_kind_ids();

// The first template whose id is `reference` byte for byte, else the first whose name
// matches it (names_equal); else not_found "no template {}; chart.list_templates lists them".
std::expected<protocol::ChartTemplate, host::ToolErrorInfo> find_template(const protocol::ChartTemplates& templates,
                                                                           std::string_view reference);

// `base` trimmed, else with " (2)", " (3)", … — each candidate cut so that it fits in
// `limit` characters with its suffix — the first that names_equal no name in `taken`.
std::string unique_name(std::string_view base, std::span<const std::string> taken, std::size_t limit);

// A stored chart.templates with each template's layers of unknown or non-indicator kinds
// removed (layers that are not objects, or have no string kind, stay for the schema).
Value drop_unknown_template_layers(const Value& value);

// The templates document an older build's newChartLayers (a list of kind ids) stands for:
// Standard with only the chosen of volume and vwap, as the default; none when it names
// neither.
std::optional<Value> templates_from_new_chart_layers(const Value& value);

}  // namespace corvane::runtime::chart_stores
