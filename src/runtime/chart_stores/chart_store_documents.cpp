/*
 * Builds the default documents and JSON Schemas for chart templates and indicator presets, and
 * repairs or converts stored template documents. One table of kinds feeds both the template schema
 * and the clean-up, so what the clean-up keeps by kind is what the schema's enum accepts. The
 * conversion of an older layer list starts from the default document and takes layers away from
 * it. Nothing here reads or writes the settings: values come in as arguments and go out as new
 * ones.
 */
#include "runtime/chart_stores/chart_store_documents.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/unicode_case.hpp"
#include "core/unicode_space.hpp"
#include "protocol/layer_params.hpp"
#include "runtime/settings/setting_values.hpp"

namespace corvane::runtime::chart_stores {
namespace {

using core::json::Object;
using host::ToolErrorCode;
using settings::json_literal;

// The array size is part of the type, so adding a kind means raising 19 as well. The order is
// visible outside, in `template_kind_ids` and in the schema's enum.
constexpr std::array<std::string_view, 19> kTemplateKinds = {
    "volume", "vwap", "sma", "ema", "rsi", "atr", "volume_profile", "market_profile", "footprint", "big_trades",
    "wma", "bollinger", "macd", "stochastic", "delta", "effort", "stacked_imbalance", "opening_range", "custom"};

bool is_template_kind(std::string_view kind) {
  return std::find(kTemplateKinds.begin(), kTemplateKinds.end(), kind) != kTemplateKinds.end();
}

protocol::TemplateLayer default_layer(protocol::LayerKind kind) {
  // Parsing a null value asks for the kind's defaults. If that fails, the layer carries null
  // params instead of failing the whole document.
  auto params = protocol::parse_layer_params(kind, Value());
  return protocol::TemplateLayer{std::string(protocol::id(kind)), params ? std::move(*params) : Value(), true};
}

// `text` cut to at most `chars` characters, at a character boundary.
std::string_view cut_chars(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < chars; ++n) {
    // Steps over one lead byte, then over the UTF-8 continuation bytes (10xxxxxx) that belong to
    // it. For "é1" (C3 A9 31) and one character, i goes to 1, then to 2 past A9, and the cut keeps
    // the whole "é".
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

std::span<const std::string_view> template_kind_ids() { return kTemplateKinds; }

Value chart_templates_default() {
  protocol::ChartTemplates doc;
  doc.templates.push_back(protocol::ChartTemplate{
      "standard", "Standard", std::nullopt,
      {default_layer(protocol::LayerKind::volume), default_layer(protocol::LayerKind::vwap)}});
  return doc.serialize();
}

Value chart_templates_schema() {
  // The schema is built from the inside out, since each finished part is moved into the one around
  // it: kinds into the layer, the layer into the template, the template into the document.
  Value kinds = Value::array();
  for (auto k : kTemplateKinds) kinds.push_back(Value(k));
  Value layer = json_literal(R"({"type": "object", "additionalProperties": false, "required": ["kind"],
      "properties": {"kind": {"type": "string"}, "params": {"type": "object"}, "visible": {"type": "boolean"}}})");
  layer["properties"]["kind"]["enum"] = std::move(kinds);
  Value tmpl = json_literal(R"({"type": "object", "additionalProperties": false, "required": ["id", "name"],
      "properties": {
      "id": {"type": "string", "minLength": 1, "maxLength": 64},
      "name": {"type": "string", "minLength": 1, "maxLength": 48},
      "chartType": {"type": "string", "enum": ["candles", "bars", "line"]},
      "layers": {"type": "array", "maxItems": 32}}})");
  tmpl["properties"]["layers"]["items"] = std::move(layer);
  Value s = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "templates": {"type": "array", "maxItems": 100},
      "defaultId": {"type": "string", "minLength": 1, "maxLength": 64}}})");
  s["properties"]["templates"]["items"] = std::move(tmpl);
  return s;
}

Value indicator_presets_default() { return json_literal(R"({"presets": [], "defaults": {}})"); }

