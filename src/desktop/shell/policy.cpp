/*
 * Adds script hashes and a nonce to the script-src directive of a content security policy, and
 * makes the random nonce a caller can pass in. The policy is cut at each ";" and put together
 * again, so the other directives come out unchanged.
 */
#include "desktop/shell/policy.hpp"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "core/base64.hpp"

namespace corvane::desktop {

std::string page_policy(std::string_view policy, std::span<const std::string_view> hashes, std::string_view nonce) {
  std::string extra;
  for (auto h : hashes) {
    extra += ' ';
    extra += h;
  }
  extra += " 'nonce-";
  extra += nonce;
  extra += '\'';
  std::string out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    out += directive;
    const auto name_at = directive.find_first_not_of(' ');
    // The character after the ten of "script-src" must be a space or the end, so a directive such
    // as script-src-elem is not extended.
    if (name_at != std::string_view::npos && directive.substr(name_at).starts_with("script-src") &&
        (directive.size() == name_at + 10 || directive[name_at + 10] == ' '))
      out += extra;
    if (end == policy.size()) break;
    out += ';';
    start = end + 1;
  }
  return out;
}

std::string make_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  // A failed generator throws, since the zeroed array would otherwise become a nonce known in
  // advance.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("no random bytes");
  return core::b64_encode(bytes);
}

}  // namespace corvane::desktop
