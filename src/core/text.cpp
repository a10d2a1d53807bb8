/*
 * Decodes, trims, folds and cuts UTF-8 text. Trimming and cutting step through the text with
 * decode_utf8, which reports a malformed byte as one U+FFFD of length 1, so such bytes count as
 * characters and do not stall a loop. Case folding works byte by byte and needs no decoding.
 * Nothing is kept between calls.
 */
#include "core/text.hpp"

namespace corvane::core {

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// `pos` must be below text.size(), since the first byte is read unchecked. The lead byte tells how
// many continuation bytes follow, and `len` leaves 1 only after the whole sequence has passed.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& len) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) { need = 1; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { need = 2; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { need = 3; cp = b0 & 0x07; min = 0x10000; }
  else return 0xFFFD;
  if (pos + need >= text.size()) return 0xFFFD;
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` rejects overlong forms: C0 80 yields 0, which is below 0x80. ED A0 80 yields the
  // surrogate 0xD800 and fails too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = need + 1;
  return cp;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  auto plain = [](char c) {  // ASCII and not white space: nothing to trim on that side
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && b != ' ' && (b < 0x09 || b > 0x0D);
  };
  if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
  // Leading side: decode forward.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t len = 0;
    const char32_t c = decode_utf8(text, start, len);
    if (!is_unicode_whitespace(c)) break;
    start += len;
  }
  // Trailing side: step back to the start of each character.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && !is_char_boundary(text, begin)) --begin;
    std::size_t len = 0;
    const char32_t c = decode_utf8(text, begin, len);
    // A stray continuation byte makes the decoded length fall short of `end`. In "a" E3 80 80 80,
    // `begin` is 1 and `len` 3, so 4 != 5 ends the trimming.
    if (begin + len != end || !is_unicode_whitespace(c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  // This picks the char overload from the header, so it is no recursion.
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  // ASCII folding keeps the length, so unequal sizes cannot match; equal sizes also keep b[i] in
  // range.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string ellipsize(std::string_view text, std::size_t max_chars) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  // Must come before the loop, where max_chars - 1 would wrap around for zero.
  if (max_chars == 0) return {};
  std::size_t pos = 0;
  std::size_t chars = 0;
  std::size_t cut = 0;  // the byte length of the first max_chars - 1 characters
  while (pos < trimmed.size()) {
    // For "abcdef" and 4, `cut` becomes 3 at the fourth character; six characters exceed 4, so the
    // result is "abc…".
    if (chars == max_chars - 1) cut = pos;
    std::size_t len = 0;
    (void)decode_utf8(trimmed, pos, len);
    pos += len;
    ++chars;
  }
  if (chars <= max_chars) return std::string(trimmed);
  return std::string(trimmed.substr(0, cut)) + "\u2026";
}

std::string first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t chars = 0; chars < max_chars && pos < text.size(); ++chars) {
    std::size_t len = 0;
    (void)decode_utf8(text, pos, len);
    pos += len;
  }
  return std::string(text.substr(0, pos));
}

}  // namespace corvane::core
