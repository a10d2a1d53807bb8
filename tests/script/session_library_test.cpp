// The session library `session`: periods of bars in zones, trading days and weeks.
#include <vector>

#include "script_calls.hpp"

namespace corvane::script {
namespace {

using namespace testing;

// Bars at the given UTC seconds, with highs, lows and trading days; the engine is handed
// the same times (the zone natives read them).
struct Fixture {
  // UTC seconds. The engine gets these numbers directly and top holds the same ones as a script
  // array, so both must come from one list.
  std::vector<double> times;
  std::string top;
};

Fixture bars_at(std::vector<double> times, std::string high, std::string low, std::string day) {
  std::string t = "[";
  for (std::size_t i = 0; i < times.size(); ++i) t += (i ? "," : "") + fmt::format("{}", times[i]);
  t += "]";
  std::string top = "const time = " + t + ";\nconst high = " + high + ", low = " + low + ", day = " + day +
                    ";\nconst bars = Object.freeze({length: time.length, time, open: high.map(h => h - 1), high, low,"
                    " close: low.map(l => l + 1), volume: time.map(() => 1), day});\n";
  return {std::move(times), std::move(top)};
}

// 2026-01-05 (Monday, day 20458) 14:00, 15:00 and 16:00 UTC; Tuesday 14:00, 15:00; Wednesday 14:00, 15:00.
Fixture three_days() {
  const double mon = 1'767'621'600;
  return bars_at({mon, mon + 3600, mon + 7200, mon + 86400, mon + 90000, mon + 172800, mon + 176400},
                 "[5, 7, 7, 4, 6, 3, 2]", "[1, 2, 0, 1, 0, 1, 1]",
                 "[20260105, 20260105, 20260105, 20260106, 20260106, 20260107, 20260107]");
}

std::string eval(const Fixture& f, std::string_view expr) { return value_of(expr, f.times, f.top); }

TEST(SessionLibrary, HoursInAZoneFollowDaylightSaving) {
  // 09:30 New York on Friday 2026-03-06 (14:30 UTC) and on Monday 2026-03-09 (13:30 UTC).
  auto f = bars_at({1'772'807'400, 1'773'063'000, 1'773'063'000 - 3600}, "[1, 1, 1]", "[1, 1, 1]", "[1, 1, 1]");
  // An id is the number of days from 1970-01-01 to the date the session starts on: 20518 is the
  // Friday, 20521 the Monday. Both bars are at 09:30 local time, so the start is inclusive; the
  // third is at 08:30 and gets NaN.
  EXPECT_EQ(eval(f, "session.ids(bars, '09:30-16:00', 'America/New_York')"), "[20518,20521,null]");
  // In UTC the Monday bar is before 14:30.
  EXPECT_EQ(eval(f, "session.ids(bars, '14:30-16:00')"), "[20518,null,null]");
}

TEST(SessionLibrary, SessionsPastMidnightAndWholeDays) {
  const double d = 20458.0 * 86400;  // 2026-01-05 00:00 UTC
  auto f = bars_at({d + 23 * 3600, d + 86400 + 3600, d + 86400 + 2 * 3600, d + 86400 + 9 * 3600}, "[1, 1, 1, 1]",
                   "[1, 1, 1, 1]", "[1, 1, 1, 1]");
  // The bar at 01:00 on the 6th carries the id of the 5th, because its session began at 22:00 the
  // evening before. The end is exclusive, so 02:00 is outside.
  EXPECT_EQ(eval(f, "session.ids(bars, '22:00-02:00')"), "[20458,20458,null,null]");
  EXPECT_EQ(eval(f, "session.ids(bars, '00:00-00:00')"), "[20458,20459,20459,20459]");
  // Equal start and end mean a full 24 hours from that time. From 10:00 on the 5th they reach
  // 10:00 on the 6th, so the 09:00 bar is still 20458.
  EXPECT_EQ(eval(f, "session.ids(bars, '10:00-10:00', 'UTC')"), "[20458,20458,20458,20458]");
  EXPECT_EQ(eval(f, "session.ids(bars, '9:30-24:00')"), "[20458,null,null,null]");
}

TEST(SessionLibrary, Refusals) {
  auto f = three_days();
  struct Case {
    const char* expr;
    const char* message;
  };
  // 24:00 is refused as a start but accepted as an end, and a text of the wrong shape gets another
  // message than an impossible time. An omitted zone means UTC, yet an explicit null is an error.
  const Case cases[] = {
      {"session.ids(bars, '24:00-01:00')", "session.ids: '24:00-01:00' is not a time of day"},
      {"session.ids(bars, '09:60-10:00')", "session.ids: '09:60-10:00' is not a time of day"},
      {"session.ids(bars, '09:00-24:30')", "session.ids: '09:00-24:30' is not a time of day"},
      {"session.ids(bars, '9-16')", "session.ids: a session is hours of the day as 'HH:MM-HH:MM' ('09:30-11:00'), not '9-16'"},
      {"session.ids(bars, 'day')", "session.ids: a session is hours of the day as 'HH:MM-HH:MM' ('09:30-11:00'), not 'day'"},
      {"session.ids([1], '09:00-10:00')", "session.ids takes the bars, not an array of 1"},
      {"session.list(bars, '07:00-10:00', 'Mars/Olympus')",
       "session.list: 'Mars/Olympus' is not a time zone (an IANA name such as 'America/New_York', 'Europe/London' or 'UTC')"},
      {"session.list(bars, '07:00-10:00', null)",
       "session.list: null is not a time zone (an IANA name such as 'America/New_York', 'Europe/London' or 'UTC')"},
      {"session.list(bars, 'day', 'Europe/London')",
       "session.list: 'day' is the instrument's trading day, which no zone changes; for a calendar day in a zone give its "
       "hours ('00:00-00:00', 'Europe/London')"},
      {"session.prior(null, 'day')", "session.prior takes the bars, not null"},
      {"session.clock(NaN)", "session.clock takes a time (UTC seconds, bars.time[i]), not NaN"},
      {"session.clock('0')", "session.clock takes a time (UTC seconds, bars.time[i]), not '0'"},
      {"session.clock(0, 'utc')",
       "session.clock: 'utc' is not a time zone (an IANA name such as 'America/New_York', 'Europe/London' or 'UTC')"},
  };
  for (const auto& c : cases) {
    auto e = code_failure(reader(f.top, std::string("return {v: ") + c.expr + "};"));
    EXPECT_EQ(e.kind, "CodeError") << c.expr;
    EXPECT_EQ(e.message, c.message) << c.expr;
  }
}

TEST(SessionLibrary, OccurrencesOfTradingDays) {
  auto f = three_days();
  // end is one past the last bar. Monday's high of 7 occurs at bars 1 and 2, and highAt names the
  // first; its close is its last low plus 1, so 0 + 1 = 1. The first and last days of the series
  // count as incomplete, and Tuesday, with a day on both sides, as complete.
  EXPECT_EQ(eval(f, "session.days(bars).map(o => [o.id, o.start, o.end, o.open, o.high, o.highAt, o.low, o.lowAt, o.close, o.complete])"),
            "[[20260105,0,3,4,7,1,0,2,1,false],[20260106,3,5,3,6,4,0,4,1,true],[20260107,5,7,2,3,5,1,5,2,false]]");
  EXPECT_EQ(eval(f, "JSON.stringify(session.list(bars, 'day')) === JSON.stringify(session.days(bars))"), "true");
  EXPECT_EQ(eval(f, "Object.isFrozen(session.days(bars)[0])"), "true");
  EXPECT_EQ(eval(f, "Object.keys(session).join()"), "\"ids,list,days,weeks,high,low,prior,clock\"");
}

TEST(SessionLibrary, PriorRunningHighAndLow) {
  auto f = three_days();
  // Tuesday gets null because the day before it, Monday, is incomplete. Both Wednesday bars see
  // Tuesday's high of 6.
  EXPECT_EQ(eval(f, "session.prior(bars, 'day').high"), "[null,null,null,null,null,6,6]");
  EXPECT_EQ(eval(f, "session.prior(bars, 'day').low"), "[null,null,null,null,null,0,0]");
  EXPECT_EQ(eval(f, "session.high(bars, 'day')"), "[5,7,7,4,6,3,3]");
  EXPECT_EQ(eval(f, "session.low(bars, 'day')"), "[1,1,0,1,0,1,1]");
  // A window: NaN outside, climbing within, afresh the next day.
  EXPECT_EQ(eval(f, "session.high(bars, '14:30-16:30', 'UTC')"), "[null,7,7,null,6,null,2]");
}

TEST(SessionLibrary, WeeksRunMondayToSunday) {
  // A Sunday-evening bar whose trading day is Monday belongs to Monday's week.
  const double sunday_evening = 20457.0 * 86400 + 23 * 3600;  // 2026-01-04 23:00 UTC
  auto f = bars_at({sunday_evening - 86400 * 3, sunday_evening, sunday_evening + 3600}, "[1, 2, 3]", "[0, 0, 0]",
                   "[20260102, 20260105, 20260105]");
  // Grouping follows the day column, not the clock time. The ids agree with (day number + 3) / 7
  // rounded down: Monday 2026-01-05 is day 20458, and 20461 / 7 is exactly 2923.
  EXPECT_EQ(eval(f, "session.weeks(bars).map(o => [o.id, o.start, o.end])"), "[[2922,0,1],[2923,1,3]]");
}

TEST(SessionLibrary, Clock) {
  auto f = three_days();
  EXPECT_EQ(eval(f, "session.clock(0)"),
            R"({"day":1,"hour":0,"minute":0,"month":1,"second":0,"weekday":4,"year":1970})");
  // This is 14:30 UTC, five hours ahead of New York on that date. Months count from 1, and weekday
  // 5 is a Friday.
  EXPECT_EQ(eval(f, "session.clock(1772807400, 'America/New_York')"),
            R"({"day":6,"hour":9,"minute":30,"month":3,"second":0,"weekday":5,"year":2026})");
}

}  // namespace
}  // namespace corvane::script
