// Live bars from prints: the forming bar's rules, and the task's seed, held prints,
// retries and close waits on a fake clock.
#include <gtest/gtest.h>

#include "async/task.hpp"
#include "rithmic/provider/live_bars.hpp"
#include "support/io_loop.hpp"

namespace corvane::rithmic {
namespace {
using namespace std::chrono_literals;
using testing::run_ready;
using testing::run_until;

constexpr std::int64_t kS = 1'000'000'000;
// Tuesday 2026-01-06 15:00:00 UTC (10:00 New York).
constexpr std::int64_t kBase = 1'767'711'600 * kS;
const core::Timeframe kMinute{1, core::TimeUnit::minutes};

core::Print print(std::int64_t at_ns, std::int64_t price, std::int64_t size,
                  core::Aggressor side = core::Aggressor::buy) {
  core::Print p;
  p.instrument = "NQZ5.CME-RITHMIC";
  p.time = at_ns;
  p.price = core::Price(core::ExactDecimal(price));
  p.size = core::Qty(size);
  p.aggressor = side;
  return p;
}

core::Bar bar(std::int64_t start, std::int64_t o, std::int64_t h, std::int64_t l, std::int64_t c, std::int64_t v,
              std::optional<std::int64_t> bv) {
  core::Bar b;
  b.t = core::Timestamp{start};
  b.o = core::Price(core::ExactDecimal(o));
  b.h = core::Price(core::ExactDecimal(h));
  b.l = core::Price(core::ExactDecimal(l));
  b.c = core::Price(core::ExactDecimal(c));
  b.v = core::Qty(v);
  if (bv) b.bv = core::Qty(*bv);
  return b;
}

TEST(LiveBarRules, PrintsFormAndCloseBars) {
  const auto cal = core::SessionCalendar::cme_equity_index;
  LiveBarState s;
  EXPECT_EQ(apply_print(s, print(kBase + 5 * kS, 100, 2), cal, kMinute),
            (std::vector<BarChange>{{bar(kBase, 100, 100, 100, 100, 2, 2), false}}));
  EXPECT_EQ(apply_print(s, print(kBase + 9 * kS, 98, 1, core::Aggressor::sell), cal, kMinute),
            (std::vector<BarChange>{{bar(kBase, 100, 100, 98, 98, 3, 2), false}}));
  // A print of the next minute closes the bar and opens the next.
  EXPECT_EQ(apply_print(s, print(kBase + 61 * kS, 101, 1, core::Aggressor::unknown), cal, kMinute),
            (std::vector<BarChange>{{bar(kBase, 100, 100, 98, 98, 3, 2), true},
                                    {bar(kBase + 60 * kS, 101, 101, 101, 101, 1, std::nullopt), false}}));
  // A late print of the previous minute is ignored, and so is one of a closed bar.
  EXPECT_TRUE(apply_print(s, print(kBase + 10 * kS, 1, 1), cal, kMinute).empty());
  s.last_closed_start = core::Timestamp{kBase + 60 * kS};
  EXPECT_TRUE(apply_print(s, print(kBase + 62 * kS, 1, 1), cal, kMinute).empty());
}

TEST(LiveBarRules, ASeedWithoutBuyVolumeKeepsItUnknown) {
  LiveBarState s;
  s.forming = bar(kBase, 100, 100, 100, 100, 10, std::nullopt);
  s.buy_volume_complete = false;
  const auto changes = apply_print(s, print(kBase + 1 * kS, 101, 1), core::SessionCalendar::cme_equity_index, kMinute);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].bar.bv);
  EXPECT_EQ(changes[0].bar.v, core::Qty(11));
}

TEST(LiveBarTable, ForgetOnlyTheOwnEntry) {
  LiveBarTable t;
  const LiveBarKey k{"NQZ5", "CME", 1, core::TimeUnit::minutes};
  t.record(k, 1, bar(kBase, 1, 1, 1, 1, 1, {}));
  t.record(k, 2, bar(kBase, 2, 2, 2, 2, 1, {}));
  t.forget(k, 1);
  ASSERT_TRUE(t.find(k));
  EXPECT_EQ(t.find(k)->stream_id, 2u);
  t.forget(k, 2);
  EXPECT_FALSE(t.find(k));
}

// A live bar task over a hand-fed print channel and a seed the test answers.
class LiveBarTask : public ::testing::Test {
 protected:
  using SeedResult = market::MarketResult<std::optional<core::Bar>>;

  ~LiveBarTask() override {
    if (task) task->abort();
    prints.reset();
    run_ready(io);
  }

  void start(core::Timeframe tf = kMinute) {
    auto [tx, rx] = async::make_broadcast<core::Print>(64);
    prints.emplace(std::move(tx));
    auto [out_tx, out_rx] = async::make_mpsc<LiveBar>();
    out.emplace(std::move(out_rx));
    LiveBarStream s{"NQZ5.CME-RITHMIC", {"NQZ5", "CME"}, tf, std::move(rx), nullptr, std::move(out_tx), table, 7,
                    [this](core::Timestamp second) -> boost::asio::awaitable<SeedResult> {
                      asked.push_back(second);
                      auto slot = std::make_shared<std::optional<SeedResult>>();
                      answers.push_back(slot);
                      while (!*slot) co_await clock->sleep_for(10ms);
                      co_return std::move(**slot);
                    },
                    clock,
                    foreground,
                    foreground->enter()};
    task.emplace(async::spawn(io.get_executor(), run_live_bars(std::move(s)), "live bars"));
    run_ready(io);
  }

