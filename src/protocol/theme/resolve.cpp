/*
 * Turns a theme value into one colour per key, two font sizes and a light or dark mode.
 * resolve_theme first picks the built-in and the chart look, then gathers the value's own colours,
 * and then walks the keys once in table order, taking the first layer that has a colour. The
 * constant tables are parsed once into a shared Prepared, which later calls only read. Input it
 * cannot use falls through to the next layer.
 */
#include "protocol/theme/resolve.hpp"

#include <cassert>

namespace corvane::protocol {
namespace {

using core::json::Kind;
using core::json::Value;
using Colors = std::array<std::optional<Rgba>, kColorKeyCount>;

// The constant tables parsed once into per-key arrays: the walk then indexes instead of
// parsing texts and searching names for each of the 100 keys.
struct Prepared {
  std::array<std::optional<std::size_t>, kColorKeyCount> ref{};  // a reference's place
  Colors fixed{};                                                // a fixed default
  std::array<Colors, 8> builtin{};
  std::array<Colors, 4> look{};
  std::array<std::pair<Rgba, Rgba>, 2> up_down{};
  std::size_t up = 0;
  std::size_t down = 0;
};

// Spreads a sparse list over per-key slots, leaving unlisted keys empty so that lower layers show
// through. When a key is listed twice, the later entry wins.
Colors prepare_settings(std::span<const ColorSetting> settings) {
  Colors out{};
  for (const ColorSetting& s : settings) {
    auto i = color_key_index(s.key);
    auto c = parse_color(s.color);
    assert(i && c);
    if (i && c) out[*i] = *c;
  }
  return out;
}

// Built on the first call and shared by all threads afterwards, since initialising a local static
// is thread-safe.
const Prepared& prepared() {
  static const Prepared p = [] {
    Prepared out;
    const auto keys = color_keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const ColorDefault& d = keys[i].fallback;
      if (d.kind == ColorDefault::Kind::fixed) out.fixed[i] = parse_color(d.text);
      if (d.kind == ColorDefault::Kind::reference) out.ref[i] = color_key_index(d.text);
    }
    auto builtins = builtin_themes();
    for (std::size_t i = 0; i < builtins.size() && i < out.builtin.size(); ++i)
      out.builtin[i] = prepare_settings(builtins[i].colors);
    auto looks = chart_looks();
    for (std::size_t i = 0; i < looks.size() && i < out.look.size(); ++i) out.look[i] = prepare_settings(looks[i].colors);
    auto pairs = up_down_color_pairs();
    for (std::size_t i = 0; i < pairs.size() && i < out.up_down.size(); ++i)
      out.up_down[i] = {*parse_color(pairs[i].up), *parse_color(pairs[i].down)};
    out.up = *color_key_index("semantics.up");
    out.down = *color_key_index("semantics.down");
    return out;
  }();
  return p;
}

// The object test comes first, so a theme value that is null, a number or a list simply has no
// members.
const Value* member(const Value& value, std::string_view name) {
  return value.is_object() ? value.find(name) : nullptr;
}

const std::string* string_member(const Value& value, std::string_view name) {
  const Value* v = member(value, name);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

}  // namespace

std::optional<double> number_value(const Value& v) {
  switch (v.kind()) {
    case Kind::unsigned_int: return static_cast<double>(v.as_uint());
    case Kind::signed_int: return static_cast<double>(v.as_int());
    case Kind::floating: return v.as_double();
    default: return std::nullopt;
  }
}

// Gives none both for an unknown name and for a key that has no colour.
std::optional<Rgba> ResolvedTheme::color(std::string_view name) const {
  auto i = color_key_index(name);
  return i ? colors[*i] : std::nullopt;
}

double ResolvedTheme::font(std::string_view key) const {
  const auto fonts_table = theme_fonts();
  for (std::size_t i = 0; i < fonts_table.size(); ++i)
    if (fonts_table[i].key == key) return fonts[i];
  return 0;
}

ResolvedTheme resolve_theme(const Value& value, std::string_view up_down) {
  const Prepared& p = prepared();
  ResolvedTheme out;

  const std::string* preset = string_member(value, "preset");
  out.builtin = preset != nullptr ? find_builtin_theme(*preset) : nullptr;
  // An absent, non-text or unknown preset falls back to the first built-in, so the pointer is set
  // from here on.
  if (out.builtin == nullptr) out.builtin = &builtin_themes().front();
  const std::string* look = string_member(value, "chartPreset");
  out.chart_look = look != nullptr ? find_chart_look(*look) : nullptr;
  if (out.chart_look == nullptr) out.chart_look = &chart_looks().front();

  // The value's own colours: only known keys holding colour texts count.
  Colors own{};
  if (value.is_object()) {
    for (std::string_view group : color_groups()) {
      const Value* g = value.find(group);
      if (g == nullptr || !g->is_object()) continue;
      std::string name(group);
      name += '.';
      for (const auto& [key, color] : g->as_object()) {
        if (!color.is_string()) continue;
        // Cuts back to the group and its dot, so one buffer serves the whole group: "ink.t1"
        // becomes "ink." and then "ink.t2".
        name.resize(group.size() + 1);
        name += key;
        auto i = color_key_index(name);
        if (!i) continue;
        if (auto c = parse_color(color.as_string())) own[*i] = *c;
      }
    }
  }

  // The pointer's distance from the table's start is its place, which works only while the finder
  // returns pointers into that same table.
  const Colors& builtin = p.builtin[static_cast<std::size_t>(out.builtin - builtin_themes().data())];
  const Colors& chart = p.look[static_cast<std::size_t>(out.chart_look - chart_looks().data())];
  const UpDownColors* pair = find_up_down_colors(up_down);
  const auto keys = color_keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (own[i]) {
      out.colors[i] = own[i];
      // user_keys marks only the value's own colours; set_keys also covers the chart look and
      // built-in. Keys filled by a reference, the up/down pair or a fixed default appear in
      // neither.
      out.user_keys.set(i);
      out.set_keys.set(i);
    } else if (chart[i]) {
      out.colors[i] = chart[i];
      out.set_keys.set(i);
    } else if (builtin[i]) {
      out.colors[i] = builtin[i];
      out.set_keys.set(i);
    } else if (p.ref[i]) {
      // Table order puts every referred key first, so its colour is final here.
      if (const auto& c = out.colors[*p.ref[i]]) out.colors[i] = scale_alpha(*c, keys[i].fallback.factor);
    } else if (pair != nullptr && (i == p.up || i == p.down)) {
      // Reached only when no higher layer set semantics.up or semantics.down. Keys that refer to
      // them, such as palette.up, pick up the pair's colour later in the walk.
      const auto& colors = p.up_down[static_cast<std::size_t>(pair - up_down_color_pairs().data())];
      out.colors[i] = i == p.up ? colors.first : colors.second;
    } else {
      out.colors[i] = p.fixed[i];
    }
  }

  const Value* fonts = member(value, "fonts");
  const auto fonts_table = theme_fonts();
  for (std::size_t i = 0; i < fonts_table.size(); ++i) {
    const FontSize& f = fonts_table[i];
    out.fonts[i] = f.default_px;
    const Value* v = fonts != nullptr && fonts->is_object() ? fonts->find(f.key) : nullptr;
    if (v == nullptr) continue;
    // The bounds are inclusive, and a size outside them leaves the default in place instead of
    // being clamped.
    if (auto px = number_value(*v); px && *px >= f.min_px && *px <= f.max_px) out.fonts[i] = *px;
  }

  auto luminance = [&](std::string_view name) {
    auto c = out.color(name);
    return c ? relative_luminance(*c) : 0.0;
  };
  // Text darker than its ground means a light theme. The default #e8eef3 on #05080b gives dark,
  // and so does a tie.
  out.light = luminance("ink.t1") < luminance("surfaces.ground");
  return out;
}

}  // namespace corvane::protocol
