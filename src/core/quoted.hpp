#pragma once
// The quoted form of a text inside an error message: in double quotes, with double
// quotes, backslashes and control characters escaped by a backslash ("a\"b",
// "tab\there", "\u{1b}"). Pure, safe from any thread.
#include <string>
#include <string_view>

namespace corvane::core {

std::string quoted(std::string_view text);

}  // namespace corvane::core
