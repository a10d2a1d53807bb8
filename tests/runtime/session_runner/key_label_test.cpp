/*
 * Runs key_label over a table: the part after the last dot, underscores as spaces and trimmed at
 * the ends, first character upper-cased beyond ASCII too; a key whose last part comes out empty
 * returns whole.
 */
#include "runtime/session_runner/key_label.hpp"

#include <gtest/gtest.h>

namespace corvane::runtime::session_runner {
namespace {

TEST(KeyLabel, LastPartWithItsFirstCharacterUpperCased) {
  struct Case {
    const char* key;
    const char* label;
  } cases[] = {
      {"market.autoDownload", "AutoDownload"},
      {"market.auto_download", "Auto download"},
      {"market.", "market."},
      {"market.__", "market.__"},
      {"plain", "Plain"},
      {"a.b._trailing_", "Trailing"},
      {"x.\u00dfe", "SSe"},
      {"x.\u00e9t\u00e9", "\u00c9t\u00e9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(key_label(c.key), c.label) << c.key;
}

}  // namespace
}  // namespace corvane::runtime::session_runner
