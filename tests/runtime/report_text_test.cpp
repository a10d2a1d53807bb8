// The cleaning of a feedback report's free texts: redacted before it is cut, trimmed,
// cut by characters (not bytes) with "…", and dropped when nothing is left.
#include <gtest/gtest.h>

#include <string>

#include "runtime/report_text.hpp"

namespace corvane::runtime {
namespace {

// Replaces the one secret the test knows.
std::string redact(std::string_view text) {
  std::string out(text);
  for (auto at = out.find("hunter2hunter2"); at != std::string::npos; at = out.find("hunter2hunter2"))
    out.replace(at, 14, "[redacted]");
  return out;
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ReportText, CleansAndCutsByCharacters) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> expected;
  };
  const std::string ellipsis = "\u2026";
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {" \n\t \u00a0", std::nullopt},
      {"  my chart froze \n", "my chart froze"},
      {repeat("a", 2000), repeat("a", 2000)},
      {"  " + repeat("a", 2000) + "  ", repeat("a", 2000)},
      {repeat("a", 2001), repeat("a", 1999) + ellipsis},
      // Characters, not bytes: 2001 two-byte letters keep 1999 of them.
      {repeat("\u00e9", 2001), repeat("\u00e9", 1999) + ellipsis},
      // The secret is replaced first, so no part of it survives the cut.
      {repeat("a", 1995) + "hunter2hunter2", repeat("a", 1995) + "[red" + ellipsis},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_report_text(redact, c.text), c.expected) << (c.text ? c.text->substr(0, 20) : "none");
  }
}

}  // namespace
}  // namespace corvane::runtime
