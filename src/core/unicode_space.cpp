/*
 * Walks UTF-8 text one character at a time to trim white space and count characters.
 * utf8_char_length decides where a character ends, and the loops step by its answer, so they agree
 * on boundaries and advance by at least one byte. The space test takes that length and relies on
 * it being right for the position. Trimmed results are views into the caller's text, so that text
 * must outlive them.
 */
#include "core/unicode_space.hpp"

#include <cstdint>

namespace corvane::core {
namespace {

// Decodes a well-formed character of the given length; -1 when malformed.
std::int32_t decode(std::string_view text, std::size_t pos, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  switch (length) {
    case 1: return byte(0) < 0x80 ? byte(0) : -1;
    // The masks keep the payload bits: C2 A0 gives (2 << 6) | 0x20, which is 0xA0, the no-break
    // space.
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
    default: return -1;
  }
}

bool is_space_code_point(std::int32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

// `pos` must be less than text.size(), since the lead byte is read unchecked.
std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t n = 1;
  // C0 and C1 could only begin overlong forms, and F5 upward would pass U+10FFFF, so these leads
  // keep length 1.
  if (lead >= 0xC2 && lead <= 0xDF) n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4;
  // A character cut off by the end of the text counts as a malformed byte; this also keeps the
  // loop below inside the text.
  if (n == 1 || pos + n > text.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

bool is_unicode_space(std::string_view text, std::size_t pos, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (length == 1 && lead >= 0x80) return false;  // a malformed byte
  return is_space_code_point(decode(text, pos, length));
}

std::string_view trim_unicode_space(std::string_view text) {
  // Leading: step forward by characters.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = utf8_char_length(text, begin);
    if (!is_unicode_space(text, begin, n)) break;
    begin += n;
  }
  return trim_end_unicode_space(text.substr(begin));
}

std::string_view trim_end_unicode_space(std::string_view text) {
  // Find the end of the last character that is not white space.
  std::size_t end = 0;
  // Scans forward because a character's length is told from its lead byte. For "a b " `end` moves
  // to 1, then 3, and the last blank leaves it there. Text that is all white space leaves it at 0.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = utf8_char_length(text, pos);
    if (!is_unicode_space(text, pos, n)) end = pos + n;
    pos += n;
  }
  return text.substr(0, end);
}

std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += utf8_char_length(text, pos)) ++count;
  return count;
}

}  // namespace corvane::core
