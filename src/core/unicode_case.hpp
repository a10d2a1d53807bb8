#pragma once
// Full Unicode lower- and upper-casing (the default, locale-free mappings, special casing such as
// final sigma included) and the name comparison built on it: names that users type are
// equal when they are equal trimmed of white space and lower-cased. Pure functions, safe
// from any thread.
#include <string>
#include <string_view>

namespace corvane::core {

// `text` lower-cased; a malformed UTF-8 byte becomes U+FFFD.
std::string unicode_lower(std::string_view text);
// `text` upper-cased by the same root-locale rules (ß becomes SS).
std::string unicode_upper(std::string_view text);

// True when both texts, trimmed of Unicode white space and lower-cased, are equal.
bool names_equal(std::string_view a, std::string_view b);

}  // namespace corvane::core
