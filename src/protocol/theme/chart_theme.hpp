#pragma once
// The chart's part of the theme as a setting of its own, appearance.chartTheme: never
// stored, read as the chart members of the theme in force and written as a change of
// appearance.theme that touches only the chart; with the answer of
// appearance.get_chart_theme. Pure, safe from any thread.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct ChartThemePresetInfo {
  std::string id;
  std::string label;
  std::string about;
  friend bool operator==(const ChartThemePresetInfo&, const ChartThemePresetInfo&) = default;
};
const json::Record& json_decl(json::Tag<ChartThemePresetInfo>);

struct ChartThemeGetInput {};
const json::Record& json_decl(json::Tag<ChartThemeGetInput>);

struct ChartThemeOutput {
  std::string preset;
  std::map<std::string, std::optional<std::string>> colors;  // the 56 chart keys
  std::vector<std::string> overridden;
  std::map<std::string, double> fonts;
  std::vector<ChartThemePresetInfo> presets;
  json::Value value;
};
const json::Record& json_decl(json::Tag<ChartThemeOutput>);

struct ResolvedTheme;

// The written colours of color_keys()[first, last) by key name (null: the drawing picks),
// the keys among them whose colour the value itself sets, in table order, and the fonts.
std::map<std::string, std::optional<std::string>> written_colors(const ResolvedTheme& theme, std::size_t first,
                                                                 std::size_t last);
std::vector<std::string> own_color_keys(const ResolvedTheme& theme, std::size_t first, std::size_t last);
std::map<std::string, double> written_fonts(const ResolvedTheme& theme);

// The four looks in table order.
std::vector<ChartThemePresetInfo> chart_theme_presets();

// The chart look value of a theme value: `chartPreset` as `preset`, `fonts` and the chart
// groups, copied as they stand.
json::Value chart_theme_value(const json::Value& theme);

// A written chart look value as a change of appearance.theme (`chartPreset`, `fonts` and
// chart groups only); colours and sizes are checked when that change is applied.
std::expected<json::Value, std::string> chart_theme_change(const json::Value& written);

json::Value chart_theme_schema();

// `theme` is the theme in force; `up_down` the text of appearance.upDownColors.
ChartThemeOutput chart_theme_output(const json::Value& theme, std::string_view up_down);

}  // namespace corvane::protocol
