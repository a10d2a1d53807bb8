#include "core/json/canonical.hpp"

#include <algorithm>

#include <openssl/evp.h>

#include "core/json/writer.hpp"

namespace corvane::core::json {

void write_canonical_json(const Value& v, std::string& out) {
  // A Value keeps object keys in ascending byte order and the compact printer
  // writes exactly the canonical number and string forms, so the two agree.
  print_to(v, out);
}

namespace {

// The SHA-256 of `bytes` into `digest`; answers its length.
unsigned int sha256(std::string_view bytes, unsigned char (&digest)[EVP_MAX_MD_SIZE]) {
  // Fetched once and shared: a fetched method is read-only, safe from any thread, and
  // spares each digest the provider lookup (and its lock) of EVP_sha256().
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // Each thread keeps one context for its digests (ids are made by the thousand when a
  // list is rebuilt), instead of making and freeing one per digest.
  struct Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
  };
  thread_local const Context kept;
  unsigned int len = 0;
  if (kSha256 && kept.ctx && EVP_DigestInit_ex2(kept.ctx, kSha256, nullptr) &&
      EVP_DigestUpdate(kept.ctx, bytes.data(), bytes.size()) && EVP_DigestFinal_ex(kept.ctx, digest, &len))
    return len;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, kSha256 ? kSha256 : EVP_sha256(), nullptr);
  return len;
}

// The first `digits` hex digits of the digest appended to `out`.
void append_hex(const unsigned char* digest, std::size_t digits, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digits; ++i) out += kHex[(i % 2 == 0) ? digest[i / 2] >> 4 : digest[i / 2] & 15];
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  const unsigned int len = sha256(bytes, digest);
  std::string out;
  out.reserve(std::size_t{len} * 2);
  append_hex(digest, std::size_t{len} * 2, out);
  return out;
}

std::string hashed_id(std::string_view prefix, std::string_view bytes, std::size_t digits) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  const unsigned int len = sha256(bytes, digest);
  std::string out;
  digits = std::min(digits, std::size_t{len} * 2);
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
