// Reading the update manifest: which version is offered, and from where a package may come.
#include <gtest/gtest.h>

#include "desktop/updater/manifest.hpp"

namespace corvane::desktop {
namespace {

// Feeds manifest texts to read_manifest together with the running version and the address the
// manifest came from. The answer has two layers: an error when the manifest is refused, otherwise
// an optional update that is empty when nothing newer is offered. The endpoint matters because it
// decides whether a package may come over plain http.
constexpr std::string_view kEndpoint = "https://updates.example.com/linux/latest.json";

// Doubled braces are fmt's escape for a single one. The Windows package stands first, so a reader
// that took the first entry instead of matching the platform would return the wrong URL and
// signature.
std::string manifest(std::string_view version, std::string_view url = "https://updates.example.com/p.tar") {
  return fmt::format(R"({{"version":"{}","notes":"Faster charts","pub_date":"2026-12-01T00:00:00Z","packages":[)"
                     R"({{"platform":"windows-x86_64","url":"https://x/w.msi","signature":"w"}},)"
                     R"({{"platform":"linux-x86_64","url":"{}","signature":"sig"}}]}})",
                     version, url);
}

TEST(Manifest, OffersOnlyANewerVersion) {
  const SemVer own = *parse_semver("0.2.0-alpha.27");
  struct Case {
    std::string_view version;
    bool offered;
  };
  // Semantic versioning decides: a release is above its own pre-releases, beta is above alpha, and
  // build data such as +b2 does not count. Numeric parts compare as numbers, so alpha.9 is below
  // alpha.27 although "9" sorts after "27" as text.
  const Case cases[] = {{"0.2.0", true},          {"0.2.0-alpha.28", true}, {"0.2.0-beta.1", true},
                        {"0.2.0-alpha.27", false}, {"0.2.0-alpha.9", false}, {"0.1.9", false},
                        {"0.2.0-alpha.27+b2", false}, {"1.0.0", true}};
  for (const auto& c : cases) {
    auto r = read_manifest(manifest(c.version), own, kEndpoint);
    ASSERT_TRUE(r) << c.version << ": " << r.error();
    // `r` only says the manifest was readable; has_value() on the inner optional says whether an
    // update is offered.
    EXPECT_EQ(r->has_value(), c.offered) << c.version;
    if (*r) {
      EXPECT_EQ((*r)->version, c.version);
      EXPECT_EQ((*r)->notes, "Faster charts");
      EXPECT_EQ((*r)->url, "https://updates.example.com/p.tar");
      EXPECT_EQ((*r)->signature, "sig");
    }
  }
}

TEST(Manifest, RefusesWhatCannotBeTrusted) {
  const SemVer own = *parse_semver("0.2.0-alpha.27");
  EXPECT_EQ(read_manifest(manifest("0.3.0", "http://updates.example.com/p.tar"), own, kEndpoint).error(),
            "refusing the update package at http://updates.example.com/p.tar: only https addresses are allowed");
  EXPECT_FALSE(read_manifest(manifest("0.3.0", "http://127.0.0.1:9/p.tar"), own, kEndpoint));
  EXPECT_TRUE(read_manifest(manifest("0.3.0", "http://127.0.0.1:9/p.tar"), own, "http://127.0.0.1:9/linux/latest.json"));
  EXPECT_FALSE(read_manifest(manifest("0.3.0", "http://example.com/p.tar"), own, "http://127.0.0.1:9/latest.json"));
  EXPECT_FALSE(read_manifest(manifest("0.3.0", "file:///tmp/p.tar"), own, kEndpoint));
  EXPECT_EQ(read_manifest(R"({"version":"0.3.0","packages":[]})", own, kEndpoint).error(),
            "the update has no package for linux-x86_64");
  // This manifest has no packages either, yet the error names the version, so the version is
  // judged before the package is missed.
  EXPECT_EQ(read_manifest(R"({"version":"zero"})", own, kEndpoint).error(),
            "the update manifest's version zero is not valid");
  EXPECT_FALSE(read_manifest("[", own, kEndpoint));
  // No notes: none.
  auto r = read_manifest(R"({"version":"0.3.0","packages":[{"platform":"linux-x86_64","url":"https://a/p","signature":"s"}]})",
                         own, kEndpoint);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->notes, std::nullopt);
}

}  // namespace
}  // namespace corvane::desktop
