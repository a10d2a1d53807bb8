/*
 * Checks which time windows must be read separately because a frame's own bars cannot supply a
 * session's opening range. Trade dates and opening rules go in; each date is turned into its
 * session, each rule into a window from that session's open, and windows that the bars cover, that
 * are already held in full or that have not begun are left out. The first tests cover the period
 * starts that rest on the same calendar. The clock is passed in as an argument, so results do not
 * depend on when the tests run.
 */
#include "indicators/frame/openings.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/calendar.hpp"

namespace corvane::indicators {
namespace {

using core::SessionCalendar;
constexpr std::int64_t kMin = 60'000'000'000;

std::int64_t ny(int y, unsigned m, unsigned d, unsigned hh, unsigned mm) {
  return core::local_time_ns(core::new_york_zone(), core::CalendarDate(y, m, d), hh, mm).ns;
}

BarSpec minutes(std::uint32_t n, bool rth = false) {
  return BarSpec{core::Timeframe{n, core::TimeUnit::minutes}, rth, SessionCalendar::us_equities};
}
// Tick bars close by print count and not by time, so no clock boundary is sure to fall between two
// of them.
const BarSpec kTicks{core::PrintBars{core::PrintBarsKind::tick, 100}, false, SessionCalendar::us_equities};

// The window lasts as long as the larger of the two minute counts: 30 and 60 from 09:30 end at
// 10:30.
const Opening kRegular{30, 60, OpensAt::regular};
const Opening kFull{30, 60, OpensAt::session};
// The 6th appears twice, as it would for two rows of one day, and must still give a single window.
const std::vector<double> kTwoDays = {20260106, 20260106, 20260107};
// Late enough that the windows of both days have ended.
const std::int64_t kLater = ny(2026, 1, 8, 12, 0);

TEST(PeriodFirstTradeDate, MonthAndWeekStartAtTheirFirstTradeDate) {
  struct Case {
    std::int64_t t;
    Period kind;
    core::CalendarDate want;
  };
  const Case cases[] = {
      {ny(2026, 1, 15, 12, 0), Period::month, {2026, 1, 2}},   // 1 January is a holiday
      {ny(2026, 1, 21, 12, 0), Period::week, {2026, 1, 20}},   // Monday 19th is a holiday
      {ny(2026, 1, 14, 12, 0), Period::week, {2026, 1, 12}},
      {ny(2026, 1, 14, 12, 0), static_cast<Period>(7), {2026, 1, 12}},  // any other value is a week
      {ny(2026, 1, 14, 12, 0), Period::session, {2026, 1, 14}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(period_first_trade_date(SessionCalendar::us_equities, c.t, c.kind), c.want)
        << static_cast<int>(c.kind);
}

TEST(PeriodOpen, RegularHoursAndPrintBars) {
  const std::int64_t t = ny(2026, 1, 14, 12, 0);
  // The answer is the session's open and not a multiple of the bar length: 60-minute bars also
  // give 09:30. For a week it is the open of that week's first trade date, Monday the 12th.
  EXPECT_EQ(period_open(minutes(7, true), t, Period::session), ny(2026, 1, 14, 9, 30));
  EXPECT_EQ(period_open(minutes(60, true), t, Period::week), ny(2026, 1, 12, 9, 30));
  const auto s = core::session(SessionCalendar::us_equities, core::CalendarDate(2026, 1, 14));
  EXPECT_EQ(period_open(minutes(1), t, Period::session), s->open.ns);
  EXPECT_FALSE(period_open(kTicks, t, Period::session));
}

TEST(OpeningWindows, CoveredBarsListNothingAndOtherBarsListTheWindow) {
  const auto s = core::session(SessionCalendar::us_equities, core::CalendarDate(2026, 1, 6));
  // 30 and 60 are whole multiples of 5 but not of 7, so no run of 7-minute bars lasts exactly as
  // long as the ranges.
  EXPECT_TRUE(opening_covered_by_bars(kRegular, minutes(5), *s));
  const Opening rules[] = {kRegular};
  EXPECT_TRUE(opening_windows_to_read({}, kTwoDays, rules, minutes(5), kLater).empty());

  EXPECT_FALSE(opening_covered_by_bars(kRegular, minutes(7), *s));
  // Windows are listed newest first, so the 7th comes before the 6th.
  const auto w = opening_windows_to_read({}, kTwoDays, rules, minutes(7), kLater);
  const std::vector<OpeningWindow> want = {{ny(2026, 1, 7, 9, 30), ny(2026, 1, 7, 10, 30), true},
                                           {ny(2026, 1, 6, 9, 30), ny(2026, 1, 6, 10, 30), true}};
  EXPECT_EQ(w, want);

  // Held and read after its end: left out. Read before its end: still listed.
  TimedWindows timed;
  // The fields after the empty first one are the window's end and the time it was read. A read
  // exactly at the end, 10:30, is enough; the read of the 7th at 10:00 misses the last half hour.
  timed[ny(2026, 1, 6, 9, 30)] = TimedWindow{{}, ny(2026, 1, 6, 10, 30), ny(2026, 1, 6, 10, 30)};
  timed[ny(2026, 1, 7, 9, 30)] = TimedWindow{{}, ny(2026, 1, 7, 10, 30), ny(2026, 1, 7, 10, 0)};
  const auto held = opening_windows_to_read(timed, kTwoDays, rules, minutes(7), kLater);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].start, ny(2026, 1, 7, 9, 30));
}

TEST(OpeningWindows, OneWindowPerStartWithTheLaterEnd) {
  // Both rules start at 09:30. The first ends at 09:45 and the second at 10:00, so one read up to
  // 10:00 serves both.
  const Opening rules[] = {Opening{5, 15, OpensAt::regular}, Opening{30, 0, OpensAt::regular}};
  const double day[] = {20260106};
  const auto w = opening_windows_to_read({}, day, rules, minutes(7), kLater);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].end, ny(2026, 1, 6, 10, 0));
}

