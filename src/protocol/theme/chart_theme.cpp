/*
 * Translates between the stored app theme and the chart's part of it, as the appearance tool reads
 * and writes it. On reading, chart_theme_output resolves the theme, writes out the chart's range
 * of colour keys and the fonts, and adds the stored value under chart names. On writing,
 * chart_theme_change goes the other way, turning `preset` into `chartPreset` and refusing fields
 * it does not know. The schema describes what may be written. All of them take the chart's groups
 * from chart_color_groups, so a group added there reaches reading, writing and schema together.
 */
#include "protocol/theme/chart_theme.hpp"

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "core/json/messages.hpp"
#include "protocol/theme/builtin_themes.hpp"
#include "protocol/theme/color_keys.hpp"
#include "protocol/theme/resolve.hpp"
#include "protocol/theme/theme_value.hpp"

namespace corvane::protocol {
namespace {

using json::Object;
using json::Value;

// Shared by chart_theme_value and chart_theme_change, so both agree on which groups belong to the
// chart.
bool is_chart_group(std::string_view name) {
  for (std::string_view g : chart_color_groups())
    if (g == name) return true;
  return false;
}

}  // namespace

const json::Record& json_decl(json::Tag<ChartThemePresetInfo>) {
  static const json::Record r =
      json::record<ChartThemePresetInfo>("ChartThemePresetInfo", "A preset, as the tool lists it.")
          .field("id", &ChartThemePresetInfo::id, "Its id (`preset`).")
          .field("label", &ChartThemePresetInfo::label, "Its name.")
          .field("about", &ChartThemePresetInfo::about, "One line on it.");
  return r;
}

// Declares no fields, so with refuse_unknown any field in the input is refused.
const json::Record& json_decl(json::Tag<ChartThemeGetInput>) {
  static const json::Record r =
      json::record<ChartThemeGetInput>("ChartThemeGetInput", "`appearance.get_chart_theme` input.").refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartThemeOutput>) {
  static const json::Record r =
      json::record<ChartThemeOutput>("ChartThemeOutput",
                                     "`appearance.get_chart_theme` output: the chart theme every chart draws with now.")
          .field("preset", &ChartThemeOutput::preset, "The preset it starts from.")
          .field("colors", &ChartThemeOutput::colors,
                 "Every colour key (`group.key`) and the colour it draws in (`#rrggbb[aa]`), null where the\n"
                 "chart picks (a handle in its drawing's colour).")
          .field("overridden", &ChartThemeOutput::overridden,
                 "The keys you set over the preset (the stored value's colours).")
          .field("fonts", &ChartThemeOutput::fonts, "`fonts.size` and `fonts.priceSize` in px.")
          .field("presets", &ChartThemeOutput::presets, "The presets `preset` may name.")
          .field("value", &ChartThemeOutput::value, "The stored value, as settings.get returns it.");
  return r;
}

// Covers the half-open range first to last; an index means the same key in color_keys() and in
// theme.colors. A key without a colour still gets an entry, holding nullopt, so the reader sees
// null and not a missing key.
std::map<std::string, std::optional<std::string>> written_colors(const ResolvedTheme& theme, std::size_t first,
                                                                 std::size_t last) {
  std::map<std::string, std::optional<std::string>> out;
  for (std::size_t i = first; i < last; ++i)
    out.emplace(std::string(color_keys()[i].name),
                theme.colors[i] ? std::optional<std::string>(format_color(*theme.colors[i])) : std::nullopt);
  return out;
}

// Uses the same indexes as written_colors, but keeps only keys whose bit is set in user_keys, in
// key table order.
std::vector<std::string> own_color_keys(const ResolvedTheme& theme, std::size_t first, std::size_t last) {
  std::vector<std::string> out;
  for (std::size_t i = first; i < last; ++i)
    if (theme.user_keys.test(i)) out.emplace_back(color_keys()[i].name);
  return out;
}

// theme.fonts runs parallel to theme_fonts(), so reordering that table without the resolver would
// swap the sizes.
std::map<std::string, double> written_fonts(const ResolvedTheme& theme) {
  std::map<std::string, double> out;
  const auto fonts = theme_fonts();
  for (std::size_t i = 0; i < fonts.size(); ++i) out.emplace(std::string(fonts[i].key), theme.fonts[i]);
  return out;
}

std::vector<ChartThemePresetInfo> chart_theme_presets() {
  std::vector<ChartThemePresetInfo> out;
  for (const ChartLook& l : chart_looks())
    out.push_back(ChartThemePresetInfo{std::string(l.id), std::string(l.label), std::string(l.about)});
  return out;
}

// {"chartPreset": "classic", "fonts": {…}} becomes {"preset": "classic", "fonts": {…}}. Fields
// outside the chart's part are dropped, and anything but an object gives an empty object. Values
// are copied unchecked.
Value chart_theme_value(const Value& theme) {
  Object out;
  if (!theme.is_object()) return Value(std::move(out));
  for (const auto& [name, v] : theme.as_object()) {
    if (name == "chartPreset") out.insert_or_assign("preset", v);
    else if (name == "fonts" || is_chart_group(name)) out.insert_or_assign(name, v);
  }
  return Value(std::move(out));
}

// Builds the change in a local object, so a refusal at any field returns the reason and none of
// the change. Only `reset` and `preset` have their values checked here; colour groups and fonts
// pass through as written.
std::expected<Value, std::string> chart_theme_change(const Value& written) {
  if (!written.is_object())
    return std::unexpected(std::string(R"(expected an object such as {"palette": {"background": "#101418"}})"));
  Object change;
  // Handled ahead of the loop so that fields written beside it win whatever their order: {"reset":
  // true, "preset": "terminal"} ends with chartPreset "terminal" and fonts null. A null or false
  // reset does nothing.
  if (const Value* reset = written.find("reset"); reset != nullptr && !reset->is_null()) {
    if (!reset->is_bool()) return std::unexpected(std::string("reset: expected true"));
    if (reset->as_bool()) {
      change.insert_or_assign("chartPreset", Value());
      change.insert_or_assign("fonts", Value());
    }
  }
  for (const auto& [name, v] : written.as_object()) {
    // Already dealt with above; without this skip it would be refused as an unknown field.
    if (name == "reset") continue;
    if (name == "fonts" || is_chart_group(name)) {
      change.insert_or_assign(name, v);
    } else if (name == "preset") {
      // Null is tested before the string check, which would refuse it, and is passed on as a null
      // chartPreset.
      if (v.is_null()) {
        change.insert_or_assign("chartPreset", Value());
      } else if (!v.is_string()) {
        return std::unexpected(std::string("preset: expected a preset's id"));
      } else if (find_chart_look(v.as_string()) == nullptr) {
        return std::unexpected(fmt::format("preset: no preset {} (presets: {})", json::msg::quoted(v.as_string()),
                                           chart_look_ids()));
      } else {
        change.insert_or_assign("chartPreset", v);
      }
    } else {
      std::string groups;
      // Each group brings its own trailing ", ", which is why the message puts `fonts` straight
      // after the list.
      for (std::string_view g : chart_color_groups()) groups += fmt::format("{}, ", g);
      return std::unexpected(fmt::format("unknown field {} (known: preset, reset, {}fonts)", name, groups));
    }
  }
  return Value(std::move(change));
}

Value chart_theme_schema() {
  // Kept in a named local because `props` refers into it until the end. Each chart group and
  // `fonts` must be a property of this schema, since the results of find are dereferenced below.
  const Value theme = theme_setting_schema();
  const Value& props = *theme.find("properties");
  Value s = Value::object();
  s["type"] = "object";
  s["additionalProperties"] = false;
  Value preset = Value::object();
  preset["type"] = "string";
  // Taken from the look table, so a new look is allowed here without another edit.
  for (const ChartLook& l : chart_looks()) preset["enum"].push_back(Value(l.id));
  preset["description"] =
      "The chart look everything starts from (corvane: the app theme's own chart); setting it drops your chart colours.";
  s["properties"]["preset"] = std::move(preset);
  Value reset = Value::object();
  reset["type"] = "boolean";
  reset["description"] = "true: back to the app theme's own chart (only in a change, never stored).";
  s["properties"]["reset"] = std::move(reset);
  for (std::string_view g : chart_color_groups()) s["properties"][g] = *props.find(g);
  s["properties"]["fonts"] = *props.find("fonts");
  return s;
}

// `colors` and `fonts` come from the resolved theme, while `value` is cut from the theme as passed
// in, so it shows what is stored and not what is drawn.
ChartThemeOutput chart_theme_output(const Value& theme, std::string_view up_down) {
  const ResolvedTheme r = resolve_theme(theme, up_down);
  ChartThemeOutput out;
  out.preset = r.chart_look->id;
  // App keys fill the key table up to kAppColorKeyCount and the chart's keys follow, so this range
  // leaves the app's colours out.
  out.colors = written_colors(r, kAppColorKeyCount, kColorKeyCount);
  out.overridden = own_color_keys(r, kAppColorKeyCount, kColorKeyCount);
  out.fonts = written_fonts(r);
  out.presets = chart_theme_presets();
  out.value = chart_theme_value(theme);
  return out;
}

}  // namespace corvane::protocol
