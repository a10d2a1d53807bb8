#pragma once
// appearance.scheme: the Light, Dark or System choice and the theme kept for each mode.
// Following the computer's mode and swapping the theme shown is the window's; here are the
// document's schema, the cleaning of a stored value at load and the check that every theme
// kept for a mode exists, is of that mode and reads. An unset slot stands for the app's own
// built-in of its mode (corvane, corvane-light). Pure, safe from any thread.
#include <expected>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "protocol/theme/builtin_themes.hpp"

namespace corvane::protocol {

json::Value theme_scheme_schema();
json::Value theme_slot_schema(ThemeMode mode);

// Keeps `appearance` as it is and cleans `dark` and `light` (clean_theme_object); drops
// every other member. A value that is not an object is answered unchanged.
json::Value clean_theme_scheme(const json::Value& value);

// On the change as sent, before it merges: each slot it names (dark first, then light).
// `document` is the stored appearance.themes.
std::expected<void, std::string> check_theme_scheme(const json::Value& change, const json::Value& document,
                                                    std::string_view up_down);

}  // namespace corvane::protocol
