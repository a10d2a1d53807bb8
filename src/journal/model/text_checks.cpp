#include "journal/model/text_checks.hpp"

#include "core/unicode_case.hpp"

namespace corvane::journal {

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 4);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool contains_lowercased(std::string_view needle, std::string_view haystack) {
  return core::unicode_lower(haystack).find(needle) != std::string::npos;
}

}  // namespace corvane::journal
