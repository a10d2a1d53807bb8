/*
 * Turns an indicator's declaration into a JSON Schema for its params, out of small builders that
 * each return a fresh Value. The path runs outwards: an input's type, bounds and default become
 * one property, the properties gather under `inputs`, the plots and fills under `style`, and the
 * root takes its `$defs` last. The colour and height checks stand beside the schemas that publish
 * the same rules. The objects made here are closed to unknown keys but list no `required`, so as
 * far as the schema goes a caller may leave out any member.
 */
#include "protocol/indicators/params_schema.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/declare.hpp"
#include "core/json/schema.hpp"
#include "protocol/colors.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/line_dash.hpp"

namespace corvane::protocol {
namespace {

using json::Object;
using json::Value;

// JSON Schema patterns match anywhere in a text, so `^` and `$` are what refuse extra characters.
// #abc, #aabbcc and #aabbccdd match; the four digits of #abcd do not.
constexpr const char* kHexColorPattern = "^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$";
// Spaces may stand at both ends and around the hyphen, and an hour may have one digit but a minute
// must have two: `9:30 - 16:00` matches, `9:3-16:00` does not.
constexpr const char* kSessionPattern = R"(^\s*\d{1,2}:\d{2}\s*-\s*\d{1,2}:\d{2}\s*$)";

template <class Words>
Value words(const Words& list) {
  Value::Array out;
  for (const auto& w : list) out.emplace_back(std::string_view(w));
  return out;
}

Value typed(const char* type) { return Object{{"type", type}}; }

Value bounded(const char* type, Value min, Value max) {
  return Object{{"type", type}, {"minimum", std::move(min)}, {"maximum", std::move(max)}};
}

Value closed_object(Object properties) {
  return Object{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
}

// Replaces a description the schema already has, as value_schema does with a colour's.
Value with_description(Value schema, std::string description) {
  schema["description"] = std::move(description);
  return schema;
}

// Each member of a declaration's list as a `$ref` to the style definition, described by
// its label; a later member of the same key stands.
template <class Member>
Value style_refs(const std::vector<Member>& members, const char* ref) {
  Object properties;
  for (const auto& m : members) properties.insert_or_assign(m.key, Object{{"$ref", ref}, {"description", m.label}});
  return closed_object(std::move(properties));
}

Value opacity() { return bounded("number", Value(0), Value(1)); }

Value plot_style_schema() {
  return closed_object(Object{{"color", color_value_schema()},
                              {"downColor", color_value_schema()},
                              {"width", bounded("number", Value(0.5), Value(4.0))},
                              {"line", Object{{"type", "string"}, {"enum", words(json_decl(json::Tag<LineDash>{}).spec().words)}}},
                              {"opacity", opacity()},
                              {"visible", typed("boolean")}});
}

Value fill_style_schema() {
  return closed_object(Object{{"color", color_value_schema()}, {"opacity", opacity()}, {"visible", typed("boolean")}});
}

Value switch_schema(bool default_value, const char* description) {
  return Object{{"type", "boolean"}, {"default", default_value}, {"description", description}};
}

// Only the default of `priceScale` hangs on the placement: on for a pane, off for any other.
Value labels_schema(IndicatorPlacement placement) {
  Value schema = closed_object(Object{
      {"priceScale", switch_schema(placement == IndicatorPlacement::pane,
                                   "Each shown line's last value tagged on the price scale.")},
      {"name", switch_schema(false,
                             "A label at each shown line's right end naming it (the indicator for one line, the plot "
                             "for several).")},
      {"value", switch_schema(false, "The name label also reads the line's value.")}});
  return with_description(std::move(schema),
                          "The labels its lines carry: each line's last value on the price scale; its name, and "
                          "optionally its value, at its right end.");
}

}  // namespace

Value color_value_schema() {
  return Object{{"type", "string"},
                {"description", fmt::format("A palette swatch ({}) or a custom #rrggbb / #rrggbbaa colour.",
                                            fmt::join(kColorSwatches, ", "))},
                {"anyOf", Value::Array{Object{{"enum", words(kColorSwatches)}}, Object{{"pattern", kHexColorPattern}}}}};
}

std::expected<void, std::string> check_color_value(std::string_view name, std::string_view value) {
  // The decision is is_color_value's, not the published pattern's, so a change to the colours
  // taken must be made in both or the schema and this check part ways.
  if (is_color_value(value)) return {};
  return std::unexpected(not_a_color_message(name, value));
}

std::expected<double, std::string> check_layer_height(double height) {
  // Written as the test to accept: NaN fails both comparisons and falls through to the refusal,
  // whereas a test for lying outside the range would let it pass.
  if (height >= kMinLayerHeight && height <= kMaxLayerHeight) return height;
  return std::unexpected(fmt::format("height must be {}–{}", kMinLayerHeight, kMaxLayerHeight));
}

Value IndicatorInput::value_schema() const {
  Value schema;
  const auto with_bounds = [this](const char* type) {
    Value s = typed(type);
    // JSON has no infinity or NaN, so a bound that is not finite is left out and that side stays
    // open.
    if (min && std::isfinite(*min)) s["minimum"] = *min;
    if (max && std::isfinite(*max)) s["maximum"] = *max;
    return s;
  };
  switch (type) {
    case InputType::number: schema = with_bounds("number"); break;
    case InputType::int_: schema = with_bounds("integer"); break;
    case InputType::enum_: {
      Value::Array values;
      // Without options the list stays empty, and an empty enum admits no value.
      if (options) {
        for (const auto& o : *options) values.emplace_back(o.value);
      }
      schema = Object{{"type", "string"}, {"enum", std::move(values)}};
      break;
    }
    case InputType::source: schema = Object{{"type", "string"}, {"enum", words(kPriceSources)}}; break;
    case InputType::bool_: schema = typed("boolean"); break;
    case InputType::color: schema = color_value_schema(); break;
    case InputType::session: schema = Object{{"type", "string"}, {"pattern", kSessionPattern}}; break;
    case InputType::timezone: schema = typed("string"); break;
    case InputType::time: schema = Object{{"type", Value::Array{"string", "integer"}}}; break;
  }
  schema["default"] = default_value;
  // For a colour input the label takes the place of the text that lists the swatches; they remain
  // in the enum.
  return with_description(std::move(schema), label);
}

Value IndicatorSpec::params_schema() const {
  Object input_schemas;
  for (const auto& input : inputs) input_schemas.insert_or_assign(input.key, input.value_schema());
  Value inputs_schema =
      with_description(closed_object(std::move(input_schemas)),
                       "Input values; omitted inputs keep their defaults (or, in chart.update_layer, their current values).");

  // The refs name entries of the root's `$defs`, so these two texts and the keys set there must
  // change together, and they resolve only while this document is itself the root.
  Object style_members{{"plots", style_refs(plots, "#/$defs/PlotStyle")}, {"fills", style_refs(fills, "#/$defs/FillStyle")}};
  for (const auto& plot : plots) {
    // One line is enough: the labels' schema hangs on the placement alone, so further plots would
    // add nothing.
    if (plot.kind == PlotKind::line) {
      style_members.insert_or_assign("labels", labels_schema(placement));
      break;
    }
  }
  Object properties{
      {"inputs", std::move(inputs_schema)},
      {"style", with_description(closed_object(std::move(style_members)),
                                 "How each plot and fill is drawn; omitted fields keep their values.")}};
  if (height) {
    properties.insert_or_assign(
        "height", Object{{"type", "number"},
                         {"minimum", kMinLayerHeight},
                         {"maximum", kMaxLayerHeight},
                         {"default", *height},
                         {"description", "Share of the plot height the indicator's pane takes."}});
  }
  Value document = closed_object(std::move(properties));
  document["$schema"] = json::kSchemaDialect;
  document["title"] = title + " params";
  document["$defs"] = Object{{"PlotStyle", plot_style_schema()}, {"FillStyle", fill_style_schema()}};
  return document;
}

}  // namespace corvane::protocol
