// What a restart keeps beside the records: unconfirmed sends while they count, and the
// copy links within their bound of leader orders.
#include <gtest/gtest.h>

#include "store/copy_links_repo.hpp"
#include "store/unconfirmed_sends_repo.hpp"
#include "store_fixture.hpp"

namespace corvane::store {
namespace {

using testing::StoreTest;

UnconfirmedSendRow send(std::string reference, std::int64_t at, bool order = true) {
  UnconfirmedSendRow row{"rithmic-test", "acc", std::move(reference), "BUY 1 NQZ6 LMT 20975"};
  if (order) {
    row.instrument = "NQZ6.CME-RITHMIC";
    row.side = "buy";
    row.qty = "1";
  }
  row.sent_at = at;
  return row;
}

using UnconfirmedSendsTest = StoreTest;

TEST_F(UnconfirmedSendsTest, SendsCountUntilTheirWindowAndTheOldOnesGo) {
  UnconfirmedSendsRepo repo(*store_);
  ASSERT_TRUE(repo.keep(send("ord_1", 100), 0));
  ASSERT_TRUE(repo.keep(send("acc-7-legs", 150, false), 0));
  // The same reference again replaces its row.
  auto again = send("ord_1", 120);
  again.label = "BUY 1 NQZ6 LMT 20980";
  ASSERT_TRUE(repo.keep(again, 0));
  auto rows = repo.counting(0);
  ASSERT_TRUE(rows) << rows.error().to_string();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], again);
  EXPECT_EQ((*rows)[1], send("acc-7-legs", 150, false));

  // A send older than the window's start is gone once read, and once another is kept.
  rows = repo.counting(121);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].reference, "acc-7-legs");
  EXPECT_EQ(text("SELECT count(*) FROM unconfirmed_sends"), "1");
  ASSERT_TRUE(repo.keep(send("ord_2", 300), 200));
  EXPECT_EQ(text("SELECT group_concat(reference) FROM unconfirmed_sends"), "ord_2");
}

CopyLinkRow link(std::string leader, std::string follower_order, std::int64_t at) {
  return CopyLinkRow{std::move(leader), "cg1", "paper-main", "0", "paper-2", std::move(follower_order), at};
}

using CopyLinksTest = StoreTest;

TEST_F(CopyLinksTest, LinksComeBackInTheirOrderWithinTheBound) {
  CopyLinksRepo repo(*store_);
  const std::vector<CopyLinkRow> first{link("L1", "F1", 10), link("L1", "F2", 10)};
  ASSERT_TRUE(repo.apply(first, {}));
  auto second = link("L2", "F3", 20);
  second.leader_position.reset();
  ASSERT_TRUE(repo.apply(std::vector<CopyLinkRow>{second, link("L3", "F4", 30)}, {}));
  // A copy kept already stays once.
  ASSERT_TRUE(repo.apply(std::vector<CopyLinkRow>{link("L1", "F1", 10)}, {}));
  auto rows = repo.newest(10);
  ASSERT_TRUE(rows) << rows.error().to_string();
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0], first[0]);
  EXPECT_EQ((*rows)[1], first[1]);
  EXPECT_EQ((*rows)[2], second);
  EXPECT_EQ((*rows)[3].leader_order, "L3");

  // A dropped leader order goes with all its copies.
  ASSERT_TRUE(repo.apply({}, std::vector<std::string>{"L1"}));
  rows = repo.newest(10);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 2u);

  // Past the bound the oldest leader orders go for good.
  ASSERT_TRUE(repo.apply(std::vector<CopyLinkRow>{link("L4", "F5", 40), link("L4", "F6", 40)}, {}));
  rows = repo.newest(2);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].leader_order, "L3");
  EXPECT_EQ((*rows)[1].follower_order, "F5");
  EXPECT_EQ((*rows)[2].follower_order, "F6");
  EXPECT_EQ(text("SELECT count(DISTINCT leader_order) FROM copy_links"), "2");
}

}  // namespace
}  // namespace corvane::store
