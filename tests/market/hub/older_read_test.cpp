// The older-prints read bookkeeping and the hub's loader of saved prints
// that claims it.
#include "market/hub/older_read.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "support/set_wall_clock.hpp"
#include "async/task.hpp"
#include "market/hub/saved_span_load.hpp"
#include "store/test_dir.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

using namespace std::chrono_literals;
// All times here are counts of nanoseconds since the Unix epoch, so a minute is 60 * 10^9.
constexpr std::int64_t kMin = 60'000'000'000;
constexpr std::int64_t kHour = 60 * kMin;
constexpr auto kCal = core::SessionCalendar::cme_equity_index;
const async::MonoTime t0 = async::MonoTime{} + 100h;
// Tuesday 2026-07-21 13:00 UTC, inside the CME equity session.
constexpr std::int64_t kTue13 = 1'784'638'800'000'000'000;

TEST(OlderReadState, Claims) {
  OlderReadState s;
  // The third argument decides whether a claim may be made at all: with false the answer is a
  // double false and the state stays idle.
  EXPECT_EQ(s.claim(1, 2, false, t0), (OlderReadClaim{false, false}));
  EXPECT_EQ(s.status, OlderReadStatus(OlderReadIdle{}));
  EXPECT_EQ(s.claim(100, 200, true, t0), (OlderReadClaim{true, true}));  // idle: the caller starts the read
  EXPECT_EQ(s.status, OlderReadStatus(OlderReadRunning{100, 200}));
  // A claim made during a run starts nothing but widens the running span to the union: 100..200
  // with 50..150 gives 50..200, and 180..300 then makes it 50..300.
  EXPECT_EQ(s.claim(50, 150, true, t0), (OlderReadClaim{false, true}));
  EXPECT_EQ(s.claim(180, 300, true, t0), (OlderReadClaim{false, true}));
  EXPECT_EQ(s.status, OlderReadStatus(OlderReadRunning{50, 300}));
  s.status = OlderReadWaiting{0, t0};
  // A wait refuses every claim until its end, even for a span above its floor (5 is past 0). The
  // end is inclusive, so a claim at exactly t0 starts a read, and of 5..6 alone: nothing of the
  // earlier 50..300 is carried over.
  EXPECT_EQ(s.claim(5, 6, true, t0 - 1ns), (OlderReadClaim{false, false}));
  EXPECT_EQ(s.claim(5, 6, true, t0), (OlderReadClaim{true, true}));
  EXPECT_EQ(s.status, OlderReadStatus(OlderReadRunning{5, 6}));
}

TEST(OlderReadState, NextPieceIsTheNewestWantedHalfHourOfTradingTime) {
  OlderReadState s;
  const std::vector<TimeSpan> wanted{{kTue13, kTue13 + 3 * kHour}};
  auto p = s.next_piece(kCal, wanted, 0, kTue13 + 10 * kHour, t0);
  // Wanted is 13:00 to 16:00, so the first piece is 15:30 to 16:00. Once that is marked held, the
  // next one ends where it began: 15:00 to 15:30.
  EXPECT_EQ(p, (TimeSpan{kTue13 + 150 * kMin, kTue13 + 3 * kHour}));
  s.mark_held(p->first, p->second);
  EXPECT_EQ(s.next_piece(kCal, wanted, 0, kTue13 + 10 * kHour, t0),
            (TimeSpan{kTue13 + 120 * kMin, kTue13 + 150 * kMin}));
  // A ten-minute stretch gives ten minutes.
  EXPECT_EQ(OlderReadState{}.next_piece(kCal, std::vector<TimeSpan>{{kTue13, kTue13 + 10 * kMin}}, 0,
                                        kTue13 + kHour, t0),
            (TimeSpan{kTue13, kTue13 + 10 * kMin}));
  // The daily break (21:00 to 22:00 UTC) and a weekend are never asked for.
  const std::int64_t tue21 = kTue13 + 8 * kHour;
  // The wanted span runs from 20:50 to 22:00, but its last hour is the break. The piece therefore
  // ends at 21:00 and is only ten minutes long.
  EXPECT_EQ(OlderReadState{}.next_piece(kCal, std::vector<TimeSpan>{{tue21 - 10 * kMin, tue21 + kHour}}, 0,
                                        tue21 + 2 * kHour, t0),
            (TimeSpan{tue21 - 10 * kMin, tue21}));
  const std::int64_t sat = kTue13 + 4 * 24 * kHour;
  EXPECT_FALSE(OlderReadState{}.next_piece(kCal, std::vector<TimeSpan>{{sat, sat + 6 * kHour}}, 0, sat + 7 * kHour, t0));
  // Behind the floor of a wait still in force: nothing, until the wait is over.
  OlderReadState waiting;
  waiting.status = OlderReadWaiting{kTue13 + 4 * kHour, t0 + 1s};
  EXPECT_FALSE(waiting.next_piece(kCal, wanted, 0, kTue13 + 10 * kHour, t0));
  EXPECT_TRUE(waiting.next_piece(kCal, wanted, 0, kTue13 + 10 * kHour, t0 + 1s));
  // The floor is 17:00, so the wait holds back the 13:00 to 16:00 span but not this one from 18:00
  // to 19:00, which is given even at t0.
  const std::vector<TimeSpan> newer{{kTue13 + 5 * kHour, kTue13 + 6 * kHour}};
  EXPECT_TRUE(waiting.next_piece(kCal, newer, 0, kTue13 + 10 * kHour, t0));
}

