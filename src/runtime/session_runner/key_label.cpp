/*
 * Builds a readable label from the last part of a key, with the key itself as the fallback.
 */
#include "runtime/session_runner/key_label.hpp"

#include <algorithm>

#include "agent/provider/models.hpp"
#include "core/text.hpp"

namespace corvane::runtime::session_runner {

std::string key_label(std::string_view key) {
  const auto dot = key.rfind('.');
  std::string part(dot == std::string_view::npos ? key : key.substr(dot + 1));
  std::replace(part.begin(), part.end(), '_', ' ');
  const auto trimmed = core::trim_unicode_whitespace(part);
  // "market.__" leaves only blanks after the replacement, so it comes back unchanged.
  if (trimmed.empty()) return std::string(key);
  return corvane::agent::upper_first(trimmed);
}

}  // namespace corvane::runtime::session_runner
