/*
 * Tests Late, which takes a value once and hands it to followers, first on one thread and then
 * with a setter racing a follower.
 */
#include "core/late.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace corvane::core {
namespace {

TEST(Late, FollowersSeeTheFirstValueOnceWhetherTheyCameBeforeOrAfter) {
  Late<std::string> late;
  std::vector<std::string> seen;
  late.when_set([&](const std::string& v) { seen.push_back("early " + v); });
  EXPECT_FALSE(late.get().has_value());
  EXPECT_TRUE(seen.empty());

  late.set("first");
  late.set("second");  // dropped: the value never changes once given
  late.when_set([&](const std::string& v) { seen.push_back("late " + v); });

  EXPECT_EQ(late.get(), "first");
  EXPECT_EQ(seen, (std::vector<std::string>{"early first", "late first"}));
}

TEST(Late, AFollowerAddedWhileTheValueIsGivenRunsExactlyOnce) {
  // The thread order varies from run to run, so many rounds are needed to meet different
  // interleavings.
  for (int round = 0; round < 200; ++round) {
    Late<int> late;
    std::atomic<int> runs{0};
    std::thread giver([&] { late.set(7); });
    // One counter tells the failures apart: a missed call leaves 0, a doubled call 2, and a wrong
    // value adds 100.
    std::thread follower([&] { late.when_set([&](const int& v) { runs += v == 7 ? 1 : 100; }); });
    giver.join();
    follower.join();
    EXPECT_EQ(runs.load(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace corvane::core
