#pragma once
// A label made from a dotted key, for a key that has no label of its own. Pure.
#include <string>
#include <string_view>

namespace corvane::runtime::session_runner {

// The key's last part after its final ".", underscores as blanks, trimmed, its first
// character upper-cased ("market.auto_download" → "Auto download"); the key unchanged
// when that part is empty.
std::string key_label(std::string_view key);

}  // namespace corvane::runtime::session_runner
