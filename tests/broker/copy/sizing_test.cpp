// Follower sizing: the follower's closing and opening parts of a leader order, and the
// words when nothing is sent (the rules' own examples, and the edges between them).
#include <gtest/gtest.h>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/mirror/sizing.hpp"

namespace corvane::broker::copy {
namespace {

using core::Side;
using testing::dec;
using testing::follower;

// Halves round away from zero: -3 at 0.5 is -1.5 and becomes -2, while 1 at 0.4 becomes 0. A fixed
// size, the third argument of follower, replaces the multiplier and takes only the leader's sign,
// so -7 at 10x with fixed 2 is -2. A flat leader still gives 0.
TEST(CopySizingTest, SizeFor) {
  EXPECT_EQ(size_for(follower("f", "0.5"), dec("1")), dec("1"));
  EXPECT_EQ(size_for(follower("f", "0.5"), dec("-3")), dec("-2"));
  EXPECT_EQ(size_for(follower("f", "0.4"), dec("1")), dec("0"));
  EXPECT_EQ(size_for(follower("f", "10", "2"), dec("-7")), dec("-2"));
  EXPECT_EQ(size_for(follower("f", "1", "2"), dec("0")), dec("0"));
}

TEST(CopySizingTest, FollowerOrderPartsAndWords) {
  struct Case {
    const char* what;
    const char* l0;
    Side side;
    const char* q;
    bool reduce_only;
    const char* f0;
    CopyFollower f;
    const char* closing;
    const char* opening;
    const char* words;  // when both are zero
  };
  // The opening part is the follower's size after the order less what it holds on that side. With
  // the leader going from 2 to 3 at 0.5x, the size grows from 1 to 2, so a holder of 1 opens 1.
  // The closing part is what the size shrinks by, capped at what is held: 3 to 1 shrinks by 2, but
  // a holder of 1 closes 1.
  const Case cases[] = {
      {"flat buys 2", "0", Side::buy, "2", false, "0", follower("f"), "0", "2", nullptr},
      {"0.4x rounds to 0", "0", Side::buy, "1", false, "0", follower("f", "0.4"), "0", "0",
       "1 at 0.4\u00d7 rounds to 0 contracts; nothing sent"},
      {"0.5x rounds half up", "0", Side::buy, "1", false, "0", follower("f", "0.5"), "0", "1", nullptr},
      {"adds what its size grows by", "2", Side::buy, "1", false, "1", follower("f", "0.5"), "0", "1", nullptr},
      {"at or over its size", "2", Side::buy, "1", false, "3", follower("f"), "0", "0",
       "it holds Long 3 NQZ6 already, at or over its size of 3; nothing sent"},
      {"reduces by what its size shrinks by", "3", Side::sell, "1", false, "3", follower("f"), "1", "0", nullptr},
      {"reduces no more than it holds", "3", Side::sell, "2", false, "1", follower("f"), "1", "0", nullptr},
      {"fixed size stays", "3", Side::sell, "1", false, "2", follower("f", "1", "2"), "0", "0",
       "its size at fixed 2 stays 2; nothing sent"},
      {"no position to close", "2", Side::sell, "2", false, "0", follower("f"), "0", "0",
       "no NQZ6 position to close; nothing sent"},
      {"reverse: close 2 then sell 3", "2", Side::sell, "5", false, "2", follower("f"), "2", "3", nullptr},
      {"reverse less what it holds there", "2", Side::sell, "5", false, "-1", follower("f"), "0", "2", nullptr},
      {"reduce-only past flat only closes", "2", Side::sell, "5", true, "2", follower("f"), "2", "0", nullptr},
      {"reduce-only on its own side", "-1", Side::sell, "1", true, "-1", follower("f"), "0", "0", "nothing to copy"},
      {"a fixed follower opens its size", "0", Side::sell, "7", false, "0", follower("f", "1", "2"), "0", "2", nullptr},
  };
  for (const auto& c : cases) {
    const auto parts = follower_order_parts(dec(c.l0), c.side, dec(c.q), c.reduce_only, dec(c.f0), c.f);
    EXPECT_EQ(parts.closing, dec(c.closing)) << c.what;
    EXPECT_EQ(parts.opening, dec(c.opening)) << c.what;
    // Rows that send something leave the words null, so the text is compared only where both parts
    // are zero.
    if (c.words) {
      EXPECT_EQ(nothing_sent_words(dec(c.l0), c.side, dec(c.q), c.reduce_only, dec(c.f0), c.f, "NQZ6"), c.words)
          << c.what;
    }
  }
}

TEST(CopySizingTest, SplitAndPositionAfter) {
  // A sell of 5 from long 2 closes 2 and opens the other 3. Reduce-only drops the opening part, so
  // from flat nothing is left of the order.
  EXPECT_EQ(split_order(dec("2"), Side::sell, dec("5"), false), (OrderParts{dec("2"), dec("3")}));
  EXPECT_EQ(split_order(dec("0"), Side::sell, dec("5"), true), (OrderParts{dec("0"), dec("0")}));
  EXPECT_EQ(position_after(dec("2"), Side::sell, dec("5"), false), dec("-3"));
  EXPECT_EQ(position_after(dec("2"), Side::sell, dec("5"), true), dec("0"));
  // A reduce-only buy on a long has nothing to reduce, so the position stays 2 instead of growing
  // to 7.
  EXPECT_EQ(position_after(dec("2"), Side::buy, dec("5"), true), dec("2"));

}

}  // namespace
}  // namespace corvane::broker::copy