TEST(OlderReadState, MarkHeldMergesAndRetryWaitsDouble) {
  OlderReadState a;
  a.held = {{0, 10}, {20, 30}};
  a.failures = 3;
  // 10..20 touches both neighbours, and spans that merely touch are joined, leaving one span
  // 0..30. Marking a piece held also clears the failure count, so the next failure waits the
  // shortest time again.
  a.mark_held(10, 20);
  EXPECT_EQ(a.held, (std::vector<TimeSpan>{{0, 30}}));
  EXPECT_EQ(a.failures, 0u);
  OlderReadState b;
  b.held = {{0, 5}, {25, 30}};
  // With gaps left on both sides (5..10 and 20..25) nothing is joined; the span is put in its
  // sorted place.
  b.mark_held(10, 20);
  EXPECT_EQ(b.held, (std::vector<TimeSpan>{{0, 5}, {10, 20}, {25, 30}}));
  std::vector<std::int64_t> waits;
  // The wait is 60 s doubled for each further failure and capped at 1800 s: the fifth gives 960,
  // and the sixth would give 1920 but is cut to 1800.
  for (std::uint32_t n = 1; n <= 8; ++n) waits.push_back(older_read_retry_wait(n).count());
  EXPECT_EQ(waits, (std::vector<std::int64_t>{60, 120, 240, 480, 960, 1800, 1800, 1800}));
}

// An instrument's live state as the loader sees it.
class FakeHost final : public SavedLoadHost {
 public:
  std::uint64_t live_trade_streams() const override { return streams; }
  std::mutex& past_mutex() override { return mu; }
  OlderReadState& older_read() override { return older; }
  SavedReadGate saved_read_gate() const override { return gate; }

  // Must not be zero for a load to claim a read.
  std::uint64_t streams = 1;
  std::mutex mu;
  OlderReadState older;
  SavedReadGate gate = SavedReadOpen{};
};

class SavedSpanLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = store::TickStore::open(dir_.path());
    ASSERT_TRUE(t) << t.error().to_string();
    ticks_ = std::make_shared<store::TickStore>(std::move(*t));
    // The wall clock stands at 15:00 UTC, so the hour that load() asks for, 13:00 to 14:00, is
    // already past.
    wall_.set(kTue13 + 2 * kHour);
  }
  SavedSeries series() const { return SavedSeries{saved_series_key("rithmic", "NQZ6.CME"), ticks_, kCal, &wall_}; }
  // Only records the span it is given. No read runs, so nothing here takes the state out of
  // running after a claim, which lets a later load find it still in progress.
  StartOlderRead recorder() {
    return [this](const std::shared_ptr<SavedLoadHost>&, const SavedSeries&, TimeSpan span) {
      started_.push_back(span);
    };
  }
  void load(std::optional<std::int64_t> until = std::nullopt, SavedSeries s = {}) {
    // A series without a store is replaced by the usual one, so a test that needs a null store
    // must call load_saved_span directly.
    if (!s.ticks) s = series();
    testing::run_task(io_, load_saved_span(s, host_, kTue13, kTue13 + kHour, until, pool_, clock_, recorder()));
  }

  // Declared before ticks_, so the store is destroyed before its directory.
  store::testing::TestDir dir_;
  std::shared_ptr<store::TickStore> ticks_;
  corvane::testing::SetWallClock wall_;
  boost::asio::io_context io_;
  async::BlockingPool pool_{1};
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  std::vector<TimeSpan> started_;
};

