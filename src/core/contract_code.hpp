#pragma once
// A futures contract code read apart before any rule on its root or year, and the root a
// code names, which no reference year changes. The readers of contract codes
// (core::parse_contract_code, the journal's reading of platform exports) build on the
// same pieces. Pure functions, safe from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::core {

// The trailing digits of a compact code, the month code just before them (upper case,
// month 1..12) and the root before that, whatever its characters and length (empty too).
// None without digits at the end, without anything before them, or without a month code
// before them. The text is taken as it stands.
struct ContractCodeParts {
  std::string_view root;
  unsigned month = 1;
  std::string_view year_digits;
};
std::optional<ContractCodeParts> split_contract_code(std::string_view text);

// The root parse_contract_code reads from `text` (trimmed and ASCII upper-cased first).
std::optional<std::string> contract_code_root(std::string_view text);

}  // namespace corvane::core
