#pragma once
// The fixed theme vocabulary over the colour keys: the eight built-in app themes, the four
// chart looks, the two up/down colour pairs and the chart's two font sizes, with their
// lookups. Lookups are exact and case-sensitive; the first row of each table is the
// fallback wherever a value names no known row. Constant data, safe from any thread.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class ThemeMode { dark, light };
const json::Enum& json_decl(json::Tag<ThemeMode>);
std::string_view theme_mode_name(ThemeMode mode);

// One colour a built-in or a look sets over a key's default.
struct ColorSetting {
  std::string_view key;    // full key name
  std::string_view color;  // colour text
};

struct BuiltinTheme {
  std::string_view id;
  std::string_view label;
  std::string_view family;  // the built-ins of one family are one theme in its two modes
  std::string_view about;
  ThemeMode mode;
  std::span<const ColorSetting> colors;
};

struct ChartLook {
  std::string_view id;
  std::string_view label;
  std::string_view about;
  std::span<const ColorSetting> colors;
};

struct UpDownColors {
  std::string_view id;
  std::string_view up;
  std::string_view down;
};

struct FontSize {
  std::string_view key;
  std::string_view label;
  std::string_view about;
  double default_px;
  double min_px;
  double max_px;
};

std::span<const BuiltinTheme> builtin_themes();
std::span<const ChartLook> chart_looks();
std::span<const UpDownColors> up_down_color_pairs();
// `size`, then `priceSize`.
std::span<const FontSize> theme_fonts();

const BuiltinTheme* find_builtin_theme(std::string_view id);
const ChartLook* find_chart_look(std::string_view id);
const UpDownColors* find_up_down_colors(std::string_view id);
const FontSize* find_theme_font(std::string_view key);

// The built-ins of `mode` in table order as "{label} ({id})", joined by ", ".
std::string builtin_theme_list(ThemeMode mode);

// The same built-in in `mode` (itself when no mode is asked or it is already in it), or
// "mode: {label} has no {mode} version; {mode} themes: {label (id), …}".
std::expected<const BuiltinTheme*, std::string> builtin_in_mode(const BuiltinTheme& theme,
                                                                std::optional<ThemeMode> mode);

// A stored appearance.upDownColors value under today's names: "green_red" is
// "jade_coral", "blue_red" is "corvane"; every other value is kept.
json::Value migrate_up_down_colors(json::Value stored);

}  // namespace corvane::protocol
