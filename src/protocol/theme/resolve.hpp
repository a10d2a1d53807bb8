#pragma once
// Theme resolution: a theme value (appearance.theme, a saved theme, a light or dark slot)
// and the up/down colour pair turned into the colour of every key, the chart's font sizes
// and the theme's mode. The one place where the value's own colours, the chart look, the
// built-in, the up/down pair and the keys' defaults meet, in that precedence.
//
// It never fails: what the value holds that it cannot use (unknown keys, texts that are no
// colours, out-of-range sizes) is passed over; reporting such faults is the value reader's
// task. Nothing is cached: callers resolve on every read, so they always see the current
// settings. Pure, safe from any thread.
#include <array>
#include <bitset>
#include <optional>
#include <string_view>

#include "core/json/value.hpp"
#include "protocol/theme/builtin_themes.hpp"
#include "protocol/theme/color_keys.hpp"
#include "protocol/theme/rgba.hpp"

namespace corvane::protocol {

struct ResolvedTheme {
  const BuiltinTheme* builtin = nullptr;  // into the constant table
  const ChartLook* chart_look = nullptr;  // into the constant table
  // By place in color_keys(); none: the drawing picks (written as null). List them by
  // name through color_keys_by_name().
  std::array<std::optional<Rgba>, kColorKeyCount> colors{};
  std::bitset<kColorKeyCount> set_keys;   // from the value, the chart look or the built-in
  std::bitset<kColorKeyCount> user_keys;  // from the value itself
  std::array<double, 2> fonts{};          // in theme_fonts() order: size, priceSize
  bool light = false;

  ThemeMode mode() const { return light ? ThemeMode::light : ThemeMode::dark; }
  // The colour of a key by full name; none for a key without colour or no such key.
  std::optional<Rgba> color(std::string_view name) const;
  double font(std::string_view key) const;  // 0 for no such font
};

// A JSON number as a double, integers included; none for any other kind.
std::optional<double> number_value(const core::json::Value& v);

// `up_down` is the text of appearance.upDownColors; "" or an unknown id keeps the keys'
// own up and down defaults.
ResolvedTheme resolve_theme(const core::json::Value& value, std::string_view up_down);

}  // namespace corvane::protocol
