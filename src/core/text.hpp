#pragma once
// Small text helpers shared by the core readers: Unicode white-space trimming
// and UTF-8 code-point stepping. Pure functions, safe from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::core {

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// Decodes the code point that starts at `pos`; sets `len` to its byte length.
// A malformed sequence decodes as U+FFFD with length 1, so callers always advance.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& len);

// Appends the UTF-8 form of `c` (a scalar value: no surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// Removes Unicode white space from both ends. The result views `text`.
std::string_view trim_unicode_whitespace(std::string_view text);

// `text` trimmed of white space at both ends and, when still longer than `max_chars`
// characters (code points, not bytes), its first max_chars - 1 characters and "…".
std::string ellipsize(std::string_view text, std::size_t max_chars);
// The first `max_chars` characters (code points) of `text`, untrimmed and unmarked.
std::string first_chars(std::string_view text, std::size_t max_chars);

// ASCII case mapping; bytes outside A-Z / a-z (UTF-8 included) are left as they are.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Equal when the texts differ only in the case of ASCII letters.
bool equals_ascii_ci(std::string_view a, std::string_view b);

// True when `pos` is the start of a UTF-8 character (or the end of the text).
constexpr bool is_char_boundary(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return pos == text.size();
  return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

}  // namespace corvane::core
