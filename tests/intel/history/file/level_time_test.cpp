/*
 * Checks how the time column of a level file is read into nanoseconds since 1970. A time comes
 * with a format, which may be auto, a unit, rfc3339 or a pattern, and with an optional zone that
 * is needed when the text itself carries no offset. Refusals quote the row's text, so a user can
 * find it in the file. The last test covers the step before parsing: guessing the format from a
 * column's name and values, along with whether a zone must be asked for.
 */
#include "intel/history/file/level_time.hpp"

#include <gtest/gtest.h>

namespace corvane::intel::history {
namespace {

constexpr std::int64_t kOct7_1330 = 1'791'379'800'000'000'000;  // 2026-10-07T13:30:00Z

TEST(LevelTime, ReadsEachFormat) {
  // Unix numbers go through a double. Near 1.7e18 doubles lie 256 apart, so 1700000000123 ms ends
  // in 123,000,064, which is 480,469 times 256, and not in 123,000,000. The microsecond case ends
  // in 123,456,000, itself a multiple of 256, and comes out exact.
  const struct {
    std::string text, format;
    std::optional<std::string> zone;
    std::int64_t ns;
  } cases[] = {
      {"1700000000", "auto", {}, 1'700'000'000'000'000'000},
      {"1700000000123", "auto", {}, 1'700'000'000'123'000'064},  // the rounded double product
      {"1700000000123456", "", {}, 1'700'000'000'123'456'000},
      {"-5", "auto", {}, -5'000'000'000},
      {"2026-10-07T13:30:00Z", "auto", {}, kOct7_1330},
      {"2026-10-07 09:30:00-04:00", "auto", {}, kOct7_1330},
      {"2026-10-07 09:30:00.25-0400", "auto", {}, kOct7_1330 + 250'000'000},
      {"2026-10-07 09:30", "auto", "America/New_York", kOct7_1330},
      {"10/07/2026 09:30", "auto", "America/New_York", kOct7_1330},
      {"20261007 09:30:00", "auto", "America/New_York", kOct7_1330},
      {"2026-10-07", "auto", " UTC ", kOct7_1330 - 13 * 3600 * 1'000'000'000LL - 1'800'000'000'000},
      {"2026-11-01 01:30", "auto", "America/New_York", 1'793'511'000'000'000'000},  // the earlier 01:30
      {"1.5e12", "unix_ms", {}, 1'500'000'000'000'000'000},
      {"1700000000", "unix_s", "America/New_York", 1'700'000'000'000'000'000},
      {"2026-10-07t13:30:00.5z", "rfc3339", {}, kOct7_1330 + 500'000'000},
      {"07.10.2026 09:30", "%d.%m.%Y %H:%M", "America/New_York", kOct7_1330},
      {"07.10.2026 14:30 +0100", "%d.%m.%Y %H:%M %z", {}, kOct7_1330},
  };
  // A local time that occurs twice when clocks go back takes the first occurrence. A zone given
  // along with a Unix number does not shift the result, since such a number already means one
  // instant.
  for (const auto& c : cases) {
    auto t = parse_level_time(c.text, c.format, c.zone);
    ASSERT_TRUE(t) << c.text << " " << c.format << ": " << t.error();
    EXPECT_EQ(t->ns, c.ns) << c.text << " " << c.format;
  }
  // Below 1e11 a number counts seconds, so 99,999,999,999 is far past what nanoseconds hold.
  EXPECT_EQ(parse_level_time("99999999999", "auto", {}).error(), "99999999999 is not a time in auto");
  // 9,000,000,000 seconds is 9.0e18 ns, just under the 64-bit limit of about 9.22e18, so it still
  // reads as seconds.
  EXPECT_EQ(parse_level_time("9000000000", "auto", {})->ns, 9'000'000'000'000'000'000);
}

TEST(LevelTime, RefusesWithTheRowsText) {
  // The zone name is checked even where the time would not need it, as with unix_s, and its case
  // matters. A zone of blanks counts as none given. A format name in the wrong case, AUTO, is
  // taken as a pattern and so fails to match.
  const struct {
    std::string text, format;
    std::optional<std::string> zone;
    std::string error;
  } cases[] = {
      {"  ", "auto", {}, "no time"},
      {"1700000000", "unix_s", "america/new_york", "america/new_york is not an IANA time zone (America/New_York, UTC)"},
      {"2026-10-07 09:30", "auto", {}, "2026-10-07 09:30 has no zone or offset: say the file's timeZone (America/New_York, UTC)"},
      {"2026-10-07 09:30", "auto", "  ", "2026-10-07 09:30 has no zone or offset: say the file's timeZone (America/New_York, UTC)"},
      {"2026-03-08 02:30", "auto", "America/New_York", "2026-03-08 02:30 does not exist in America/New_York (a clock change)"},
      {"abc", "unix_s", {}, "abc is not a time in unix_s"},
      {"inf", "unix_ms", {}, "inf is not a time in unix_ms"},
      {"9.3e18", "unix_ns", {}, "9.3e18 is not a time in unix_ns"},
      {"1e300", "auto", {}, "1e300 is not a time in auto"},
      {"2026-10-07 09:30", "rfc3339", {}, "2026-10-07 09:30 is not a time in rfc3339"},
      {"07.10.2026", "%d.%m.%Y", "UTC", "07.10.2026 is not a time in %d.%m.%Y"},
      {"2026-10-07 09:30", "AUTO", "UTC", "2026-10-07 09:30 is not a time in AUTO"},
      {"next tuesday", "auto", {}, "next tuesday is not a time Corvane reads by itself: give the timeFormat (a pattern such as %Y-%m-%d %H:%M:%S)"},
      {"2026-02-30 09:30", "auto", "UTC", "2026-02-30 09:30 is not a time Corvane reads by itself: give the timeFormat (a pattern such as %Y-%m-%d %H:%M:%S)"},
      {"2300-01-01 00:00", "auto", "UTC", "2300-01-01 00:00 is out of range"},
  };
  // Two limits show here: 9.3e18 ns does not fit in 64 bits, and the year 2300 is past 2262, where
  // signed nanoseconds since 1970 end. Clock times skipped in spring are refused, not moved to the
  // next valid hour.
  for (const auto& c : cases) {
    auto t = parse_level_time(c.text, c.format, c.zone);
    ASSERT_FALSE(t) << c.text << " " << c.format;
    EXPECT_EQ(t.error(), c.error);
  }
}

// The first value that is not blank decides: in ts two blanks are passed over, but "soon" ends the
// guess although a date follows. Ten-digit numbers could be ordinary values, so they count as
// times just in columns named like one, while those of the size of current milliseconds,
// microseconds or nanoseconds are accepted under the name price or x.
TEST(LevelTime, GuessesAColumnFromItsNameAndFirstValue) {
  using V = std::vector<std::string>;
  const struct {
    std::string column;
    V values;
    std::optional<TimeGuess> guess;
  } cases[] = {
      {"ts", {"", " ", "1700000000"}, TimeGuess{"unix_s", false}},
      {"price", {"1700000000"}, std::nullopt},
      {"Trade Date", {"1700000000"}, TimeGuess{"unix_s", false}},
      {"price", {"1700000000000"}, TimeGuess{"unix_ms", false}},
      {"x", {"1700000000000000"}, TimeGuess{"unix_us", false}},
      {"x", {"1700000000000000000"}, TimeGuess{"unix_ns", false}},
      {"x", {"5000000000000"}, std::nullopt},
      {"time", {"2026-10-07 09:30:00"}, TimeGuess{"%Y-%m-%d %H:%M:%S%.f", true}},
      {"time", {"2026-10-07T09:30:00Z"}, TimeGuess{"rfc3339", false}},
      {"when", {"10/07/2026 09:30"}, TimeGuess{"%m/%d/%Y %H:%M", true}},
      {"day", {"2026-10-07"}, TimeGuess{"%Y-%m-%d", true}},
      {"time", {"2026-10-07 09:30:00+01:00"}, TimeGuess{"rfc3339", false}},  // a blank for the T reads
      {"time", {"soon", "2026-10-07"}, std::nullopt},
      {"time", {}, std::nullopt},
  };
  // The flag in a guess says that a zone is needed. It is false for Unix numbers and for text with
  // its own offset.
  for (const auto& c : cases) EXPECT_EQ(guess_time_format(c.column, c.values), c.guess) << c.column;
}

}  // namespace
}  // namespace corvane::intel::history
