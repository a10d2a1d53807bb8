/*
 * Tests whether a text is a swatch or a hexadecimal colour and words the refusal, both from
 * kColorSwatches, so the message lists the same swatches the test accepts.
 */
#include "protocol/colors.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/messages.hpp"

namespace corvane::protocol {

bool is_color_value(std::string_view text) {
  if (std::find(kColorSwatches.begin(), kColorSwatches.end(), text) != kColorSwatches.end()) return true;
  if (text.empty() || text.front() != '#') return false;
  const std::string_view digits = text.substr(1);
  // The sizes leave out the `#`: `#f80` has 3 digits and passes, `#ff80` has 4 and does not.
  if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8) return false;
  return std::all_of(digits.begin(), digits.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string not_a_color_message(std::string_view field, std::string_view value, std::string_view more) {
  return fmt::format("{}: {} is not a colour (a swatch: {}, or #rrggbb{})", field, core::json::msg::quoted(value),
                     fmt::join(kColorSwatches, ", "), more);
}

}  // namespace corvane::protocol
