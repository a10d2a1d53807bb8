#pragma once
// The full redaction of texts that leave the desk for others to read (feedback reports,
// shared titles, conversation pages, setups): scrub_account_ids, then the user's home
// folder as "~", then a fixed table of 13 pattern rules, in order:
//   1 bearer credentials       "Bearer [redacted]"
//   2 web tokens (eyJ...)      "[redacted]" (guarded)
//   3 key-value secrets        the key kept, then "=[redacted]"
//   4 links of any scheme      "[link]"
//   5 e-mail addresses         "[email]"
//   6 IPv4 with a port         "[ip]"
//   7 IPv6                     "[ip]"
//   8 host names of common top-level names, with a port   "[host]"
//   9 any dotted name with a port                        "[host]"
//  10 the user folder in a path (/Users/x, /home/x, C:\Users\x)   "~"
//  11 key-like runs of 32 or more characters             "[redacted]" (guarded)
//  12 account-like ids (letters, digits)                 "[account]"
//  13 numbers of 7 or more digits                        "[number]"
// A guarded rule replaces a match only when it holds an ASCII digit and an ASCII letter.
// Each rule sees what the earlier ones wrote; the marks hold no digits.
//
// The patterns are RE2 (leftmost-first, greedy). White space means Unicode white space,
// written as a class; RE2's word boundary and digits are ASCII, so a letter outside ASCII
// next to a number is a boundary ("é1234567" gives "é[number]").
//
// The table is compiled once, on first use, and shared read-only; a rule that does not
// compile stops the process with "every redaction rule compiles".
// Threading: safe from any thread.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/env.hpp"

namespace corvane::runtime {

struct RedactionRule {
  std::string_view pattern;
  // None: the key-value rule, which keeps its key.
  std::optional<std::string_view> replacement;
};

// The 13 rules, in the order they apply.
std::span<const RedactionRule> redaction_rules();

// The fully redacted text; the home folder is read from HOME, else USERPROFILE.
std::string redact_text(std::span<const std::string> account_ids, std::string_view text);
std::string redact_text(std::span<const std::string> account_ids, std::string_view text, const EnvLookup& env);

}  // namespace corvane::runtime
