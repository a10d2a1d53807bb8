#pragma once
// The colour keys: every colour the app and the charts draw with, named "group.key", with
// a label, a one-line meaning and a default. Two ordered tables, the 44 app keys and then
// the 56 chart keys; a default that refers to another key always names an earlier one, so
// one walk in table order resolves them all. Constant data, safe from any thread.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace corvane::protocol {

// A key's default: a fixed colour text, another key's colour with its alpha scaled, or no
// colour at all (the drawing picks: only drawings.handles).
struct ColorDefault {
  enum class Kind { fixed, reference, none };
  Kind kind = Kind::none;
  std::string_view text;  // the colour (fixed) or the referred key's full name (reference)
  double factor = 1.0;    // reference only: the alpha factor, 0…1

  static constexpr ColorDefault fixed(std::string_view color) { return {Kind::fixed, color, 1.0}; }
  static constexpr ColorDefault reference(std::string_view key, double factor) {
    return {Kind::reference, key, factor};
  }
  static constexpr ColorDefault none() { return {}; }
};

struct ColorKey {
  std::string_view name;  // "group.key"
  std::string_view label;
  ColorDefault fallback;
  std::string_view about;

  constexpr std::string_view group() const { return name.substr(0, name.find('.')); }
  constexpr std::string_view key() const { return name.substr(name.find('.') + 1); }
};

inline constexpr std::size_t kAppColorKeyCount = 44;
inline constexpr std::size_t kChartColorKeyCount = 56;
inline constexpr std::size_t kColorKeyCount = kAppColorKeyCount + kChartColorKeyCount;

// Every key in walk order: the app keys, then the chart keys.
std::span<const ColorKey, kColorKeyCount> color_keys();
std::span<const ColorKey> app_color_keys();
std::span<const ColorKey> chart_color_keys();

// The 21 groups in order of first appearance (7 app groups, then 14 chart groups).
std::span<const std::string_view> color_groups();
std::span<const std::string_view> app_color_groups();
std::span<const std::string_view> chart_color_groups();
bool is_color_group(std::string_view name);

// The key whose full name equals `name` exactly, and its place in color_keys().
const ColorKey* find_color_key(std::string_view name);
std::optional<std::size_t> color_key_index(std::string_view name);

// The places in color_keys() sorted by full name (byte order), for listings by name.
std::span<const std::size_t, kColorKeyCount> color_keys_by_name();

}  // namespace corvane::protocol