  void answer(SeedResult r) {
    *answers.back() = std::move(r);
    advance(10ms);
  }
  void advance(std::chrono::nanoseconds d) {
    clock->advance(d);
    run_ready(io);
  }
  void send(const core::Print& p) {
    prints->send(p);
    run_ready(io);
  }
  std::vector<LiveBar> received() {
    std::vector<LiveBar> got;
    while (auto item = out->try_recv()) got.push_back(std::move(*item));
    return got;
  }

  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>(core::Timestamp{kBase + 20 * kS + 300});
  std::shared_ptr<LiveBarTable> table = std::make_shared<LiveBarTable>();
  std::shared_ptr<market::ForegroundReads> foreground = std::make_shared<market::ForegroundReads>();
  std::optional<async::Sender<core::Print>> prints;
  std::optional<async::MpscReceiver<LiveBar>> out;
  std::optional<async::TaskHandle<void>> task;
  std::vector<core::Timestamp> asked;
  std::vector<std::shared_ptr<std::optional<SeedResult>>> answers;
  const LiveBarKey key{"NQZ5", "CME", 1, core::TimeUnit::minutes};
};

TEST_F(LiveBarTask, HeldPrintsAreFoldedIntoTheSeed) {
  start();
  ASSERT_EQ(asked, (std::vector<core::Timestamp>{core::Timestamp{kBase + 20 * kS}}));
  send(print(kBase + 10 * kS, 1, 1));  // older than the start second: the seed has it
  send(print(kBase + 21 * kS, 105, 2));
  EXPECT_TRUE(received().empty()) << "held until the seed is in";
  answer(bar(kBase, 100, 104, 99, 103, 40, 10));
  EXPECT_EQ(received(), (std::vector<LiveBar>{{"NQZ5.CME-RITHMIC", kMinute, bar(kBase, 100, 105, 99, 105, 42, 12), false}}));
  EXPECT_EQ(table->find(key)->bar, bar(kBase, 100, 105, 99, 105, 42, 12));

  // No print for the rest of the minute: closed 1 s after its end (41 s after the start).
  advance(40s);
  EXPECT_TRUE(received().empty());
  advance(1s);
  const auto closed = received();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_TRUE(closed[0].closed);
  // The next print starts a bar with no closed report of its own.
  send(print(kBase + 61 * kS, 106, 1));
  const auto next = received();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_FALSE(next[0].closed);
  EXPECT_EQ(next[0].bar.t, (core::Timestamp{kBase + 60 * kS}));
}

TEST_F(LiveBarTask, ALaterBarWhileSeedingWins) {
  start();
  send(print(kBase + 61 * kS, 110, 1));
  EXPECT_EQ(received().size(), 1u) << "a later bar is applied at once";
  answer(bar(kBase, 100, 104, 99, 103, 40, 10));
  const auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].closed);
  EXPECT_EQ(got[0].bar, bar(kBase, 100, 104, 99, 103, 40, 10));
  EXPECT_EQ(table->find(key)->bar.t, (core::Timestamp{kBase + 60 * kS}));
}

TEST_F(LiveBarTask, FailedSeedsWaitOneTwoFourSeconds) {
  start();
  answer(std::unexpected(market::MarketError::unavailable("history plant down")));
  // After the first failure: 1 s, then 2 s, then 4 s.
  ASSERT_EQ(answers.size(), 1u);
  advance(1000ms);
  ASSERT_EQ(answers.size(), 2u);
  answer(std::unexpected(market::MarketError::unavailable("again")));
  advance(2000ms);
  ASSERT_EQ(answers.size(), 3u);
  answer(std::unexpected(market::MarketError::unavailable("again")));
  advance(3s);
  EXPECT_EQ(answers.size(), 3u);
  advance(1000ms);
  EXPECT_EQ(answers.size(), 4u);
  EXPECT_EQ(asked.back(), asked.front()) << "the same start second each time";
}

// Background history work waits while a seed is asked for: each attempt counts as a
// foreground read until its answer is in, and nothing counts between attempts.
TEST_F(LiveBarTask, SeedAttemptsCountAsForegroundReads) {
  start();
  EXPECT_EQ(foreground->count(), 1u);
  answer(std::unexpected(market::MarketError::unavailable("history plant down")));
  EXPECT_EQ(foreground->count(), 0u);
  advance(1000ms);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(foreground->count(), 1u);
  answer(bar(kBase, 100, 104, 99, 103, 40, 10));
  EXPECT_EQ(foreground->count(), 0u);
  // A stream that ends while its seed is asked for counts no more.
  task->abort();
  task.reset();
  start();
  EXPECT_EQ(foreground->count(), 1u);
  task->abort();
  run_ready(io);
  EXPECT_EQ(foreground->count(), 0u);
}

TEST_F(LiveBarTask, EndsWithItsPrintStream) {
  start();
  answer(std::optional<core::Bar>{});
  prints.reset();
  run_ready(io);
  ASSERT_TRUE(run_until(io, [&] { return task->is_finished(); }));
  auto end = out->try_recv();
  EXPECT_FALSE(end);
  EXPECT_FALSE(table->find(key));
}

}  // namespace
}  // namespace corvane::rithmic
