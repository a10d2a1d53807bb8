#pragma once
// The theme value of appearance.theme (also the value of each saved theme and of the light
// and dark slots): how a change merges into it, how a change of the setting follows a
// saved theme that is shown, the theme in force, the readability check and the schemas.
//
// A stored value is an object of `preset`, `saved`, `chartPreset`, colour groups (key →
// "#rrggbb[aa]") and `fonts`; a change may also hold `reset` and `mode`, which are never
// stored. Errors are texts naming the member first ("fonts.size: …"); the settings store
// puts the key in front. Pure, safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "protocol/theme/builtin_themes.hpp"
#include "protocol/theme/saved_themes.hpp"

namespace corvane::protocol {

inline constexpr double kTextContrast = 4.5;
inline constexpr double kOrderContrast = 3;

// `change` merged into `base` (a non-object base counts as {}); the first fault, in check
// order and then key order, refuses the whole change.
std::expected<json::Value, std::string> apply_theme_change(const json::Value& base, const json::Value& change);

// A change of the setting: what to store in appearance.theme and appearance.themes (none:
// unchanged). Handles `saved`: showing a saved theme, and saving later changes into it.
struct ThemeSettingChange {
  std::optional<json::Value> theme;
  std::optional<json::Value> themes;
};
std::expected<ThemeSettingChange, std::string> apply_theme_setting_change(const json::Value& theme,
                                                                          const json::Value& themes,
                                                                          const json::Value& change);

// The theme value shown: the saved theme `theme.saved` names (a copy of its value), else
// `theme` without `saved` ({} for a non-object). Never fails.
struct ThemeInForce {
  json::Value value;
  std::optional<SavedTheme> saved;
};
ThemeInForce theme_in_force(const json::Value& theme, const json::Value& themes);

// Every colour of every colour group is a colour text.
std::expected<void, std::string> stored_colors_valid(const json::Value& value);
// Text readable on its surfaces (4.5:1) and order colours on the chart's background (3:1).
std::expected<void, std::string> check_theme_contrast(const json::Value& value, std::string_view up_down);

// The built-in `preset` names, else Corvane.
const BuiltinTheme& builtin_of(const json::Value& value);
// {} for corvane, else {"preset": id}.
json::Value theme_base_for(std::string_view id);
// The document with the entry of `id` holding `value` as its theme.
json::Value write_saved_theme(const SavedThemes& list, std::string_view id, json::Value value);

// The property schemas of a theme object (preset, chartPreset, the 21 groups, fonts).
json::Value theme_schema_properties();
// A theme as a saved theme holds it.
json::Value theme_object_schema();
// appearance.theme: a theme object plus `saved`, `reset` and `mode`.
json::Value theme_setting_schema();

// The lists of the error texts, joined by ", ".
std::string known_theme_fields();
std::string chart_look_ids();
std::string builtin_theme_ids();

}  // namespace corvane::protocol
