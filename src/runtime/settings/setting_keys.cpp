/*
 * Scans the key table row by row for an exact match; null means no such setting.
 */
#include "runtime/settings/setting_keys.hpp"

namespace corvane::runtime::settings {

const SettingKeyEntry* find_setting_key(std::string_view key) {
  for (const auto& row : SETTING_KEYS)
    if (row.key.size() == key.size() && row.key == key) return &row;
  return nullptr;
}

}  // namespace corvane::runtime::settings
