/*
 * Holds the built-in themes, chart looks, up/down colour pairs and font sizes as constexpr tables,
 * and the functions that search and list them. Each theme or look row points by span at its own
 * colour table, which names just the keys it sets; a key left out keeps whatever lies beneath. The
 * tables have static storage, so the spans and row pointers handed out stay valid for the whole
 * run and nothing is copied. Id lookups share one linear search that gives null when nothing
 * matches. The mode switch searches by family instead, and builds its refusal from the list of
 * themes in the wanted mode.
 */
#include "protocol/theme/builtin_themes.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/json/declare.hpp"

namespace corvane::protocol {
namespace {

// Sets palette.background and the categorical colours, which no other built-in here does. #dbe8f5
// stands in surfaces.raise, surfaces.menu, card.paper and palette.background with nothing linking
// them, so changing one leaves the other three behind. Eight-digit colours end in alpha: 66 is
// 102/255, 40% opaque, and 26 is 38/255, about 15%.
constexpr ColorSetting kBuiltinCorvaneLight[] = {
    {"surfaces.ground", "#c9dcf0"},
    {"surfaces.panel", "#e4eef7"},
    {"surfaces.raise", "#dbe8f5"},
    {"surfaces.hover", "#d9e7f4"},
    {"surfaces.menu", "#dbe8f5"},
    {"surfaces.selection", "#c6def2"},
    {"surfaces.scrim", "#08192a66"},
    {"surfaces.shadow", "#08192a26"},
    {"ink.t1", "#08192a"},
    {"ink.t2", "#334a5f"},
    {"ink.t3", "#4a6075"},
    {"lines.hairline", "#cddbe8"},
    {"accents.aqua", "#00629a"},
    {"accents.onDeep", "#ffffff"},
    {"accents.onDeep2", "#c3d6df"},
    {"semantics.up", "#00504a"},
    {"semantics.down", "#d23722"},
    {"semantics.hazard", "#7a5f27"},
    {"card.paper", "#dbe8f5"},
    {"card.expired", "#e4eef7"},
    {"categorical.c1", "#3d6a9a"},
    {"categorical.c2", "#5a7a3c"},
    {"categorical.c3", "#97604a"},
    {"categorical.c4", "#6b5fa3"},
    {"categorical.c5", "#2f7d78"},
    {"categorical.c6", "#8a6a22"},
    {"categorical.c7", "#8a5a78"},
    {"categorical.c8", "#566a85"},
    {"palette.background", "#dbe8f5"},
};
// The four dark tables below Corvane Light (this one, Night Owl, Nord, Gruvbox Dark) set the same
// 17 keys. A key added to one of them stays at its default in the others until it is added there
// too.
constexpr ColorSetting kBuiltinSolarizedDark[] = {
    {"surfaces.ground", "#002b36"},
    {"surfaces.panel", "#03313d"},
    {"surfaces.raise", "#073642"},
    {"surfaces.menu", "#073642"},
    {"surfaces.selection", "#0d4f5f"},
    {"ink.t1", "#eee8d5"},
    {"ink.t2", "#b4bcb6"},
    {"ink.t3", "#93a1a1"},
    {"lines.hairline", "#0f4351"},
    {"accents.aqua", "#4ea0e0"},
    {"accents.teal", "#1c6ea6"},
    {"accents.deep", "#0d4f5f"},
    {"accents.onDeep", "#fdf6e3"},
    {"accents.onDeep2", "#c8cdc0"},
    {"semantics.up", "#2aa198"},
    {"semantics.down", "#ec5b52"},
    {"semantics.hazard", "#b58900"},
};
// The 17 keys of the dark table plus scrim, shadow and the five card keys, 24 in all, since a
// light ground needs its own values for those. The scrim is the ink #073642 at alpha 40, 64/255 or
// about 25%.
constexpr ColorSetting kBuiltinSolarizedLight[] = {
    {"surfaces.ground", "#fdf6e3"},
    {"surfaces.panel", "#f6efdb"},
    {"surfaces.raise", "#eee8d5"},
    {"surfaces.menu", "#fffbf0"},
    {"surfaces.selection", "#e3dcc4"},
    {"surfaces.scrim", "#07364240"},
    {"surfaces.shadow", "#07364226"},
    {"ink.t1", "#073642"},
    {"ink.t2", "#3c5560"},
    {"ink.t3", "#52666c"},
    {"lines.hairline", "#e2dbc6"},
    {"accents.aqua", "#1f72ad"},
    {"accents.teal", "#1f6ea8"},
    {"accents.deep", "#073642"},
    {"accents.onDeep", "#fdf6e3"},
    {"accents.onDeep2", "#c9cdbf"},
    {"semantics.up", "#1f877f"},
    {"semantics.down", "#cb2f2c"},
    {"semantics.hazard", "#8c6a00"},
    {"card.paper", "#fffcf3"},
    {"card.expired", "#f3eddb"},
    {"card.line", "#e6dfc9"},
    {"card.line2", "#d9d1b8"},
    {"card.idle", "#efe9d6"},
};
// accents.deep repeats surfaces.selection (#1d3b53), as it does in Solarized Dark; the two are
// separate entries and have to be changed together to stay equal.
constexpr ColorSetting kBuiltinNightOwl[] = {
    {"surfaces.ground", "#011627"},
    {"surfaces.panel", "#0b2238"},
    {"surfaces.raise", "#0f2c45"},
    {"surfaces.menu", "#0b2942"},
    {"surfaces.selection", "#1d3b53"},
    {"ink.t1", "#d6deeb"},
    {"ink.t2", "#aebacb"},
    {"ink.t3", "#8d9db0"},
    {"lines.hairline", "#122d42"},
    {"accents.aqua", "#82aaff"},
    {"accents.teal", "#7e57c2"},
    {"accents.deep", "#1d3b53"},
    {"accents.onDeep", "#ffffff"},
    {"accents.onDeep2", "#c5d0de"},
    {"semantics.up", "#7fdbca"},
    {"semantics.down", "#ef5350"},
    {"semantics.hazard", "#ecc48d"},
};
// surfaces.raise and surfaces.menu share #3b4252, so a menu has the same ground as a raised
// surface.
constexpr ColorSetting kBuiltinNord[] = {
    {"surfaces.ground", "#2e3440"},
    {"surfaces.panel", "#333a47"},
    {"surfaces.raise", "#3b4252"},
    {"surfaces.menu", "#3b4252"},
    {"surfaces.selection", "#434c5e"},
    {"ink.t1", "#eceff4"},
    {"ink.t2", "#d8dee9"},
    {"ink.t3", "#b2bccb"},
    {"lines.hairline", "#3f4758"},
    {"accents.aqua", "#88c0d0"},
    {"accents.teal", "#4a6890"},
    {"accents.deep", "#3e5878"},
    {"accents.onDeep", "#eceff4"},
    {"accents.onDeep2", "#d8dee9"},
    {"semantics.up", "#a3be8c"},
    {"semantics.down", "#d0737c"},
    {"semantics.hazard", "#ebcb8b"},
};
constexpr ColorSetting kBuiltinGruvboxDark[] = {
    {"surfaces.ground", "#1d2021"},
    {"surfaces.panel", "#282828"},
    {"surfaces.raise", "#32302f"},
    {"surfaces.menu", "#32302f"},
    {"surfaces.selection", "#504945"},
    {"ink.t1", "#ebdbb2"},
    {"ink.t2", "#d5c4a1"},
    {"ink.t3", "#bdae93"},
    {"lines.hairline", "#3c3836"},
    {"accents.aqua", "#83a598"},
    {"accents.teal", "#076678"},
    {"accents.deep", "#1e4c55"},
    {"accents.onDeep", "#fbf1c7"},
    {"accents.onDeep2", "#ebdbb2"},
    {"semantics.up", "#8ec07c"},
    {"semantics.down", "#fb4934"},
    {"semantics.hazard", "#fabd2f"},
};
// Sets the same 24 keys as Solarized Light. accents.teal, accents.deep and accents.onDeep repeat
// the values of Gruvbox Dark, so those accents stay the same when the family changes mode.
constexpr ColorSetting kBuiltinGruvboxLight[] = {
    {"surfaces.ground", "#fbf1c7"},
    {"surfaces.panel", "#f2e5bc"},
    {"surfaces.raise", "#ebdbb2"},
    {"surfaces.menu", "#f9f5d7"},
    {"surfaces.selection", "#d5c4a1"},
    {"surfaces.scrim", "#28282840"},
    {"surfaces.shadow", "#28282826"},
    {"ink.t1", "#282828"},
    {"ink.t2", "#3c3836"},
    {"ink.t3", "#504945"},
    {"lines.hairline", "#e2d3a6"},
    {"accents.aqua", "#076678"},
    {"accents.teal", "#076678"},
    {"accents.deep", "#1e4c55"},
    {"accents.onDeep", "#fbf1c7"},
    {"accents.onDeep2", "#e2d6b0"},
    {"semantics.up", "#427b58"},
    {"semantics.down", "#9d0006"},
    {"semantics.hazard", "#946013"},
    {"card.paper", "#fdf8e4"},
    {"card.expired", "#f2e9c9"},
    {"card.line", "#ebdfba"},
    {"card.line2", "#dccfa6"},
    {"card.idle", "#f2e8c4"},
};
// Both grid colours are canvas.border (#2a2e39) with alpha 99, 153/255 or 60%, so a new border
// colour has to be copied into them by hand.
constexpr ColorSetting kLookClassic[] = {
    {"palette.background", "#131722"},
    {"palette.text", "#d1d4dc"},
    {"palette.subtle", "#b2b5be"},
    {"palette.muted", "#787b86"},
    {"palette.mist", "#b2b5be"},
    {"palette.up", "#26a69a"},
    {"palette.down", "#ef5350"},
    {"palette.active", "#b2b5be"},
    {"canvas.gridHorizontal", "#2a2e3999"},
    {"canvas.gridVertical", "#2a2e3999"},
    {"canvas.border", "#2a2e39"},
    {"canvas.sessions", "#363a45"},
    {"crosshair.line", "#9598a1aa"},
    {"crosshair.label", "#363a45"},
};
// Sets the same 14 keys as Classic. The grid is white at low alpha: 12 is 18/255, about 7%, for
// horizontal lines, and 0a is 10/255, about 4%, for the fainter vertical ones.
constexpr ColorSetting kLookTerminal[] = {
    {"palette.background", "#000000"},
    {"palette.text", "#e8e8e8"},
    {"palette.subtle", "#a6a6a6"},
    {"palette.muted", "#6e6e6e"},
    {"palette.mist", "#cfcfcf"},
    {"palette.up", "#22c55e"},
    {"palette.down", "#ef4444"},
    {"palette.active", "#cfcfcf"},
    {"canvas.gridHorizontal", "#ffffff12"},
    {"canvas.gridVertical", "#ffffff0a"},
    {"canvas.border", "#262626"},
    {"canvas.sessions", "#333333"},
    {"crosshair.line", "#ffffff66"},
    {"crosshair.label", "#1f1f1f"},
};
// candles.upBody equals palette.background, which is what makes up candles look hollow; change the
// ground and the body must follow. The candles keys are set apart from palette.up and
// palette.down, so candles can be grey while those two stay green and red.
constexpr ColorSetting kLookGraphite[] = {
    {"palette.background", "#15171b"},
    {"palette.text", "#e6e8eb"},
    {"palette.subtle", "#a9aeb6"},
    {"palette.muted", "#737a84"},
    {"palette.mist", "#d5d9de"},
    {"palette.up", "#7cbf9e"},
    {"palette.down", "#dc8580"},
    {"palette.active", "#d5d9de"},
    {"canvas.gridHorizontal", "#ffffff0a"},
    {"canvas.border", "#262a30"},
    {"canvas.sessions", "#2c3036"},
    {"crosshair.label", "#22262c"},
    {"candles.upBody", "#15171b"},
    {"candles.downBody", "#6b737e"},
    {"candles.upWick", "#c9ced6"},
    {"candles.upBorder", "#c9ced6"},
    {"candles.barUp", "#c9ced6"},
    {"candles.barDown", "#6b737e"},
    {"candles.line", "#c9ced6"},
};

// Row order is the order in which themes are listed, and the first row is the fallback, so Corvane
// stays on top. Its empty span sets no colour. The size is written out: an extra row fails to
// compile, while a missing one would leave a blank row at the end, so change the 8 with the rows.
constexpr std::array<BuiltinTheme, 8> kBuiltins = {{
    {"corvane", "Corvane", "corvane",
     "Ink and mist, blue and teal for the brand, warm colour for down only.", ThemeMode::dark, {}},
    {"corvane-light", "Corvane Light", "corvane",
     "Deep blue paper and blue-black ink. Brand blue leads, deep teal for up, Corvane's red deepened for down.",
     ThemeMode::light, kBuiltinCorvaneLight},
    {"solarized-dark", "Solarized Dark", "solarized", "Solarized's deep blue-green ground, cyan up and red down.",
     ThemeMode::dark, kBuiltinSolarizedDark},
    {"solarized-light", "Solarized Light", "solarized", "Solarized's cream paper with its ink, cyan up and red down.",
     ThemeMode::light, kBuiltinSolarizedLight},
    {"night-owl", "Night Owl", "night-owl", "Night Owl's midnight blue, cyan up, coral red down, violet for the brand.",
     ThemeMode::dark, kBuiltinNightOwl},
    {"nord", "Nord", "nord", "Nord's polar night and snow storm, aurora green up and red down.", ThemeMode::dark,
     kBuiltinNord},
    {"gruvbox-dark", "Gruvbox Dark", "gruvbox", "Gruvbox's warm charcoal and parchment ink, aqua up and red down.",
     ThemeMode::dark, kBuiltinGruvboxDark},
    {"gruvbox-light", "Gruvbox Light", "gruvbox", "Gruvbox's parchment with charcoal ink, faded aqua up and red down.",
     ThemeMode::light, kBuiltinGruvboxLight},
}};

// These ids are what the chart theme's preset accepts. The first look sets no colours, which
// leaves the chart to the app theme.
constexpr std::array<ChartLook, 4> kLooks = {{
    {"corvane", "App theme", "The app theme's own chart: its ground, ink, lines and up and down.", {}},
    {"classic", "Classic", "Slate ground, teal and red candles, a grid both ways.", kLookClassic},
    {"terminal", "Terminal", "Black ground, bright green and red, a fine grid.", kLookTerminal},
    {"graphite", "Graphite", "Neutral grey, hollow up candles, quiet green and red for order flow.", kLookGraphite},
}};

// migrate_up_down_colors writes these ids as literals, so renaming one means changing it there as
// well.
constexpr std::array<UpDownColors, 2> kUpDown = {{
    {"corvane", "#2fd3b4", "#e0523f"},
    {"jade_coral", "#5fc79c", "#ec7b78"},
}};

// The numbers are default, minimum and maximum: text is 11.5 px within 10 to 16. Row order
// matters, because written_fonts pairs row i with the resolved theme's fonts[i].
constexpr std::array<FontSize, 2> kFonts = {{
    {"size", "Text size", "Times, the legend and words on the chart, in px.", 11.5, 10, 16},
    {"priceSize", "Price size", "Prices on the axis and in its tags, in px.", 12, 11, 18},
}};

// `field` is a pointer to the member to compare, so one search serves tables keyed by `id` and by
// `key`. The rows come by reference because the result points into them; a copy would leave it
// dangling.
template <class Row, std::size_t N, class Field>
const Row* find_row(const std::array<Row, N>& rows, std::string_view id, Field field) {
  auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.*field == id; });
  // The end iterator must not be dereferenced, so a miss becomes null before `&*it` turns the
  // iterator into a plain pointer.
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace

// The static is built on the first call and its initialisation is thread-safe, so the returned
// reference stays valid. Its words must match those of theme_mode_name.
const json::Enum& json_decl(json::Tag<ThemeMode>) {
  static const json::Enum e = json::enumeration<ThemeMode>("ThemeMode", "Whether a theme is dark or light.")
                                  .word(ThemeMode::dark, "dark", "Light text on a dark ground.")
                                  .word(ThemeMode::light, "light", "Dark text on a light ground.");
  return e;
}

std::string_view theme_mode_name(ThemeMode mode) { return mode == ThemeMode::light ? "light" : "dark"; }

std::span<const BuiltinTheme> builtin_themes() { return kBuiltins; }
std::span<const ChartLook> chart_looks() { return kLooks; }
std::span<const UpDownColors> up_down_color_pairs() { return kUpDown; }
std::span<const FontSize> theme_fonts() { return kFonts; }

// An unknown id gives null, not the first row: falling back is left to the caller, and
// chart_theme_change relies on the null to refuse a preset.
const BuiltinTheme* find_builtin_theme(std::string_view id) { return find_row(kBuiltins, id, &BuiltinTheme::id); }
const ChartLook* find_chart_look(std::string_view id) { return find_row(kLooks, id, &ChartLook::id); }
const UpDownColors* find_up_down_colors(std::string_view id) { return find_row(kUpDown, id, &UpDownColors::id); }
const FontSize* find_theme_font(std::string_view key) { return find_row(kFonts, key, &FontSize::key); }

// May return the address of `theme` itself, so pass a table row or something that outlives the
// result, not a temporary.
std::expected<const BuiltinTheme*, std::string> builtin_in_mode(const BuiltinTheme& theme,
                                                                std::optional<ThemeMode> mode) {
  if (!mode || *mode == theme.mode) return &theme;
  // Solarized Dark asked for light finds the row of family `solarized` in light mode. The first
  // match wins, so a family should have at most one row in each mode.
  for (const BuiltinTheme& other : kBuiltins)
    if (other.family == theme.family && other.mode == *mode) return &other;
  // Nord asked for light finds no partner and gives "mode: Nord has no light version; light
  // themes: Corvane Light (corvane-light), Solarized Light (solarized-light), Gruvbox Light
  // (gruvbox-light)".
  const std::string_view name = theme_mode_name(*mode);
  return std::unexpected(
      fmt::format("mode: {} has no {} version; {} themes: {}", theme.label, name, name, builtin_theme_list(*mode)));
}

std::string builtin_theme_list(ThemeMode mode) {
  std::string list;
  for (const BuiltinTheme& theme : kBuiltins) {
    if (theme.mode != mode) continue;
    // The separator goes before each entry but the first, so none trails; a mode without themes
    // would give an empty string.
    if (!list.empty()) list += ", ";
    list += fmt::format("{} ({})", theme.label, theme.id);
  }
  return list;
}

// Running it twice is harmless, as neither new name is an old one.
json::Value migrate_up_down_colors(json::Value stored) {
  // The type is tested before as_string, so a null or a value of another type falls through and is
  // returned unchanged.
  if (stored.is_string()) {
    if (stored.as_string() == "green_red") return json::Value("jade_coral");
    if (stored.as_string() == "blue_red") return json::Value("corvane");
  }
  return stored;
}

}  // namespace corvane::protocol
