// The recent problems the runtime's log keeps for feedback reports.
#include <gtest/gtest.h>

#include "runtime/logging/logging.hpp"
#include "runtime/logging/recent_errors.hpp"
#include "support/runtime_log.hpp"

namespace corvane::runtime {
namespace {

TEST(RecentErrors, TheLogKeepsErrorsAndItsOwnWarnings) {
  ASSERT_TRUE(corvane::testing::RuntimeLog::open());
  auto& recent = RecentErrors::process();
  // The ring belongs to the process and may already hold problems from elsewhere, so the test
  // counts from what it finds. It needs room for three more before the ring is full.
  const auto before = recent.last(RecentErrors::kCapacity).size();
  log("corvane_market::hub")->warn("reconnect failed provider={}", "rithmic");
  log("hyper::client")->warn("a library's warning");
  log("hyper::client")->error("a library's error");
  log("corvane_runtime::cli")->info("not a problem");
  log("corvane_runtime::feedback")->error("{}", std::string(390, 'e') + "é" + std::string(20, 'x'));
  // Five lines are logged and three kept: the library's warning and the info line are dropped. The
  // answer runs from oldest to newest.
  const auto kept = recent.last(3);
  ASSERT_EQ(recent.last(RecentErrors::kCapacity).size(), before + 3);
  EXPECT_EQ(kept[0].target, "corvane_market::hub");
  EXPECT_EQ(kept[0].level, ProblemLevel::warn);
  EXPECT_EQ(kept[0].text, "reconnect failed provider=rithmic");
  EXPECT_EQ(kept[1].target, "hyper::client");
  EXPECT_EQ(kept[1].level, ProblemLevel::error);
  // 390 + 1 + 9 makes 400. The é is one character but two bytes in UTF-8, so the cut counts
  // characters and not bytes.
  EXPECT_EQ(kept[2].text, std::string(390, 'e') + "é" + std::string(9, 'x'));  // 400 characters
}

// Of the pushes 0 to 104 the first five are overwritten, which leaves 5 to 104. Asking for 1000
// answers just those 100.
TEST(RecentErrors, TheRingHoldsTheLast100) {
  RecentErrors recent;
  for (int i = 0; i < 105; ++i) recent.push({"corvane", std::to_string(i), ProblemLevel::error, core::Timestamp{i}});
  const auto all = recent.last(1000);
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front().text, "5");
  EXPECT_EQ(all.back().text, "104");
  EXPECT_EQ(recent.last(2).front().text, "103");
}

}  // namespace
}  // namespace corvane::runtime
