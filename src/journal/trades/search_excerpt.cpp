/*
 * Finds the first place where the characters of a text, each lower-cased on its own, spell the
 * query, and cuts a window around it. The text is first split into characters that keep their byte
 * offsets; the match is then tried from each character in turn. The window is counted in
 * characters and turned into bytes through those offsets, so it never cuts a multi-byte character
 * in two.
 */
#include "journal/trades/search_excerpt.hpp"

#include <vector>

#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "core/unicode_space.hpp"

namespace corvane::journal {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

struct Char {
  std::size_t pos = 0;  // byte offset in the given text
  std::size_t len = 0;
  std::string lower;    // this character lower-cased on its own
};

std::vector<Char> split_lowered(std::string_view text) {
  std::vector<Char> chars;
  chars.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = core::utf8_char_length(text, pos);
    Char c{pos, len, {}};
    if (len == 1 && static_cast<unsigned char>(text[pos]) < 0x80)
      c.lower.assign(1, core::ascii_lower(text[pos]));
    else
      c.lower = core::unicode_lower(text.substr(pos, len));
    chars.push_back(std::move(c));
    pos += len;
  }
  return chars;
}

// The number of characters from `at` whose lower-cased forms, joined, begin with `query`;
// 0 when they do not.
std::size_t match_length(const std::vector<Char>& chars, std::size_t at, std::string_view query) {
  std::size_t matched = 0;  // bytes of the query matched so far
  for (std::size_t i = at; i < chars.size(); ++i) {
    const std::string_view lower = chars[i].lower;
    // The query may end inside a character's lower-cased form: "i" matches a dotted capital I,
    // which lowers to "i" and a combining dot, and the whole character counts.
    const std::size_t take = std::min(lower.size(), query.size() - matched);
    if (lower.substr(0, take) != query.substr(matched, take)) return 0;
    matched += take;
    if (matched == query.size()) return i - at + 1;
  }
  return 0;
}

}  // namespace

std::optional<std::string> search_excerpt(std::string_view text, std::string_view query) {
  // An empty query would match at the first character, as nothing is left to compare.
  if (query.empty()) return std::nullopt;
  const std::vector<Char> chars = split_lowered(text);
  const std::size_t n = chars.size();
  for (std::size_t m = 0; m < n; ++m) {
    const std::size_t q = match_length(chars, m, query);
    if (q == 0) continue;
    // With m = 100, q = 5 and n = 300 the window runs from character 40 up to, not including, 185,
    // with an ellipsis at both ends.
    const std::size_t s = m > kExcerptBefore ? m - kExcerptBefore : 0;
    const std::size_t e = std::min(m + q + kExcerptAfter, n);
    std::string out;
    if (m > kExcerptBefore) out += kEllipsis;
    const std::size_t from = chars[s].pos;
    const std::size_t to = e < n ? chars[e].pos : text.size();
    for (std::size_t i = from; i < to; ++i) out += text[i] == '\n' ? ' ' : text[i];
    if (m + q + kExcerptAfter < n) out += kEllipsis;
    return out;
  }
  return std::nullopt;
}

}  // namespace corvane::journal
