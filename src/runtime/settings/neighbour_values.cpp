// Defaults and schemas of the settings whose documents other areas keep: chart
// templates and indicator presets (the chart tools), the telemetry consent (the
// telemetry service) and the theme documents (the theme model in protocol/theme). The
// template documents here are the settings side's own minimal forms until the chart
// tools provide theirs.
#include "runtime/settings/setting_values.hpp"
#include "runtime/settings/themes.hpp"

namespace corvane::runtime::settings {
namespace {

constexpr std::array<std::string_view, 21> kIndicatorKinds = {
    "volume", "vwap", "sma", "ema", "levels", "rsi", "atr", "volume_profile", "market_profile", "footprint",
    "big_trades", "sessions", "wma", "bollinger", "macd", "stochastic", "delta", "effort",
    "stacked_imbalance", "opening_range", "custom"};

Value string_array(auto const& words) {
  Value a = Value::array();
  for (auto w : words) a.push_back(Value(w));
  return a;
}

}  // namespace

Value chart_templates_default() {
  return json_literal(R"({"templates": [{"id": "standard", "name": "Standard", "layers": [
      {"kind": "volume", "params": {}, "visible": true},
      {"kind": "vwap", "params": {}, "visible": true}]}]})");
}

Value chart_templates_schema() {
  Value layer = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "kind": {"type": "string"}, "params": {"type": "object"}, "visible": {"type": "boolean"}}})");
  layer["properties"]["kind"]["enum"] = string_array(kIndicatorKinds);
  Value tmpl = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "id": {"type": "string", "minLength": 1, "maxLength": 64},
      "name": {"type": "string", "minLength": 1, "maxLength": 64},
      "chartType": {"type": "string", "enum": ["candles", "bars", "line"]},
      "layers": {"type": "array"}}})");
  tmpl["properties"]["layers"]["items"] = std::move(layer);
  Value s = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "templates": {"type": "array"}, "defaultId": {"type": "string"}}})");
  s["properties"]["templates"]["items"] = std::move(tmpl);
  return s;
}

Value indicator_presets_default() { return json_literal(R"({"presets": [], "defaults": {}})"); }

Value indicator_presets_schema() {
  return json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "presets": {"type": "array", "items": {"type": "object", "additionalProperties": false, "properties": {
          "id": {"type": "string", "minLength": 1, "maxLength": 64},
          "name": {"type": "string", "minLength": 1, "maxLength": 64},
          "indicator": {"type": "string", "minLength": 1, "maxLength": 64},
          "params": {"type": "object"}}}},
      "defaults": {"type": "object"}}})");
}

Value telemetry_consent_default() { return json_literal(R"({"crashes": true, "usage": null})"); }

Value telemetry_consent_schema() {
  return json_literal(R"({"type": "object", "properties": {"crashes": {"type": "boolean"},
      "usage": {"type": ["boolean", "null"]}}, "required": ["crashes", "usage"], "additionalProperties": false})");
}

Value drawing_templates_schema() {
  Value style = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "color": {"type": "string", "minLength": 1, "maxLength": 32},
      "width": {"type": "number", "minimum": 0.5, "maximum": 4},
      "line": {"type": "string", "enum": ["solid", "dash", "dot"]},
      "extend": {"type": "string", "enum": ["none", "left", "right", "both"]}}})");
  Value tmpl = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "id": {"type": "string", "minLength": 1, "maxLength": 64},
      "name": {"type": "string", "minLength": 1, "maxLength": 64},
      "kind": {"type": "string"}}})");
  tmpl["properties"]["kind"]["enum"] = string_array(kDrawingKinds);
  tmpl["properties"]["style"] = std::move(style);
  tmpl["properties"]["label"] = drawing_label_schema();
  tmpl["properties"]["levels"] = fibonacci_levels_schema();
  Value s = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "templates": {"type": "array", "maxItems": 200}}})");
  s["properties"]["templates"]["items"] = std::move(tmpl);
  return s;
}

Value theme_setting_schema() { return theme_key_schema(); }
Value chart_theme_setting_schema() { return chart_theme_key_schema(); }
Value saved_themes_schema() { return saved_themes_key_schema(); }
Value scheme_setting_schema() { return scheme_key_schema(); }

}  // namespace corvane::runtime::settings
