// The built-in prompt and the standing instructions joined under their header.
#include <gtest/gtest.h>

#include "agent/system_prompt.hpp"

namespace corvane::agent {
namespace {

// Kept as a separate copy of the wording, so a change to the header in the prompt code fails here.
// It is 95 bytes long, which the size check below relies on.
constexpr std::string_view kHeader =
    "The user's standing instructions (follow them unless they conflict with Corvane's rules above):";

TEST(SystemPrompt, InstructionsJoinTrimmedUnderTheirHeader) {
  const auto builtin = builtin_system_prompt();
  EXPECT_EQ(builtin.size(), 11'101u);
  EXPECT_TRUE(builtin.starts_with("You are the analyst in Corvane"));
  EXPECT_TRUE(builtin.ends_with("are the user's alone. Be brief."));
  EXPECT_EQ(builtin.find('\n'), std::string_view::npos);

  // Instructions of nothing but whitespace count as none: no header is added.
  EXPECT_EQ(compose_system_prompt(" \n\t \r\n"), builtin);
  EXPECT_EQ(compose_system_prompt(""), builtin);
  EXPECT_EQ(compose_system_prompt("  Trade only NQ.  "),
            std::string(builtin) + "\n\n" + std::string(kHeader) + "\nTrade only NQ.");
  // Two newlines, the 95-byte header, one newline and the single "x" make 11,200 bytes.
  EXPECT_EQ(compose_system_prompt("x").size(), 11'101u + 2 + 95 + 1 + 1);
}

}  // namespace
}  // namespace corvane::agent
