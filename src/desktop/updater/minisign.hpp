#pragma once
// Minisign signatures (Ed25519) of update packages: the public key as the build carries
// it (base64 of a minisign public-key file) and a signature as a manifest carries it
// (base64 of a minisign signature file). The prehashed form signs the BLAKE2b-512 of
// the data; the trusted comment's own signature is checked as well.
// Pure, safe from any thread.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace corvane::desktop {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view base64_key_file);

// Success only when the signature is by `key` over `data`, its trusted comment included.
std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::span<const std::uint8_t> data,
                                                 std::string_view base64_signature_file);

}  // namespace corvane::desktop
