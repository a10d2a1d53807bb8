// The time zone named by an export's time-column header, and the tag-name search.
#include <gtest/gtest.h>

#include "journal/import/zone_hint.hpp"
#include "journal/model/text_checks.hpp"

namespace corvane::journal {
namespace {

TEST(ZoneHint, Headers) {
  constexpr std::string_view kPrefix = "Update Time ";
  constexpr std::string_view kDefault = "America/Chicago";
  struct Case {
    std::vector<std::string> headers;
    std::optional<ZoneHint> want;
  };
  // Headers are trimmed first, Unicode spaces included, then must start with the prefix in its
  // exact case, followed by a bracketed name. That name matches in any case but is not trimmed, so
  // "( EST)" falls back to the default. The first header of this shape wins even when its name is
  // unknown: (XYZ) before (EST) gives the default. "Update Time " loses its last blank and with it
  // the prefix.
  const std::vector<Case> cases = {
      {{"Trade", "Update Time (est)"}, ZoneHint{"Update Time (est)", "America/New_York"}},
      {{"Update Time (EDT)"}, ZoneHint{"Update Time (EDT)", "America/New_York"}},
      {{"Update Time (CEST)"}, ZoneHint{"Update Time (CEST)", "Europe/Berlin"}},
      {{"Update Time (UTC)"}, ZoneHint{"Update Time (UTC)", "UTC"}},
      {{"Update Time (aedt)"}, ZoneHint{"Update Time (aedt)", "Australia/Sydney"}},
      {{"Update Time ()"}, ZoneHint{"Update Time ()", std::string(kDefault)}},
      {{"Update Time (XYZ)"}, ZoneHint{"Update Time (XYZ)", std::string(kDefault)}},
      {{"Update Time ( EST)"}, ZoneHint{"Update Time ( EST)", std::string(kDefault)}},
      {{"  Update Time (PT)  "}, ZoneHint{"Update Time (PT)", "America/Los_Angeles"}},
      {{"\u2003Update Time (JST)\u00a0"}, ZoneHint{"Update Time (JST)", "Asia/Tokyo"}},
      {{"Update Time (XYZ)", "Update Time (EST)"}, ZoneHint{"Update Time (XYZ)", std::string(kDefault)}},
      {{"Update Time"}, std::nullopt},
      {{"Update Time "}, std::nullopt},
      {{"Update Time (EST"}, std::nullopt},
      {{"update time (EST)"}, std::nullopt},
      {{"Update Time x(EST)"}, std::nullopt},
      {{"Update Time )"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The last case has no headers, so front() must not be called on it.
    SCOPED_TRACE(c.headers.empty() ? "(none)" : c.headers.front());
    EXPECT_EQ(zone_hint_column(c.headers, kPrefix, kDefault), c.want);
  }
}

// Only the tag names are lower-cased, so a caller has to pass a lower-case needle: "Out" finds
// nothing. An empty needle matches as soon as there is one tag.
TEST(TagSearch, NamesLowerCasedNeedleAsGiven) {
  Tag breakout;
  breakout.name = "Break-Out";
  Tag other;
  other.name = "Fade";
  const std::vector<Tag> tags = {other, breakout};
  EXPECT_TRUE(any_tag_contains(tags, "out"));
  EXPECT_TRUE(any_tag_contains(tags, "break-out"));
  EXPECT_FALSE(any_tag_contains(tags, "Out"));
  EXPECT_TRUE(any_tag_contains(tags, ""));
  EXPECT_FALSE(any_tag_contains({}, ""));
}

}  // namespace
}  // namespace corvane::journal
