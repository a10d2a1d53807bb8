#pragma once
// The runtime's setting keys: one constant table of 48 rows, each with the key, the
// description that settings.get returns, the routines that build its default and its
// value schema (a fresh value at every call), and whether only the user may change it.
// Nothing else decides whether a key exists.
// Immutable, lives for the whole process; safe from any thread.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/json/value.hpp"

namespace corvane::runtime::settings {

struct SettingKeyEntry {
  std::string_view key;
  std::string_view description;
  core::json::Value (*default_value)();
  core::json::Value (*schema)();
  std::uint8_t user_only;  // 1: only the user may change it
};

extern const std::array<SettingKeyEntry, 48> SETTING_KEYS;

// The row whose key equals `key` byte for byte (no case folding, no trimming), or null.
const SettingKeyEntry* find_setting_key(std::string_view key);

}  // namespace corvane::runtime::settings
