// Steps on few tasks: the order steps begin and end in, with and without turns (a task
// whose step ended takes the next one; a step whose wait is not over holds up none of
// the later ones; steps that never wait cost no turn); a crash is thrown once every step
// ended, the first in index order; on a pool of threads every step runs once, whichever
// task takes it; a cancelled caller cancels its steps and waits for them to end.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "async/clock.hpp"
#include "async/steps_on_few_tasks.hpp"

namespace corvane::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

enum Wait { none, one_turn, clock_60s, crash, crash_after_turn };

struct FewTasksTest : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();

  // One wait over a list of steps, each begun ("b0") and ended ("e0") in `seen`; lives
  // until they all ended.
  struct Run {
    FewTasksTest& t;
    std::vector<Wait> waits;
    std::size_t turn_every = 0;
    std::vector<std::string> seen;
    bool done = false;
    std::string thrown;
    asio::awaitable<void> one(std::size_t i) {
      seen.push_back("b" + std::to_string(i));
      if (waits[i] == one_turn || waits[i] == crash_after_turn) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      if (waits[i] == clock_60s) co_await t.clock->sleep_for(60s);
      if (waits[i] == crash || waits[i] == crash_after_turn) throw std::runtime_error("broken " + std::to_string(i));
      seen.push_back("e" + std::to_string(i));
    }
    asio::awaitable<void> all() {
      auto step = [this](std::size_t i) { return one(i); };
      try {
        co_await each_on_few_tasks(waits.size(), step, turn_every);
      } catch (const std::exception& e) {
        thrown = e.what();
      }
      done = true;
    }
    // The handlers the executor ran until nothing was ready: a turn is one more.
    std::size_t start(asio::cancellation_slot slot = {}) {
      asio::co_spawn(t.io, all(), asio::bind_cancellation_slot(slot, asio::detached));
      return t.settle();
    }
  };
  std::size_t settle() {
    io.restart();
    return io.poll();
  }
};

TEST_F(FewTasksTest, StepsBeginAndEndInTurn) {
  struct Case {
    const char* name;
    std::vector<Wait> waits;
    std::size_t turn_every;
    std::vector<std::string> before_60s;  // until the clock moves on
    std::vector<std::string> after_60s;
  } cases[] = {
      // Each step waits: a task each, every one begun before any ends.
      {"no turns", {one_turn, one_turn, one_turn, one_turn, one_turn}, 0,
       {"b0", "b1", "b2", "b3", "b4", "e0", "e1", "e2", "e3", "e4"}, {}},
      // After two tasks started, theirs end and each takes the next step.
      {"a turn every 2", {one_turn, one_turn, one_turn, one_turn, one_turn}, 2,
       {"b0", "b1", "e0", "b2", "e1", "b3", "b4", "e2", "e3", "e4"}, {}},
      // The first step's task waits a minute; the others go on without it.
      {"one waits long", {clock_60s, one_turn, one_turn, one_turn, one_turn}, 2,
       {"b0", "b1", "e1", "b2", "b3", "b4", "e2", "e3", "e4"}, {"e0"}},
      // A task goes straight on past a step that does not wait.
      {"a turn after each", {one_turn, none, one_turn, one_turn}, 1, {"b0", "e0", "b1", "e1", "b2", "b3", "e2", "e3"}, {}},
      {"none waits", {none, none, none}, 1, {"b0", "e0", "b1", "e1", "b2", "e2"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run run{*this, c.waits, c.turn_every};
    run.start();
    EXPECT_EQ(run.seen, c.before_60s);
    EXPECT_EQ(run.done, c.after_60s.empty());
    clock->advance(60s);
    settle();
    auto all = c.before_60s;
    all.insert(all.end(), c.after_60s.begin(), c.after_60s.end());
    EXPECT_EQ(run.seen, all);
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.thrown, "");
  }
  // Steps that never wait run on one task, turns or not: as many handlers either way.
  Run with_turns{*this, {none, none, none, none}, 1}, without{*this, {none, none, none, none}, 0};
  EXPECT_EQ(with_turns.start(), without.start());
  EXPECT_TRUE(with_turns.done && without.done);
}

TEST_F(FewTasksTest, ACrashIsThrownOnceEveryStepEndedTheFirstInIndexOrder) {
  // Step 3 crashes first (it does not wait) and its task goes on to step 4; step 1
  // crashes after a turn, while step 2 still waits.
  Run run{*this, {none, crash_after_turn, clock_60s, crash, none}, 0};
  run.start();
  EXPECT_FALSE(run.done) << "step 2 still waits";
  clock->advance(60s);
  settle();
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.seen, (std::vector<std::string>{"b0", "e0", "b1", "b2", "b3", "b4", "e4", "e2"}));
  EXPECT_EQ(run.thrown, "broken 1");
}

// Steps that end at once and steps resumed on other threads (some while the caller is
// still starting tasks) are each run by exactly one task, and the wait ends after the last.
TEST_F(FewTasksTest, OnAPoolEveryStepRunsOnce) {
  asio::thread_pool pool(4);
  constexpr std::size_t kSteps = 300;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::atomic<int>> runs(kSteps);
    auto step = [&](std::size_t i) -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      for (std::size_t hop = 0; hop < i % 3; ++hop) co_await asio::post(ex, asio::use_awaitable);
      runs[i].fetch_add(1);
    };
    auto all = [&]() -> asio::awaitable<bool> {
      co_await each_on_few_tasks(kSteps, step, 4);
      for (const auto& r : runs)
        if (r.load() != 1) co_return false;
      co_return true;
    };
    EXPECT_TRUE(asio::co_spawn(pool, all(), asio::use_future).get()) << "round " << round;
  }
}

TEST_F(FewTasksTest, ACancelledCallerCancelsItsStepsAndWaitsForThemToEnd) {
  Run run{*this, {clock_60s, clock_60s, none}, 0};
  asio::cancellation_signal cancel;
  run.start(cancel.slot());
  EXPECT_EQ(clock->sleepers(), 2u);
  EXPECT_EQ(run.seen, (std::vector<std::string>{"b0", "b1", "b2", "e2"}));
  cancel.emit(asio::cancellation_type::terminal);
  settle();
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.thrown.find("Operation canceled") != std::string::npos, true) << run.thrown;
  EXPECT_EQ(clock->sleepers(), 0u);
  EXPECT_EQ(run.seen, (std::vector<std::string>{"b0", "b1", "b2", "e2"}));
}

}  // namespace
}  // namespace corvane::async
