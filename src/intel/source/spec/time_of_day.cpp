/*
 * Turns clock text into minutes after midnight, so window bounds and reset times can be compared
 * as plain numbers from 0 to 1439; bad text gives none, and callers choose the fallback.
 */
#include "intel/source/spec/time_of_day.hpp"

#include <charconv>

#include "core/text.hpp"

namespace corvane::intel {
namespace {

// Digits with an optional leading "+", read as an unsigned 32-bit number.
std::optional<std::uint32_t> unsigned_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  // Checking the characters first rejects signs, spaces and a second colon.
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Digits too large for 32 bits end here as an out-of-range error.
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> parse_hhmm(std::string_view text) {
  text = core::trim_unicode_whitespace(text);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hour = unsigned_part(text.substr(0, colon));
  const auto minute = unsigned_part(text.substr(colon + 1));
  if (!hour || !minute || *hour >= 24 || *minute >= 60) return std::nullopt;
  return *hour * 60 + *minute;
}

}  // namespace corvane::intel
