#pragma once
// The pages of the window's Settings area, which tools that bring the area to a place
// name: a page id (`chart`) or the id of one setting's row, its page's id, a dot and
// the row's own name (`trading.commission`).
//
// Threading: constants and a pure function, safe from any thread.
#include <array>
#include <string_view>

namespace corvane::runtime::settings {

// In the order in which a refusal lists them.
inline constexpr std::array<std::string_view, 8> kSettingsPageIds = {
    "connections", "trading", "chart", "alerts", "analyst", "data", "appearance", "app"};

// True when the text, or its part before the first dot, is exactly one of the page
// ids (case matters); what follows the dot is not looked at.
bool is_settings_page_id(std::string_view text);

}  // namespace corvane::runtime::settings
