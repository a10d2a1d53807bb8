// The pull registry over a real tick store: a second start merges into the same pull,
// resume and restore turn open days into retries, the runner's job order, cancel and
// release, and what `tick_pulls` keeps (a released id's row deleted, an unreadable row
// skipped at start).
#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "market/pull/pulls.hpp"
#include "market/pull/saved_trades_module.hpp"
#include "store/tick_store_fixture.hpp"
#include "support/io_loop.hpp"
#include "support/log_capture.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;
using core::PullState;

// The source is fixed to "rithmic-test", and the pull index is later asked for days under that
// same source and contract.
core::PullDay day(CalendarDate d, core::DayStatus s, std::string contract = "NQZ6.CME") {
  return {d, std::move(contract), "rithmic-test", std::move(s)};
}

// Tests drive the registry by hand: next_job hands out a day and finish_day reports its outcome,
// with nothing downloaded in between.
class PullsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ticks_ = store::testing::open_test_ticks(dir_);
    ASSERT_TRUE(ticks_);
    saved_ = SavedTrades::start(ticks_, pool_);
    pulls_ = make_pulls();
  }
  void TearDown() override { saved_->drain(); }

  // Each registry built here shares the tick store, saved trades, clock and pool but starts with
  // no pulls of its own, so a second one knows just what restore() reads back from the store.
  std::shared_ptr<Pulls> make_pulls() {
    PullPlanner planner = [](core::PullRequest request,
                                 core::Timestamp now) -> boost::asio::awaitable<std::expected<core::RangePull, PullError>> {
      // The span is checked before any day is built; a refused one leaves the planner as an error
      // and no pull exists.
      if (auto span = request.check_span(); !span) co_return std::unexpected(PullError::invalid_pull_span(span.error()));
      core::RangePull pull;
      pull.id = request.id();
      pull.request = request;
      pull.created = now;
      // Both ends are included and each calendar date becomes a day, weekends too, since this stub
      // consults no session calendar.
      for (auto d = request.from; d <= request.to; d = core::add_days(d, 1)) pull.days.push_back(day(d, core::DayWaiting{}));
      co_return pull;
    };
    return std::make_shared<Pulls>(ticks_, saved_, clock_, pool_, planner);
  }
  // A refused start is recorded as a failure and an empty summary is returned, so the test goes
  // on. ASSERT_TRUE cannot be used here because it needs a function returning void.
  core::PullSummary start(const char* instrument, CalendarDate from, CalendarDate to, bool automatic = false) {
    auto s = testing::run_task(io_, pulls_->start({instrument, from, to, core::Scope::rth}, automatic));
    EXPECT_TRUE(s) << (s ? "" : s.error().text);
    return s ? *s : core::PullSummary{};
  }

  boost::asio::io_context io_;
  store::testing::TestDir dir_;
  async::BlockingPool pool_{2};
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<store::TickStore> ticks_;
  std::shared_ptr<SavedTrades> saved_;
  std::shared_ptr<Pulls> pulls_;
};

TEST_F(PullsTest, SecondStartMergesAndResumes) {
  // The id is built from the normalised instrument, both dates and the scope, so "nq" becomes NQ
  // and the same request always meets the same id.
  const auto first = start("nq", CalendarDate(2026, 12, 14), CalendarDate(2026, 12, 15), true);
  EXPECT_EQ(first.id, "NQ-2026-12-14-2026-12-15-rth");
  auto job = pulls_->next_job();
  ASSERT_TRUE(job.job);
  EXPECT_EQ(job.job->day.date, CalendarDate(2026, 12, 15));  // the newest waiting day first
  pulls_->finish_day(*job.job, core::DaySaved{10});
  // The pull now has one saved day and one still waiting, and it is stopped; the second start has
  // to set it running again without losing the saved day.
  testing::run_task(io_, pulls_->cancel(first.id));
  clock_->advance(std::chrono::seconds(5));

  // Trailing blank, other letter case and the opposite automatic flag: none of them may create a
  // second pull.
  const auto again = start("NQ ", CalendarDate(2026, 12, 14), CalendarDate(2026, 12, 15), false);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.state, PullState::running);
  EXPECT_TRUE(again.automatic);  // the first start's flag stays
  EXPECT_EQ(again.progress.saved, 1u);
  EXPECT_EQ(pulls_->summaries().size(), 1u);
}

