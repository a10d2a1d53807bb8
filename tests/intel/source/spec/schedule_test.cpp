// When a level source is asked and which quota day a call counts against: times of day,
// the window rule (a range over midnight, weekends, the us_rth session with its early
// closes and holidays) and the quota-day rule; and the JSON forms of the schedule, the
// limits and the history API.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "intel/source/spec/history_api.hpp"
#include "intel/source/spec/limits.hpp"
#include "intel/source/spec/schedule.hpp"
#include "intel/source/spec/time_of_day.hpp"
#include "support/json_reads.hpp"

namespace corvane::intel {
namespace {

namespace json = core::json;
using corvane::testing::accepted_both;
using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;

// A time of day is read as minutes since midnight, and a text that is not one gives an empty
// optional instead of an error.
TEST(TimeOfDay, HoursAndMinutes) {
  struct Row {
    std::string text;
    std::optional<std::uint32_t> minutes;
  };
  // 09:30 is 9 * 60 + 30 = 570, and the last valid minute is 23:59, or 1439; 24:00 is out. Spaces
  // around the whole text, a plus sign and extra zeros are accepted, so "009:+05" is 9 * 60 + 5 =
  // 545, but a space before the colon is not. 4294967296 is 2 to the power 32: cut to 32 bits it
  // would become 0 and pass as midnight, so it must be refused.
  const std::vector<Row> rows = {
      {"09:30", 570},  {"9:30", 570},       {"+9:30", 570},     {" 09:30 ", 570}, {"0:0", 0},
      {"23:59", 1439}, {"009:+05", 545},    {"24:00", {}},      {"12:60", {}},    {"09:30:00", {}},
      {"930", {}},     {"", {}},            {":30", {}},        {"9:", {}},       {"-1:30", {}},
      {"+:30", {}},    {"9 :30", {}},       {"4294967296:00", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_hhmm(row.text), row.minutes) << '"' << row.text << '"';
}

// Turns a New York wall-clock time into an instant. The result is dereferenced without a check, so
// callers must pass a date and time that exist in that zone.
core::Timestamp new_york(core::CalendarDate date, unsigned hour, unsigned minute) {
  return *core::local_instant(core::new_york_zone(), date, hour, minute);
}

// 2025-01-15 is a Wednesday.
constexpr core::CalendarDate kWednesday{2025, 1, 15};
constexpr core::CalendarDate kThursday{2025, 1, 16};
constexpr core::CalendarDate kSaturday{2025, 1, 18};

// Sets the two ends and leaves the zone, the weekday rule and the session unset. The tests below
// therefore also show what contains does when those are absent: New York time, weekdays only.
WindowSpec range(std::string start, std::string end) {
  WindowSpec w;
  w.start = std::move(start);
  w.end = std::move(end);
  return w;
}

TEST(WindowContains, ADailyRangeOverMidnight) {
  // The end is earlier than the start, so the range wraps: a time is inside when it is at or after
  // 22:00 or before 02:00. 23:30 passes by the first half, 01:00 by the second, and noon by
  // neither.
  const WindowSpec night = range("22:00", "02:00");
  EXPECT_TRUE(WindowSpec::contains(night, new_york(kWednesday, 23, 30)));
  EXPECT_TRUE(WindowSpec::contains(night, new_york(kThursday, 1, 0)));
  EXPECT_TRUE(WindowSpec::contains(night, new_york(kWednesday, 22, 0)));
  EXPECT_FALSE(WindowSpec::contains(night, new_york(kThursday, 2, 0)));  // the end is exclusive
  EXPECT_FALSE(WindowSpec::contains(night, new_york(kThursday, 12, 0)));
  // This is the tail of the window that opened on Friday evening, and it is still refused: the
  // weekday rule looks at the local day of the instant, not at the day the window opened.
  EXPECT_FALSE(WindowSpec::contains(night, new_york(kSaturday, 1, 0)));
  WindowSpec every_day = night;
  every_day.weekdays_only = false;
  EXPECT_TRUE(WindowSpec::contains(every_day, new_york(kSaturday, 1, 0)));
}

TEST(WindowContains, ZonesAndUnusableRanges) {
  // In January London is on UTC, so this one instant is 12:00 there and 07:00 in New York. The
  // difference tells which zone a window was judged in.
  const auto noon_utc = *core::local_instant(core::utc_zone(), kWednesday, 12, 0);  // 07:00 New York
  WindowSpec london = range("11:00", "13:00");
  london.time_zone = "Europe/London";
  EXPECT_TRUE(WindowSpec::contains(london, noon_utc));
  WindowSpec unknown = london;
  unknown.time_zone = "Mars/Olympus";  // New York stands in
  // Read as New York time the instant is 07:00, outside 11:00 to 13:00. An unknown zone neither
  // fails nor opens the window.
  EXPECT_FALSE(WindowSpec::contains(unknown, noon_utc));
  EXPECT_TRUE(WindowSpec::contains(range("06:00", "08:00"), noon_utc));

  EXPECT_TRUE(WindowSpec::contains(std::nullopt, noon_utc));
  // The weekday rule applies only together with a usable range: a window with nothing set is open
  // even on a Saturday.
  EXPECT_TRUE(WindowSpec::contains(WindowSpec{}, new_york(kSaturday, 3, 0)));
  // 25:00 is no time of day, so the whole range is dropped and, as with an empty window, Saturday
  // is open too.
  EXPECT_TRUE(WindowSpec::contains(range("25:00", "02:00"), new_york(kSaturday, 12, 0)));
  WindowSpec start_only;
  // A start without an end is no range either. 03:00 lies before 09:00 and is still inside.
  start_only.start = "09:00";
  EXPECT_TRUE(WindowSpec::contains(start_only, new_york(kWednesday, 3, 0)));
  // Equal ends mean the full day and not an empty range.
  EXPECT_TRUE(WindowSpec::contains(range("10:00", "10:00"), new_york(kWednesday, 3, 0)));  // all day
}

// A session replaces the start and end altogether and follows the exchange calendar, with the
// opening minute inside and the closing minute outside.
TEST(WindowContains, UsRegularHours) {
  WindowSpec rth;
  rth.session = SessionName::us_rth;
  // If this one-minute range counted, the checks at 9:30 and 15:59 below would fail.
  rth.start = "00:00";  // never looked at beside a session
  rth.end = "00:01";
  EXPECT_TRUE(WindowSpec::contains(rth, new_york(kWednesday, 9, 30)));
  EXPECT_FALSE(WindowSpec::contains(rth, new_york(kWednesday, 9, 29)));
  EXPECT_TRUE(WindowSpec::contains(rth, new_york(kWednesday, 15, 59)));
  EXPECT_FALSE(WindowSpec::contains(rth, new_york(kWednesday, 16, 0)));
  EXPECT_FALSE(WindowSpec::contains(rth, new_york(kSaturday, 11, 0)));
  // The day after Thanksgiving closes at 13:00; Christmas Day is a holiday.
  EXPECT_TRUE(WindowSpec::contains(rth, new_york({2025, 11, 28}, 12, 59)));
  // 13:30 is inside an ordinary Friday session, so only the early close can make this false.
  EXPECT_FALSE(WindowSpec::contains(rth, new_york({2025, 11, 28}, 13, 30)));
  // The hours lie on both sides of 13:00, so the test tells a full holiday from a day with an
  // early close. Christmas 2025 is a Thursday, which rules out the weekend as the reason.
  for (const unsigned hour : {9u, 10u, 13u, 15u}) {
    EXPECT_FALSE(WindowSpec::contains(rth, new_york({2025, 12, 25}, hour, 45))) << hour;
  }
}

TEST(QuotaDay, TheResetTimeInTheLimitsZone) {
  // With nothing set the quota day is the New York calendar date, changing at midnight.
  LimitsSpec limits;
  EXPECT_EQ(limits.quota_day(new_york(kWednesday, 0, 0)), kWednesday);
  EXPECT_EQ(limits.quota_day(new_york(kWednesday, 23, 59)), kWednesday);

  // A call before the reset still counts against the day before: 05:59 on the 15th belongs to the
  // 14th, and 06:00 starts the 15th.
  limits.reset_at = "06:00";
  EXPECT_EQ(limits.quota_day(new_york(kWednesday, 5, 59)), core::CalendarDate(2025, 1, 14));
  EXPECT_EQ(limits.quota_day(new_york(kWednesday, 6, 0)), kWednesday);

  limits.reset_at = "6 o'clock";  // not a time of day: midnight
  EXPECT_EQ(limits.quota_day(new_york(kWednesday, 5, 59)), kWednesday);

  // The unusable reset text is cleared first so that the next checks depend on the zone alone.
  limits.reset_at.reset();
  // Noon in New York is 17:00 UTC and 02:00 on Thursday in Tokyo, so the same call falls on a
  // later quota day.
  limits.time_zone = "Asia/Tokyo";
  EXPECT_EQ(limits.quota_day(new_york(kWednesday, 12, 0)), kThursday);  // 02:00 in Tokyo
  limits.time_zone = "Not/AZone";
  EXPECT_EQ(limits.quota_day(new_york(kWednesday, 12, 0)), kWednesday);

  // The smallest instant leaves no room to step back by 23 hours and 59 minutes. The result must
  // be the same day as one tick later, and not a date produced by signed overflow.
  limits.reset_at = "23:59";
  EXPECT_EQ(limits.quota_day(core::Timestamp{std::numeric_limits<std::int64_t>::min()}),
            limits.quota_day(core::Timestamp{std::numeric_limits<std::int64_t>::min() + 1}));
}

// Members with a default and optional members act alike when left out, but not when given as null;
// the rows at the end keep the two apart.
TEST(ScheduleJson, DefaultsAndRefusals) {
  EXPECT_EQ(accepted_both<ScheduleSpec>("{}"), ScheduleSpec{});
  EXPECT_EQ(accepted_both<ScheduleSpec>("[]"), ScheduleSpec{});
  const auto windowed = accepted_both<ScheduleSpec>(R"({"window":{"start":"22:00","end":"02:00"}})");
  EXPECT_EQ(windowed.every_seconds, 60u);
  EXPECT_EQ(windowed.off_hours, OffHours::once);
  // A given zero is kept and not replaced by the default of 60.
  EXPECT_EQ(accepted_both<ScheduleSpec>(R"({"everySeconds":0})").every_seconds, 0u);
  EXPECT_EQ(accepted_both<ScheduleSpec>(R"({"offHours":{"poll":null}})").off_hours, OffHours::poll);
  // An empty window is a window, not the absence of one.
  EXPECT_TRUE(accepted_both<ScheduleSpec>(R"({"window":{}})").window);
  // Absent members stay null here, including weekdaysOnly and timeZone. Their fallbacks belong to
  // WindowSpec::contains and are not filled in by reading.
  EXPECT_EQ(json::print(json::to_value(*windowed.window)),
            R"({"end":"02:00","session":null,"start":"22:00","timeZone":null,"weekdaysOnly":null})");
  // everySeconds and offHours have defaults and refuse null; offHoursEverySeconds and window are
  // optional and take it. 4294967296 is one more than a u32 can hold, so it is a bad value and not
  // a bad type. The last row gives five elements to a record of four.
  check_value_reads<ScheduleSpec>({
      {R"({"everySeconds":null})", "invalid type: null, expected u32"},
      {R"({"offHours":null})", "invalid type: null, expected string or map"},
      {R"({"offHoursEverySeconds":null,"window":null})", std::string(kAccepted)},
      {R"({"everySeconds":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"everySeconds":60.5})", "invalid type: floating point `60.5`, expected u32"},
      {R"({"window":{"weekdaysOnly":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
      {R"([60,null,"once",null,1])", "invalid length 5, expected fewer elements in array"},
  });
}

TEST(LimitsJson, EveryMemberStaysAbsentUnlessGiven) {
  EXPECT_EQ(accepted_both<LimitsSpec>("[]"), LimitsSpec{});
  // Pool names are free keys, and a pool of 0 is a valid entry. The null timeout reads as absent.
  const auto limits = accepted_both<LimitsSpec>(R"({"pools":{"history":100,"default":0},"timeoutMs":null})");
  EXPECT_EQ(limits.pools.at("history"), 100u);
  EXPECT_FALSE(limits.timeout_ms);
  // The pools member is a map with an empty default, so null is refused for it although the other
  // members shown here may be null. Its values follow the same u32 rule as any other count: no
  // fractions and no booleans. In the last row `dailyQuota` is good, and the misspelt `reset` ends
  // the read.
  check_value_reads<LimitsSpec>({
      {R"({"pools":null})", "invalid type: null, expected a map"},
      {R"({"pools":{"default":1.5}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"pools":{"history":true}})", "invalid type: boolean `true`, expected u32"},
      {R"({"resetAt":0})", "invalid type: integer `0`, expected a string"},
      {R"({"dailyQuota":5,"reset":"06:00"})",
       "unknown field `reset`, expected one of `dailyQuota`, `pools`, `resetAt`, `timeZone`, "
       "`timeoutMs`, `backoffSeconds`, `backoffMaxSeconds`, `errorMessage`"},
  });
}

TEST(HistoryApiJson, RequiredMembersAndTickers) {
  // The path, daysBack and dailyCap are the required members. The placeholder in the path is kept
  // as plain text by the read.
  const auto history = accepted_both<HistoryApiSpec>(R"({"path":"/h/{date}","daysBack":30,"dailyCap":5})");
  EXPECT_TRUE(history.query.empty());
  EXPECT_TRUE(history.tickers.empty());
  EXPECT_FALSE(history.link);
  // The nulls hold the places of link and pool, so that 30 lands on daysBack and 5 on dailyCap.
  // The tickers come last and may be left off.
  EXPECT_EQ(accepted_both<HistoryApiSpec>(R"(["/h/{date}",{},null,30,null,5])"), history);
  // An unknown key in a ticker, here "x", is passed over, while the history record around it
  // refuses one.
  EXPECT_EQ(accepted_both<HistoryApiSpec>(
                R"({"path":"/h","daysBack":1,"dailyCap":1,"tickers":[{"ticker":"NQ_NDX","instrument":"NQ","x":[1]}]})")
                .tickers,
            (std::vector<HistoryTicker>{{"NQ_NDX", "NQ"}}));
  // Both short arrays report 3, whatever their size: query and link may be absent, and daysBack at
  // index 3 is the first required element not found. For the ticker the missing instrument is at
  // index 1. With both numbers missing, daysBack is named because it is declared before dailyCap.
  check_value_reads<HistoryApiSpec>({
      {R"(["/h"])", "invalid length 3, expected struct HistoryApiSpec with 7 elements"},
      {R"(["/h",{},null])", "invalid length 3, expected struct HistoryApiSpec with 7 elements"},
      {R"({"path":"/h","daysBack":30})", "missing field `dailyCap`"},
      {R"({"path":"/h"})", "missing field `daysBack`"},
      {R"({"path":"/h","daysBack":1,"dailyCap":1,"tickers":[["NQ_NDX"]]})",
       "invalid length 1, expected struct HistoryTicker with 2 elements"},
      {R"({"path":"/h","daysBack":1,"dailyCap":1,"tickers":[{"ticker":"NQ_NDX"}]})", "missing field `instrument`"},
      {R"({"path":"/h","daysBack":1,"dailyCap":1,"extra":1})",
       "unknown field `extra`, expected one of `path`, `query`, `link`, `daysBack`, `pool`, `dailyCap`, "
       "`tickers`"},
  });
}

}  // namespace
}  // namespace corvane::intel
