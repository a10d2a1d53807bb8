// Profile periods and session spans on the CME equity-index calendar (sessions open at
// 18:00 New York the evening before their trade date, 23:00 UTC in December).
#include "market/orderflow/profile_periods.hpp"

#include <gtest/gtest.h>

namespace corvane::market {
namespace {

// Asks the period functions for the spans up to a chosen instant and compares them with UTC times
// worked out by hand. Periods come back oldest first, each with the pieces of trading time it is
// made of, where it stops for now and where its schedule ends. An instant inside a period cuts its
// last piece and leaves the period unfinished.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr auto kCme = core::SessionCalendar::cme_equity_index;

// 00:00 UTC of a December 2026 day.
std::int64_t dec_day(int day) { return (1'796'083'200 + static_cast<std::int64_t>(day - 1) * 86'400) * kSecond; }
core::CalendarDate date_of(const char* text) { return core::CalendarDate::parse(text).value(); }

TEST(ProfilePeriods, WeeksOnSaturdayAndOnWednesday) {
  // On Saturday the week of the 14th has closed, so the newest period is that whole week of five
  // sessions and not an empty one to come.
  const auto saturday = profile_periods(kCme, ProfilePeriod::week, dec_day(19) + 12 * kHour, 1, false);
  ASSERT_EQ(saturday.size(), 1u);
  EXPECT_EQ(saturday[0].trade_date, date_of("2026-12-14"));
  EXPECT_EQ(saturday[0].from, dec_day(13) + 23 * kHour);  // Sunday evening's open
  EXPECT_EQ(saturday[0].scheduled_end, dec_day(18) + 22 * kHour);  // Friday's close
  EXPECT_TRUE(saturday[0].finished);
  EXPECT_EQ(saturday[0].pieces.size(), 5u);

  const auto instant = dec_day(16) + 15 * kHour;
  const auto wednesday = profile_periods(kCme, ProfilePeriod::week, instant, 1, false);
  ASSERT_EQ(wednesday.size(), 1u);
  ASSERT_EQ(wednesday[0].pieces.size(), 3u);
  // Monday and Tuesday are whole; Wednesday's session opened on Tuesday at 23:00 UTC and is cut at
  // the instant, while the scheduled end stays on Friday.
  EXPECT_EQ(wednesday[0].pieces.back(), (store::TimeSpan{dec_day(15) + 23 * kHour, instant}));
  EXPECT_EQ(wednesday[0].scheduled_end, dec_day(18) + 22 * kHour);
  EXPECT_EQ(wednesday[0].to, instant);
  EXPECT_FALSE(wednesday[0].finished);
}

TEST(ProfilePeriods, MonthsCountSessionsByTradeDate) {
  const auto months = profile_periods(kCme, ProfilePeriod::month, dec_day(2) + 15 * kHour, 2, false);
  ASSERT_EQ(months.size(), 2u);
  // The session opening on the evening of 30 November trades for 1 December.
  EXPECT_EQ(months[1].trade_date, date_of("2026-12-01"));
  // 23:00 UTC on 30 November: the month starts by trade date, an hour before the calendar month
  // does.
  EXPECT_EQ(months[1].from, dec_day(1) - kHour);
  EXPECT_EQ(months[0].pieces.back().second, dec_day(1) - 2 * kHour);  // 30 November's close
  EXPECT_TRUE(months[0].finished);
}

TEST(ProfilePeriods, DaysAreCutAtMidnightNewYork) {
  const auto thursday = dec_day(17) + 12 * kHour;
  const auto days = profile_periods(kCme, ProfilePeriod::day, thursday, 2, false);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].trade_date, date_of("2026-12-16"));
  // Midnight in New York is 05:00 UTC. The closed hour from 22:00 to 23:00 splits the day in two,
  // and the second piece comes from the session that trades for the 17th.
  EXPECT_EQ(days[0].pieces, (std::vector<store::TimeSpan>{{dec_day(16) + 5 * kHour, dec_day(16) + 22 * kHour},
                                                           {dec_day(16) + 23 * kHour, dec_day(17) + 5 * kHour}}));
  EXPECT_EQ(days[1].pieces, (std::vector<store::TimeSpan>{{dec_day(17) + 5 * kHour, thursday}}));
  EXPECT_FALSE(days[1].finished);
  // Over a weekend: Saturday yields nothing, Sunday its evening piece.
  const auto monday = dec_day(14) + 12 * kHour;
  const auto weekend = profile_periods(kCme, ProfilePeriod::day, monday, 3, false);
  // The count is of days that traded: Friday, Sunday and Monday make three, with Saturday passed
  // over.
  ASSERT_EQ(weekend.size(), 3u);
  EXPECT_EQ(weekend[0].trade_date, date_of("2026-12-11"));
  EXPECT_EQ(weekend[1].trade_date, date_of("2026-12-13"));
  EXPECT_EQ(weekend[1].pieces, (std::vector<store::TimeSpan>{{dec_day(13) + 23 * kHour, dec_day(14) + 5 * kHour}}));
}

