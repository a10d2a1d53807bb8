/*
 * Implements CSV quoting and lower-cased search.
 */
#include "journal/model/text_checks.hpp"

#include "core/unicode_case.hpp"

namespace corvane::journal {

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string out;
  // Room for the outer quotes and two doubled ones; `a"b` becomes `"a""b"`, and further quotes may
  // make the string grow.
  out.reserve(text.size() + 4);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Only the haystack is lowered, so a needle with capitals misses; an empty needle matches
// everything.
bool contains_lowercased(std::string_view needle, std::string_view haystack) {
  return core::unicode_lower(haystack).find(needle) != std::string::npos;
}

bool any_tag_contains(const std::vector<Tag>& tags, std::string_view needle) {
  for (const Tag& t : tags) {
    if (contains_lowercased(needle, t.name)) return true;
  }
  return false;
}

}  // namespace corvane::journal
