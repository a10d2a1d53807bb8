/*
 * Checks the conversions between 64-bit nanosecond counts and text, then calendar dates, the
 * clock, retry delays and time zones. One instant, kOct2, ties them together: the parser must
 * reach it from several spellings, the formatter must write it back, and the backoff tests use it
 * as the clock that supplies jitter. Many cases sit at the two ends of the 64-bit range, where
 * intermediate steps can overflow although the result fits.
 */
#include "core/time.hpp"

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/time_zone.hpp"

namespace corvane::core {
namespace {

// Its digits below the second are all zero, which the jitter test relies on.
constexpr std::int64_t kOct2 = 1790966550000000000;  // 2026-10-02T18:42:30Z

TEST(TimestampParse, AcceptedTexts) {
  struct Case {
    std::string_view in;
    std::int64_t ns;
  };
  // Digits alone are nanoseconds, so 20261002 is an instant just after the epoch, while 2026-10-02
  // is midnight UTC. Fraction digits past the ninth are dropped, not rounded. Second 60 reads as
  // the first second of the next day.
  const Case cases[] = {
      {"1790966550000000000", kOct2},
      {"2026-10-02T14:42:30-04:00", kOct2},
      {"2026-10-02 14:42:30-04:00", kOct2},
      {"2026-10-02t18:42:30z", kOct2},
      {"2026-10-02T18:42:30Z", kOct2},
      {"2026-10-03T04:12:30+09:30", kOct2},
      {"2026-10-02T18:42:30.123456789123Z", kOct2 + 123456789},
      {"2026-10-02T18:42:30.25Z", kOct2 + 250000000},
      {" 42 ", 42},
      {"\u2003+42\n", 42},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"20261002", 20261002},
      {"2026-10-02", 1790899200000000000},
      {"2026-10-02T00:00:00Z", 1790899200000000000},
      {"1969-12-31T23:59:59.999999999Z", -1},
      {"2016-12-31T23:59:60Z", 1483228800000000000},
      // The ends of the range, as text.
      {"1677-09-21T00:12:43.145224192Z", INT64_MIN},
      {"1677-09-21T00:12:43.145224192+00:00", INT64_MIN},
      {"1677-09-21T01:12:43.145224192+01:00", INT64_MIN},
      {"2262-04-11T23:47:16.854775807Z", INT64_MAX},
      {"1677-09-21T00:12:44Z", INT64_MIN + 854775808},
  };
  // The INT64_MIN texts are the hard ones: their whole second is -9223372037, and that times
  // 1000000000 is already below the range before the fraction of 145224192 brings it back in.
  for (const auto& c : cases) {
    auto t = Timestamp::parse(c.in);
    ASSERT_TRUE(t.has_value()) << c.in;
    EXPECT_EQ(t->ns, c.ns) << c.in;
  }
}

TEST(TimestampParse, RefusedTextComesBackUntrimmed) {
  // A date may stand alone, but once a time is given, seconds and a zone are required. Hour 24 is
  // refused, as is an offset of 24 hours.
  const std::string_view cases[] = {
      "",
      "abc",
      " 2026-10-02T14:42:30 ",  // no zone
      "+",
      "9223372036854775808",  // overflows, and is no date either
      "2026-10-02T24:00:00Z",
      "2026-02-30T00:00:00Z",
      "2026-10-02T14:42:30+24:00",
      "2026-10-02T14:42:30.Z",
      "2026-10-02T14:42Z",
      "2026-10-02T14:42:30Z trailing",
      "2300-01-01T00:00:00Z",  // beyond the 64-bit nanosecond range
      "1677-09-21T00:12:43.145224191Z",  // one before the smallest instant
      "2262-04-11T23:47:16.854775808Z",  // one after the largest
      "1600-01-01",
  };
  for (const auto in : cases) {
    auto t = Timestamp::parse(in);
    ASSERT_FALSE(t.has_value()) << in << " read as " << t->ns;
    // The error is the input itself with its blanks, although accepted texts are read as if
    // trimmed.
    EXPECT_EQ(t.error(), in);
  }
}

TEST(TimestampText, Rfc3339WithFractionGroups) {
  struct Case {
    std::int64_t ns;
    std::string_view text;
  };
  // The fraction has no digits or three, six or nine, the fewest that lose nothing: 250000000
  // gives .250, 5000 gives .000005 and 100 needs all nine.
  const Case cases[] = {
      {kOct2, "2026-10-02T18:42:30+00:00"},
      {kOct2 + 250000000, "2026-10-02T18:42:30.250+00:00"},
      {kOct2 + 100, "2026-10-02T18:42:30.000000100+00:00"},
      {kOct2 + 5000, "2026-10-02T18:42:30.000005+00:00"},
      {-1, "1969-12-31T23:59:59.999999999+00:00"},
      {0, "1970-01-01T00:00:00+00:00"},
      {INT64_MIN, "1677-09-21T00:12:43.145224192+00:00"},
      {INT64_MAX, "2262-04-11T23:47:16.854775807+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Timestamp{c.ns}.to_rfc3339(), c.text);
  // Splitting rounds down, so one nanosecond before the epoch is the last nanosecond of day -1.
  // Cutting towards zero would give day 0 and negative parts.
  const UtcDateTime t = Timestamp{-1}.utc();
  EXPECT_EQ(t.days, -1);
  EXPECT_EQ(t.second_of_day, 86399);
  EXPECT_EQ(t.nanosecond, 999999999);
}

TEST(CalendarDateText, ParseAndFormat) {
  EXPECT_EQ(CalendarDate::parse("2026-10-02"), CalendarDate(2026, 10, 2));
  EXPECT_EQ(CalendarDate::parse("2024-02-29"), CalendarDate(2024, 2, 29));
  // A five-digit year carries a plus sign, both when read and when written.
  EXPECT_EQ(CalendarDate::parse("+10000-01-01"), CalendarDate(10000, 1, 1));
  EXPECT_EQ(CalendarDate::parse("-0001-12-31"), CalendarDate(-1, 12, 31));
  struct Refused {
    std::string_view in;
    std::string_view reason;
  };
  // The reason tells a well-formed date with an impossible value from text that ends early, runs
  // on or has a wrong character. Blanks are not trimmed here, unlike in Timestamp::parse.
  const Refused refused[] = {
      {"2025-02-29", "input is out of range"},   {"2026-13-01", "input is out of range"},
      {"2026-00-10", "input is out of range"},   {"2026-10", "premature end of input"},
      {"", "premature end of input"},            {"2026/10/02", "input contains invalid characters"},
      {"26-10-02", "input contains invalid characters"},
      {"2026-10-02x", "trailing input"},         {" 2026-10-02", "input contains invalid characters"},
  };
  for (const auto& r : refused) {
    auto d = CalendarDate::parse(r.in);
    ASSERT_FALSE(d.has_value()) << r.in;
    EXPECT_EQ(d.error(), r.reason) << r.in;
  }
  EXPECT_EQ(CalendarDate(2026, 3, 5).to_string(), "2026-03-05");
  EXPECT_EQ(CalendarDate(12, 3, 5).to_string(), "0012-03-05");
  EXPECT_EQ(CalendarDate(10000, 1, 1).to_string(), "+10000-01-01");
  EXPECT_EQ(CalendarDate(-1, 12, 31).to_string(), "-0001-12-31");
}

TEST(Clock, NowAndCheckedNow) {
  EXPECT_EQ(checked_now_ns(Timestamp{kOct2}).value().ns, kOct2);
  auto checked = checked_now_ns(Timestamp{-1});
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "system time before Unix epoch");
  EXPECT_GT(now_ns().ns, kOct2 - 365LL * 86400 * 1000000000);  // the real clock is sane
}

TEST(Backoff, DoublesThenCaps) {
  using namespace std::chrono_literals;
  // The last field is 0, so there is no jitter and delays can be compared exactly. Attempts count
  // from 1: attempt 6 waits 32 s, and attempt 7 would wait 64 s but is held at 60 s.
  const Backoff login{1s, 60s, 0.0};
  const std::chrono::nanoseconds expected[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
  for (std::uint32_t attempt = 1; attempt <= 8; ++attempt) {
    EXPECT_EQ(backoff_delay(login, attempt), expected[attempt - 1]) << attempt;
  }
  const Backoff follow{100ms, 30s, 0.0};
  // Attempt 0 waits as long as attempt 1.
  EXPECT_EQ(backoff_delay(follow, 0), 100ms);
  EXPECT_EQ(backoff_delay(follow, 1), 100ms);
  // 100 ms doubled eight times is 25600 ms; once more gives 51200 ms, above the cap.
  EXPECT_EQ(backoff_delay(follow, 9), 25600ms);
  EXPECT_EQ(backoff_delay(follow, 10), 30s);
  // Doubling 39 times would overflow the 64-bit nanosecond count, so the cap must hold without
  // that product being formed.
  EXPECT_EQ(backoff_delay(follow, 40), 30s);
  EXPECT_EQ(backoff_delay(follow, UINT32_MAX), 30s);
  // The cap is itself the largest duration, so an overflow cannot be hidden by a smaller cap.
  const Backoff huge{std::chrono::nanoseconds::max() / 2, std::chrono::nanoseconds::max(), 0.0};
  EXPECT_EQ(backoff_delay(huge, 5), std::chrono::nanoseconds::max());
}

TEST(Backoff, JitterFollowsTheClock) {
  using namespace std::chrono_literals;
  // The expected delays follow the factor 1 + 0.2 * (2r - 1), with r the last four digits of the
  // clock over 10000. For 9999, r is 0.9999 and the factor 1.19996.
  const Backoff policy{1s, 60s, 0.2};
  EXPECT_EQ(backoff_delay(policy, 1, Timestamp{kOct2}), 800ms);  // sub-second digits 0 -> r = 0
  EXPECT_EQ(backoff_delay(policy, 1, Timestamp{kOct2 + 5000}), 1s);  // r = 0.5
  EXPECT_EQ(backoff_delay(policy, 3, Timestamp{kOct2 + 9999}), 4s * 1.19996);  // r just under 1
  EXPECT_EQ(backoff_delay(policy, 1, Timestamp{-7}), 800ms);  // before 1970: no randomness
}

TEST(ExchangeTz, LooksUpNamesExactly) {
  // An alias keeps the name it was looked up by: US/Eastern does not turn into America/New_York.
  for (const auto name : {"America/New_York", "US/Eastern", "US/East-Indiana", "UTC", "Etc/UTC",
                          "Zulu", "Europe/London"}) {
    auto tz = ExchangeTz::find(name);
    ASSERT_TRUE(tz.has_value()) << name;
    EXPECT_EQ(tz->name(), name);
  }
  // Case counts, and names shaped like paths are refused, even one that spells out where a zone
  // file usually lies.
  for (const auto name : {"america/new_york", "EST5", "", "localtime", "Mars/Base",
                          "../../../etc/passwd", "/usr/share/zoneinfo/UTC", "posix/UTC"}) {
    EXPECT_FALSE(ExchangeTz::find(name).has_value()) << name;
  }
  EXPECT_EQ(ExchangeTz().name(), "UTC");
}

TEST(DisplayZone, FallsBackToUtcAndSharesItsCell) {
  EXPECT_EQ(zone_or_utc(std::nullopt).name(), "UTC");
  EXPECT_EQ(zone_or_utc("Not/AZone").name(), "UTC");
  EXPECT_EQ(zone_or_utc("Asia/Tokyo").name(), "Asia/Tokyo");
  DisplayZone cell(ExchangeTz::utc());
  // The copy shares the cell, so the zone set through it is seen through the first one.
  DisplayZone copy = cell;
  copy.set(*ExchangeTz::find("America/Chicago"));
  EXPECT_EQ(cell.get().name(), "America/Chicago");
  EXPECT_FALSE(DisplayZone().get().name().empty());
}

}  // namespace
}  // namespace corvane::core
