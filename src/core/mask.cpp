/*
 * Masks a text by whole UTF-8 characters rather than bytes, so the cut before the last four does
 * not split one.
 */
#include "core/mask.hpp"

#include <vector>

#include "core/unicode_space.hpp"

namespace corvane::core {

std::string mask_tail(std::string_view text) {
  std::vector<std::string_view> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = utf8_char_length(text, pos);
    if (!is_unicode_space(text, pos, n)) chars.push_back(text.substr(pos, n));
    pos += n;
  }
  // A text that is empty or all white space gives the bullets alone.
  std::string out = "\u2022\u2022\u2022\u2022";
  const std::size_t from = chars.size() > 4 ? chars.size() - 4 : 0;
  for (std::size_t i = from; i < chars.size(); ++i) out.append(chars[i]);
  return out;
}

}  // namespace corvane::core
