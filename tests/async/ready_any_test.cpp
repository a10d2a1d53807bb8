// The wait over several sources, the delaying interval and the peeking notify.
#include "async/ready_any.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "async/interval.hpp"
#include "async/notify.hpp"
#include "async/task.hpp"

namespace corvane::async {
namespace {

// `poll` runs only handlers that are ready and never blocks, so a suspended wait simply stays
// suspended. `restart` comes first because a context that ran out of work stays stopped, and later
// polls would run nothing.
void drain(boost::asio::io_context& io) {
  for (int i = 0; i < 5; ++i) {
    io.restart();
    io.poll();
  }
}

// Both lambdas hold `n` by reference, so the Notify must outlive the source and any wait using it.
// The first answers without waiting, the second gives something to await.
ReadySource notify_source(Notify& n) {
  return {true, [&n] { return n.is_pending(); }, [&n] { return n.ready(); }};
}

TEST(ReadyAny, ReadySourcesAreTakenInRotationFromTheStartAndDisarmedOnesNever) {
  boost::asio::io_context io;
  Notify a, b, c;
  a.notify_one();
  c.notify_one();
  struct Case {
    std::size_t start;
    bool arm_c;
    std::size_t want;
  };
  // `b` is never notified. From start 1 the scan passes `b` and finds `c`, giving 2; with `c`
  // disarmed it skips on and wraps round to `a`, giving 0.
  for (const Case& k : {Case{0, true, 0}, Case{1, true, 2}, Case{2, true, 2}, Case{1, false, 0}}) {
    std::vector<ReadySource> sources{notify_source(a), notify_source(b), notify_source(c)};
    sources[2].armed = k.arm_c;
    std::optional<std::size_t> got;
    // The coroutine reads its captures through this closure, so the closure is a named local that
    // outlives the run.
    auto wait = [&]() -> boost::asio::awaitable<void> { got = co_await wait_ready_any(sources, k.start); };
    boost::asio::co_spawn(io, wait(), boost::asio::detached);
    drain(io);
    EXPECT_EQ(got, k.want) << "start " << k.start;
  }
  // Nothing was taken by the waits: both are still remembered.
  EXPECT_TRUE(a.is_pending());
  EXPECT_TRUE(c.is_pending());
}

TEST(ReadyAny, ASuspendedWaitWakesOnTheSourceThatBecomesReadyAndLosesNoValue) {
  boost::asio::io_context io;
  Notify n;
  auto channel = make_broadcast<int>(4);
  auto& tx = channel.first;
  auto& rx = channel.second;
  std::vector<ReadySource> sources{notify_source(n),
                                   {true, [&rx] { return rx.is_ready(); }, [&rx] { return rx.ready(); }}};
  std::optional<std::size_t> got;
  auto wait = [&]() -> boost::asio::awaitable<void> { got = co_await wait_ready_any(sources, 0); };
  boost::asio::co_spawn(io, wait(), boost::asio::detached);
  drain(io);
  EXPECT_FALSE(got);
  // Neither source was ready, so the wait is suspended here. The send wakes it with index 1, and
  // the 7 is still there for `try_recv` because the wait only reports readiness.
  tx.send(7);
  drain(io);
  EXPECT_EQ(got, 1u);
  auto r = rx.try_recv();
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<0>(*r), 7);
  EXPECT_FALSE(n.is_pending());
}

TEST(ReadyAny, AnAbortedWaitEndsAndANotificationThenStaysForTheNextWait) {
  boost::asio::io_context io;
  Notify n;
  std::vector<ReadySource> sources{notify_source(n)};
  bool finished = false;
  auto wait = [&]() -> boost::asio::awaitable<void> {
    co_await wait_ready_any(sources, 0);
    finished = true;
  };
  auto task = spawn(io.get_executor(), wait());
  drain(io);
  // The earlier drain has already suspended the wait, so the abort hits it mid-wait, and the drain
  // after it lets the coroutine unwind before `finished` is set.
  task.abort();
  drain(io);
  EXPECT_TRUE(task.is_finished());
  EXPECT_FALSE(finished);
  n.notify_one();
  EXPECT_TRUE(n.is_pending());
  // The aborted wait left no waiter behind to swallow the notification, so the first take gets it
  // and the second finds nothing.
  EXPECT_TRUE(n.take());
  EXPECT_FALSE(n.take());
}

TEST(Interval, DelayPutsTheTickAfterALateOneAFullPeriodLater) {
  boost::asio::io_context io;
  auto clock = std::make_shared<FakeClock>();
  const auto start = clock->now();
  Interval tick(clock, std::chrono::seconds(1), MissedTick::delay, start);
  std::vector<MonoTime> got;
  auto take = [&]() -> boost::asio::awaitable<void> { got.push_back(co_await tick.tick()); };
  boost::asio::co_spawn(io, take(), boost::asio::detached);
  drain(io);
  ASSERT_EQ(got.size(), 1u);  // the first tick at once
  EXPECT_EQ(tick.due(), start + std::chrono::seconds(1));
  clock->advance(std::chrono::milliseconds(3500));  // late by 2.5 periods
  boost::asio::co_spawn(io, take(), boost::asio::detached);
  drain(io);
  ASSERT_EQ(got.size(), 2u);
  // One late tick, not a burst; the next a whole period after it was taken.
  EXPECT_EQ(tick.due(), start + std::chrono::milliseconds(4500));
  // The clock still stands at 3.5 s and the tick is due at 4.5 s, so this take suspends until the
  // clock advances by one more second.
  boost::asio::co_spawn(io, take(), boost::asio::detached);
  drain(io);
  EXPECT_EQ(got.size(), 2u);
  clock->advance(std::chrono::seconds(1));
  drain(io);
  EXPECT_EQ(got.size(), 3u);
}

}  // namespace
}  // namespace corvane::async
