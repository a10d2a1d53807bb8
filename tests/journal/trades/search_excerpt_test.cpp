// The search excerpt: the window of 60 characters before the first match and 80 after it,
// counted in characters of the given text, the given case kept, line feeds as blanks and
// the marks where the text goes on.
#include <gtest/gtest.h>

#include "journal/trades/search_excerpt.hpp"

namespace corvane::journal {
namespace {

std::string times(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string kMark = "\xE2\x80\xA6";
const std::string kE = "\xC3\xA9";               // é, two bytes, one character
const std::string kDottedI = "\xC4\xB0";         // İ, whose lower case is two characters
const std::string kDottedILower = "i\xCC\x87";  // i and the combining dot

struct Case {
  const char* name;
  std::string text;
  std::string query;
  std::optional<std::string> excerpt;
};

TEST(SearchExcerpt, Windows) {
  const std::string x60 = times("x", 60);
  const std::string e100 = times(kE, 100);
  const Case cases[] = {
      {"no occurrence", "Breakout above the range", "fade", std::nullopt},
      {"match at the start, line feed a blank, return kept", "Breakout\nabove\r\nthe range", "breakout",
       "Breakout above\r the range"},
      {"the given case kept", "A clean Breakout above the range", "breakout", "A clean Breakout above the range"},
      {"match at character 60: no leading mark", x60 + "Breakout", "breakout", x60 + "Breakout"},
      {"match at character 61: the first character dropped", "y" + x60 + "Breakout", "breakout",
       kMark + x60 + "Breakout"},
      {"accented letters count one each", e100 + "MATCH" + e100, "match",
       kMark + times(kE, 60) + "MATCH" + times(kE, 80) + kMark},
      {"exactly 80 after the match: no trailing mark", "match" + times("z", 80), "match", "match" + times("z", 80)},
      {"81 after the match: a trailing mark", "match" + times("z", 81), "match", "match" + times("z", 80) + kMark},
      {"a longer lower case does not move the window", times(kDottedI, 70) + "abc", "abc",
       kMark + times(kDottedI, 60) + "abc"},
      {"a longer lower case matched as its own character", "The " + kDottedI + "stanbul open", kDottedILower + "stanbul",
       "The " + kDottedI + "stanbul open"},
      {"an empty text", "", "ab", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(search_excerpt(c.text, c.query), c.excerpt) << c.name;
}

}  // namespace
}  // namespace corvane::journal
