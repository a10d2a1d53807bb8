#pragma once
// The settings side of the theme documents: resolving the theme shown from
// appearance.theme and appearance.themes, the chart part of it, and applying a change of
// either theme key. These are the minimal forms the settings need until the theme model
// provides its own (contrast checks and upgrades of older shapes are its to add: the
// checks here accept every theme and the upgrades keep values as they are).
// Pure functions, safe from any thread.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace corvane::runtime::settings {

using core::json::Value;

const std::array<std::string_view, 7>& app_theme_groups();
const std::array<std::string_view, 15>& chart_theme_groups();

struct ResolvedTheme {
  Value theme = Value::object();       // the colours shown
  std::optional<std::string> saved_id;  // the saved theme shown, if one is
};

// `theme` and `saved` may each be null (nothing stored).
ResolvedTheme resolve_theme(const Value& theme, const Value& saved);
Value chart_theme_of(const ResolvedTheme& resolved);
std::expected<Value, std::string> chart_patch_to_theme_patch(const Value& change);

struct ThemePatch {
  std::optional<Value> theme;   // new appearance.theme, none: unchanged
  std::optional<Value> themes;  // new appearance.themes, none: unchanged
};
std::expected<ThemePatch, std::string> apply_theme_patch(const Value& theme, const Value& saved,
                                                         const Value& change);

std::optional<std::string> read_order_colours(const ResolvedTheme& resolved, std::string_view up_down);
std::optional<std::string> check_saved_themes(const Value& saved, std::string_view up_down);
std::optional<std::string> check_scheme(const Value& change, const Value& saved, std::string_view up_down);

// The stored shape of appearance.theme, appearance.themes, appearance.scheme and
// appearance.upDownColors, and of chart.templates, brought up to date at load.
Value upgrade_stored_setting(std::string_view key, Value stored);

}  // namespace corvane::runtime::settings
