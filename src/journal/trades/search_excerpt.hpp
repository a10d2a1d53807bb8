#pragma once
// The words around the first match of a journal search in a trade's notes or a day's entry:
// up to 60 characters before the match and 80 after it, taken from the given text with its
// own case, line feeds shown as blanks, and "…" at an end where the text goes on.
// The match is found case-insensitively, one character of the text at a time (each character
// lower-cased on its own), so every position counts characters of the given text: a
// character whose lower case is longer (the dotted capital I) never moves the window off
// the text. Pure; safe from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::journal {

inline constexpr std::size_t kExcerptBefore = 60;
inline constexpr std::size_t kExcerptAfter = 80;

// `query` is already lower-cased (full Unicode lower-casing). None when it does not occur.
std::optional<std::string> search_excerpt(std::string_view text, std::string_view query);

}  // namespace corvane::journal
