// Update packages pass only with a minisign signature of the build's key.
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "desktop/updater/minisign.hpp"
#include "desktop/minisign_signer.hpp"

namespace corvane::desktop {
namespace {

// Signs a short package with throwaway keys and checks that verify_minisign accepts it only for
// the matching key, data and comment. The expected error text of each case shows which check
// stopped it, so the cases also pin down the order of the checks. The key passes through its file
// form first, as parse_minisign_key reads what the signer prints.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Minisign, OnlyTheBuildsKeyOverTheVeryBytes) {
  testing::MinisignSigner signer, other;
  auto key = parse_minisign_key(signer.public_key_file());
  ASSERT_TRUE(key) << key.error();
  const std::string package = "the package bytes";

  struct Case {
    std::string name, signature, data, outcome;  // outcome: "" passes
  };
  testing::MinisignSigner impostor;
  auto id = parse_minisign_key(signer.public_key_file())->key_id;
  // With the signer's id on another key, the id comparison passes and only the signature itself
  // can give the impostor away. `other` keeps its own id and is stopped earlier, with a different
  // error.
  impostor.set_key_id(id);
  // Both forms of signature must pass: over a hash of the data, and over the data itself (the
  // `false` argument). In "changed comment" the package is untouched and only the two timestamps
  // differ.
  const Case cases[] = {
      {"prehashed", signer.sign(package), package, ""},
      {"whole data", signer.sign(package, false), package, ""},
      {"other data", signer.sign(package), package + "!", "the update's signature does not verify"},
      {"other key", other.sign(package), package, "the update is signed with another key"},
      {"other key, same id", impostor.sign(package), package, "the update's signature does not verify"},
      {"changed comment", signer.sign(package, true, "timestamp:1", "timestamp:2"), package,
       "the update's trusted comment does not verify"},
      {"not base64", "QQ", package, "the update's signature is not valid base64"},
      {"two lines", core::b64_encode("untrusted comment: x\nRWQ=\n"), package, "the update's signature is malformed"},
  };
  for (const auto& c : cases) {
    auto r = verify_minisign(*key, bytes(c.data), c.signature);
    if (c.outcome.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.outcome) << c.name;
    }
  }
}

TEST(Minisign, KeyFileForm) {
  // In turn: nothing at all, a comment line without a key line, and a key line that is too short.
  EXPECT_FALSE(parse_minisign_key(""));
  EXPECT_FALSE(parse_minisign_key(core::b64_encode("untrusted comment: k\n")));
  EXPECT_FALSE(parse_minisign_key(core::b64_encode("untrusted comment: k\nRWQ=\n")));
  testing::MinisignSigner s;
  // Padded base64 comes in groups of four characters.
  EXPECT_EQ(s.public_key_file().size() % 4, 0u);
  EXPECT_TRUE(parse_minisign_key(s.public_key_file()));
}

}  // namespace
}  // namespace corvane::desktop
