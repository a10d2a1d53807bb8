/*
 * Checks how pasted text is read as a share link, given the base address of this run. A table of
 * pasted forms runs against one base with a port, then a base with a path of its own and a missing
 * base get a few cases each. A success yields the id and a rebuilt link, a failure an error with
 * its retry flag.
 */
#include <string>

#include <gtest/gtest.h>

#include "runtime/share/desk.hpp"

namespace corvane::runtime::share {
namespace {

using host::ToolErrorCode;

TEST(ShareLinks, ReadsOnlyThisRunsLinks) {
  // The capitals and the closing slash are deliberate: neither may keep a link in lower case from
  // matching.
  const std::optional<std::string> base = "https://Cloud.Corvane.test:8443/";
  const std::string good = "https://cloud.corvane.test:8443/s/Ab3dEf6hIj9k";
  struct Case {
    std::string_view what;
    std::string pasted;
    bool reads;
  } cases[] = {
      {"as given", good, true},
      {"blanks, a query, a fragment and one slash", "  " + good + "/?utm=x#top \n", true},
      {"host and scheme in capitals", "HTTPS://CLOUD.CORVANE.TEST:8443/s/Ab3dEf6hIj9k", true},
      {"two trailing slashes", good + "//", false},
      {"another port", "https://cloud.corvane.test:8444/s/Ab3dEf6hIj9k", false},
      {"no port", "https://cloud.corvane.test/s/Ab3dEf6hIj9k", false},
      {"another scheme", "http://cloud.corvane.test:8443/s/Ab3dEf6hIj9k", false},
      {"S in capitals", "https://cloud.corvane.test:8443/S/Ab3dEf6hIj9k", false},
      {"11 characters", "https://cloud.corvane.test:8443/s/Ab3dEf6hIj9", false},
      {"13 characters", "https://cloud.corvane.test:8443/s/Ab3dEf6hIj9kL", false},
      {"a dash", "https://cloud.corvane.test:8443/s/Ab3dEf6h-j9k", false},
      {"an underscore", "https://cloud.corvane.test:8443/s/Ab3dEf6h_j9k", false},
      {"a page beyond the id", good + "/setup", false},
      {"no scheme", "cloud.corvane.test:8443/s/Ab3dEf6hIj9k", false},
      {"only the host", "https://cloud.corvane.test:8443", false},
      {"words", "look at this", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = read_share_link(base, c.pasted);
    if (c.reads) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      // The link is rebuilt from the base, without its closing slash, and the id. The host
      // therefore has the base's capitals whatever was pasted, and the query and fragment are
      // gone.
      EXPECT_EQ(*read, (ShareLinkRef{"Ab3dEf6hIj9k", "https://Cloud.Corvane.test:8443/s/Ab3dEf6hIj9k"}));
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().code, ToolErrorCode::invalid_input);
      EXPECT_EQ(read.error().message, "That link isn\u2019t a Corvane share.");
      EXPECT_FALSE(read.error().retryable);
    }
  }

  // A base with a path of its own takes links under that path, case kept.
  const std::optional<std::string> pathed = "https://corvane.test/Cloud";
  // Case is ignored in the scheme and host but counts in the path.
  EXPECT_TRUE(read_share_link(pathed, "https://corvane.test/Cloud/s/Ab3dEf6hIj9k").has_value());
  EXPECT_FALSE(read_share_link(pathed, "https://corvane.test/cloud/s/Ab3dEf6hIj9k").has_value());
  EXPECT_FALSE(read_share_link(pathed, "https://corvane.test/s/Ab3dEf6hIj9k").has_value());

  // Without a base the text makes no difference: an empty string and a well-formed link get the
  // same error, and it is retryable, unlike a bad link.
  for (std::string_view any : {"", "https://corvane.test/s/Ab3dEf6hIj9k"}) {
    auto none = read_share_link(std::nullopt, any);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().code, ToolErrorCode::unavailable);
    EXPECT_EQ(none.error().message, "This Corvane can\u2019t open shared links.");
    EXPECT_TRUE(none.error().retryable);
  }
}

}  // namespace
}  // namespace corvane::runtime::share
