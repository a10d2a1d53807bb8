/*
 * Makes the strings of a browser sign-in: a random value, a digest of a verifier, and the address
 * that carries the sign-in's values. Nothing is kept between calls, so the caller has to hold on
 * to the verifier and the state itself.
 */
#include "runtime/cloud/url_parts.hpp"

#include <array>
#include <cstdint>

#include <openssl/rand.h>
#include <openssl/sha.h>

#include "core/base64.hpp"

namespace corvane::runtime::cloud {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // A plain char may be signed: byte 0xC3 would then be negative and the shift would index kHex
    // out of bounds. Unsigned, "é" (C3 A9) gives "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

std::expected<std::string, std::string> random_url_token() {
  std::array<std::uint8_t, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    return std::unexpected(std::string("unexpected situation"));
  return core::b64url_encode(bytes);
}

std::string code_challenge(std::string_view verifier) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return core::b64url_encode(digest);
}

std::string sign_in_url(std::string_view base_url, std::string_view redirect_uri, std::string_view state,
                        std::string_view challenge) {
  // The base goes in as it is, without encoding; a trailing slash on it would double the one that
  // starts the path.
  std::string out(base_url);
  out += "/auth/desktop/start?redirect_uri=";
  out += percent_encode(redirect_uri);
  out += "&state=";
  out += percent_encode(state);
  out += "&code_challenge=";
  out += percent_encode(challenge);
  return out;
}

}  // namespace corvane::runtime::cloud