TEST(OpeningWindows, RunningWindowsKeepTheirEndAndFutureOnesAreLeftOut) {
  const Opening rules[] = {kRegular};
  const double day[] = {20260106};
  // At 09:45 the window is still running. Its end stays 10:30 and is not cut to the current time;
  // at 09:29 it has not begun and is left out.
  const auto running = opening_windows_to_read({}, day, rules, minutes(7), ny(2026, 1, 6, 9, 45));
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].end, ny(2026, 1, 6, 10, 30));
  EXPECT_TRUE(opening_windows_to_read({}, day, rules, minutes(7), ny(2026, 1, 6, 9, 29)).empty());
}

TEST(OpeningWindows, RthOnlyFullSessionRulesAndPrintBarsAreNeverCovered) {
  const auto s = core::session(SessionCalendar::us_equities, core::CalendarDate(2026, 1, 6));
  const double day[] = {20260106};
  // An RTH-only frame has no bars before 09:30, so even 5-minute bars cannot cover a range that
  // starts at the full session's open. The print bar case uses the regular rule, which 5-minute
  // bars do cover.
  for (const auto& [name, rule, spec, start] :
       {std::tuple{"rth frame, full-session rule", kFull, minutes(5, true), s->open.ns},
        std::tuple{"print bars", kRegular, kTicks, ny(2026, 1, 6, 9, 30)}}) {
    EXPECT_FALSE(opening_covered_by_bars(rule, spec, *s)) << name;
    const Opening rules[] = {rule};
    const auto w = opening_windows_to_read({}, day, rules, spec, kLater);
    ASSERT_EQ(w.size(), 1u) << name;
    EXPECT_EQ(w[0].start, start) << name;
  }
}

TEST(OpeningWindows, RecentMarksThe30NewestSessionsAndBadValuesAreSkipped) {
  // None of these is a date: zero, NaN, month 13 and 30 February.
  std::vector<double> values = {0, std::numeric_limits<double>::quiet_NaN(), 20261305, 20260230};
  for (int d = 0; d < 31; ++d) {  // 31 weekdays from Monday 2 Feb 2026 (16 Feb is a holiday)
    // Two days are added after every five, which skips weekends: d = 4 is Friday the 6th, d = 5 is
    // Monday the 9th, and d = 30 is Monday 16 March.
    const auto date = date::sys_days{date::year{2026} / 2 / 2} + date::days{d + (d / 5) * 2};
    const date::year_month_day ymd{date};
    values.push_back(trade_date_number(core::CalendarDate(ymd)));
  }
  const Opening rules[] = {kRegular};
  const auto w = opening_windows_to_read({}, values, rules, minutes(7), ny(2026, 4, 1, 12, 0));
  ASSERT_EQ(w.size(), 30u);  // 31 dates, one of them a holiday, none of the four bad values
  // The list is newest first, so index 29 is the oldest session, 2 February, and it still falls
  // within the newest 30.
  EXPECT_TRUE(w[29].recent);
  values.push_back(20260317);  // one more session pushes the oldest past the 30 newest
  const auto more = opening_windows_to_read({}, values, rules, minutes(7), ny(2026, 4, 1, 12, 0));
  ASSERT_EQ(more.size(), 31u);
  EXPECT_FALSE(more.back().recent);
  EXPECT_EQ(more.back().start, ny(2026, 2, 2, 9, 30));
}

}  // namespace
}  // namespace corvane::indicators
