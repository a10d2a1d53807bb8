/*
 * Checks how instants and dates are grouped into bars under different session calendars, with
 * tables of New York and UTC times worked out by hand. Bars within a day are counted from a
 * session anchor, while bars of one or more days are groups of trade dates. A day bar therefore
 * has two starts, the midnight it is keyed by and the open its span begins at, and the tests keep
 * them apart. The later tests cut a time range by trade date and list a date's trading windows,
 * including over weekends and a holiday.
 */
#include "core/bar_buckets.hpp"

#include <gtest/gtest.h>

#include "calendar_test_util.hpp"

namespace corvane::core {
namespace {

using testing::D;
using testing::NY;
using testing::UTC;
using SC = SessionCalendar;
using U = BucketUnit;

// One instant and bar size with the expected key and end. For day bars start is the key that
// bucket_start gives, not the start of the span.
struct BucketCase {
  SC calendar;
  Timestamp t;
  std::uint32_t count;
  U unit;
  Timestamp start;
  Timestamp end;
  const char* why;
};

TEST(BarBuckets, StartsAndSpans) {
  // Hours count both ways from the anchor: 04:10 lies before 09:30, and six whole hours back give
  // 03:30 to 04:30. The index's four-hour bars run 18:00, 22:00, 02:00, 06:00, so 03:00 falls in
  // the one from 02:00, across midnight.
  const BucketCase cases[] = {
      {SC::us_equities, NY(2026, 3, 17, 10, 15), 1, U::hours, NY(2026, 3, 17, 9, 30),
       NY(2026, 3, 17, 10, 30), "anchored at 09:30"},
      {SC::us_equities, NY(2026, 3, 17, 4, 10), 1, U::hours, NY(2026, 3, 17, 3, 30),
       NY(2026, 3, 17, 4, 30), "pre-market counts backwards"},
      {SC::cme_equity_index, NY(2026, 3, 17, 3, 0), 4, U::hours, NY(2026, 3, 17, 2, 0),
       NY(2026, 3, 17, 6, 0), "4h from 18:00 the evening before"},
      {SC::cme_equity_index, NY(2026, 3, 17, 19, 0), 4, U::hours, NY(2026, 3, 17, 18, 0),
       NY(2026, 3, 17, 22, 0), "4h the same evening"},
      {SC::cme_equity_index, NY(2026, 3, 17, 10, 0, 37), 15, U::seconds, NY(2026, 3, 17, 10, 0, 30),
       NY(2026, 3, 17, 10, 0, 45), "15s"},
      {SC::cme_equity_index, NY(2026, 3, 17, 10, 7), 5, U::minutes, NY(2026, 3, 17, 10, 5),
       NY(2026, 3, 17, 10, 10), "5m"},
      {SC::crypto24x7, UTC(2026, 3, 17, 5, 59), 6, U::hours, UTC(2026, 3, 17, 0, 0),
       UTC(2026, 3, 17, 6, 0), "crypto anchors at 00:00 UTC"},
      // A CME daily bar is keyed at midnight of its trade date but spans the whole session.
      {SC::cme_equity_index, NY(2026, 3, 16, 19, 0), 1, U::days, NY(2026, 3, 17, 0, 0),
       NY(2026, 3, 17, 17, 0), "1D Monday 19:00"},
      // 2D groups: Friday 9 January 2026 pairs with Monday 12 January.
      {SC::cme_equity_index, NY(2026, 1, 9, 12, 0), 2, U::days, NY(2026, 1, 9, 0, 0),
       NY(2026, 1, 12, 17, 0), "2D across a weekend"},
      {SC::crypto24x7, UTC(2026, 1, 11, 12, 0), 3, U::days, UTC(2026, 1, 11, 0, 0),
       UTC(2026, 1, 14, 0, 0), "3D in calendar days"},
      {SC::us_equities, NY(2026, 3, 21, 12, 0), 1, U::days, NY(2026, 3, 21, 0, 0),
       NY(2026, 3, 22, 0, 0), "a group with no session: 24 h"},
      {SC::us_equities, NY(2026, 3, 18, 12, 0), 5, U::days, NY(2026, 3, 16, 0, 0),
       NY(2026, 3, 20, 20, 0), "5D is the Monday-Friday week"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bucket_start(c.calendar, c.t, c.count, c.unit), c.start) << c.why;
    const auto span = bucket_span(c.calendar, c.t, c.count, c.unit);
    // Within a day the key and the span's start are the same instant; for day bars they can
    // differ, so those starts are checked after the loop.
    if (c.unit != U::days) {
      EXPECT_EQ(span.start, c.start) << c.why;
    }
    EXPECT_EQ(span.end, c.end) << c.why;
  }
  // Day spans run from the first session's open, not from their key.
  EXPECT_EQ(bucket_span(SC::us_equities, NY(2026, 3, 18, 12, 0), 5, U::days).start,
            NY(2026, 3, 16, 4, 0));
  // With no session on that Saturday there is no open to start from, so the span falls back to
  // midnight, the same as the key.
  EXPECT_EQ(bucket_span(SC::us_equities, NY(2026, 3, 21, 12, 0), 1, U::days).start,
            NY(2026, 3, 21, 0, 0));
  EXPECT_EQ(bucket_span(SC::cme_equity_index, NY(2026, 3, 16, 19, 0), 1, U::days).start,
            NY(2026, 3, 16, 18, 0));
  // The Friday session opens at 18:00 on Thursday, so the span starts a calendar day before its
  // key.
  EXPECT_EQ(bucket_span(SC::cme_equity_index, NY(2026, 1, 9, 12, 0), 2, U::days).start,
            NY(2026, 1, 8, 18, 0));
}

// The group of a date must be the same whichever member is asked: 9 and 12 January both give the
// same pair. Session calendars count weekdays, so a weekend date falls back to Friday's group,
// while crypto counts calendar days.
TEST(BarBuckets, MultiDayGroups) {
  struct Case {
    SC calendar;
    CalendarDate d;
    std::uint32_t n;
    MultiDayGroup group;
  };
  // The rows agree with groups counted from Monday 5 January 1970. 11 January 2026 is 20,460 days
  // later, a multiple of 3, so it opens a three-day group. 1 January 1970 is day -4, and -4 / 7
  // has to round down to -1, giving 29 December to 4 January; rounding towards zero would put it
  // in the group from 5 January.
  const Case cases[] = {
      {SC::cme_equity_index, D(2026, 3, 18), 1, {D(2026, 3, 18), D(2026, 3, 18)}},
      {SC::cme_equity_index, D(2026, 1, 9), 2, {D(2026, 1, 9), D(2026, 1, 12)}},
      {SC::cme_equity_index, D(2026, 1, 12), 2, {D(2026, 1, 9), D(2026, 1, 12)}},
      {SC::cme_equity_index, D(2026, 1, 13), 2, {D(2026, 1, 13), D(2026, 1, 14)}},
      {SC::us_equities, D(2026, 3, 21), 5, {D(2026, 3, 16), D(2026, 3, 20)}},  // Saturday: Friday's
      {SC::us_equities, D(2026, 3, 22), 5, {D(2026, 3, 16), D(2026, 3, 20)}},
      {SC::crypto24x7, D(2026, 1, 11), 3, {D(2026, 1, 11), D(2026, 1, 13)}},
      {SC::crypto24x7, D(1970, 1, 1), 7, {D(1969, 12, 29), D(1970, 1, 4)}},  // before the origin
      {SC::cme_equity_index, D(1970, 1, 2), 5, {D(1969, 12, 29), D(1970, 1, 2)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(multi_day_group(c.calendar, c.d, c.n), c.group) << testing::show(c.d) << " n=" << c.n;
  }
}

TEST(BarBuckets, TradeDatePieces) {
  // The cut is at the 18:00 open, not the 17:00 close, so the idle hour stays with Friday and the
  // whole weekend goes to Monday. The pieces meet exactly, leaving no gap in the range.
  const std::vector<TradeDatePiece> weekend = {
      {D(2026, 3, 20), NY(2026, 3, 20, 16, 0), NY(2026, 3, 20, 18, 0)},
      {D(2026, 3, 23), NY(2026, 3, 20, 18, 0), NY(2026, 3, 23, 10, 0)},
  };
  EXPECT_EQ(trade_date_pieces(SC::cme_equity_index, NY(2026, 3, 20, 16, 0), NY(2026, 3, 23, 10, 0)),
            weekend);
  // A range of zero length gives no piece rather than an empty one.
  EXPECT_TRUE(trade_date_pieces(SC::cme_equity_index, NY(2026, 3, 20, 16, 0), NY(2026, 3, 20, 16, 0))
                  .empty());
  const std::vector<TradeDatePiece> crypto = {
      {D(2026, 3, 20), UTC(2026, 3, 20, 22, 0), UTC(2026, 3, 21, 0, 0)},
      {D(2026, 3, 21), UTC(2026, 3, 21, 0, 0), UTC(2026, 3, 21, 1, 0)},
  };
  EXPECT_EQ(trade_date_pieces(SC::crypto24x7, UTC(2026, 3, 20, 22, 0), UTC(2026, 3, 21, 1, 0)), crypto);
  // A halted holiday's hours belong to the next trade date.
  const auto mlk = trade_date_pieces(SC::cme_equity_index, NY(2026, 1, 16, 12, 0), NY(2026, 1, 20, 12, 0));
  // Two pieces, not three: Monday 19 January gets none of its own, and Tuesday's piece reaches
  // back to Friday 18:00.
  ASSERT_EQ(mlk.size(), 2u);
  EXPECT_EQ(mlk[1].trade_date, D(2026, 1, 20));
  EXPECT_EQ(mlk[1].start, NY(2026, 1, 16, 18, 0));
}

TEST(BarBuckets, SessionSpans) {
  // A calendar without regular hours gives an empty list for that scope, whereas crypto gives its
  // full UTC day.
  EXPECT_TRUE(session_spans(SC::cme_globex, D(2026, 3, 17), Scope::rth).empty());
  EXPECT_EQ(session_spans(SC::crypto24x7, D(2026, 3, 17), Scope::rth),
            (std::vector<SessionWindow>{{UTC(2026, 3, 17, 0, 0), UTC(2026, 3, 18, 0, 0)}}));
  // A trade date can have more than one window: Tuesday 20 January has two, while its regular
  // hours stay a single one.
  EXPECT_EQ(session_spans(SC::cme_equity_index, D(2026, 1, 20), Scope::session).size(), 2u);
  EXPECT_EQ(session_spans(SC::cme_equity_index, D(2026, 1, 20), Scope::rth),
            (std::vector<SessionWindow>{{NY(2026, 1, 20, 9, 30), NY(2026, 1, 20, 16, 0)}}));
  // The holiday is no trade date of its own, so it has no window even in the widest scope used
  // here.
  EXPECT_TRUE(session_spans(SC::cme_equity_index, D(2026, 1, 19), Scope::session).empty());
}

}  // namespace
}  // namespace corvane::core
