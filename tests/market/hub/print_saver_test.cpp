// Saving recorded prints: what a tick hands over, what the end of a recording
// hands over, and what survives a process killed while it writes.
#include "market/hub/print_saver.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "store/tick_store_fixture.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

constexpr auto kCal = core::SessionCalendar::cme_equity_index;
// Wednesday 2026-07-22 15:00 UTC, well inside a session.
constexpr std::int64_t kT0 = 1'784'732'400'000'000'000;

using testing::print_at;

class PrintSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ticks_ = store::testing::open_test_ticks(dir_);
    ASSERT_TRUE(ticks_);
    store_ = SavedTrades::start(ticks_, pool_);
  }
  std::vector<store::TimeSpan> covered() {
    store_->drain();
    auto spans = ticks_->covered_spans(key_.tick(), kT0 - 1'000'000'000'000, kT0 + 1'000'000'000'000);
    EXPECT_TRUE(spans);
    return spans ? *spans : std::vector<store::TimeSpan>{};
  }
  std::vector<std::int64_t> saved_times() {
    store_->drain();
    std::vector<std::int64_t> out;
    auto rows = ticks_->read_blocks(key_.tick(), kT0 - 1'000'000'000'000, kT0 + 1'000'000'000'000);
    EXPECT_TRUE(rows);
    if (rows)
      for (const auto& p : *rows) out.push_back(p.t);
    return out;
  }

  store::testing::TestDir dir_;
  async::BlockingPool pool_{2};
  std::shared_ptr<store::TickStore> ticks_;
  std::shared_ptr<SavedTrades> store_;
  SeriesKey key_ = saved_series_key("rithmic", "NQZ6.CME");
};

// The hand-over from 10:00:00 of prints at 10:00:01, 10:00:02 and two at 10:00:03:
// a tick sends the first two over [10:00:00, 10:00:03) and keeps the newest moment;
// the end sends those two over [10:00:03, 10:00:03 + 1 ns).
TEST_F(PrintSaverTest, TheRecorderHandsOverSettledMomentsOnly) {
  constexpr std::int64_t kS = 1'000'000'000;
  PrintSaver saver{key_, store_, kCal, kT0, {}};
  const std::vector<core::Print> batch{print_at(kT0 + kS), print_at(kT0 + 2 * kS), print_at(kT0 + 3 * kS),
                                       print_at(kT0 + 3 * kS)};
  saver.add(batch);
  saver.flush_settled();
  EXPECT_EQ(covered(), (std::vector<store::TimeSpan>{{kT0, kT0 + 3 * kS}}));
  EXPECT_EQ(saved_times(), (std::vector<std::int64_t>{kT0 + kS, kT0 + 2 * kS}));
  EXPECT_EQ(saver.pending.size(), 2u);
  saver.finish();
  EXPECT_EQ(covered(), (std::vector<store::TimeSpan>{{kT0, kT0 + 3 * kS + 1}}));
  EXPECT_EQ(saved_times().size(), 4u);
  EXPECT_TRUE(saver.pending.empty());
}

TEST_F(PrintSaverTest, ATickHandsOverAllButTheNewestMomentAndTheEndTheRest) {
  PrintSaver saver{key_, store_, kCal, std::nullopt, {}};
  saver.flush_settled();  // nothing yet
  EXPECT_TRUE(covered().empty());
  const std::vector<core::Print> first{print_at(kT0 + 20), print_at(kT0 + 10), print_at(kT0 + 20)};
  saver.add(first);
  EXPECT_EQ(saver.watermark, kT0 + 10);  // the batch's smallest time
  saver.flush_settled();
  EXPECT_EQ(covered(), (std::vector<store::TimeSpan>{{kT0 + 10, kT0 + 20}}));
  EXPECT_EQ(saved_times(), (std::vector<std::int64_t>{kT0 + 10}));
  EXPECT_EQ(saver.pending.size(), 2u);  // the two prints at the newest moment wait
  saver.flush_settled();                // nothing newer: nothing moves
  EXPECT_EQ(saver.pending.size(), 2u);
  saver.finish();
  EXPECT_EQ(covered(), (std::vector<store::TimeSpan>{{kT0 + 10, kT0 + 21}}));
  EXPECT_EQ(saved_times(), (std::vector<std::int64_t>{kT0 + 10, kT0 + 20, kT0 + 20}));
}

