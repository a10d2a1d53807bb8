#pragma once
// UTF-8 validity, for values that must be text (command-line texts, secrets).
#include <string>
#include <string_view>

namespace corvane::runtime {

bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each invalid byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace corvane::runtime
