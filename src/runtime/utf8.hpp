#pragma once
// UTF-8 validity, for values that must be text (command-line texts, secrets).
#include <string_view>

namespace corvane::runtime {

bool is_valid_utf8(std::string_view bytes);

}  // namespace corvane::runtime
