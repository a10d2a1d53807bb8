/*
 * Checks how approvals and drafts are stored, rewritten and listed. Rows go in through put(),
 * which takes the write time separately, and come back as parsed bodies from pending() or live();
 * raw SQL shows the columns those lists do not expose. A later put() updates the state of a row
 * but leaves its origin alone, and a row that drops out of a list stays in its table.
 */
#include "store/approvals_repo.hpp"

#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace corvane::store {
namespace {

// The row is financial and goes stale 100 after its creation, so created 5 gives stale_at 105.
ApprovalRow approval(std::string id, std::string status, std::int64_t created) {
  return ApprovalRow{id, true, status, "orders.submit", "s1", "d1", created, created + 100, "{\"id\":\"" + id + "\"}"};
}

// id is copied, not moved, because the body at the end of the list still needs it; account is used
// once and can be moved.
DraftRow draft(std::string id, std::string account, bool live, std::int64_t created) {
  return DraftRow{id, "a1", std::move(account), "NQ", "orders.submit", live, created, "{\"draftId\":\"" + id + "\"}"};
}

using ApprovalsRepoTest = testing::StoreTest;

TEST_F(ApprovalsRepoTest, LaterWriteKeepsWhereTheApprovalCameFrom) {
  ApprovalsRepo repo(*store_);
  ASSERT_TRUE(repo.put(approval("x", "pending", 5), 10));
  auto changed = approval("x", "approved", 6);
  changed.tool = "orders.cancel";
  changed.financial = false;
  // The stored s1 must survive this. Were it overwritten with NULL, the joined SQL text below
  // would turn NULL as a whole.
  changed.session_id.reset();
  changed.stale_at = 999;
  changed.body = R"({"id":"x","status":"approved"})";
  ASSERT_TRUE(repo.put(changed, 20));
  EXPECT_EQ(text("SELECT count(*) FROM approvals"), "1");
  // Status, updated_at and body follow the second write. Kind, tool, session, draft, created_at
  // (5, not 6) and stale_at (105, not 999) stay from the first.
  EXPECT_EQ(text("SELECT kind || ',' || status || ',' || tool || ',' || session_id || ',' || draft_id || ',' || "
                 "created_at || ',' || stale_at || ',' || updated_at || ',' || body FROM approvals"),
            R"(financial,approved,orders.submit,s1,d1,5,105,20,{"id":"x","status":"approved"})");
}

TEST_F(ApprovalsRepoTest, PendingInOrder) {
  ApprovalsRepo repo(*store_);
  ASSERT_TRUE(repo.put(approval("c", "pending", 5), 1));
  ASSERT_TRUE(repo.put(approval("b", "pending", 5), 1));
  ASSERT_TRUE(repo.put(approval("a", "pending", 9), 1));
  ASSERT_TRUE(repo.put(approval("z", "rejected", 1), 1));
  auto pending = repo.pending();
  ASSERT_TRUE(pending);
  std::vector<std::string> ids;
  for (const auto& v : *pending) ids.push_back(v.find("id")->as_string());
  // b and c share creation time 5 and c was put first, so the id breaks the tie. z is the oldest
  // but is rejected, so it is absent.
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a"}));
  ASSERT_TRUE(repo.put(approval("b", "cancelled", 5), 2));
  EXPECT_EQ(repo.pending()->size(), 2u);
}

TEST_F(ApprovalsRepoTest, OneBadBodyFailsTheListAndBadBodiesAreNotWritten) {
  ApprovalsRepo repo(*store_);
  ASSERT_TRUE(repo.put(approval("a", "pending", 1), 1));
  ASSERT_TRUE(repo.put(approval("b", "pending", 2), 1));
  ASSERT_TRUE(repo.put(approval("c", "pending", 3), 1));
  exec(R"(UPDATE approvals SET body = '{"id":"b"}x' WHERE approval_id = 'b')");
  auto pending = repo.pending();
  ASSERT_FALSE(pending);
  // The valid object takes ten characters, so the stray x is found at column 11; the good rows a
  // and c are not returned either.
  EXPECT_EQ(pending.error().to_string(), "json: trailing characters at line 1 column 11");

  auto bad = approval("d", "pending", 4);
  bad.body = "{\"id\":";
  auto r = repo.put(bad, 1);
  ASSERT_FALSE(r);
  // The text stops after its sixth character, where a value should follow.
  EXPECT_EQ(r.error().to_string(), "json: EOF while parsing a value at line 1 column 6");
  EXPECT_EQ(text("SELECT count(*) FROM approvals"), "3");
}

TEST_F(ApprovalsRepoTest, LiveDrafts) {
  DraftsRepo repo(*store_);
  ASSERT_TRUE(repo.put(draft("d1", "acc1", true, 1), 1));
  ASSERT_TRUE(repo.put(draft("d2", "acc2", true, 2), 1));
  EXPECT_EQ(repo.live(std::nullopt)->size(), 2u);
  EXPECT_EQ(repo.live("acc1")->size(), 1u);
  EXPECT_TRUE(repo.live("nobody")->empty());

  // Moving a draft to another account; cancelling one keeps its row.
  auto moved = draft("d1", "acc2", true, 50);
  moved.tool = "other";
  // The account follows the new write, while tool and created_at keep their first values.
  ASSERT_TRUE(repo.put(moved, 2));
  EXPECT_TRUE(repo.live("acc1")->empty());
  EXPECT_EQ(repo.live("acc2")->size(), 2u);
  EXPECT_EQ(text("SELECT tool || ',' || created_at FROM drafts WHERE draft_id = 'd1'"), "orders.submit,1");
  ASSERT_TRUE(repo.put(draft("d2", "acc2", false, 2), 3));
  EXPECT_EQ(repo.live(std::nullopt)->size(), 1u);
  EXPECT_EQ(text("SELECT live FROM drafts WHERE draft_id = 'd2'"), "0");
}

}  // namespace
}  // namespace corvane::store
