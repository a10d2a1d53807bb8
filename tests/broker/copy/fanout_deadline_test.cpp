// The fan-out's answer wait over steps started at once: the deadline answers for the
// steps still running and leaves them running.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "async/clock.hpp"
#include "broker/copy/mirror/fanout.hpp"
#include "support/clocked_steps.hpp"

namespace corvane::broker::copy {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct StepsAtOnceTest : ::testing::Test, corvane::testing::ClockedSteps {};

// The fan-out's answer wait: at the deadline a step still running reads unknown, its
// frame is ended, and it goes on to its end without anyone waiting for it.
TEST_F(StepsAtOnceTest, TheDeadlineAnswersForTheStepsStillRunningAndLeavesThemRunning) {
  std::vector<FollowerRun> runs;
  std::vector<FollowerFrame> frames(3);
  const auto copy = [&](std::string account, int waits, bool crash = false) -> asio::awaitable<CopyResult> {
    auto name = co_await step(account, waits, 10s, crash);
    CopyResult r;
    r.account_id = core::AccountId(name);
    r.account = name;
    r.outcome = CopyOutcome::copied;
    co_return r;
  };
  runs.push_back(FollowerRun{frames[0], core::AccountId("A"), "Account A"});
  runs.push_back(FollowerRun{frames[1], core::AccountId("B"), "Account B"});
  runs.push_back(FollowerRun{frames[2], core::AccountId("C"), "Account C"});
  // A, B after 20 s, C crashing after 10 s.
  std::vector<std::size_t> made;
  const auto work = [&](std::size_t i) {
    made.push_back(i);
    return i == 0 ? copy("A", 0) : i == 1 ? copy("B", 2) : copy("C", 1, true);
  };
  std::optional<std::vector<CopyResult>> got;
  auto run = [&]() -> asio::awaitable<void> { got = co_await run_followers(clock, 15, std::move(runs), work); };
  asio::co_spawn(io, run(), asio::detached);
  settle();
  clock->advance(10s);
  settle();
  EXPECT_FALSE(got);
  clock->advance(5s);
  settle();
  ASSERT_TRUE(got);
  EXPECT_EQ(made, (std::vector<std::size_t>{0, 1, 2}));
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].outcome, CopyOutcome::copied);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ((*got)[i].outcome, CopyOutcome::unknown) << i;
    EXPECT_EQ((*got)[i].text, "no answer in 15 s; check its orders") << i;
  }
  EXPECT_EQ((*got)[1].account, "Account B");
  EXPECT_TRUE(frames[0].go_on());
  EXPECT_FALSE(frames[1].go_on());
  EXPECT_FALSE(frames[2].go_on());
  clock->advance(5s);
  settle();
  EXPECT_EQ(trail, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace corvane::broker::copy
