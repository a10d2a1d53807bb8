// Defaults and schemas of the settings whose documents other areas keep: chart
// templates and indicator presets (the chart stores), the telemetry consent (the
// telemetry service) and the theme documents (the theme model in protocol/theme).
#include "runtime/chart_stores/chart_store_documents.hpp"
#include "runtime/settings/setting_values.hpp"
#include "runtime/settings/themes.hpp"

namespace corvane::runtime::settings {
namespace {

// Keeps the order of the words, which is also the order in which an enum refusal prints them.
Value string_array(auto const& words) {
  Value a = Value::array();
  for (auto w : words) a.push_back(Value(w));
  return a;
}

}  // namespace

// These four forward to the chart stores, so a change of a default or schema there reaches the
// settings without an edit here.
Value chart_templates_default() { return chart_stores::chart_templates_default(); }
Value chart_templates_schema() { return chart_stores::chart_templates_schema(); }
Value indicator_presets_default() { return chart_stores::indicator_presets_default(); }
Value indicator_presets_schema() { return chart_stores::indicator_presets_schema(); }

// usage starts as null, which the schema allows beside true and false, so a reader has to handle
// three states; crashes has only two.
Value telemetry_consent_default() { return json_literal(R"({"crashes": true, "usage": null})"); }

// Both fields are required, so a change that names one of them has to be merged with the stored
// value before validation: {"crashes": false} alone is refused with "missing field usage".
Value telemetry_consent_schema() {
  return json_literal(R"({"type": "object", "properties": {"crashes": {"type": "boolean"},
      "usage": {"type": ["boolean", "null"]}}, "required": ["crashes", "usage"], "additionalProperties": false})");
}

// Builds from the inside out, style, then template, then list, because each part is moved into the
// next and cannot be used afterwards. In a style only extend may be left out.
Value drawing_templates_schema() {
  Value style = json_literal(R"({"type": "object", "additionalProperties": false,
      "required": ["color", "width", "line"], "properties": {
      "color": {"type": "string", "minLength": 1, "maxLength": 32},
      "width": {"type": "number", "minimum": 0.5, "maximum": 4},
      "line": {"type": "string", "enum": ["solid", "dash", "dot"]},
      "extend": {"type": "string", "enum": ["none", "left", "right", "both"]}}})");
  Value tmpl = json_literal(R"({"type": "object", "additionalProperties": false,
      "required": ["id", "name", "kind", "style"], "properties": {
      "id": {"type": "string", "minLength": 1, "maxLength": 64},
      "name": {"type": "string", "minLength": 1, "maxLength": 48},
      "kind": {"type": "string"}}})");
  // Adding a kind to kDrawingKinds widens this enum as well.
  tmpl["properties"]["kind"]["enum"] = string_array(kDrawingKinds);
  tmpl["properties"]["style"] = std::move(style);
  // label and levels are not in the template's required list, so a template without them passes.
  tmpl["properties"]["label"] = drawing_label_schema();
  tmpl["properties"]["levels"] = fibonacci_levels_schema();
  Value s = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "templates": {"type": "array", "maxItems": 200}}})");
  // A list of 201 templates is refused for its size before any template is looked at.
  s["properties"]["templates"]["items"] = std::move(tmpl);
  return s;
}

Value theme_setting_schema() { return theme_key_schema(); }
Value chart_theme_setting_schema() { return chart_theme_key_schema(); }
Value saved_themes_schema() { return saved_themes_key_schema(); }
Value scheme_setting_schema() { return scheme_key_schema(); }

}  // namespace corvane::runtime::settings