TEST_F(SavedSpanLoadTest, StartsOneReadAndWidensItForALaterLoad) {
  load();
  EXPECT_EQ(started_, (std::vector<TimeSpan>{{kTue13, kTue13 + kHour}}));
  EXPECT_EQ(host_->older.status, OlderReadStatus(OlderReadRunning{kTue13, kTue13 + kHour}));
  // Starts an hour earlier than the first load, so the running span grows back to 12:00 while the
  // count of started reads stays at one.
  testing::run_task(io_, load_saved_span(series(), host_, kTue13 - kHour, kTue13 + kHour, std::nullopt, pool_, clock_,
                                         recorder()));
  EXPECT_EQ(started_.size(), 1u);
  EXPECT_EQ(host_->older.status, OlderReadStatus(OlderReadRunning{kTue13 - kHour, kTue13 + kHour}));
}

TEST_F(SavedSpanLoadTest, NothingIsClaimedWithoutAReason) {
  // An empty span (the bound before `from`) asks nothing of the store: a
  // series without a store would fail if it did.
  SavedSeries no_store = series();
  no_store.ticks = nullptr;
  testing::run_task(io_, load_saved_span(no_store, host_, kTue13, kTue13 + kHour, kTue13, pool_, clock_, recorder()));
  // No live trade stream.
  host_->streams = 0;
  load();
  // The saved prints cover the span.
  host_->streams = 1;
  // Saved with no prints at all: the span given, not the prints, is what makes 13:00 to 14:00
  // count as covered.
  ASSERT_TRUE(ticks_->save_prints(series().key.tick(), core::CalendarDate(2026, 7, 21), {}, kTue13, kTue13 + kHour));
  load();
  // A wait that has not run out.
  host_->older.status = OlderReadWaiting{0, clock_->now() + 1s};
  load(kTue13 + 2 * kHour);
  // 14:00 to 15:00 is not covered in the store, so here the wait alone prevents a claim.
  testing::run_task(io_, load_saved_span(series(), host_, kTue13 + kHour, kTue13 + 2 * kHour, std::nullopt, pool_,
                                         clock_, recorder()));
  EXPECT_TRUE(started_.empty());
  // A refused claim leaves the wait in place rather than overwriting it.
  EXPECT_TRUE(std::holds_alternative<OlderReadWaiting>(host_->older.status));
  // Once it has, the read starts again.
  clock_->advance(1s);
  testing::run_task(io_, load_saved_span(series(), host_, kTue13 + kHour, kTue13 + 2 * kHour, std::nullopt, pool_,
                                         clock_, recorder()));
  EXPECT_EQ(started_.size(), 1u);
}

TEST_F(SavedSpanLoadTest, TheLoaderWaitsForABusyGateAndTakesItsBound) {
  host_->gate = SavedReadBusy{};
  // Spawned instead of run to its end, because the loader sleeps on the fake clock and the test
  // has to advance it.
  auto task = async::spawn(io_.get_executor(),
                           saved_span_loader(series(), host_, kTue13, kTue13 + kHour, pool_, clock_, recorder()),
                           "loader");
  // True only for a sleep that began at the current fake time. After an advance the old deadline
  // no longer matches, so the second check proves that the loader looked at the gate again and
  // went back to sleep.
  auto asleep = [&] { return clock_->next_deadline() == clock_->now() + 250ms; };
  ASSERT_TRUE(testing::run_until(io_, asleep));
  clock_->advance(250ms);
  ASSERT_TRUE(testing::run_until(io_, asleep));
  // Opened before the clock moves, so the next look finds it. Its bound of 13:20 cuts the span
  // from 13:00 to 14:00 down to twenty minutes.
  host_->gate = SavedReadOpen{kTue13 + 20 * kMin};
  clock_->advance(250ms);
  ASSERT_TRUE(testing::run_until(io_, [&] { return task.is_finished(); }));
  EXPECT_EQ(started_, (std::vector<TimeSpan>{{kTue13, kTue13 + 20 * kMin}}));

  // A closed gate ends the loader; so does a state that is gone.
  host_->gate = SavedReadClosed{};
  testing::run_task(io_, saved_span_loader(series(), host_, kTue13, kTue13 + kHour, pool_, clock_, recorder()));
  host_.reset();
  // The loader accepts a weak pointer to the host; an empty one stands for a live state that has
  // been destroyed.
  testing::run_task(io_, saved_span_loader(series(), std::weak_ptr<SavedLoadHost>(), kTue13, kTue13 + kHour, pool_,
                                           clock_, recorder()));
  // Still the single read from the first part: neither of the last two loaders started one.
  EXPECT_EQ(started_.size(), 1u);
}

}  // namespace
}  // namespace corvane::market
