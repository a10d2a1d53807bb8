/*
 * Checks the session calendars from the bottom up: wall-clock conversion first, then the status of
 * single days, trade dates, whole sessions, holiday lists and the windows of the runner. Tables
 * give a calendar, an instant or date and the expected answer, with a short reason that is printed
 * on failure. Expected instants come from the NY and UTC helpers; NY itself goes through
 * local_time_ns, so the later tests rest on the wall-clock test, whose expectations use UTC alone.
 * A five-year sweep then ties sessions, trade dates and opening state to each other without fixed
 * answers.
 */
#include "core/calendar.hpp"

#include <gtest/gtest.h>

#include "calendar_test_util.hpp"
#include "core/holidays.hpp"

namespace corvane::core {
namespace {

using namespace std::chrono_literals;
using testing::D;
using testing::NY;
using testing::UTC;
using SC = SessionCalendar;

// ---------------------------------------------------------------------------------------------
// Wall-clock rules at both 2026 transitions (8 March and 1 November) in New York and Chicago.

struct LocalCase {
  // Looked up by name in the time zone database for each row.
  const char* zone;
  CalendarDate date;
  // These may lie outside the clock: hour 24 or minute 60 is a valid input and reads as midnight
  // at the start of the date.
  unsigned hour, minute;
  // Written in UTC, so that the expectation does not depend on the conversion under test.
  Timestamp expected;
  const char* why;
};

TEST(LocalTime, GapsRepeatsAndMidnight) {
  // A time inside the spring gap is read with the offset from before it: 02:30 at UTC-5 is 07:30
  // UTC, which the clock shows as 03:30 EDT. A repeated autumn time means its first pass: 01:30 at
  // UTC-4 is 05:30 UTC, not 06:30. Out-of-range times go back to the start of the same date, not
  // on to the next, so 24:00 on 8 March is 05:00 UTC that day.
  const LocalCase cases[] = {
      {"America/New_York", D(2026, 7, 1), 9, 30, UTC(2026, 7, 1, 13, 30), "summer"},
      {"America/New_York", D(2026, 1, 15), 18, 0, UTC(2026, 1, 15, 23, 0), "winter"},
      {"America/New_York", D(2026, 3, 8), 2, 30, UTC(2026, 3, 8, 7, 30), "gap: 03:30 EDT"},
      {"America/New_York", D(2026, 3, 8), 2, 0, UTC(2026, 3, 8, 7, 0), "gap start: 03:00 EDT"},
      {"America/New_York", D(2026, 3, 8), 3, 0, UTC(2026, 3, 8, 7, 0), "just after the gap"},
      {"America/New_York", D(2026, 3, 8), 1, 59, UTC(2026, 3, 8, 6, 59), "just before the gap"},
      {"America/New_York", D(2026, 11, 1), 1, 30, UTC(2026, 11, 1, 5, 30), "repeat: first (EDT)"},
      {"America/New_York", D(2026, 11, 1), 2, 0, UTC(2026, 11, 1, 7, 0), "after the repeat: EST"},
      {"America/New_York", D(2026, 3, 8), 24, 0, UTC(2026, 3, 8, 5, 0), "24:00 reads as 00:00"},
      {"America/New_York", D(2026, 3, 8), 12, 60, UTC(2026, 3, 8, 5, 0), "minute 60 reads as 00:00"},
      {"America/Chicago", D(2026, 3, 8), 2, 30, UTC(2026, 3, 8, 8, 30), "gap: 03:30 CDT"},
      {"America/Chicago", D(2026, 11, 1), 1, 30, UTC(2026, 11, 1, 6, 30), "repeat: first (CDT)"},
      {"America/Chicago", D(2026, 11, 1), 24, 0, UTC(2026, 11, 1, 5, 0), "24:00 reads as 00:00 CDT"},
      {"UTC", D(2026, 3, 8), 2, 30, UTC(2026, 3, 8, 2, 30), "UTC has no gaps"},
  };
  for (const auto& c : cases) {
    const Timestamp got = local_time_ns(*date::locate_zone(c.zone), c.date, c.hour, c.minute);
    EXPECT_EQ(got, c.expected) << c.zone << " " << c.why << ": got " << testing::show(got);
  }
}

TEST(LocalTime, DateAndTimeOfDay) {
  // New York is four hours behind UTC on this day, so 03:30 on the 18th is 23:30 on the 17th: the
  // date must come from the local time, not from the UTC day.
  const auto ld = local_date_time(new_york_zone(), UTC(2026, 3, 18, 3, 30));
  EXPECT_EQ(ld.date, D(2026, 3, 17));
  EXPECT_EQ(ld.time_of_day, 23h + 30min);
  // One nanosecond before the epoch has to round down to the day before. Rounding towards zero
  // would give 1 January 1970 and a negative time of day.
  const auto before_epoch = local_date_time(utc_zone(), Timestamp{-1});
  EXPECT_EQ(before_epoch.date, D(1969, 12, 31));
  EXPECT_EQ(before_epoch.time_of_day, 24h - 1ns);
}

// ---------------------------------------------------------------------------------------------
// Day status of each CME calendar on the days where they differ.

TEST(Calendar, CmeDayStatus) {
  using Kind = CalendarDayStatus::Kind;
  // Times are minutes from New York midnight, so a halt at 9:15 is 555. The pair for an early
  // close stays empty.
  const auto halted = [](int h, int m) { return CalendarDayStatus{Kind::halted, h * 60 + m, {}}; };
  // The first time is when trading ends, the second when RTH ends: 13:15 and 13:00 become 795 and
  // 780. The halt minute stays 0, since the whole status is compared and an unused field must
  // match too.
  const auto early = [](int h, int m, int rh, int rm) {
    return CalendarDayStatus{Kind::early_close, 0, {h * 60 + m, rh * 60 + rm}};
  };
  const CalendarDayStatus closed{Kind::closed, 0, {}};
  const CalendarDayStatus regular{Kind::regular, 0, {}};
  struct Row {
    SC calendar;
    // The columns are the days on which the calendars part. Each row below fills them in this
    // order, so a new column needs a value at the same place in all the rows.
    CalendarDayStatus good_friday_2026, mlk_2026, juneteenth_2026, xmas_eve_2026, thanksgiving_fri_2026,
        july_3_2025;
  };
  // Good Friday 2026 separates the groups: the equity index halts, rates and fx close early at
  // 11:15, and energy and the metals are closed. An early close with 17:00 as its first time, as
  // for rates on 3 July 2025, shortens RTH alone. The globex row repeats its closing time as the
  // second value, as that calendar has no RTH.
  const Row rows[] = {
      {SC::cme_equity_index, halted(9, 15), halted(13, 0), halted(13, 0), early(13, 15, 13, 0), early(13, 15, 13, 0), early(13, 15, 13, 0)},
      {SC::cme_interest_rates, early(11, 15, 11, 15), halted(13, 0), halted(13, 0), early(13, 15, 13, 0), early(13, 15, 13, 0), early(17, 0, 13, 0)},
      {SC::cme_fx, early(11, 15, 11, 15), halted(17, 0), halted(13, 0), early(13, 45, 13, 0), early(14, 45, 13, 0), regular},
      {SC::cme_energy, closed, halted(14, 30), halted(13, 0), early(13, 45, 13, 30), early(14, 45, 14, 30), regular},
      {SC::cme_gold, closed, halted(14, 30), halted(13, 0), early(13, 45, 12, 30), early(14, 45, 13, 30), regular},
      {SC::cme_silver, closed, halted(14, 30), halted(13, 0), early(13, 45, 12, 25), early(14, 45, 13, 25), regular},
      {SC::cme_copper, closed, halted(14, 30), halted(13, 0), early(13, 45, 12, 0), early(14, 45, 13, 0), regular},
      {SC::cme_platinum, closed, halted(14, 30), halted(13, 0), early(13, 45, 12, 5), early(14, 45, 13, 5), regular},
      {SC::cme_globex, closed, halted(13, 0), halted(13, 0), early(13, 15, 13, 15), early(13, 15, 13, 15), early(13, 15, 13, 15)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(session_calendar_name(r.calendar));
    // The pointer may be followed because the rows hold CME calendars only; the checks after the
    // loop show that other calendars give null.
    const CmeHours& h = *cme_hours(r.calendar);
    EXPECT_EQ(calendar_day_status(h, D(2026, 4, 3)), r.good_friday_2026);
    EXPECT_EQ(calendar_day_status(h, D(2027, 3, 26)), closed);  // every other Good Friday
    EXPECT_EQ(calendar_day_status(h, D(2026, 1, 19)), r.mlk_2026);
    EXPECT_EQ(calendar_day_status(h, D(2026, 6, 19)), r.juneteenth_2026);  // a Friday: 13:00
    EXPECT_EQ(calendar_day_status(h, D(2026, 12, 24)), r.xmas_eve_2026);
    EXPECT_EQ(calendar_day_status(h, D(2026, 11, 27)), r.thanksgiving_fri_2026);
    EXPECT_EQ(calendar_day_status(h, D(2025, 7, 3)), r.july_3_2025);
    EXPECT_EQ(calendar_day_status(h, D(2026, 12, 25)), closed);
    EXPECT_EQ(calendar_day_status(h, D(2027, 1, 1)), closed);
    // Only the kind is compared for this Saturday; the other fields are left open.
    EXPECT_EQ(calendar_day_status(h, D(2026, 3, 21)).kind, Kind::weekend);
    EXPECT_EQ(calendar_day_status(h, D(2026, 3, 17)), regular);
  }
  // A null result is how a caller learns that a calendar has no CME hours.
  EXPECT_EQ(cme_hours(SC::us_equities), nullptr);
  EXPECT_EQ(cme_hours(SC::crypto24x7), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Trade dates and open/closed.

struct TradeDateCase {
  SC calendar;
  Timestamp t;
  // An instant has a trade date even while the market is closed: it is then the date the instant
  // counts towards.
  CalendarDate trade_date;
  // Kept apart from the trade date, since the two are independent: 17:59:59 on a Tuesday still
  // belongs to Tuesday, though trading ended at 17:00.
  bool open;
  const char* why;
};

TEST(Calendar, TradeDateAndOpen) {
  // For the CME calendars the date turns at 18:00 New York and then rolls over days without a
  // session of their own. Friday 20 March at 18:30 therefore counts as Monday the 23rd, and noon
  // on the halted 19 January as the 20th. Closing instants are outside the session: rates at
  // exactly 11:15 on Good Friday 2026 are closed. US equities do not roll, so Saturday keeps its
  // own date, and crypto uses the UTC day: 23:30 in New York on 17 March is 03:30 UTC on the 18th.
  const TradeDateCase cases[] = {
      {SC::cme_equity_index, NY(2026, 3, 17, 17, 59, 59), D(2026, 3, 17), false, "after the close"},
      {SC::cme_equity_index, NY(2026, 3, 17, 18, 0), D(2026, 3, 18), true, "18:00 is the next date"},
      {SC::cme_equity_index, NY(2026, 3, 17, 16, 59, 59), D(2026, 3, 17), true, "before the close"},
      {SC::cme_equity_index, NY(2026, 3, 20, 18, 30), D(2026, 3, 23), false, "Friday evening"},
      {SC::cme_equity_index, NY(2026, 3, 22, 12, 0), D(2026, 3, 23), false, "Sunday noon"},
      {SC::cme_equity_index, NY(2026, 3, 22, 18, 0), D(2026, 3, 23), true, "Sunday open"},
      {SC::cme_equity_index, NY(2026, 3, 8, 18, 0), D(2026, 3, 9), true, "Sunday open, spring day"},
      {SC::cme_equity_index, NY(2026, 1, 19, 12, 0), D(2026, 1, 20), true, "MLK day before the halt"},
      {SC::cme_equity_index, NY(2026, 1, 19, 13, 30), D(2026, 1, 20), false, "MLK day after the halt"},
      {SC::cme_equity_index, NY(2026, 4, 3, 9, 0), D(2026, 4, 6), true, "Good Friday 2026 before 09:15"},
      {SC::cme_equity_index, NY(2026, 4, 3, 10, 0), D(2026, 4, 6), false, "Good Friday 2026 after 09:15"},
      {SC::cme_interest_rates, NY(2026, 4, 3, 10, 0), D(2026, 4, 3), true, "rates trade Good Friday 2026"},
      {SC::cme_interest_rates, NY(2026, 4, 3, 11, 15), D(2026, 4, 3), false, "rates closed 11:15"},
      {SC::cme_energy, NY(2026, 4, 2, 19, 0), D(2026, 4, 6), false, "energy: no Thursday evening"},
      {SC::cme_fx, NY(2026, 1, 19, 16, 59), D(2026, 1, 20), true, "fx halts at 17:00 on MLK day"},
      {SC::cme_equity_index, NY(2026, 12, 24, 20, 0), D(2026, 12, 28), false, "Christmas Eve evening"},
      {SC::cme_equity_index, NY(2026, 12, 31, 20, 0), D(2027, 1, 4), false, "New Year's Eve evening"},
      {SC::us_equities, NY(2026, 3, 21, 12, 0), D(2026, 3, 21), false, "Saturday is its own date"},
      {SC::us_equities, NY(2026, 3, 17, 3, 59), D(2026, 3, 17), false, "before pre-market"},
      {SC::us_equities, NY(2026, 3, 17, 4, 0), D(2026, 3, 17), true, "pre-market"},
      {SC::us_equities, NY(2026, 3, 17, 20, 0), D(2026, 3, 17), false, "post-market over"},
      {SC::us_equities, NY(2026, 11, 27, 17, 30), D(2026, 11, 27), false, "early close at 17:00"},
      {SC::crypto24x7, NY(2026, 3, 17, 23, 30), D(2026, 3, 18), true, "UTC date"},
      {SC::crypto24x7, UTC(2026, 3, 21, 0, 0), D(2026, 3, 21), true, "weekend too"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trade_date(c.calendar, c.t), c.trade_date) << c.why;
    EXPECT_EQ(is_open(c.calendar, c.t), c.open) << c.why;
  }
}

// One cache asked through a run of instants that crosses the days' turns (18:00 New York,
// midnight in New York and in UTC, the spring change of clocks, the epoch, whose minute
// before rounds down, a turn under New York's mean solar time, 4:56:02 behind UTC, and
// the cut minutes at the ends of the range of instants), with the calendar changing
// under it: each answer is trade_date's.
TEST(Calendar, TradeDateCacheAnswersAsTradeDateDoes) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  // The last two turns are set so that no step overflows: the smallest value plus 61 seconds meets
  // a step of -61 seconds, and the largest minus 60 seconds meets one of +60. A longer step in
  // either direction needs these moved inwards, as signed overflow is undefined.
  const Timestamp turns[] = {NY(2026, 3, 17, 18, 0), NY(2026, 3, 20, 18, 0), NY(2026, 3, 18, 0, 0),
                             NY(2026, 3, 8, 3, 0),   UTC(2026, 3, 21, 0, 0), UTC(1970, 1, 1, 0, 0),
                             NY(1880, 6, 1, 18, 0),  Timestamp{INT64_MIN + 61 * kSecond},
                             Timestamp{INT64_MAX - 60 * kSecond}};
  // The steps land in the minutes before and after each turn, on the turn itself, and one
  // nanosecond to either side, where an answer kept for a whole minute would go wrong if the
  // minute were cut in the wrong place.
  const std::int64_t steps[] = {-61 * kSecond, -60 * kSecond, -1, 0, 1, 59 * kSecond, 60 * kSecond};
  // Declared outside the loops on purpose, so that what it holds from one calendar or turn is
  // still there for the next question. With a fresh cache for each question, a stale answer could
  // not show.
  TradeDateCache cache;
  for (const auto turn : turns)
    for (const auto calendar : {SC::cme_equity_index, SC::us_equities, SC::crypto24x7})
      for (const auto step : steps) {
        const Timestamp t{turn.ns + step};
        ASSERT_EQ(cache.get(calendar, t), trade_date(calendar, t)) << testing::show(t);
      }
}

// ---------------------------------------------------------------------------------------------
// Sessions of trade dates.

struct SessionCase {
  // Passed to session() and also expected back in its result.
  SC calendar;
  CalendarDate date;
  std::vector<SessionWindow> segments;  // empty: no session
  // Empty in two cases: there is no session, or the calendar has no RTH, as with globex.
  std::optional<SessionWindow> rth;
  // Tells whether trading itself ends early. A shorter RTH is not enough: rates on 3 July 2025
  // stop RTH at 13:00 but trade until 17:00, and the flag is false.
  bool early;
  const char* why;
};

TEST(Calendar, Sessions) {
  // A day that is halted has no session; its trading becomes the first segment of the next trade
  // date. So 20 January 2026 starts on Sunday the 18th at 18:00, pauses at the holiday's 13:00
  // halt, and goes on from 18:00 on Monday to 17:00 on Tuesday. An fx halt at 17:00 still gives
  // two segments, because the hour until 18:00 separates them. A fully closed day adds no segment:
  // 28 December 2026 begins on Sunday evening, with nothing from Christmas Eve.
  const SessionCase cases[] = {
      {SC::cme_equity_index, D(2026, 3, 17), {{NY(2026, 3, 16, 18, 0), NY(2026, 3, 17, 17, 0)}},
       SessionWindow{NY(2026, 3, 17, 9, 30), NY(2026, 3, 17, 16, 0)}, false, "plain Tuesday"},
      {SC::cme_equity_index, D(2026, 3, 16), {{NY(2026, 3, 15, 18, 0), NY(2026, 3, 16, 17, 0)}},
       SessionWindow{NY(2026, 3, 16, 9, 30), NY(2026, 3, 16, 16, 0)}, false, "Monday opens Sunday"},
      {SC::cme_equity_index, D(2026, 3, 9), {{NY(2026, 3, 8, 18, 0), NY(2026, 3, 9, 17, 0)}},
       SessionWindow{NY(2026, 3, 9, 9, 30), NY(2026, 3, 9, 16, 0)}, false, "spring-forward Sunday"},
      {SC::cme_equity_index, D(2026, 1, 20),
       {{NY(2026, 1, 18, 18, 0), NY(2026, 1, 19, 13, 0)}, {NY(2026, 1, 19, 18, 0), NY(2026, 1, 20, 17, 0)}},
       SessionWindow{NY(2026, 1, 20, 9, 30), NY(2026, 1, 20, 16, 0)}, false, "after a Monday holiday"},
      {SC::cme_equity_index, D(2026, 1, 19), {}, std::nullopt, false, "the holiday itself"},
      {SC::cme_fx, D(2026, 1, 20),
       {{NY(2026, 1, 18, 18, 0), NY(2026, 1, 19, 17, 0)}, {NY(2026, 1, 19, 18, 0), NY(2026, 1, 20, 17, 0)}},
       SessionWindow{NY(2026, 1, 20, 8, 20), NY(2026, 1, 20, 15, 0)}, false, "fx halts at 17:00"},
      {SC::cme_equity_index, D(2026, 11, 27),
       {{NY(2026, 11, 25, 18, 0), NY(2026, 11, 26, 13, 0)}, {NY(2026, 11, 26, 18, 0), NY(2026, 11, 27, 13, 15)}},
       SessionWindow{NY(2026, 11, 27, 9, 30), NY(2026, 11, 27, 13, 0)}, true, "day after Thanksgiving"},
      {SC::cme_energy, D(2026, 11, 27),
       {{NY(2026, 11, 25, 18, 0), NY(2026, 11, 26, 14, 30)}, {NY(2026, 11, 26, 18, 0), NY(2026, 11, 27, 14, 45)}},
       SessionWindow{NY(2026, 11, 27, 9, 0), NY(2026, 11, 27, 14, 30)}, true, "energy after Thanksgiving"},
      {SC::cme_equity_index, D(2025, 12, 26), {{NY(2025, 12, 25, 18, 0), NY(2025, 12, 26, 17, 0)}},
       SessionWindow{NY(2025, 12, 26, 9, 30), NY(2025, 12, 26, 16, 0)}, false, "no window Christmas Eve evening"},
      {SC::cme_equity_index, D(2026, 12, 24), {{NY(2026, 12, 23, 18, 0), NY(2026, 12, 24, 13, 15)}},
       SessionWindow{NY(2026, 12, 24, 9, 30), NY(2026, 12, 24, 13, 0)}, true, "Christmas Eve"},
      {SC::cme_gold, D(2026, 12, 24), {{NY(2026, 12, 23, 18, 0), NY(2026, 12, 24, 13, 45)}},
       SessionWindow{NY(2026, 12, 24, 8, 20), NY(2026, 12, 24, 12, 30)}, true, "gold Christmas Eve"},
      {SC::cme_equity_index, D(2026, 12, 25), {}, std::nullopt, false, "Christmas Day"},
      {SC::cme_equity_index, D(2026, 12, 28), {{NY(2026, 12, 27, 18, 0), NY(2026, 12, 28, 17, 0)}},
       SessionWindow{NY(2026, 12, 28, 9, 30), NY(2026, 12, 28, 16, 0)}, false, "after Christmas Friday"},
      {SC::cme_equity_index, D(2027, 1, 4), {{NY(2027, 1, 3, 18, 0), NY(2027, 1, 4, 17, 0)}},
       SessionWindow{NY(2027, 1, 4, 9, 30), NY(2027, 1, 4, 16, 0)}, false, "no window New Year's Eve"},
      // Good Friday 2026: rates and fx trade a short day, equity index halts, metals and energy close.
      {SC::cme_interest_rates, D(2026, 4, 3), {{NY(2026, 4, 2, 18, 0), NY(2026, 4, 3, 11, 15)}},
       SessionWindow{NY(2026, 4, 3, 8, 20), NY(2026, 4, 3, 11, 15)}, true, "rates Good Friday 2026"},
      {SC::cme_fx, D(2026, 4, 3), {{NY(2026, 4, 2, 18, 0), NY(2026, 4, 3, 11, 15)}},
       SessionWindow{NY(2026, 4, 3, 8, 20), NY(2026, 4, 3, 11, 15)}, true, "fx Good Friday 2026"},
      {SC::cme_equity_index, D(2026, 4, 3), {}, std::nullopt, false, "equity index Good Friday 2026"},
      {SC::cme_equity_index, D(2026, 4, 6),
       {{NY(2026, 4, 2, 18, 0), NY(2026, 4, 3, 9, 15)}, {NY(2026, 4, 5, 18, 0), NY(2026, 4, 6, 17, 0)}},
       SessionWindow{NY(2026, 4, 6, 9, 30), NY(2026, 4, 6, 16, 0)}, false, "Monday after Good Friday 2026"},
      {SC::cme_energy, D(2026, 4, 3), {}, std::nullopt, false, "energy closed Good Friday 2026"},
      {SC::cme_energy, D(2026, 4, 6), {{NY(2026, 4, 5, 18, 0), NY(2026, 4, 6, 17, 0)}},
       SessionWindow{NY(2026, 4, 6, 9, 0), NY(2026, 4, 6, 14, 30)}, false, "energy: no Thursday evening"},
      {SC::cme_interest_rates, D(2027, 3, 26), {}, std::nullopt, false, "any other Good Friday closes"},
      {SC::cme_interest_rates, D(2027, 3, 29), {{NY(2027, 3, 28, 18, 0), NY(2027, 3, 29, 17, 0)}},
       SessionWindow{NY(2027, 3, 29, 8, 20), NY(2027, 3, 29, 15, 0)}, false, "Monday after Good Friday 2027"},
      // Juneteenth 2026 is a Friday: every CME calendar halts at 13:00.
      {SC::cme_energy, D(2026, 6, 22),
       {{NY(2026, 6, 18, 18, 0), NY(2026, 6, 19, 13, 0)}, {NY(2026, 6, 21, 18, 0), NY(2026, 6, 22, 17, 0)}},
       SessionWindow{NY(2026, 6, 22, 9, 0), NY(2026, 6, 22, 14, 30)}, false, "Friday holiday halts 13:00"},
      // Independence Day eve 2025 (a Thursday).
      {SC::cme_interest_rates, D(2025, 7, 3), {{NY(2025, 7, 2, 18, 0), NY(2025, 7, 3, 17, 0)}},
       SessionWindow{NY(2025, 7, 3, 8, 20), NY(2025, 7, 3, 13, 0)}, false, "rates: 17:00, RTH to 13:00"},
      {SC::cme_equity_index, D(2025, 7, 3), {{NY(2025, 7, 2, 18, 0), NY(2025, 7, 3, 13, 15)}},
       SessionWindow{NY(2025, 7, 3, 9, 30), NY(2025, 7, 3, 13, 0)}, true, "equity index eve"},
      {SC::cme_energy, D(2025, 7, 3), {{NY(2025, 7, 2, 18, 0), NY(2025, 7, 3, 17, 0)}},
       SessionWindow{NY(2025, 7, 3, 9, 0), NY(2025, 7, 3, 14, 30)}, false, "energy: a regular day"},
      {SC::cme_globex, D(2026, 3, 17), {{NY(2026, 3, 16, 18, 0), NY(2026, 3, 17, 17, 0)}}, std::nullopt,
       false, "globex has no RTH"},
      {SC::us_equities, D(2026, 3, 17), {{NY(2026, 3, 17, 4, 0), NY(2026, 3, 17, 20, 0)}},
       SessionWindow{NY(2026, 3, 17, 9, 30), NY(2026, 3, 17, 16, 0)}, false, "equities day"},
      {SC::us_equities, D(2026, 11, 27), {{NY(2026, 11, 27, 4, 0), NY(2026, 11, 27, 17, 0)}},
       SessionWindow{NY(2026, 11, 27, 9, 30), NY(2026, 11, 27, 13, 0)}, true, "equities early close"},
      {SC::us_equities, D(2026, 3, 21), {}, std::nullopt, false, "equities Saturday"},
      {SC::us_equities, D(2022, 6, 20), {}, std::nullopt, false, "Juneteenth 2022 observed"},
      {SC::crypto24x7, D(2026, 3, 8), {{UTC(2026, 3, 8, 0, 0), UTC(2026, 3, 9, 0, 0)}},
       SessionWindow{UTC(2026, 3, 8, 0, 0), UTC(2026, 3, 9, 0, 0)}, false, "crypto day"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto s = session(c.calendar, c.date);
    // Rows without segments end here; going on would call front() and back() on an empty vector.
    if (c.segments.empty()) {
      EXPECT_FALSE(s.has_value());
      continue;
    }
    // Must stop the test rather than only report, since the lines below read through the optional.
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->calendar, c.calendar);
    EXPECT_EQ(s->trade_date, c.date);
    EXPECT_EQ(s->segments, c.segments);
    // The outer bounds span the pauses: for 20 January 2026 the session opens on the 18th at 18:00
    // and closes on the 20th at 17:00, though trading stops in between.
    EXPECT_EQ(s->open, c.segments.front().start);
    EXPECT_EQ(s->close, c.segments.back().end);
    EXPECT_EQ(s->rth, c.rth);
    EXPECT_EQ(s->early_close, c.early);
  }
}

// Every session of every calendar over five years keeps the record's promises, and its instants
// map back to its own trade date.
TEST(Calendar, SessionInvariantsOverFiveYears) {
  for (SC cal : kAllSessionCalendars) {
    SCOPED_TRACE(session_calendar_name(cal));
    // The range takes in two leap years, 2024 and 2028, and both clock changes of each year.
    for (const auto& s : sessions_between(cal, D(2024, 1, 1), D(2028, 12, 31))) {
      // Fatal, because front() and back() just below need at least one segment.
      ASSERT_FALSE(s.segments.empty()) << testing::show(s.trade_date);
      EXPECT_EQ(s.open, s.segments.front().start);
      EXPECT_EQ(s.close, s.segments.back().end);
      for (std::size_t i = 0; i < s.segments.size(); ++i) {
        const auto& seg = s.segments[i];
        ASSERT_LT(seg.start, seg.end) << testing::show(s.trade_date);
        if (i > 0) {
          // Strictly less: two segments must have a pause between them. If one ended where the
          // next began, they should have been a single segment.
          ASSERT_LT(s.segments[i - 1].end, seg.start) << testing::show(s.trade_date);
        }
        ASSERT_EQ(trade_date(cal, seg.start), s.trade_date) << testing::show(seg.start);
        // The end is exclusive, so the last instant inside is one nanosecond earlier. For crypto
        // the end is midnight UTC, which already belongs to the next date.
        ASSERT_EQ(trade_date(cal, Timestamp{seg.end.ns - 1}), s.trade_date) << testing::show(seg.end);
        ASSERT_TRUE(is_open(cal, seg.start));
      }
      // Sessions of calendars without RTH are passed over here.
      if (s.rth) {
        EXPECT_LT(s.rth->start, s.rth->end);
        // Equality is allowed at both ends: a crypto session's RTH is the whole day, and rates on
        // Good Friday 2026 end RTH and trading together at 11:15.
        EXPECT_LE(s.open, s.rth->start);
        EXPECT_LE(s.rth->end, s.close);
      }
    }
  }
}

TEST(Calendar, NextAndPreviousTradeDates) {
  // From a Friday the search passes the weekend and Martin Luther King Jr. Day. The starting date
  // is not itself a candidate.
  EXPECT_EQ(next_trade_date(SC::us_equities, D(2026, 1, 16)), D(2026, 1, 20));  // holiday Monday
  EXPECT_EQ(previous_trade_date(SC::us_equities, D(2026, 1, 20)), D(2026, 1, 16));
  // The starting date need not be a trade date: this one is Thanksgiving Day.
  EXPECT_EQ(next_trade_date(SC::us_equities, D(2026, 11, 26)), D(2026, 11, 27));  // early close counts
  // The same start gives different answers by calendar: Good Friday 2026 is a halt for the equity
  // index, so Monday follows, while rates have a session on it.
  EXPECT_EQ(next_trade_date(SC::cme_equity_index, D(2026, 4, 2)), D(2026, 4, 6));
  EXPECT_EQ(next_trade_date(SC::cme_interest_rates, D(2026, 4, 2)), D(2026, 4, 3));
  EXPECT_EQ(previous_trade_date(SC::cme_equity_index, D(2026, 3, 17)), D(2026, 3, 16));
  EXPECT_EQ(next_trade_date(SC::crypto24x7, D(2026, 3, 21)), D(2026, 3, 22));
  // Each day is a crypto trade date, so this steps back exactly one day, here across the end of a
  // month.
  EXPECT_EQ(previous_trade_date(SC::crypto24x7, D(2026, 3, 1)), D(2026, 2, 28));
}

TEST(Calendar, SessionsBetweenAndRecent) {
  // A range that ends before it starts gives an empty list.
  EXPECT_TRUE(sessions_between(SC::cme_equity_index, D(2026, 3, 18), D(2026, 3, 17)).empty());
  // The range runs from a Saturday to the Sunday of the next weekend, so only the five weekdays
  // remain.
  const auto week = sessions_between(SC::cme_equity_index, D(2026, 3, 14), D(2026, 3, 22));
  ASSERT_EQ(week.size(), 5u);
  EXPECT_EQ(week.front().trade_date, D(2026, 3, 16));
  EXPECT_EQ(week.back().trade_date, D(2026, 3, 20));

  // Sunday noon: Monday's session has not opened yet.
  const auto recent = recent_sessions(SC::cme_equity_index, NY(2026, 3, 22, 12, 0), 3);
  // The count goes back from the last session that has opened, and the result is ordered oldest
  // first. Monday the 23rd is left out although trade_date already gives it for this instant.
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].trade_date, D(2026, 3, 18));
  EXPECT_EQ(recent[1].trade_date, D(2026, 3, 19));
  EXPECT_EQ(recent[2].trade_date, D(2026, 3, 20));
  // Once open, the current session counts.
  const auto open_now = recent_sessions(SC::cme_equity_index, NY(2026, 3, 22, 18, 0), 1);
  // The opening instant itself counts as opened.
  ASSERT_EQ(open_now.size(), 1u);
  EXPECT_EQ(open_now[0].trade_date, D(2026, 3, 23));
  EXPECT_TRUE(recent_sessions(SC::cme_equity_index, NY(2026, 3, 22, 18, 0), 0).empty());
}

TEST(Calendar, TimeIntoSegment) {
  // The segment opened at 18:00 the evening before: six hours to midnight and ten after it.
  EXPECT_EQ(time_into_segment(SC::cme_equity_index, NY(2026, 3, 17, 10, 0)), 16h);
  // Measured from Monday 18:00, where the second segment starts, and not from the session's open
  // on Sunday, which would give 39 hours.
  EXPECT_EQ(time_into_segment(SC::cme_equity_index, NY(2026, 1, 20, 9, 0)), 15h);  // second segment
  // Between sessions there is no segment to measure from, so the answer is empty rather than zero.
  EXPECT_EQ(time_into_segment(SC::cme_equity_index, NY(2026, 3, 17, 17, 30)), std::nullopt);
  EXPECT_EQ(time_into_segment(SC::us_equities, NY(2026, 3, 21, 10, 0)), std::nullopt);
}

TEST(Calendar, Hours) {
  const auto energy = hours(SC::cme_energy);
  EXPECT_EQ(energy.market, "NYMEX energy");
  EXPECT_EQ(energy.tz, "America/New_York");
  EXPECT_EQ(energy.days, "Sun\u2013Fri");
  EXPECT_EQ(energy.opens, "18:00");
  // Says that the 18:00 opening lies on the day before the trade date; without it 18:00 to 17:00
  // would read as running backwards.
  EXPECT_TRUE(energy.opens_day_before);
  EXPECT_EQ(energy.closes, "17:00");
  EXPECT_EQ(energy.rth, (ClockWindow{"09:00", "14:30"}));

  const auto eq = hours(SC::us_equities);
  EXPECT_EQ(eq.opens, "04:00");
  EXPECT_EQ(eq.closes, "20:00");
  EXPECT_FALSE(eq.opens_day_before);
  EXPECT_EQ(eq.rth, (ClockWindow{"09:30", "16:00"}));

  const auto crypto = hours(SC::crypto24x7);
  EXPECT_EQ(crypto.tz, "UTC");
  EXPECT_EQ(crypto.days, "Every day");
  EXPECT_EQ(crypto.opens, "00:00");
  // Written as 24:00 so that the close stays after the open within one day.
  EXPECT_EQ(crypto.closes, "24:00");
  // This differs from session(), which gives a crypto day an RTH window as long as the day: the
  // displayed hours have none.
  EXPECT_EQ(crypto.rth, std::nullopt);
  EXPECT_EQ(hours(SC::cme_globex).rth, std::nullopt);
  EXPECT_EQ(hours(SC::cme_copper).rth, (ClockWindow{"08:10", "13:00"}));
}

TEST(Calendar, Names) {
  for (SC cal : kAllSessionCalendars) {
    // Going there and back for each calendar also proves that no two share a name.
    EXPECT_EQ(session_calendar_from_name(session_calendar_name(cal)), cal);
  }
  EXPECT_EQ(session_calendar_from_name("cme_equity_index"), SC::cme_equity_index);
  // Matching is exact: another letter case or just the start of a name finds nothing.
  EXPECT_EQ(session_calendar_from_name("CME_EQUITY_INDEX"), std::nullopt);
  EXPECT_EQ(session_calendar_from_name("cme"), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Holidays of a calendar.

TEST(Calendar, HolidayTest) {
  struct Case {
    SC calendar;
    CalendarDate date;
    // True for a date without a session of its own, so weekends and halted days count for
    // calendars that have them, while an early close does not.
    bool holiday;
  };
  const Case cases[] = {
      {SC::crypto24x7, D(2026, 12, 25), false},
      {SC::us_equities, D(2026, 3, 21), true},
      {SC::us_equities, D(2026, 11, 27), false},  // early close is no holiday
      {SC::us_equities, D(2022, 6, 20), true},
      {SC::cme_equity_index, D(2026, 1, 19), true},   // halted
      {SC::cme_equity_index, D(2026, 12, 25), true},  // closed
      {SC::cme_equity_index, D(2026, 12, 24), false},
      {SC::cme_interest_rates, D(2026, 4, 3), false},  // its own early close
      {SC::cme_equity_index, D(2026, 4, 3), true},
      {SC::cme_energy, D(2026, 3, 22), true},  // weekend
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_holiday(c.calendar, c.date), c.holiday)
        << session_calendar_name(c.calendar) << " " << testing::show(c.date);
  }
}

TEST(Calendar, HolidaysBetween) {
  EXPECT_TRUE(holidays_between(SC::crypto24x7, D(2020, 1, 1), D(2030, 1, 1)).value().empty());

  const auto equities = holidays_between(SC::us_equities, D(2026, 1, 1), D(2026, 12, 31)).value();
  // Only full closures are listed. The two early closes of the year, on 27 November and 24
  // December, must not appear, and no entry has a halt because equities do not trade for part of a
  // holiday.
  ASSERT_EQ(equities.size(), 10u);
  for (const auto& h : equities) {
    EXPECT_EQ(h.halt, std::nullopt) << h.name;
    EXPECT_NE(h.date, D(2026, 11, 27));
    EXPECT_NE(h.date, D(2026, 12, 24));
  }

  // In date order. An empty halt means closed all day; otherwise it is the instant when trading
  // stops. Independence Day falls on a Saturday in 2026 and is therefore listed on Friday 3 July.
  const std::vector<MarketHoliday> index_2026 = {
      {D(2026, 1, 1), "New Year's Day", std::nullopt},
      {D(2026, 1, 19), "Martin Luther King Jr. Day", NY(2026, 1, 19, 13, 0)},
      {D(2026, 2, 16), "Washington's Birthday", NY(2026, 2, 16, 13, 0)},
      {D(2026, 4, 3), "Good Friday", NY(2026, 4, 3, 9, 15)},
      {D(2026, 5, 25), "Memorial Day", NY(2026, 5, 25, 13, 0)},
      {D(2026, 6, 19), "Juneteenth", NY(2026, 6, 19, 13, 0)},
      {D(2026, 7, 3), "Independence Day", NY(2026, 7, 3, 13, 0)},
      {D(2026, 9, 7), "Labor Day", NY(2026, 9, 7, 13, 0)},
      {D(2026, 11, 26), "Thanksgiving Day", NY(2026, 11, 26, 13, 0)},
      {D(2026, 12, 25), "Christmas Day", std::nullopt},
  };
  EXPECT_EQ(holidays_between(SC::cme_equity_index, D(2026, 1, 1), D(2026, 12, 31)).value(), index_2026);

  // Good Friday 2026 is a session of its own for rates; energy halts Monday holidays at 14:30.
  const auto rates = holidays_between(SC::cme_interest_rates, D(2026, 3, 1), D(2026, 4, 30)).value();
  // Good Friday is the one holiday in these two months, and for rates in 2026 it is an early
  // close, which leaves nothing to list.
  EXPECT_TRUE(rates.empty());
  // A range of a single day finds that day, so both ends are included.
  const auto fx = holidays_between(SC::cme_fx, D(2026, 1, 19), D(2026, 1, 19)).value();
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(fx[0].halt, NY(2026, 1, 19, 17, 0));
  const auto energy = holidays_between(SC::cme_energy, D(2026, 4, 1), D(2026, 5, 31)).value();
  // Good Friday and Memorial Day, one closed and one halted, in the same list.
  ASSERT_EQ(energy.size(), 2u);
  EXPECT_EQ(energy[0].halt, std::nullopt);  // Good Friday: closed
  EXPECT_EQ(energy[1].halt, NY(2026, 5, 25, 14, 30));

  // Across a year end both years are walked, the earlier first; dates outside are left out.
  const auto span = holidays_between(SC::cme_equity_index, D(2025, 12, 26), D(2026, 1, 19)).value();
  ASSERT_EQ(span.size(), 2u);
  EXPECT_EQ(span[0].date, D(2026, 1, 1));
  EXPECT_EQ(span[1].date, D(2026, 1, 19));
  // With the start moved back Christmas Day comes in, and with the earlier end 19 January drops
  // out, so the size is two again.
  const auto wider = holidays_between(SC::cme_equity_index, D(2025, 12, 1), D(2026, 1, 2)).value();
  ASSERT_EQ(wider.size(), 2u);
  EXPECT_EQ(wider[0].date, D(2025, 12, 25));
}

// ---------------------------------------------------------------------------------------------
// The trading-session runner's windows.

TEST(Calendar, RunnerWindows) {
  // The windows follow the segments of the equity index sessions, each with a close-out time ten
  // minutes before its end: 16:50 for an end at 17:00.
  const auto tue = day_session_windows(D(2026, 3, 17));
  ASSERT_EQ(tue.size(), 1u);
  EXPECT_EQ(tue[0].start, NY(2026, 3, 16, 18, 0));
  EXPECT_EQ(tue[0].close_out_at, NY(2026, 3, 17, 16, 50));
  EXPECT_EQ(tue[0].end, NY(2026, 3, 17, 17, 0));
  EXPECT_EQ(tue[0].trade_date, D(2026, 3, 17));
  // Good Friday 2026 has no windows of its own. Its short one, from Thursday evening to 09:15, is
  // the first of the two that belong to Monday 6 April.
  EXPECT_TRUE(day_session_windows(D(2026, 4, 3)).empty());
  EXPECT_EQ(day_session_windows(D(2026, 4, 6)).size(), 2u);

  struct Case {
    Timestamp now;
    Timestamp expected;
    const char* why;
  };
  // Inside a window the answer is the instant itself, but once the close-out time has passed it is
  // the start of the next window, since too little of this one is left. The ten minutes move with
  // a short day: a window ending at 09:15 closes out at 09:05, so 09:10 on Good Friday leads to
  // Sunday 18:00. In the same way 13:10 on Christmas Eve, with its end at 13:15, leads to 27
  // December.
  const Case cases[] = {
      {NY(2026, 3, 17, 10, 0), NY(2026, 3, 17, 10, 0), "inside a window: now"},
      {NY(2026, 3, 17, 16, 55), NY(2026, 3, 17, 18, 0), "last ten minutes: next window"},
      {NY(2026, 3, 17, 17, 30), NY(2026, 3, 17, 18, 0), "after the close"},
      {NY(2026, 3, 20, 16, 55), NY(2026, 3, 22, 18, 0), "Friday: Sunday's open"},
      {NY(2026, 4, 2, 16, 55), NY(2026, 4, 2, 18, 0), "before Good Friday's short window"},
      {NY(2026, 4, 3, 9, 10), NY(2026, 4, 5, 18, 0), "Good Friday's window closing out"},
      {NY(2026, 12, 24, 13, 10), NY(2026, 12, 27, 18, 0), "after the Christmas Eve close"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_session_start(c.now), c.expected) << c.why;
  }
}

}  // namespace
}  // namespace corvane::core
