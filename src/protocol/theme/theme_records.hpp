#pragma once
// The records of the appearance tools (appearance.get_theme, save_theme, rename_theme,
// delete_theme) and the builders of their answers from the stored settings. Every key is
// always written; absent values as null. Pure, safe from any thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/theme/builtin_themes.hpp"
#include "protocol/theme/chart_theme.hpp"
#include "protocol/theme/saved_themes.hpp"

namespace corvane::protocol {

struct ThemeBuiltInInfo {
  std::string id;
  std::string label;
  ThemeMode mode = ThemeMode::dark;
  std::string family;
  std::string about;
  friend bool operator==(const ThemeBuiltInInfo&, const ThemeBuiltInInfo&) = default;
};
const json::Record& json_decl(json::Tag<ThemeBuiltInInfo>);

struct ThemeSavedInfo {
  std::string id;
  std::string name;
  ThemeMode mode = ThemeMode::dark;  // from its colours, never stored
  std::string preset;
  friend bool operator==(const ThemeSavedInfo&, const ThemeSavedInfo&) = default;
};
const json::Record& json_decl(json::Tag<ThemeSavedInfo>);

struct ThemeGetInput {};
const json::Record& json_decl(json::Tag<ThemeGetInput>);

struct ThemeOutput {
  std::string preset;
  std::optional<ThemeSavedInfo> saved;
  ThemeMode mode = ThemeMode::dark;
  std::string chart_preset;
  std::map<std::string, std::optional<std::string>> colors;  // all 100 keys
  std::vector<std::string> overridden;                       // in key-table order
  std::map<std::string, double> fonts;
  std::vector<ThemeBuiltInInfo> built_ins;
  std::vector<ThemeSavedInfo> saved_themes;
  std::vector<ChartThemePresetInfo> chart_presets;
  json::Value value;
};
const json::Record& json_decl(json::Tag<ThemeOutput>);

struct ThemeSaveInput {
  std::string name;
  std::optional<std::string> from;
  std::optional<json::Value> theme;
  friend bool operator==(const ThemeSaveInput&, const ThemeSaveInput&) = default;
};
const json::Record& json_decl(json::Tag<ThemeSaveInput>);

struct ThemeRenameInput {
  std::string id;
  std::string name;
  friend bool operator==(const ThemeRenameInput&, const ThemeRenameInput&) = default;
};
const json::Record& json_decl(json::Tag<ThemeRenameInput>);

struct ThemeDeleteInput {
  std::string id;
  friend bool operator==(const ThemeDeleteInput&, const ThemeDeleteInput&) = default;
};
const json::Record& json_decl(json::Tag<ThemeDeleteInput>);

struct ThemeSavedOutput {
  std::string id;
  std::string name;
  bool replaced = false;
  ThemeOutput theme;
};
const json::Record& json_decl(json::Tag<ThemeSavedOutput>);

// `theme` and `themes` are the stored appearance.theme and appearance.themes ({} when
// unset); `up_down` the text of appearance.upDownColors. Never fails.
ThemeOutput theme_output(const json::Value& theme, const json::Value& themes, std::string_view up_down);
ThemeSavedInfo saved_theme_info(const SavedTheme& entry, std::string_view up_down);

}  // namespace corvane::protocol
