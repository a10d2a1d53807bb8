#include "core/json/canonical.hpp"

#include <openssl/evp.h>

#include "core/json/writer.hpp"

namespace corvane::core::json {

void write_canonical_json(const Value& v, std::string& out) {
  // A Value keeps object keys in ascending byte order and the compact printer
  // writes exactly the canonical number and string forms, so the two agree.
  print_to(v, out);
}

std::string sha256_hex(std::string_view bytes) {
  // Fetched once and shared: a fetched method is read-only, safe from any thread, and
  // spares each digest the provider lookup (and its lock) of EVP_sha256().
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, kSha256 ? kSha256 : EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(std::size_t{len} * 2, '\0');
  for (unsigned int i = 0; i < len; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::string canonical_json_sha256(const Value& v) {
  std::string text;
  write_canonical_json(v, text);
  return sha256_hex(text);
}

}  // namespace corvane::core::json
