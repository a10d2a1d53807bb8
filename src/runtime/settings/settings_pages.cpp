/*
 * Checks a page or row id against the fixed list of pages.
 */
#include "runtime/settings/settings_pages.hpp"

#include <algorithm>

namespace corvane::runtime::settings {

bool is_settings_page_id(std::string_view text) {
  // Without a dot, find gives npos and substr keeps the whole text.
  const std::string_view page = text.substr(0, text.find('.'));
  return std::find(kSettingsPageIds.begin(), kSettingsPageIds.end(), page) != kSettingsPageIds.end();
}

}  // namespace corvane::runtime::settings