TEST_F(PrintSaverTest, ASpanOverATradeDateBoundaryIsSavedOnBothDates) {
  // 21:30 to 22:30 UTC on Wednesday 2026-07-22 crosses 18:00 New York.
  const std::int64_t from = kT0 + 6 * 3'600'000'000'000 + 1'800'000'000'000;
  const std::int64_t to = from + 3'600'000'000'000;
  store_->write_span(key_, kCal, {{from, core::ExactDecimal(1), core::ExactDecimal(1), core::Aggressor::buy,
                                   core::AggressorSource::exchange, std::nullopt},
                                  {to - 1, core::ExactDecimal(2), core::ExactDecimal(1), core::Aggressor::sell,
                                   core::AggressorSource::exchange, std::nullopt}},
                     from, to);
  store_->drain();
  auto days = ticks_->coverage(key_.tick());
  ASSERT_TRUE(days);
  ASSERT_EQ(days->size(), 2u);
  EXPECT_EQ((*days)[0].prints, 1u);
  EXPECT_EQ((*days)[1].prints, 1u);
}

TEST_F(PrintSaverTest, ReplayedPrintsAreNeverSaved) {
  const auto key = saved_series_key("replay", "NQZ6-R1.CME");
  store_->write_span(key, kCal, {}, kT0, kT0 + 10);
  store_->drain();
  EXPECT_TRUE(ticks_->covered_spans(key.tick(), kT0, kT0 + 10)->empty());
}

// A writer killed at a random moment: every span it reported as committed is on
// disk whole, and what is covered holds exactly the prints that were recorded.
TEST_F(PrintSaverTest, AKilledWriterLosesNothingItSaved) {
  constexpr std::int64_t kStep = 1'000'000;  // one print a millisecond of market time
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  store_.reset();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    auto ticks = store::TickStore::open(dir_.path());
    if (!ticks) ::_exit(2);
    async::BlockingPool pool(1);
    auto store = SavedTrades::start(std::make_shared<store::TickStore>(std::move(*ticks)), pool);
    const int out = fds[1];
    store->on_committed([out](const SeriesKey&, std::int64_t to) {
      if (::write(out, &to, sizeof to) != sizeof to) ::_exit(3);
    });
    PrintSaver saver{key_, store, kCal, std::nullopt, {}};
    std::int64_t t = kT0;
    for (;;) {  // until killed
      std::vector<core::Print> batch;
      for (int i = 0; i < 200; ++i, t += kStep) batch.push_back(print_at(t, 21000 + i));
      saver.add(batch);
      saver.flush_settled();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ::close(fds[1]);
  std::int64_t committed = 0;
  int reports = 0;
  std::int64_t value = 0;
  while (reports < 25 && ::read(fds[0], &value, sizeof value) == sizeof value) {
    committed = value;
    ++reports;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  while (::read(fds[0], &value, sizeof value) == sizeof value) committed = std::max(committed, value);
  ::close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << status;
  ASSERT_EQ(reports, 25);

  auto ticks = store::TickStore::open(dir_.path());
  ASSERT_TRUE(ticks) << ticks.error().to_string();
  auto spans = ticks->covered_spans(key_.tick(), kT0, kT0 + 1'000'000'000'000'000);
  ASSERT_TRUE(spans);
  ASSERT_EQ(spans->size(), 1u);  // one stretch, no hole
  EXPECT_EQ(spans->front().first, kT0);
  EXPECT_GE(spans->front().second, committed);
  auto saved = ticks->read_blocks(key_.tick(), kT0, spans->front().second);
  ASSERT_TRUE(saved);
  const auto expected = static_cast<std::size_t>((spans->front().second - kT0 + kStep - 1) / kStep);
  ASSERT_EQ(saved->size(), expected);
  for (std::size_t i = 0; i < saved->size(); ++i) ASSERT_EQ((*saved)[i].t, kT0 + static_cast<std::int64_t>(i) * kStep);
}

}  // namespace
}  // namespace corvane::market
