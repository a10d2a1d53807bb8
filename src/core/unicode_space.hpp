#pragma once
// UTF-8 character stepping and the Unicode White_Space test, for trimming and masking texts
// that come from users and other programs. Malformed bytes count as one character each and are
// never white space. Pure functions, safe from any thread.
#include <cstddef>
#include <string_view>

namespace corvane::core {

// The length in bytes of the character starting at text[pos] (1 for a malformed byte).
std::size_t utf8_char_length(std::string_view text, std::size_t pos);
// True when the character starting at text[pos] (of the given length) is Unicode white space.
bool is_unicode_space(std::string_view text, std::size_t pos, std::size_t length);
// The text without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);
// The text without trailing Unicode white space (leading white space stays).
std::string_view trim_end_unicode_space(std::string_view text);
// The number of characters (Unicode scalar values; a malformed byte counts as one).
std::size_t utf8_char_count(std::string_view text);

}  // namespace corvane::core
