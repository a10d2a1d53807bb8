#include "core/json/canonical.hpp"

#include <algorithm>
#include <utility>

// OpenSSL 3 marks the low-level SHA256_* calls deprecated but keeps them in every 3.x
// release; see `sha256` below for why it is used.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "core/json/writer.hpp"

namespace corvane::core::json {

void write_canonical_json(const Value& v, std::string& out) {
  // A Value keeps object keys in ascending byte order and the compact printer
  // writes exactly the canonical number and string forms, so the two agree.
  print_to(v, out);
}

namespace {

constexpr std::size_t kDigestSize = SHA256_DIGEST_LENGTH;

// The SHA-256 of the parts joined by "|" into `digest`. The context lives on the stack: the EVP road
// allocates, initialises and frees a provider context on every digest, about 200 ns of a
// short id's 270, where this one runs the same block code (SHA extensions when the CPU
// has them) with nothing allocated.
void sha256(std::initializer_list<std::string_view> parts, unsigned char (&digest)[kDigestSize]) {
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  bool first = true;
  for (const auto part : parts) {
    if (!std::exchange(first, false)) SHA256_Update(&ctx, "|", 1);
    SHA256_Update(&ctx, part.data(), part.size());
  }
  SHA256_Final(digest, &ctx);
}

// The first `digits` hex digits of the digest appended to `out`.
void append_hex(const unsigned char* digest, std::size_t digits, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digits; ++i) out += kHex[(i % 2 == 0) ? digest[i / 2] >> 4 : digest[i / 2] & 15];
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[kDigestSize];
  sha256(std::initializer_list<std::string_view>{bytes}, digest);
  std::string out;
  out.reserve(kDigestSize * 2);
  append_hex(digest, kDigestSize * 2, out);
  return out;
}

std::string hashed_id(std::string_view prefix, std::string_view bytes, std::size_t digits) {
  return hashed_id(prefix, std::initializer_list<std::string_view>{bytes}, digits);
}

std::string hashed_id(std::string_view prefix, std::initializer_list<std::string_view> parts, std::size_t digits) {
  unsigned char digest[kDigestSize];
  sha256(parts, digest);
  std::string out;
  digits = std::min(digits, kDigestSize * 2);
  out.reserve(prefix.size() + digits);
  out.append(prefix);
  append_hex(digest, digits, out);
  return out;
}

std::string canonical_json_sha256(const Value& v) {
  std::string text;
  write_canonical_json(v, text);
  return sha256_hex(text);
}

}  // namespace corvane::core::json
