#pragma once
// What a setting change goes through between the key check and the write: how a
// partial change merges into the stored value, the two theme keys, and the checks a
// schema cannot express (intervals and zones that exist, exchange names, hotkeys that
// do not collide, unique watchlist ids, and that only the user turns hotkeys on).
// Refusals are ToolErrorInfo values (invalid_input unless named otherwise, no details,
// not retryable).
// Threading: the routines read the settings through their read locks only; call them
// under the settings write lock so that the value they read is the one a write replaces.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "core/origin.hpp"
#include "host/tool_error.hpp"

namespace corvane::runtime::settings {

class Settings;
using core::json::Value;
using host::ToolErrorInfo;

// `patch` applied to `target`: a null member removes the name, any other value
// replaces the name's value whole (objects do not merge into objects).
core::json::Object merge_object_patch(core::json::Object target, const core::json::Object& patch);

// The full value to validate and store for a change of `key`.
Value merge_setting_change(const Settings& settings, std::string_view key, const Value& change);

// appearance.theme and appearance.chartTheme: the ordered writes (appearance.themes
// first, then appearance.theme; possibly none), or a refusal.
std::expected<std::vector<std::pair<std::string, Value>>, ToolErrorInfo> apply_theme_change(
    const Settings& settings, std::string_view key, const Value& change);

// appearance.scheme only, on the change as it came in.
std::expected<void, ToolErrorInfo> check_scheme_change(const Settings& settings, std::string_view key,
                                                       const Value& change);

// The per-key rules, on the merged value after schema validation.
std::expected<void, ToolErrorInfo> check_setting_rules(const Settings& settings, std::string_view key,
                                                       const Value& value);

// Only the user turns order hotkeys on, or changes their keys while they are on.
std::expected<void, ToolErrorInfo> check_hotkey_origin(const Settings& settings, std::string_view key,
                                                       const Value& value, const core::Origin& origin);

// "Shift + Alt + W" and "alt+shift+w" both give "alt+shift+w"; "cmd+K" gives "meta+k".
std::string normalize_hotkey(std::string_view text);

// One canonical key per action of HOTKEY_DEFAULTS, in that order.
std::array<std::pair<std::string_view, std::string>, 7> effective_hotkeys(const Value& value);

// "{text} is not an IANA time zone ..." style messages use this text of a value.
bool is_known_time_zone(std::string_view name);

}  // namespace corvane::runtime::settings
