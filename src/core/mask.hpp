#pragma once
// Masking of identifiers (account numbers) for display. Pure, safe from any thread.
#include <string>
#include <string_view>

namespace corvane::core {

// Four bullets (U+2022) and the last four characters of the text with its white space removed,
// or all of them when there are fewer: "ABC 12345" gives "••••2345".
std::string mask_tail(std::string_view text);

}  // namespace corvane::core
