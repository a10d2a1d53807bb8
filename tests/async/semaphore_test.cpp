/*
 * Checks how waiting coroutines are resumed by a one-unit semaphore and by a notification, on a
 * single-threaded context polled by hand. Each test spawns waiters, drains so that they run or
 * suspend, then changes the state and drains again to see who was let through.
 */
#include "async/semaphore.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "async/notify.hpp"

namespace corvane::async {
namespace {

void drain(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

TEST(Semaphore, WaitersGetFreedUnitsAndCloseLetsThemGoWithout) {
  boost::asio::io_context io;
  Semaphore sem(1);
  auto held = sem.try_acquire();
  ASSERT_TRUE(held);
  EXPECT_FALSE(sem.try_acquire());
  std::vector<int> got;  // 1: with a permit, 0: without
  auto take = [&sem, &got]() -> boost::asio::awaitable<void> {
    auto p = co_await sem.acquire();
    got.push_back(p ? 1 : 0);
  };
  boost::asio::co_spawn(io, take(), boost::asio::detached);
  boost::asio::co_spawn(io, take(), boost::asio::detached);
  drain(io);
  EXPECT_TRUE(got.empty());
  held.reset();  // the first waiter takes it, and drops it again at once
  drain(io);
  drain(io);
  EXPECT_EQ(got, (std::vector<int>{1, 1}));
  // Holding the only unit makes the next take suspend, so the close has a waiter to release
  // without a permit.
  auto again = sem.try_acquire();
  boost::asio::co_spawn(io, take(), boost::asio::detached);
  drain(io);
  sem.close();
  drain(io);
  EXPECT_EQ(got, (std::vector<int>{1, 1, 0}));
  boost::asio::co_spawn(io, take(), boost::asio::detached);
  drain(io);
  EXPECT_EQ(got.back(), 0);
  // A permit given back after the close still returns its unit to the count.
  again.reset();
  EXPECT_EQ(sem.available(), 1u);
}

TEST(Notify, ANotificationWithoutAWaiterIsRememberedOnce) {
  boost::asio::io_context io;
  Notify n;
  n.notify_one();
  n.notify_one();
  int woken = 0;
  auto wait = [&n, &woken]() -> boost::asio::awaitable<void> {
    co_await n.notified();
    ++woken;
  };
  // The two notifications count as one, so one wait passes and the other suspends until the next
  // `notify_one`.
  boost::asio::co_spawn(io, wait(), boost::asio::detached);
  boost::asio::co_spawn(io, wait(), boost::asio::detached);
  drain(io);
  EXPECT_EQ(woken, 1);
  n.notify_one();
  drain(io);
  EXPECT_EQ(woken, 2);
}

}  // namespace
}  // namespace corvane::async
