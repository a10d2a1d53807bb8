/*
 * Checks the recorder that files live level snapshots in the history database, and the provider
 * wrapper that feeds it. A snapshot goes through observe(), which skips vendor times it already
 * has, finds or creates the series, and writes the observations plus a count of snapshots per
 * provider. The tests deliver snapshots and then query the tables directly. The recorder remembers
 * things between calls, the times it has claimed and the series it has seen, so several tests
 * check that this memory stays in step with the database after a failed write or a deletion.
 */
#include "intel/history/recorder.hpp"

#include <gtest/gtest.h>

#include "async/clock.hpp"
#include "history_fixture.hpp"
#include "intel/scripted_provider.hpp"
#include "support/io_loop.hpp"
#include "support/log_capture.hpp"

namespace corvane::intel::history {
namespace {

constexpr std::int64_t kArrival = 1'767'225'600'000'000'000;  // the fake clock's start
// Both vendor times lie before the arrival, by 60 and 30 seconds, so a stored arrival time can be
// told apart from a stored vendor time.
constexpr std::int64_t kT1 = kArrival - 60'000'000'000;
constexpr std::int64_t kT2 = kArrival - 30'000'000'000;

class RecorderTest : public testing::HistoryTest {
 protected:
  // The base fixture has to run first, because the recorder is made over its store. With no pool
  // passed, tests may query the tables right after observe() returns.
  void SetUp() override {
    HistoryTest::SetUp();
    recorder_ = LevelRecorder::make(*store_, clock_, nullptr);
  }
  core::IntelCapabilities acme() {
    core::IntelCapabilities c;
    c.vendor = "Acme";
    c.levels = true;
    return c;
  }
  void deliver(const protocol::LevelsUpdate& u, const std::string& provider = "acme-levels") {
    recorder_->observe(provider, acme(), u);
  }
  std::int64_t observations() { return count("SELECT count(*) FROM level_observations"); }
  // Summed over all providers. The coalesce gives 0 while the table is empty, where a bare sum
  // would be NULL.
  std::string snapshots() { return text("SELECT coalesce(sum(snapshots), 0) FROM level_recordings"); }

  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<LevelRecorder> recorder_;
};

// The steps run on one recorder and build on each other, so each count includes what earlier steps
// stored. In the last step only zero_gamma has a new time: the observations go from 2 to 3 while
// call_wall, still at kT1, adds no row, yet the snapshot counts as a second one.
TEST_F(RecorderTest, WritesEachVendorTimeOnce) {
  struct Step {
    const char* what;
    protocol::LevelsUpdate update;
    std::string provider;
    std::int64_t observations;
    std::string snapshots;
  };
  const Step steps[] = {
      {"an empty snapshot claims nothing", snapshot(kT1, {}), "acme-levels", 0, "0"},
      {"the first snapshot at that time is written", snapshot(kT1, {level("zero_gamma", kT1), level("call_wall", kT1)}),
       "acme-levels", 2, "1"},
      {"a repeat adds nothing", snapshot(kT1, {level("zero_gamma", kT1), level("call_wall", kT1)}), "acme-levels", 2,
       "1"},
      {"an older snapshot is skipped", snapshot(kT1 - 1, {level("zero_gamma", kT1 - 1)}), "acme-levels", 2, "1"},
      {"a second provider shares the series; its rows at stored times are ignored",
       snapshot(kT1, {level("zero_gamma", kT1)}, "acme-two"), "acme-two", 2, "1"},
      {"a level whose vendor time moved is stored again, unchanged value or not",
       snapshot(kT2, {level("zero_gamma", kT2), level("call_wall", kT1)}), "acme-levels", 3, "2"},
  };
  for (const auto& s : steps) {
    deliver(s.update, s.provider);
    EXPECT_EQ(observations(), s.observations) << s.what;
    EXPECT_EQ(snapshots(), s.snapshots) << s.what;
  }
  EXPECT_EQ(count("SELECT count(*) FROM level_series"), 2);
  // Live rows carry the provider's id as their batch. A single batch here shows that acme-two,
  // though it shares the series, added no row of its own.
  EXPECT_EQ(text("SELECT group_concat(DISTINCT batch) FROM level_observations"), "acme-levels");
  EXPECT_EQ(text("SELECT provider || ' ' || vendor || ' ' || snapshots FROM level_recordings"), "acme-levels Acme 2");
  EXPECT_EQ(text("SELECT meta FROM level_series WHERE level = 'zero_gamma'"),
            R"({"concept":null,"group":"gamma","key":"acme-levels.classic.zero_gamma","short":null})");
  EXPECT_EQ(text("SELECT vendor_key || '|' || package || '|' || instrument || '|' || basis || '|' || endpoint "
                 "FROM level_series WHERE level = 'zero_gamma'"),
            "acme|Classic|NQZ6.CME|NDX|classic/zero");
}

// known_at is the later of the arrival and the vendor's time. zero_gamma is stamped 5 s after the
// clock, so it keeps the vendor's time; call_wall, stamped 60 s before, gets the arrival. A level
// without a value is still stored, with a NULL value and the reason it gave.
TEST_F(RecorderTest, StoresWhatTheLevelCarries) {
  auto late = level("zero_gamma", kArrival + 5'000'000'000);  // vendor time after the arrival
  auto none = level("call_wall", kT1, "");
  none.unavailable_reason = "not applicable today";
  deliver(snapshot(kArrival + 5'000'000'000, {late, none}));
  EXPECT_EQ(text("SELECT known_at FROM level_observations o JOIN level_series s USING (series_id) "
                 "WHERE level = 'zero_gamma'"),
            std::to_string(kArrival + 5'000'000'000));
  EXPECT_EQ(text("SELECT known_at || ' ' || coalesce(value, 'NULL') || ' ' || reason || ' ' || origin FROM "
                 "level_observations o JOIN level_series s USING (series_id) WHERE level = 'call_wall'"),
            std::to_string(kArrival) + " NULL not applicable today live");
}

// A snapshot's time is claimed before it is written. If a failed write kept its claim, the second
// delivery of kT2 would pass for a repeat and the value would be lost; the count of 2 at the end
// shows that the claim was returned. The failure itself surfaces as one warning that names the
// provider and the database's error.
TEST_F(RecorderTest, AFailedWriteGivesItsClaimBack) {
  deliver(snapshot(kT1, {level("zero_gamma", kT1)}));
  ASSERT_EQ(observations(), 1);
  corvane::testing::LogCapture logs;
  fail_inserts(true);
  deliver(snapshot(kT2, {level("zero_gamma", kT2)}));
  EXPECT_EQ(observations(), 1);
  const auto warned = logs.lines_with("could not record a levels snapshot");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("corvane_intel::history::recorder"), std::string::npos) << warned[0];
  EXPECT_NE(warned[0].find("provider=acme-levels"), std::string::npos) << warned[0];
  EXPECT_NE(warned[0].find("error="), std::string::npos) << warned[0];
  EXPECT_NE(warned[0].find("disk is full"), std::string::npos) << warned[0];
  fail_inserts(false);
  deliver(snapshot(kT2, {level("zero_gamma", kT2)}));  // the same snapshot again
  EXPECT_EQ(observations(), 2);
  EXPECT_EQ(snapshots(), "2");
}

TEST_F(RecorderTest, AfterForgettingItFilesUnderTheSeriesNowStored) {
  deliver(snapshot(kT1, {level("zero_gamma", kT1)}));
  exec("DELETE FROM level_observations; DELETE FROM level_series;");
  // The recorder still knows the id of the series just deleted. The join below counts only
  // observations whose series exists, so a row filed under the old id would not be counted.
  recorder_->forget_series();
  deliver(snapshot(kT2, {level("zero_gamma", kT2)}));
  EXPECT_EQ(count("SELECT count(*) FROM level_observations o JOIN level_series s USING (series_id)"), 1);
}

// 200 snapshots, each at its own nanosecond and with two levels, must give 400 observations
// whichever of the four threads finishes first. The two providers alternate but share the same two
// series, and their snapshot counts add up to 200.
TEST_F(RecorderTest, JobsOnThePoolLeaveTheFeedAtOnce) {
  async::BlockingPool pool(4);
  auto recorder = LevelRecorder::make(*store_, clock_, &pool);
  for (int i = 0; i < 200; ++i) {
    const std::int64_t t = kT1 + i;
    recorder->observe(i % 2 ? "acme-levels" : "acme-two", acme(),
                      snapshot(t, {level("zero_gamma", t), level("call_wall", t)}, "x"));
  }
  // Counting before this would race with jobs still queued or running.
  pool.join();  // every write job has run
  EXPECT_EQ(observations(), 400);
  EXPECT_EQ(count("SELECT count(*) FROM level_series"), 2);
  EXPECT_EQ(snapshots(), "200");
}

// The wrapper stands in for a provider: callers get the same answers, errors and stream messages
// as from the inner one, and good answers and updates are recorded on the way.
TEST_F(RecorderTest, TheWrapperRecordsAnswersAndStreamsAndHandsThemOnUnchanged) {
  boost::asio::io_context io;
  auto inner = std::make_shared<intel::testing::ScriptedProvider>("acme-levels");
  inner->stream_opens = true;
  const RecordingProvider wrapped(inner, recorder_, io.get_executor());
  EXPECT_EQ(wrapped.id(), "acme-levels");

  const auto first = snapshot(kT1, {level("zero_gamma", kT1)});
  inner->answer(first);
  EXPECT_EQ(corvane::testing::run_task(io, wrapped.levels("NQZ6.CME", std::nullopt)), first);
  EXPECT_EQ(observations(), 1);
  // A failed answer reaches the caller as a failure and leaves the count as it was.
  inner->fail(IntelError::unavailable("down"));
  EXPECT_FALSE(corvane::testing::run_task(io, wrapped.levels("NQZ6.CME", std::nullopt)));
  EXPECT_EQ(observations(), 1);

  auto stream = wrapped.stream("NQZ6.CME");
  ASSERT_TRUE(stream);
  const auto moved = snapshot(kT2, {level("zero_gamma", kT2)});
  // The update is sent on the inner feed but received through the wrapped stream, so the count of
  // 2 after recv() shows that streamed updates are recorded too.
  inner->feeds.at(0).send(moved);
  auto next = corvane::testing::run_task(io, stream->recv());
  ASSERT_TRUE(std::holds_alternative<protocol::LevelsUpdate>(next));
  EXPECT_EQ(std::get<protocol::LevelsUpdate>(next), moved);
  EXPECT_EQ(observations(), 2);
  // Dropping the feeds closes the inner stream, and the wrapper must pass the end on instead of
  // waiting for more.
  inner->feeds.clear();  // the provider ends its stream
  EXPECT_TRUE(std::holds_alternative<async::Closed>(corvane::testing::run_task(io, stream->recv())));
}

}  // namespace
}  // namespace corvane::intel::history