TEST_F(PullsTest, JobsTakeTheOldestPullFirstAndSetDone) {
  start("NQZ6", CalendarDate(2026, 12, 14), CalendarDate(2026, 12, 14));
  // The planner copies the clock into `created`, so the step makes the first pull strictly older
  // and the order of jobs certain.
  clock_->advance(std::chrono::seconds(1));
  start("ESZ6", CalendarDate(2026, 12, 14), CalendarDate(2026, 12, 15));
  auto job = pulls_->next_job();
  ASSERT_TRUE(job.job);
  EXPECT_EQ(job.job->pull_id, "NQZ6-2026-12-14-2026-12-14-rth");
  // A failed day counts as finished. It was the pull's single day, so nothing is left open.
  pulls_->finish_day(*job.job, core::DayFailed{"gone", 1, clock_->utc_now()});
  job = pulls_->next_job();
  ASSERT_TRUE(job.job);
  // The pull turns done during next_job, which passes over it and reports its id beside the job
  // taken from the next pull.
  EXPECT_EQ(job.done, std::vector<std::string>{"NQZ6-2026-12-14-2026-12-14-rth"});
  EXPECT_EQ(job.job->pull_id, "ESZ6-2026-12-14-2026-12-15-rth");
  EXPECT_EQ(pulls_->summary("NQZ6-2026-12-14-2026-12-14-rth")->state, PullState::done);

  // Cancel leaves a done pull done; resume turns its failed day into a retry.
  auto cancelled = testing::run_task(io_, pulls_->cancel("NQZ6-2026-12-14-2026-12-14-rth"));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->state, PullState::done);
  auto resumed = testing::run_task(io_, pulls_->resume("NQZ6-2026-12-14-2026-12-14-rth"));
  ASSERT_TRUE(resumed);
  // The retry keeps the count of tries already made, here 1, so resuming does not reset it.
  EXPECT_EQ(resumed->days[0].status, core::DayStatus(core::DayRetry{1}));
  EXPECT_FALSE(resumed->eta_seconds);

  auto unknown = testing::run_task(io_, pulls_->cancel("nope"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_tool_error().message, "no pull nope; market.list_pulls lists them");
}

TEST_F(PullsTest, KeptRowsFollowTheRegistry) {
  const auto s = start("NQZ6", CalendarDate(2026, 12, 14), CalendarDate(2026, 12, 15));
  // One row holds the whole pull, however many days it has.
  ASSERT_EQ(ticks_->pulls()->size(), 1u);
  // An unreadable row beside it is skipped at start; the readable one comes back with
  // its failed day as a retry.
  ASSERT_TRUE(ticks_->put_pull("broken", "{not json", 1));
  // The newest day is handed out first, so this is December 15, which is days[1] in the plan.
  auto job = pulls_->next_job();
  pulls_->finish_day(*job.job, core::DayFailed{"gone", 2, clock_->utc_now()});
  // The row is written explicitly so that it holds the failed day before a second registry reads
  // it.
  testing::run_task(io_, pulls_->persist(s.id));

  testing::LogCapture logs;
  // A second registry over the same store stands in for a restart.
  auto restored = make_pulls();
  restored->restore();
  EXPECT_FALSE(logs.lines_with("a saved pull is unreadable").empty());
  auto back = restored->summary(s.id);
  ASSERT_TRUE(back);
  // DayFailed with 2 tries comes back as DayRetry with 2.
  EXPECT_EQ(back->days[1].status, core::DayStatus(core::DayRetry{2}));
  EXPECT_EQ(restored->summaries().size(), 1u);
  // The index belongs to saved_, which both registries share. Collecting into a set means a day
  // held by both counts once, so two dates are expected.
  std::set<CalendarDate> kept;
  saved_->pull_index().add_days_of({"rithmic-test", "NQZ6.CME"}, kept);
  EXPECT_EQ(kept.size(), 2u);

  ASSERT_TRUE(testing::run_task(io_, pulls_->release(s.id)));
  EXPECT_EQ(ticks_->pulls()->size(), 1u);  // only the unreadable row stays
  // The first release removed the pull, so the same id is now unknown and releasing it again is an
  // error.
  EXPECT_FALSE(testing::run_task(io_, pulls_->release(s.id)));
}