Value indicator_presets_schema() {
  // `indicator` and the keys of `defaults` are free strings and the params any object, so this
  // schema does not check params against the indicator they belong to.
  return json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "presets": {"type": "array", "maxItems": 200, "items": {"type": "object", "additionalProperties": false,
          "required": ["id", "name", "indicator", "params"], "properties": {
          "id": {"type": "string", "minLength": 1, "maxLength": 64},
          "name": {"type": "string", "minLength": 1, "maxLength": 48},
          "indicator": {"type": "string", "minLength": 1, "maxLength": 64},
          "params": {"type": "object"}}}},
      "defaults": {"type": "object", "additionalProperties": {"type": "object"}}}})");
}

std::expected<protocol::ChartTemplate, host::ToolErrorInfo> find_template(const protocol::ChartTemplates& templates,
                                                                           std::string_view reference) {
  // Two passes, so that an exact id later in the list wins over a matching name earlier in it.
  for (const auto& t : templates.templates)
    if (t.id == reference) return t;
  for (const auto& t : templates.templates)
    if (core::names_equal(t.name, reference)) return t;
  return std::unexpected(host::ToolErrorInfo(
      ToolErrorCode::not_found, fmt::format("no template {}; chart.list_templates lists them", reference)));
}

std::string unique_name(std::string_view base, std::span<const std::string> taken, std::size_t limit) {
  const std::string_view trimmed = core::trim_unicode_space(base);
  const auto free = [&](std::string_view name) {
    return std::none_of(taken.begin(), taken.end(), [&](const std::string& t) { return core::names_equal(t, name); });
  };
  for (std::size_t n = 1;; ++n) {
    const std::string suffix = n == 1 ? std::string() : fmt::format(" ({})", n);
    // The suffix is ASCII, so its byte count is its character count. The comparison keeps the
    // unsigned subtraction from wrapping. With limit 10, "My template" is tried as "My templat";
    // if that is taken, room is 6 and the next try is "My tem (2)".
    const std::size_t room = limit > suffix.size() ? limit - suffix.size() : 0;
    std::string candidate = std::string(cut_chars(trimmed, room)) + suffix;
    if (free(candidate)) return candidate;
  }
}

Value drop_unknown_template_layers(const Value& value) {
  // Works on a copy and checks the type at each level, because a stored document may have any
  // shape here. Parts of an unexpected shape are passed on unchanged.
  Value out = value;
  if (!out.is_object()) return out;
  Value* templates = out.as_object().find("templates");
  if (templates == nullptr || !templates->is_array()) return out;
  for (Value& t : templates->as_array()) {
    if (!t.is_object()) continue;
    Value* layers = t.as_object().find("layers");
    if (layers == nullptr || !layers->is_array()) continue;
    std::erase_if(layers->as_array(), [](const Value& layer) {
      const Value* kind = layer.is_object() ? layer.find("kind") : nullptr;
      return kind != nullptr && kind->is_string() && !is_template_kind(kind->as_string());
    });
  }
  return out;
}

std::optional<Value> templates_from_new_chart_layers(const Value& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> chosen;
  // Asks for each kind in a fixed order, so duplicates, other kinds and non-string items in the
  // old list have no effect.
  for (std::string_view kind : {"volume", "vwap"}) {
    const auto& items = value.as_array();
    if (std::any_of(items.begin(), items.end(), [&](const Value& v) { return v.is_string() && v.as_string() == kind; }))
      chosen.emplace_back(kind);
  }
  if (chosen.empty()) return std::nullopt;
  protocol::ChartTemplates doc = protocol::ChartTemplates::from_json(chart_templates_default());
  if (!doc.templates.empty()) {
    auto& first = doc.templates.front();
    // Removes what was not chosen: ["vwap", "sma"] leaves Standard with its vwap layer alone. At
    // least one kind is chosen by now, so the template does not end up empty.
    std::erase_if(first.layers, [&](const protocol::TemplateLayer& l) {
      return std::find(chosen.begin(), chosen.end(), l.kind) == chosen.end();
    });
    doc.default_id = first.id;
  }
  return doc.serialize();
}

}  // namespace corvane::runtime::chart_stores
