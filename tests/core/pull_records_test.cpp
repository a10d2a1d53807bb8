// The kept form of a pull and its day rules: the text `tick_pulls` holds (key order, a
// failed day without a time), ids that ignore case and blanks, the merge of planned
// days, the retry back-off and the summary's progress and time left.
#include <gtest/gtest.h>

#include "calendar_test_util.hpp"
#include "core/json/json.hpp"
#include "core/pulls.hpp"

namespace corvane::core {
namespace {

using testing::D;

// Contract and source are fixed, so the days in these tests differ just in date and status.
PullDay day(CalendarDate d, DayStatus s) { return {d, "NQZ6.CME", "rithmic-test", std::move(s)}; }

TEST(PullRecords, IdIgnoresCaseAndBlanks) {
  const PullRequest a{"nqz6", D(2026, 12, 14), D(2026, 12, 15), Scope::rth};
  const PullRequest b{"NQZ6 ", D(2026, 12, 14), D(2026, 12, 15), Scope::rth};
  EXPECT_EQ(a.id(), b.id());
  EXPECT_EQ(a.id(), "NQZ6-2026-12-14-2026-12-15-rth");
}

TEST(PullRecords, KeptTextOrderAndTimes) {
  RangePull pull;
  pull.request = {"NQ", D(2026, 12, 14), D(2026, 12, 16), Scope::rth};
  pull.id = pull.request.id();
  pull.calendar = SessionCalendar::cme_equity_index;
  pull.created = Timestamp(7);
  // The three statuses pin how a time is written: a failed day without one gives "at":null, time
  // zero gives 0 and not null, and a waiting day has no such key.
  pull.days = {day(D(2026, 12, 14), DayFailed{"no answer", 2, std::nullopt}),
               day(D(2026, 12, 15), DayLater{1, Timestamp(0)}), day(D(2026, 12, 16), DayWaiting{})};
  const auto text = json::to_text(pull);
  EXPECT_EQ(text,
            R"({"id":"NQ-2026-12-14-2026-12-16-rth","request":{"instrument":"NQ","from":"2026-12-14","to":"2026-12-16",)"
            R"("scope":"rth"},"calendar":"cme_equity_index","state":"running","created":7,"days":[)"
            R"({"date":"2026-12-14","contract":"NQZ6.CME","source":"rithmic-test","status":{"kind":"failed",)"
            R"("reason":"no answer","tries":2,"at":null}},)"
            R"({"date":"2026-12-15","contract":"NQZ6.CME","source":"rithmic-test","status":{"kind":"later","tries":1,"at":0}},)"
            R"({"date":"2026-12-16","contract":"NQZ6.CME","source":"rithmic-test","status":{"kind":"waiting"}}],"auto":false})");
  auto back = json::from_text<RangePull>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  // Comparing the whole record shows that reading the text back loses nothing, including the
  // difference between no time and time zero.
  EXPECT_EQ(*back, pull);
}

TEST(PullRecords, AddDaysKeepsStatusesAndSortsByDate) {
  RangePull pull;
  pull.days = {day(D(2026, 10, 1), DaySaved{5})};
  // The return value tells whether a day was added. 1 October is already there, so its saved
  // status must survive the waiting one offered here, and 30 September has to move to the front
  // although it comes after 2 October in the list.
  EXPECT_TRUE(pull.add_days({day(D(2026, 10, 2), DayWaiting{}), day(D(2026, 9, 30), DayWaiting{}),
                             day(D(2026, 10, 1), DayWaiting{})}));
  ASSERT_EQ(pull.days.size(), 3u);
  EXPECT_EQ(pull.days[0].date, D(2026, 9, 30));
  EXPECT_EQ(pull.days[1].status, DayStatus(DaySaved{5}));
  EXPECT_EQ(pull.days[2].date, D(2026, 10, 2));
  EXPECT_FALSE(pull.add_days({day(D(2026, 10, 1), DayWaiting{})}));
}

TEST(PullRecords, RetryBackoff) {
  // The wait starts at 60 s and doubles with each try after the first: 6 tries give 60 * 32 = 1920
  // s. The seventh would give 3840 s and is held at 3600 s. At 40 tries, plain doubling would no
  // longer fit 64-bit nanoseconds, so the cap must hold there too. Zero tries wait as long as one.
  const std::pair<std::uint32_t, std::int64_t> cases[] = {{0, 60}, {1, 60}, {2, 120}, {3, 240}, {6, 1920},
                                                         {7, 3600}, {8, 3600}, {40, 3600}};
  for (const auto& [tries, seconds] : cases) EXPECT_EQ(retry_backoff_ns(tries), seconds * 1'000'000'000) << tries;
}

TEST(PullRecords, WakeDueRetries) {
  const Timestamp asked(1'000'000'000'000);
  const auto at = [&](std::int64_t s) { return Timestamp(asked.ns + s * 1'000'000'000); };
  RangePull pull;
  pull.days = {day(D(2026, 12, 14), DayFailed{"x", 3, asked}), day(D(2026, 12, 15), DayFailed{"y", 5, std::nullopt}),
               day(D(2026, 12, 16), DayLater{8, asked})};
  // Three tries wait 240 s from the time asked. One second earlier nothing changes and the call
  // returns false; at exactly 240 s the day is due.
  EXPECT_FALSE(pull.wake_due_retries(at(239)));
  EXPECT_TRUE(pull.wake_due_retries(at(240)));
  // The number of tries is carried over, so the next back-off continues from 3 and does not start
  // again at 60 s.
  EXPECT_EQ(pull.days[0].status, DayStatus(DayRetry{3}));
  EXPECT_TRUE(std::holds_alternative<DayFailed>(pull.days[1].status));  // no time: never woken
  EXPECT_TRUE(std::holds_alternative<DayLater>(pull.days[2].status));   // 3,600 s, not 7,680 s
  EXPECT_TRUE(pull.wake_due_retries(at(3600)));
  EXPECT_EQ(pull.days[2].status, DayStatus(DayRetry{8}));

  RangePull resumed;
  resumed.days = {day(D(2026, 12, 14), DayFailed{"x", 3, asked}), day(D(2026, 12, 15), DayLater{1, asked}),
                  day(D(2026, 12, 16), DaySaved{9})};
  // Unlike wake_due_retries, this takes no time: failed and later days go to retry at once with
  // their tries kept, and a saved day stays as it is.
  resumed.retry_open_days();
  EXPECT_EQ(resumed.days[0].status, DayStatus(DayRetry{3}));
  EXPECT_EQ(resumed.days[1].status, DayStatus(DayRetry{1}));
  EXPECT_EQ(resumed.days[2].status, DayStatus(DaySaved{9}));
}

TEST(PullRecords, SummaryOfAllSavedAndTimeLeft) {
  RangePull pull;
  pull.request = {"NQ", D(2026, 12, 7), D(2026, 12, 11), Scope::rth};
  pull.id = pull.request.id();
  pull.days = {day(D(2026, 12, 7), DayAlreadySaved{}), day(D(2026, 12, 8), DayAlreadySaved{})};
  auto s = PullSummary::build(pull, std::nullopt, std::nullopt, 0);
  // Days that were already saved have their own count, the third value, and do not add to the
  // second, which counts days this pull saved.
  EXPECT_EQ(s.progress, (PullProgress{2, 0, 2, 0, 0, 0, 0, 0, 0}));

  // Four waiting days, no current day, 10 s a piece: 40 s.
  pull.days = {day(D(2026, 12, 7), DayWaiting{}), day(D(2026, 12, 8), DayRetry{1}), day(D(2026, 12, 9), DayWaiting{}),
               day(D(2026, 12, 10), DayWaiting{})};
  // Three pieces in 30 s give a pace of 10 s. The retry day counts as waiting too, which makes
  // four days of one piece each.
  s = PullSummary::build(pull, std::nullopt, RunnerTiming{0, 3}, 30'000'000'000);
  EXPECT_EQ(s.progress.waiting, 4u);
  EXPECT_EQ(s.progress.failed, 0u);
  EXPECT_EQ(s.eta_seconds, 40u);
  // A clock that reads earlier than the pace's start gives 0.
  EXPECT_EQ(PullSummary::build(pull, std::nullopt, RunnerTiming{50, 3}, 10).eta_seconds, 0u);
  pull.state = PullState::cancelled;
  // The id matches the pull, so it is the cancelled state alone that leaves out the current day
  // and the time left.
  const RunningPull current{pull.id, {D(2026, 12, 10), 1, 13, {}, {}}};
  s = PullSummary::build(pull, current, RunnerTiming{0, 3}, 30'000'000'000);
  EXPECT_FALSE(s.current);
  EXPECT_FALSE(s.eta_seconds);
}

}  // namespace
}  // namespace corvane::core