TEST_F(PullsTest, RefusedSpanLeavesNothing) {
  // The dates are reversed, so the planner's span check refuses the request; neither the registry
  // nor the table may keep a trace of it.
  auto r = testing::run_task(io_, pulls_->start({"NQ", CalendarDate(2026, 12, 15), CalendarDate(2026, 12, 14)}, false));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_tool_error().message, "from 2026-12-15 is after to 2026-12-14");
  EXPECT_TRUE(pulls_->summaries().empty());
  EXPECT_TRUE(ticks_->pulls()->empty());
}

// Filtering runs first and the limit is applied to what remains. Twelve pulls alternate between
// "NQ" (even) and "NQZ6" (odd), six of each.
TEST(ListPulls, FiltersAndLimits) {
  std::vector<core::PullSummary> all;
  for (int i = 0; i < 12; ++i) {
    core::PullSummary s;
    s.id = "p" + std::to_string(i);
    s.request.instrument = i % 2 ? "NQZ6" : "NQ";
    s.days = {day(CalendarDate(2026, 12, 14), core::DaySaved{1}), day(CalendarDate(2026, 12, 15), core::DayWaiting{})};
    all.push_back(s);
  }
  ListPullsInput none;
  auto listed = take_pulls(filter_pulls(all, none), none);
  // With no limit given, 10 of the 12 are listed and the other 2 are counted as omitted.
  EXPECT_EQ(listed.pulls.size(), 10u);
  EXPECT_EQ(listed.omitted, 2u);
  EXPECT_EQ(listed.pulls[0].days.size(), 1u);  // only the open day

  ListPullsInput one;
  // A limit of 0 is raised to 1.
  one.limit = 0;
  EXPECT_EQ(take_pulls(filter_pulls(all, one), one).pulls.size(), 1u);

  struct Case {
    const char* filter;
    std::size_t matched;
  };
  // The filter is trimmed and ignores case. A root matches itself and its contracts, so " nq "
  // finds all 12, while a contract matches just its own 6 and not the pulls of its root.
  for (const auto& c : {Case{" nq ", 12}, Case{"NQZ6", 6}, Case{"es", 0}, Case{"", 12}}) {
    ListPullsInput in;
    in.instrument = c.filter;
    EXPECT_EQ(filter_pulls(all, in).size(), c.matched) << c.filter;
  }
  ListPullsInput done;
  done.state = PullState::done;
  const auto none_done = take_pulls(filter_pulls(all, done), done);
  EXPECT_TRUE(none_done.pulls.empty());
  // `omitted` counts matching pulls cut off by the limit, not those the filter dropped; otherwise
  // this would be 12.
  EXPECT_EQ(none_done.omitted, 0u);
}

TEST(ExportDir, AbsoluteByThisPlatformsRule) {
  // Blanks around the path are ignored. The expectations are those of a POSIX system, where a
  // leading slash makes a path absolute and a drive letter means nothing.
  EXPECT_TRUE(export_dir_is_absolute(" /tmp/out "));
  EXPECT_FALSE(export_dir_is_absolute("exports"));
  EXPECT_FALSE(export_dir_is_absolute("C:\\exports"));
}

}  // namespace
}  // namespace corvane::market
