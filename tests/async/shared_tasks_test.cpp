// The registry of shared tasks: one task per key, shared by its holders, aborted by the
// last one's release and replaced when it ended by itself.
#include "async/shared_tasks.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/clock.hpp"

namespace corvane::async {
namespace {

using namespace std::chrono_literals;

void drain(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

// A follower task stand-in: waits for a long time, holding `alive` while its frame lives.
boost::asio::awaitable<void> waiting_task(std::shared_ptr<Clock> clock, std::shared_ptr<int> alive) {
  co_await clock->sleep_for(1h);
  (void)alive;
}

boost::asio::awaitable<void> ending_task() { co_return; }

struct Fixture {
  boost::asio::io_context io;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<SharedTasks> watchers = std::make_shared<SharedTasks>();
  std::vector<std::weak_ptr<int>> started;
  // The tests' guards are gone by now: let the aborted tasks end.
  ~Fixture() { drain(io); }

  SharedTasks::Starter waiting() {
    return [this] {
      auto alive = std::make_shared<int>(0);
      started.push_back(alive);
      return spawn(io.get_executor(), waiting_task(clock, alive), "levels");
    };
  }
  SharedTasks::Starter ending() {
    return [this] {
      started.emplace_back();
      return spawn(io.get_executor(), ending_task(), "levels");
    };
  }
};

TEST(SharedTasks, SubscribersOfOneIdShareOneTaskUntilTheLastLeaves) {
  Fixture f;
  auto first = f.watchers->acquire("NQZ6.CME", f.waiting());
  auto second = f.watchers->acquire("NQZ6.CME", f.waiting());
  auto other = f.watchers->acquire("ESZ6.CME", f.waiting());
  drain(f.io);
  ASSERT_EQ(f.started.size(), 2u);
  EXPECT_EQ(f.watchers->holders("NQZ6.CME"), 2u);

  first.reset();
  drain(f.io);
  EXPECT_FALSE(f.started[0].expired()) << "one subscriber left: the task runs on";
  EXPECT_EQ(f.watchers->holders("NQZ6.CME"), 1u);

  second.reset();
  drain(f.io);
  EXPECT_TRUE(f.started[0].expired()) << "the last subscriber left: the task is aborted";
  EXPECT_EQ(f.watchers->holders("NQZ6.CME"), 0u);
  EXPECT_FALSE(f.started[1].expired()) << "another instrument's task is not touched";

  // Following again starts a fresh task.
  auto again = f.watchers->acquire("NQZ6.CME", f.waiting());
  drain(f.io);
  EXPECT_EQ(f.started.size(), 3u);
}

TEST(SharedTasks, AFinishedTaskIsReplacedAndTheCountKept) {
  Fixture f;
  auto first = f.watchers->acquire("NQZ6.CME", f.ending());
  drain(f.io);
  auto second = f.watchers->acquire("NQZ6.CME", f.waiting());
  drain(f.io);
  ASSERT_EQ(f.started.size(), 2u);
  EXPECT_EQ(f.watchers->holders("NQZ6.CME"), 2u);
  EXPECT_FALSE(f.started[1].expired());
  // A third subscriber finds the fresh task running and starts nothing.
  auto third = f.watchers->acquire("NQZ6.CME", f.waiting());
  EXPECT_EQ(f.started.size(), 2u);
}

TEST(SharedTasks, AGuardOutlivingItsRegistryReleasesNothing) {
  Fixture f;
  auto guard = f.watchers->acquire("NQZ6.CME", f.ending());
  drain(f.io);
  f.watchers.reset();
  guard.reset();  // must not touch the freed registry
}

}  // namespace
}  // namespace corvane::async
