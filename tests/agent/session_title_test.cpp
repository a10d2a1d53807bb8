// The title a first message gives a session, and the cut of a typed title.
#include <string>

#include <gtest/gtest.h>

#include "agent/session_title.hpp"

namespace corvane::agent {
namespace {

std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(SessionTitleTest, FirstMessageTitles) {
  // A 70-character line whose last space in its first 60 characters is at byte 40, or 20.
  const std::string late_space = repeat("a", 40) + " " + repeat("b", 29);
  const std::string early_space = repeat("a", 20) + " " + repeat("b", 49);
  const struct {
    std::string text;
    std::string title;
  } cases[] = {
      {"\n\n   Review NQ   \nmore", "Review NQ"},
      {"\r\n  \t\r\nES levels\r\nrest", "ES levels"},
      {repeat("x", 60), repeat("x", 60)},
      {repeat("x", 61), repeat("x", 60) + "\u2026"},
      {late_space, repeat("a", 40) + "\u2026"},
      {early_space, early_space.substr(0, 60) + "\u2026"},
      {repeat("\u00e9", 61), repeat("\u00e9", 60) + "\u2026"},  // two bytes each: never cut inside one
      {"  \n \r\n\t", "New session"},
      {"", "New session"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_from_message(c.text), c.title) << c.text;
}

TEST(SessionTitleTest, PrefixBytesCountsCharacters) {
  EXPECT_EQ(prefix_bytes("abc", 2), 2u);
  EXPECT_EQ(prefix_bytes("\u00e9\u00e9\u00e9", 2), 4u);
  EXPECT_EQ(prefix_bytes("ab", 5), 2u);
}

}  // namespace
}  // namespace corvane::agent
