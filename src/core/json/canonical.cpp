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
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string canonical_json_sha256(const Value& v) {
  std::string text;
  write_canonical_json(v, text);
  return sha256_hex(text);
}

}  // namespace corvane::core::json
