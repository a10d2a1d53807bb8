#pragma once
// Session titles: the one a first message gives a session that has none of its own, and
// the cut of a title the user types. Characters are Unicode scalar values; a malformed
// byte counts as one. Pure functions, safe from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::agent {

inline constexpr std::string_view kNewSessionTitle = "New session";
inline constexpr std::size_t kTitleChars = 120;

// The byte length of the first `chars` characters of `text` (all of it when shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t chars);
// The first non-blank line, trimmed: whole up to 60 characters, else cut at its last
// space (when that lies 31 bytes in or later) or after 60 characters, then "…".
// "New session" when every line is blank.
std::string title_from_message(std::string_view text);

}  // namespace corvane::agent
