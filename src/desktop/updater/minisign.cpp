/*
 * Checks a detached Ed25519 signature in the minisign text format with OpenSSL. Key and signature
 * each arrive as base64 of a whole text file whose own lines hold base64 again, so both are
 * decoded twice. Verification goes from cheap to costly: file layout, key id, the signature over
 * the data, and then a second signature over the first one plus the trusted comment. Success
 * requires all of them, and carries no value.
 */
#include "desktop/updater/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "desktop/shell/strict_base64.hpp"

namespace corvane::desktop {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The closing space belongs to the prefix, so it is not among the signed comment bytes.
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines are views into the text, which must outlive them. Trailing blank lines are dropped so
// that the fixed counts of 2 and 4 hold with or without a final newline; blank lines in between
// still count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::expected<std::string, std::string> decode_text(std::string_view b64, std::string_view what) {
  auto bytes = strict_b64_decode(b64);
  if (!bytes) return std::unexpected(std::string(what) + " is not valid base64");
  return std::string(bytes->begin(), bytes->end());
}

bool ed25519_verify(const MinisignKey& key, std::span<const std::uint8_t> sig, std::span<const std::uint8_t> msg) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing and takes the message in one call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL can return negative values for errors, so only exactly 1 counts as verified.
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()) == 1;
}

std::expected<std::array<std::uint8_t, 64>, std::string> blake2b512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> out{};
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_blake2b512(), nullptr) != 1 || n != out.size())
    return std::unexpected(std::string("the update's digest could not be computed"));
  return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view base64_key_file) {
  auto file = decode_text(base64_key_file, "the update key");
  if (!file) return std::unexpected(file.error());
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected(std::string("the update key is not a minisign public key"));
  auto raw = strict_b64_decode(lines[1]);
  // The 42 bytes are 2 algorithm letters, 8 of key id and 32 of key, which the copies below take
  // from offsets 2 and 10.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected(std::string("the update key is not a minisign public key"));
  MinisignKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::span<const std::uint8_t> data,
                                                 std::string_view base64_signature_file) {
  const std::string malformed = "the update's signature is malformed";
  auto file = decode_text(base64_signature_file, "the update's signature");
  if (!file) return std::unexpected(file.error());
  const auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(malformed);
  auto sig = strict_b64_decode(lines[1]);
  // Here 74 bytes are 2 letters, 8 of key id and 64 of signature. The second letter selects what
  // was signed: "d" the data itself, "D" its digest.
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return std::unexpected(malformed);
  auto global = strict_b64_decode(lines[3]);
  if (!global || global->size() != 64) return std::unexpected(malformed);
  // A matching id proves nothing by itself; the test gives a clearer error than a failed
  // verification would.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
    return std::unexpected(std::string("the update is signed with another key"));
  // A view into sig, used again for the trusted comment below.
  const std::span<const std::uint8_t> signature(sig->data() + 10, 64);

  bool ok = false;
  // For "D" the signed message is the 64-byte BLAKE2b-512 digest, so the package is hashed first.
  if ((*sig)[1] == 'D') {
    auto digest = blake2b512(data);
    if (!digest) return std::unexpected(digest.error());
    ok = ed25519_verify(key, signature, *digest);
  } else {
    ok = ed25519_verify(key, signature, data);
  }
  if (!ok) return std::unexpected(std::string("the update's signature does not verify"));

  // The trusted comment is signed together with the signature it follows.
  std::vector<std::uint8_t> signed_comment(signature.begin(), signature.end());
  // The message is the 64 raw signature bytes followed by the comment without its prefix: a
  // 20-byte comment makes 84 bytes. Neither the prefix nor the line ending may be included, or the
  // check fails.
  const auto comment = bytes_of(lines[2].substr(kTrusted.size()));
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key, *global, signed_comment))
    return std::unexpected(std::string("the update's trusted comment does not verify"));
  return {};
}

}  // namespace corvane::desktop
