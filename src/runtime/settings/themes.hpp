#pragma once
// The settings side of the theme keys: what the settings store runs for appearance.theme,
// appearance.chartTheme, appearance.themes and appearance.scheme, on top of the theme
// model of protocol/theme. The store hands in the stored values it read under its write
// lock; these functions only compute.
// Pure functions, safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"

namespace corvane::runtime::settings {

using core::json::Value;

// A change of appearance.theme or appearance.chartTheme as the writes it makes, in order
// (appearance.themes first, then appearance.theme; either may be missing), or the refusal
// text without the key. `theme` and `themes` are the stored values (null when unset).
std::expected<std::vector<std::pair<std::string, Value>>, std::string> theme_setting_writes(
    std::string_view key, const Value& theme, const Value& themes, const Value& change, std::string_view up_down);

// appearance.chartTheme as read: the chart part of the theme in force.
Value chart_theme_of(const Value& theme, const Value& themes);

// Every write of appearance.themes, after its schema.
std::optional<std::string> check_saved_themes(const Value& saved, std::string_view up_down);
// appearance.scheme, on the change as sent.
std::optional<std::string> check_scheme(const Value& change, const Value& saved, std::string_view up_down);

// The stored values of the theme keys, appearance.upDownColors and chart.templates (its
// layers of unknown kinds dropped) brought up to date at load; other keys are kept as
// they are.
Value upgrade_stored_setting(std::string_view key, Value stored);

// The schemas of the keys, built once.
const Value& theme_key_schema();
const Value& chart_theme_key_schema();
const Value& saved_themes_key_schema();
const Value& scheme_key_schema();

}  // namespace corvane::runtime::settings
