// The calendar, bucket and lock routines at the ends of the range of instants: each
// answers a value or an error, never a wrapped instant (the sanitizers abort on the
// overflow this used to be).
#include <gtest/gtest.h>

#include "calendar_test_util.hpp"
#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/imbalance_zones.hpp"
#include "core/instant_math.hpp"
#include "core/lock_span.hpp"
#include "core/market_session.hpp"

namespace corvane::core {
namespace {

using namespace std::chrono_literals;
using testing::D;
using SC = SessionCalendar;

constexpr Timestamp kMin = kFirstInstant;
constexpr Timestamp kMax = kLastInstant;

TEST(InstantMath, CheckedFormsRefuseAndSaturatingFormsStop) {
  EXPECT_EQ(checked_add(Timestamp{5}, -3ns).value(), Timestamp{2});
  EXPECT_FALSE(checked_add(kMax, 1ns));
  EXPECT_FALSE(checked_add(kMin, -1ns));
  EXPECT_EQ(saturating_add(kMax, 1min), kMax);
  EXPECT_EQ(saturating_add(kMin, -1min), kMin);
  EXPECT_EQ(checked_mul(3, 7ns).value(), 21ns);
  EXPECT_FALSE(checked_mul(INT64_MAX / 2 + 1, 2ns));

  // The smallest instant's whole seconds alone are below the range; it still converts.
  const SplitInstant lo = split_seconds(kMin);
  EXPECT_EQ(lo.seconds, -9'223'372'037);
  EXPECT_EQ(lo.nanos, 145'224'192);
  EXPECT_EQ(instant_from_seconds(lo.seconds, lo.nanos).value(), kMin);
  const SplitInstant hi = split_seconds(kMax);
  EXPECT_EQ(instant_from_seconds(hi.seconds, hi.nanos).value(), kMax);
  EXPECT_FALSE(instant_from_seconds(hi.seconds, hi.nanos + 1));
  EXPECT_FALSE(instant_from_seconds(lo.seconds, lo.nanos - 1));
  EXPECT_EQ(saturating_instant_from_seconds(hi.seconds + 1), kMax);
  EXPECT_EQ(saturating_instant_from_seconds(lo.seconds - 1), kMin);

  const auto refused = checked_add(kMax, 1ns);
  EXPECT_NE(refused.error().find(
                "is outside the range of instants (1677-09-21T00:12:43.145224192+00:00 to "
                "2262-04-11T23:47:16.854775807+00:00)"),
            std::string::npos)
      << refused.error();
}

TEST(InstantRange, LocalTimesOutsideTheRangeAreRefusedOrStopAtTheEnd) {
  const auto& ny = new_york_zone();
  // 2262-04-11 18:00 in New York is 22:00 UTC, inside; the next morning is not.
  EXPECT_TRUE(local_instant(ny, D(2262, 4, 11), 18, 0));
  const auto beyond = local_instant(ny, D(2262, 4, 12), 0, 0);
  ASSERT_FALSE(beyond);
  EXPECT_NE(beyond.error().find("2262-04-12 00:00 in America/New_York is outside the range"), std::string::npos)
      << beyond.error();
  EXPECT_EQ(local_time_ns(ny, D(2262, 4, 12), 0, 0), kMax);
  EXPECT_EQ(local_time_ns(ny, D(9999, 12, 31), 9, 30), kMax);
  EXPECT_EQ(local_time_ns(utc_zone(), D(1677, 9, 20), 0, 0), kMin);
  EXPECT_EQ(local_time_ns(utc_zone(), D(-32767, 1, 1), 0, 0), kMin);

  // Local dates of both ends: New York kept local mean time (-4:56:02) until 1883.
  EXPECT_EQ(local_date_time(ny, kMin).date, D(1677, 9, 20));
  EXPECT_EQ(local_date_time(utc_zone(), kMin).date, D(1677, 9, 21));
  EXPECT_EQ(local_date_time(ny, kMax).date, D(2262, 4, 11));
  EXPECT_EQ(local_date_time(utc_zone(), kMax).time_of_day, 23h + 47min + 16s + 854775807ns);
}

// Every instant routine at both ends and around them, for every calendar.
TEST(InstantRange, EveryRoutineAnswersAtBothEnds) {
  const Timestamp instants[] = {kMin, Timestamp{kMin.ns + 1}, saturating_add(kMin, 25h),
                                saturating_add(kMax, -25h), Timestamp{kMax.ns - 1}, kMax};
  const LockSpan spans[] = {{LockSpan::Minutes{1440}}, {LockSpan::MarketClose{}}, {LockSpan::NextOpen{}},
                            {LockSpan::TradingDay{}}, {LockSpan::Session{MarketSession::tokyo}}};
  for (SC calendar : kAllSessionCalendars) {
    for (Timestamp t : instants) {
      SCOPED_TRACE(fmt::format("{} at {}", session_calendar_name(calendar), t.ns));
      const CalendarDate d = trade_date(calendar, t);
      if (auto s = session(calendar, d)) {
        EXPECT_LT(s->open, s->close);
        for (const auto& seg : s->segments) EXPECT_LT(seg.start, seg.end);
      }
      (void)is_open(calendar, t);
      (void)time_into_segment(calendar, t);
      for (const auto& s : recent_sessions(calendar, t, 3)) EXPECT_LE(s.open, t);
      for (auto [count, unit] : {std::pair{1u, BucketUnit::hours}, std::pair{7u, BucketUnit::minutes},
                                 std::pair{30u, BucketUnit::seconds}, std::pair{5u, BucketUnit::days}}) {
        const Timestamp start = bucket_start(calendar, t, count, unit);
        const SessionWindow span = bucket_span(calendar, t, count, unit);
        if (unit != BucketUnit::days) {
          EXPECT_LE(start, t);
          EXPECT_LE(span.start, span.end);
        }
      }
      const Timestamp to = saturating_add(t, 72h);
      for (const auto& piece : trade_date_pieces(calendar, t, to)) EXPECT_LT(piece.start, piece.end);
      (void)imbalance_zone_window_end(calendar, t);
      for (const auto& span : spans) {
        if (auto until = span.until(calendar, t)) { EXPECT_GE(*until, t); }
      }
    }
  }
  for (Timestamp t : instants) {
    if (auto start = next_session_start(t)) { EXPECT_GE(*start, t); }
    for (auto m : {MarketSession::new_york, MarketSession::london, MarketSession::tokyo}) {
      EXPECT_GE(next_boundary(m, t).at, t);
    }
  }
}

TEST(InstantRange, ValuesAtTheEnds) {
  // The CME trade date of the smallest instant (19:16 local mean time on 20 September 1677)
  // is the next day; its session starts at the first instant.
  EXPECT_EQ(trade_date(SC::cme_globex, kMin), D(1677, 9, 21));
  EXPECT_EQ(bucket_start(SC::cme_equity_index, kMin, 1, BucketUnit::hours), kMin);
  // Its day's anchor lies before the range, so the grid starts at the first instant.
  EXPECT_EQ(bucket_start(SC::crypto24x7, kMin, 1, BucketUnit::hours), kMin);
  EXPECT_EQ(bucket_start(SC::crypto24x7, saturating_add(kMin, 24h), 1, BucketUnit::hours),
            testing::UTC(1677, 9, 22, 0, 0));

  // The last instant is a Friday, 19:47 in New York. The post-market session of that day
  // runs past it and keeps the part inside the range; Globex has closed for the weekend
  // and its next session lies wholly beyond.
  const auto last = session(SC::us_equities, D(2262, 4, 11));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->open, testing::NY(2262, 4, 11, 4, 0));
  EXPECT_EQ(last->close, kMax);
  EXPECT_EQ(last->rth->end, testing::NY(2262, 4, 11, 16, 0));
  EXPECT_FALSE(is_open(SC::us_equities, kMax));  // the close is exclusive
  EXPECT_TRUE(is_open(SC::us_equities, Timestamp{kMax.ns - 1}));
  EXPECT_EQ(trade_date(SC::cme_globex, kMax), D(2262, 4, 14));
  EXPECT_EQ(session(SC::cme_globex, D(2262, 4, 14)), std::nullopt);

  // A lock of minutes set just before the end holds until it.
  EXPECT_EQ(LockSpan{LockSpan::Minutes{60}}.until(SC::cme_globex, saturating_add(kMax, -1min)).value(), kMax);
  EXPECT_EQ(next_session_start(kMax), std::nullopt);
}

// Dates whose instants lie outside the range: no session, holidays with a halt refused.
TEST(InstantRange, YearNineThousandNineHundredNinetyNine) {
  const CalendarDate last = D(9999, 12, 31);
  for (SC calendar : kAllSessionCalendars) {
    SCOPED_TRACE(session_calendar_name(calendar));
    EXPECT_EQ(session(calendar, last), std::nullopt);
    EXPECT_TRUE(sessions_between(calendar, D(9999, 12, 1), last).empty());
    (void)is_holiday(calendar, last);
    (void)next_trade_date(calendar, last);
    (void)previous_trade_date(calendar, last);
    for (const auto& s : session_spans(calendar, last, Scope::session)) EXPECT_LT(s.start, s.end);
  }
  EXPECT_TRUE(day_session_windows(last).empty());

  // Holidays carry no instant on us_equities, so they are still listed; a CME halt cannot be
  // given, so the listing is refused.
  const auto equities = holidays_between(SC::us_equities, D(9999, 1, 1), last);
  ASSERT_TRUE(equities);
  EXPECT_EQ(equities->front().name, "New Year's Day");
  const auto index = holidays_between(SC::cme_equity_index, D(9999, 1, 1), last);
  ASSERT_FALSE(index);
  EXPECT_NE(index.error().find("is outside the range of instants"), std::string::npos) << index.error();
  EXPECT_TRUE(holidays_between(SC::crypto24x7, D(9999, 1, 1), last).value().empty());
}

}  // namespace
}  // namespace corvane::core
