/*
 * Decides which keys may name a secret and words the refusal of the others.
 */
#include <fmt/format.h>

#include "runtime/secrets/secret_backend.hpp"

namespace corvane::runtime::secrets {

bool is_valid_secret_key(std::string_view key) {
  // Refusing a leading dot also rules out "." and "..".
  if (key.empty() || key.front() == '.') return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string invalid_key_message(std::string_view key) {
  std::string quoted = "\"";
  for (unsigned char c : key) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) quoted += fmt::format("\\u{{{:x}}}", c);
        else quoted += static_cast<char>(c);
    }
  }
  quoted += '"';
  return quoted + " is not a valid secret key";
}

}  // namespace corvane::runtime::secrets
