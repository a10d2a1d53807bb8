// One pulled day through the runner's fetch against a scripted connection: the day's
// regular hours asked in half-hour pieces, oldest piece first and one at a time, saved
// so that a second fetch asks nothing; a pull cancelled before its first piece asks
// nothing; a connection that fails answers "failed" with one try more.
#include <gtest/gtest.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "market/pull/pull_runner.hpp"
#include "store/tick_store_fixture.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;
// Times in these tests are whole nanoseconds, so a span of minutes is written as a multiple of
// this.
constexpr std::int64_t kMinute = 60'000'000'000;
constexpr auto kCal = core::SessionCalendar::cme_equity_index;

// Pieces are at most 30 minutes long and counted from the span's start, so a remainder lands in
// the last one: 45 minutes give 30 and then 15, while an empty span gives no piece at all.
TEST(PullPieces, CutFromEachStart) {
  struct Case {
    std::int64_t minutes;
    std::size_t pieces;
    std::int64_t last_minutes;
  };
  for (const auto& c : {Case{23 * 60, 46, 30}, Case{390, 13, 30}, Case{45, 2, 15}, Case{30, 1, 30}, Case{0, 0, 0}}) {
    const auto pieces = cut_pieces({{0, c.minutes * kMinute}});
    ASSERT_EQ(pieces.size(), c.pieces) << c.minutes;
    // The zero-minute case has no last piece, and back() on an empty vector is undefined.
    if (!pieces.empty()) { EXPECT_EQ(pieces.back().second - pieces.back().first, c.last_minutes * kMinute); }
  }
}

// SetUp starts a one-day pull and takes its job, so each test calls fetch_pulled_day directly with
// job_ and no runner loop is involved.
class PullRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ticks_ = store::testing::open_test_ticks(dir_);
    ASSERT_TRUE(ticks_);
    saved_ = SavedTrades::start(ticks_, pool_);
    provider_->spec_.sessions = kCal;
    router_->add_provider(provider_);
    // The stub plans a single waiting day at request.from and does not look at request.to. The
    // day's source, "scripted", is the name provider_ was built with, which is how the router can
    // match the two.
    PullPlanner planner = [](core::PullRequest request,
                             core::Timestamp now) -> boost::asio::awaitable<std::expected<core::RangePull, PullError>> {
      core::RangePull pull;
      pull.id = request.id();
      pull.request = request;
      pull.calendar = kCal;
      pull.created = now;
      pull.days.push_back({request.from, "NQZ6.CME", "scripted", core::DayWaiting{}});
      co_return pull;
    };
    pulls_ = std::make_shared<Pulls>(ticks_, saved_, clock_, pool_, planner);
    auto started = testing::run_task(io_, pulls_->start({"NQZ6.CME", kDay, kDay, core::Scope::rth}, false));
    ASSERT_TRUE(started);
    // The planner has just added a waiting day, so next_job has a job to give and the dereference
    // holds.
    job_ = *pulls_->next_job().job;
  }
  // Drained here because the pool and the tick store are still alive; members are destroyed after
  // TearDown returns.
  void TearDown() override { saved_->drain(); }

  const CalendarDate kDay{2026, 12, 14};
  boost::asio::io_context io_;
  store::testing::TestDir dir_;
  async::BlockingPool pool_{2};
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<store::TickStore> ticks_;
  std::shared_ptr<SavedTrades> saved_;
  std::shared_ptr<Pulls> pulls_;
  PullJob job_;
};

TEST_F(PullRunnerTest, RegularHoursInHalfHourPiecesThenAlreadySaved) {
  // One print every ten minutes, with `to` left out. A half-hour piece therefore yields 3 prints,
  // and the 13 pieces of the day add up to the 39 expected below.
  provider_->prints_answer = [](std::int64_t from, std::int64_t to) -> MarketResult<std::vector<core::Print>> {
    std::vector<core::Print> out;
    for (auto t = from; t < to; t += 10 * kMinute) out.push_back(testing::print_at(t, 21000));
    return out;
  };
  auto status = testing::run_task(io_, fetch_pulled_day(*pulls_, *router_, job_));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, core::DayStatus(core::DaySaved{39}));
  const auto rth = core::session_spans(kCal, kDay, core::Scope::rth).front();
  ASSERT_EQ(provider_->prints_asked.size(), 13u);
  // Each piece must begin exactly where the one before ended, so a gap, an overlap or a wrong
  // order fails here; the check after the loop proves that the last piece reaches the close.
  std::int64_t at = rth.start.ns;
  for (const auto& [from, to] : provider_->prints_asked) {
    EXPECT_EQ(from, at);
    EXPECT_LE(to - from, 30 * kMinute);
    at = to;
  }
  EXPECT_EQ(at, rth.end.ns);

  // Emptied so that whatever is recorded from here on belongs to the second fetch.
  provider_->prints_asked.clear();
  status = testing::run_task(io_, fetch_pulled_day(*pulls_, *router_, job_));
  EXPECT_EQ(*status, core::DayStatus(core::DayAlreadySaved{}));
  EXPECT_TRUE(provider_->prints_asked.empty());
}

TEST_F(PullRunnerTest, CancelledPullAsksNothing) {
  // job_ was handed out before the cancel, so the fetch has to look at the pull's current state
  // instead of trusting the job it holds. It then answers with no status.
  ASSERT_TRUE(testing::run_task(io_, pulls_->cancel(job_.pull_id)));
  EXPECT_FALSE(testing::run_task(io_, fetch_pulled_day(*pulls_, *router_, job_)));
  EXPECT_TRUE(provider_->prints_asked.empty());
}

TEST_F(PullRunnerTest, RefusedPieceFailsTheDay) {
  provider_->prints_answer = [](std::int64_t, std::int64_t) -> MarketResult<std::vector<core::Print>> {
    return std::unexpected(MarketError::unsupported("no tick replay here"));
  };
  // Two tries already lie behind this job, so the failure must report 3: the count carries on from
  // the job and does not restart at 1.
  job_.tries = 2;
  auto status = testing::run_task(io_, fetch_pulled_day(*pulls_, *router_, job_));
  ASSERT_TRUE(status);
  const auto* failed = std::get_if<core::DayFailed>(&*status);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->tries, 3u);
  // The reason is the error's kind, a colon and its own text.
  EXPECT_EQ(failed->reason, "unsupported: no tick replay here");
  EXPECT_TRUE(failed->at);
}

}  // namespace
}  // namespace corvane::market
