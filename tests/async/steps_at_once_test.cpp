// Steps started at once: a step that never waits is over when `start` returns, one
// that waits is over once what it waits for comes; a crash in one is thrown only after
// every step ended; a step can be an operation and a function that takes its result;
// steps resumed on other threads of a pool keep their own results; a cancelled caller
// passes its cancellation on to its steps.
#include <gtest/gtest.h>

#include <optional>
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
#include "async/steps_at_once.hpp"
#include "support/clocked_steps.hpp"

namespace corvane::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct StepsAtOnceTest : ::testing::Test, corvane::testing::ClockedSteps {};

TEST_F(StepsAtOnceTest, AStepThatNeverWaitsIsOverOnStartAndOneThatWaitsWhenItsWaitEnds) {
  std::optional<std::vector<std::string>> got;
  auto run = [&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto steps = StepsAtOnce<std::string>::make(3);
    steps->start(ex, 0, step("waits", 1));
    steps->start(ex, 1, step("at once", 0));
    // Ran on this thread before start returned; the other has not yet.
    EXPECT_EQ(trail, std::vector<std::string>{"at once"});
    EXPECT_FALSE(steps->ended(0));
    EXPECT_TRUE(steps->ended(1));
    steps->start(ex, 2, step("at once too", 0));
    EXPECT_FALSE(steps->all_ended());
    co_await steps->wait_all();
    std::vector<std::string> out;
    for (std::size_t i = 0; i < 3; ++i) out.push_back(steps->take(i).value_or("none"));
    EXPECT_FALSE(steps->take(0)) << "a result is taken once";
    got = std::move(out);
  };
  asio::co_spawn(io, run(), asio::detached);
  settle();
  EXPECT_FALSE(got);
  clock->advance(1s);
  settle();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{"waits", "at once", "at once too"}));
  EXPECT_EQ(trail, (std::vector<std::string>{"at once", "at once too", "waits"}));
}

