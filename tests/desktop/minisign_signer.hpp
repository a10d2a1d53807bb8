/*
 * Builds minisign public-key and signature texts from a key pair that lives as long as the object.
 * Construction picks the pair and a random key id, which both output methods embed, so an id set
 * by hand must be in place before any text meant to carry it. Signing goes through one raw Ed25519
 * helper twice, the second time over the first signature and the comment.
 */
#pragma once
// A minisign signer for tests: a fresh Ed25519 key, its public-key file and signature
// files in the form a release carries, all base64 as the shell reads them.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.hpp"

namespace corvane::desktop::testing {

class MinisignSigner {
 public:
  MinisignSigner() : pkey_(nullptr, EVP_PKEY_free) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     EVP_PKEY_CTX_free);
    // Keygen allocates the key because this starts null; ownership then passes to pkey_.
    EVP_PKEY* k = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &k) != 1)
      throw std::runtime_error("no test key");
    pkey_.reset(k);
    RAND_bytes(key_id_.data(), key_id_.size());
  }

  // Replaces the id only, not the key pair, so texts made before and after the call disagree on
  // the id.
  void set_key_id(const std::array<std::uint8_t, 8>& id) { key_id_ = id; }

  std::string public_key_file() const {
    std::array<std::uint8_t, 32> pub{};
    std::size_t n = pub.size();
    EVP_PKEY_get_raw_public_key(pkey_.get(), pub.data(), &n);
    // The payload is 2 + 8 + 32 = 42 bytes, which encodes to 56 characters.
    std::string raw = "Ed" + as_text(key_id_) + as_text(pub);
    return core::b64_encode("untrusted comment: minisign public key\n" + core::b64_encode(raw) + "\n");
  }

  // `prehashed` signs the BLAKE2b-512 of the data ("ED"), else the data itself ("Ed").
  std::string sign(std::string_view data, bool prehashed = true, std::string_view comment = "timestamp:1\tfile:p.tar",
                   std::string_view shown_comment = {}) const {
    std::string msg(data);
    if (prehashed) {
      std::array<unsigned char, 64> d{};
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_blake2b512(), nullptr);
      msg = as_text(d);
    }
    const std::string sig = raw_sign(msg);
    // Covers the 64 raw signature bytes followed by the comment, without its "trusted comment: "
    // label.
    const std::string global = raw_sign(sig + std::string(comment));
    const std::string line = std::string(prehashed ? "ED" : "Ed") + as_text(key_id_) + sig;
    // A non-empty shown_comment is printed in place of the signed one, giving a file whose global
    // signature does not match its text.
    return core::b64_encode("untrusted comment: signature\n" + core::b64_encode(line) + "\ntrusted comment: " +
                            std::string(shown_comment.empty() ? comment : shown_comment) + "\n" +
                            core::b64_encode(global) + "\n");
  }

 private:
  template <std::size_t N>
  static std::string as_text(const std::array<std::uint8_t, N>& a) {
    // The explicit length keeps zero bytes, which a plain C-string conversion would stop at.
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  std::string raw_sign(std::string_view msg) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<std::uint8_t, 64> sig{};
    std::size_t n = sig.size();
    // Ed25519 hashes internally, so OpenSSL takes a null digest here and needs the one-shot
    // EVP_DigestSign.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey_.get());
    EVP_DigestSign(ctx.get(), sig.data(), &n, reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
    return as_text(sig);
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey_;
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace corvane::desktop::testing