TEST(ProfilePeriods, SessionsCountsAndCaps) {
  const auto monday = dec_day(14) + 15 * kHour;  // 10:00 New York
  const auto sessions = profile_periods(kCme, ProfilePeriod::session, monday, 3, false);
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].trade_date, date_of("2026-12-10"));
  EXPECT_EQ(sessions[1].trade_date, date_of("2026-12-11"));
  EXPECT_EQ(sessions[2].trade_date, date_of("2026-12-14"));
  EXPECT_EQ(sessions[2].to, monday);
  EXPECT_EQ(sessions[1].scheduled_end, dec_day(11) + 22 * kHour);
  EXPECT_TRUE(profile_periods(kCme, ProfilePeriod::week, monday, 0, false).empty());
  // A count that is too large is cut down, not refused.
  EXPECT_EQ(profile_periods(kCme, ProfilePeriod::week, monday, 100'000, false).size(), 2'650u);
  // No regular hours on the Globex calendar: no session counts, and after 60 dates the walk ends.
  EXPECT_TRUE(profile_periods(core::SessionCalendar::cme_globex, ProfilePeriod::session, monday, 3, true).empty());
}

TEST(RangePieces, WholeSessionsAndTheEndsAroundThem) {
  const auto from = dec_day(14) + 15 * kHour + 7 * kMinute;  // Monday 10:07 New York
  const auto to = dec_day(16) + 17 * kHour;                  // Wednesday 12:00
  // Tuesday's is the one session lying wholly inside the range. The pieces around it take in
  // closed hours and the parts of Monday's and Wednesday's sessions, so the three meet without a
  // hole and cover the range exactly.
  EXPECT_EQ(range_pieces(kCme, from, to, false),
            (std::vector<store::TimeSpan>{{from, dec_day(14) + 23 * kHour},
                                          {dec_day(14) + 23 * kHour, dec_day(15) + 22 * kHour},
                                          {dec_day(15) + 22 * kHour, to}}));
  EXPECT_EQ(range_pieces(kCme, from, from + kHour, false), (std::vector<store::TimeSpan>{{from, from + kHour}}));
  EXPECT_TRUE(range_pieces(kCme, to, to, false).empty());
}

TEST(RecentSessionSpans, TheLastSessionsOpenedByTheInstant) {
  const auto monday = dec_day(14) + 15 * kHour;
  const auto spans = recent_session_spans(kCme, monday, 2, false);
  // Friday and Monday: no session trades for the weekend dates, and Monday's, opened on Sunday
  // evening, ends at the instant for now.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].trade_date, date_of("2026-12-11"));
  EXPECT_TRUE(spans[0].finished);
  EXPECT_EQ(spans[1].open, dec_day(13) + 23 * kHour);
  EXPECT_EQ(spans[1].end, monday);
  EXPECT_FALSE(spans[1].finished);
}

}  // namespace
}  // namespace corvane::market