TEST_F(StepsAtOnceTest, ACrashIsThrownOnceEveryStepEndedAndTheOthersStillRun) {
  std::optional<std::string> thrown;
  std::vector<std::size_t> crashed;
  auto run = [&]() -> asio::awaitable<void> {
    // Index 0 waits, 1 crashes at once, 2 crashes after a wait, 3 never waits.
    std::vector<asio::awaitable<std::string>> list;
    list.push_back(step("slow", 2));
    list.push_back(step("one", 0, 1s, true));
    list.push_back(step("two", 1, 1s, true));
    list.push_back(step("fast", 0));
    auto each = [&](std::size_t i) -> asio::awaitable<void> { co_await std::move(list[i]); };
    try {
      co_await each_at_once(list.size(), each);
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
  };
  asio::co_spawn(io, run(), asio::detached);
  settle();
  clock->advance(1s);
  settle();
  EXPECT_FALSE(thrown) << "thrown before the slow step ended";
  clock->advance(1s);
  settle();
  EXPECT_EQ(thrown, "broken one") << "the first crash by index";
  EXPECT_EQ(trail, (std::vector<std::string>{"fast", "slow"}));

  // The crash hook sees every crash, whenever it comes.
  auto steps = StepsAtOnce<std::string>::make(2, [&](std::size_t i, std::exception_ptr) { crashed.push_back(i); });
  auto start = [&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    steps->start(ex, 0, step("late", 1, 1s, true));
    steps->start(ex, 1, step("early", 0, 1s, true));
  };
  asio::co_spawn(io, start(), asio::detached);
  settle();
  EXPECT_EQ(crashed, std::vector<std::size_t>{1});
  clock->advance(1s);
  settle();
  EXPECT_EQ(crashed, (std::vector<std::size_t>{1, 0}));
  EXPECT_FALSE(steps->take(0));
  EXPECT_TRUE(steps->all_ended());
}

// A step made of an operation and a plain function: the function takes the operation's
// result on the step's own task (at once when the operation never waits), its answer
// is the step's result, and a throw from either is the step's crash (a throwing
// operation leaves the function uncalled).
TEST_F(StepsAtOnceTest, AnOperationAndWhatFollowsItAreOneStep) {
  struct Case {
    const char* name;
    int waits;
    bool op_throws;
    bool then_throws;
    std::optional<std::string> kept;
    std::optional<std::string> crash;
    std::vector<std::string> trail;
  };
  const std::vector<Case> cases{
      {"at once", 0, false, false, "at once!", std::nullopt, {"at once", "then at once"}},
      {"waits", 1, false, false, "waits!", std::nullopt, {"waits", "then waits"}},
      {"op throws", 1, true, false, std::nullopt, "broken op throws", {}},
      {"then throws", 0, false, true, std::nullopt, "then broke then throws", {"then throws"}},
      {"then throws late", 2, false, true, std::nullopt, "then broke then throws late", {"then throws late"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trail.clear();
    std::vector<std::size_t> crashed;
    auto steps = StepsAtOnce<std::string>::make(1, [&](std::size_t i, std::exception_ptr) { crashed.push_back(i); });
    std::optional<bool> ended_at_start;
    auto run = [&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      const std::string name = c.name;
      const bool then_throws = c.then_throws;
      steps->start(ex, 0, step(name, c.waits, 1s, c.op_throws), [this, name, then_throws](std::string got) {
        if (then_throws) throw std::runtime_error("then broke " + got);
        trail.push_back("then " + got);
        return got + "!";
      });
      ended_at_start = steps->ended(0);
      co_await steps->wait_all();
    };
    asio::co_spawn(io, run(), asio::detached);
    for (int i = 0; i <= c.waits; ++i) {
      settle();
      clock->advance(1s);
    }
    settle();
    EXPECT_EQ(ended_at_start, c.waits == 0);
    ASSERT_TRUE(steps->all_ended());
    EXPECT_EQ(steps->take(0), c.kept);
    std::optional<std::string> crash;
    if (auto e = steps->first_crash()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::runtime_error& x) {
        crash = x.what();
      }
    }
    EXPECT_EQ(crash, c.crash);
    EXPECT_EQ(crashed, c.crash ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
    EXPECT_EQ(trail, c.trail);
  }
}

// On a pool of threads, steps that end in their start and steps resumed on other threads
// (some while their start is still going on) each keep their own result, whichever
// thread ends them, and the caller's wait ends once the last one did.
TEST_F(StepsAtOnceTest, StepsResumedOnOtherThreadsKeepTheirOwnResults) {
  asio::thread_pool pool(4);
  constexpr std::size_t kSteps = 300;
  const auto one = [](std::size_t i) -> asio::awaitable<std::string> {
    auto ex = co_await asio::this_coro::executor;
    // Every third ends at once; the others hop to the pool once or twice first.
    for (std::size_t hop = 0; hop < i % 3; ++hop) co_await asio::post(ex, asio::use_awaitable);
    co_return std::to_string(i);
  };
  for (int round = 0; round < 20; ++round) {
    auto run = [&]() -> asio::awaitable<std::vector<std::string>> {
      auto ex = co_await asio::this_coro::executor;
      auto steps = StepsAtOnce<std::string>::make(kSteps);
      for (std::size_t i = 0; i < kSteps; ++i) {
        if (i % 2 == 0) {
          steps->start(ex, i, one(i));
        } else {
          steps->start(ex, i, one(i), [](std::string got) { return got + "+"; });
        }
      }
      co_await steps->wait_all();
      std::vector<std::string> out;
      for (std::size_t i = 0; i < kSteps; ++i) out.push_back(steps->take(i).value_or("none"));
      EXPECT_FALSE(steps->first_crash());
      co_return out;
    };
    auto got = asio::co_spawn(pool, run(), asio::use_future).get();
    ASSERT_EQ(got.size(), kSteps);
    for (std::size_t i = 0; i < kSteps; ++i)
      ASSERT_EQ(got[i], std::to_string(i) + (i % 2 == 0 ? "" : "+")) << "round " << round << " step " << i;
  }
  pool.join();
}

// A cancelled caller: every step still running is cancelled, and the wait ends only
// once all of them unwound.
TEST_F(StepsAtOnceTest, ACancelledCallerCancelsItsStepsAndWaitsForThemToEnd) {
  bool aborted = false;
  std::vector<std::string> unwound;
  auto waits = [&](std::string name) -> asio::awaitable<void> {
    try {
      co_await clock->sleep_for(60s);
      trail.push_back(name);
    } catch (const boost::system::system_error&) {
      unwound.push_back(name);
    }
    // One more wait after the cancellation: the caller still waits for it.
    auto ex = co_await asio::this_coro::executor;
    co_await asio::this_coro::reset_cancellation_state();
    co_await asio::post(ex, asio::use_awaitable);
    unwound.push_back(name + " done");
  };
  auto run = [&]() -> asio::awaitable<void> {
    std::vector<std::string> names{"x", "y"};
    auto each = [&](std::size_t i) { return waits(names[i]); };
    try {
      co_await each_at_once(names.size(), each);
    } catch (const boost::system::system_error& e) {
      aborted = e.code() == asio::error::operation_aborted;
    }
  };
  asio::cancellation_signal cancel;
  asio::co_spawn(io, run(), asio::bind_cancellation_slot(cancel.slot(), asio::detached));
  settle();
  EXPECT_EQ(clock->sleepers(), 2u);
  cancel.emit(asio::cancellation_type::terminal);
  settle();
  EXPECT_TRUE(aborted);
  EXPECT_EQ(unwound, (std::vector<std::string>{"x", "y", "x done", "y done"}));
  EXPECT_TRUE(trail.empty());
  EXPECT_EQ(clock->sleepers(), 0u);
}

}  // namespace
}  // namespace corvane::async
