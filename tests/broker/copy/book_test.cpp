// The copy book: group ids, the stored row (its form, an unreadable one kept aside
// before it is written over, a failed save), the lookups and the change channel.
#include <gtest/gtest.h>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/topics.hpp"
#include "core/json/json.hpp"
#include "store/settings_repo.hpp"
#include "support/log_capture.hpp"

namespace corvane::broker::copy {
namespace {

using testing::CopyFixture;
using testing::drive;
using testing::kT0;
using testing::follower;
using testing::group;

// The next id is one past the highest number that follows "cg", so gaps are not filled: cg1 and
// cg7 give cg8. Ids such as copy1, cg-3, cg1x or a number too big for 64 bits are passed over, and
// a list with nothing else starts at cg1. A plus sign before digits does count, so cg+5 beside cg2
// gives cg6. The last case ends on the largest unsigned 64-bit number.
TEST(CopyBookIdsTest, NextId) {
  struct Case {
    std::vector<std::string> ids;
    std::string next;
  };
  const Case cases[] = {
      {{}, "cg1"},
      {{"cg1", "cg7"}, "cg8"},
      {{"copy1", "cg", "cgX", "cg-3", "cg+", "cg99999999999999999999", "cg1x"}, "cg1"},
      {{"cg+5", "cg2"}, "cg6"},
      {{"cg18446744073709551614"}, "cg18446744073709551615"},
  };
  for (const auto& c : cases) {
    std::vector<CopyGroup> groups;
    for (const auto& id : c.ids) groups.push_back(group(id, "P1", {}));
    // A failure prints the number of ids in the case; two cases have 2, and the expected id tells
    // those apart.
    EXPECT_EQ(CopyBook(groups).next_id(), c.next) << c.ids.size();
  }
}

TEST(CopyBookIdsTest, LookupsCompareExactly) {
  CopyBook book({group("cg1", "P1", {follower("P2")}, false), group("cg2", "P3", {follower("P4")}, true)});
  EXPECT_EQ(book.leader_group(core::AccountId("P1")), std::nullopt);  // off never counts
  // Unlike the leader lookup, involves() also counts a group that is switched off, and it finds
  // followers as well as leaders.
  EXPECT_TRUE(book.involves(core::AccountId("P1")));
  EXPECT_TRUE(book.involves(core::AccountId("P2")));
  EXPECT_FALSE(book.involves(core::AccountId("p2")));
  EXPECT_EQ(book.leader_group(core::AccountId("P3"))->id, "cg2");
  EXPECT_EQ(book.group("cg2")->leader_id, core::AccountId("P3"));
  EXPECT_EQ(book.group("CG2"), std::nullopt);
}

// Pins the exact text of a stored group. P2 shows that a missing fixed quantity and unset flags
// are left out instead of being written as null or false, and times are nanoseconds since the Unix
// epoch.
TEST(CopyRecordsTest, StoredFollowerFormAndRefusals) {
  const auto g = group("cg1", "P1", {follower("P2"), follower("P3", "0.5", "2")});
  auto h = g;
  h.followers[1].micro = true;
  h.followers[1].paused = true;
  EXPECT_EQ(core::json::to_text(h),
            R"({"id":"cg1","name":"Group cg1","leaderId":"P1","followers":[{"accountId":"P2","multiplier":1},)"
            R"({"accountId":"P3","multiplier":0.5,"fixedQty":2,"micro":true,"paused":true}],"enabled":false,)"
            R"("createdAt":1797433200000000000,"updatedAt":1797433200000000000})");
  // Reads back g, not h, so the keys its text leaves out must come back as their defaults for the
  // two to be equal.
  auto back = core::json::from_text<CopyGroup>(core::json::to_text(g));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, g);
  // The reader is strict: a misspelt, absent or repeated key refuses the follower, so a damaged
  // row can't load with a silently defaulted size or the wrong account.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"accountId":"P2","size":1})", "unknown field `size`"},
      {R"({"multiplier":1})", "missing field `accountId`"},
      {R"({"accountId":"P2","accountId":"P3"})", "duplicate field `accountId`"},
  };
  for (const auto& [text, message] : refused) {
    auto read = core::json::from_text<CopyFollower>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().to_string().find(message), std::string::npos) << read.error().to_string();
  }
}

// Tests that need a stored row call use_store() first, because these helpers read through db,
// which is empty until then.
class CopyBookStoreTest : public CopyFixture {
 protected:
  // Gives the row as re-serialised JSON, so comparisons are on content and not on spacing. A
  // failed read and an absent row both come back as nullopt.
  std::optional<std::string> row(std::string_view key) {
    auto v = store::SettingsRepo(*db).get(key);
    return v && *v ? std::optional<std::string>(core::json::to_text(**v)) : std::nullopt;
  }
  // Reads the column with plain SQL because the test needs the row's own time, which the value
  // from row() doesn't carry.
  std::optional<std::int64_t> row_time(std::string_view key) {
    auto conn = db->conn();
    auto stmt = (*conn)->prepare(R"(SELECT updated_at FROM settings WHERE "key" = ?1)");
    auto v = stmt->query_row({key}, [](const store::Row& r) { return r.integer(0); });
    return v ? *v : std::nullopt;
  }
  // A fresh book over the same store, as a restart reads it.
  std::unique_ptr<CopyBook> reload() {
    auto book = std::make_unique<CopyBook>();
    // The store has to be attached before load(), which reads the groups from it.
    book->set_store(*db, &pool, clock);
    drive(io, book->load());
    return book;
  }
};

TEST_F(CopyBookStoreTest, ReplaceStoresTheListAndARestartReadsItBack) {
  use_store();
  // Subscribed before the replace, so that the change is already waiting when try_recv() looks for
  // it without blocking.
  auto changes = copy_mirror->book().subscribe_changes();
  auto g = group("cg1", "P1", {follower("P2")});
  // The 5 ns set this group apart from cg2 and from the fake clock, which both stand at kT0, so
  // the time found on the row can only have come from this group.
  g.updated_at.ns += 5;
  set_groups({g, group("cg2", "P3", {})});
  EXPECT_EQ(row_time(kGroupsKey), g.updated_at.ns);
  auto sent = changes.try_recv();
  ASSERT_TRUE(sent);
  EXPECT_EQ((*std::get_if<GroupList>(&*sent))->size(), 2u);
  auto again = reload();
  EXPECT_EQ(again->groups(), copy_mirror->book().groups());
  EXPECT_EQ(again->store_problem(), std::nullopt);

  set_groups({});
  // Clearing the list keeps the row and stores an empty array; with no group to take a time from,
  // the row's time is 0.
  EXPECT_EQ(row(kGroupsKey), "[]");
  EXPECT_EQ(row_time(kGroupsKey), 0);
}

TEST_F(CopyBookStoreTest, AnUnreadableRowIsKeptAsideBeforeItIsWrittenOver) {
  use_store();
  // Only the second group is broken, as it lacks leaderId, yet the whole row counts as unreadable:
  // the good cg1 isn't loaded on its own.
  const auto stored = R"([{"id":"cg1","name":"A","leaderId":"P1","followers":[],"enabled":false,"createdAt":1,"updatedAt":1},)"
                      R"({"id":"cg2","name":"B","followers":[],"enabled":false,"createdAt":1,"updatedAt":1}])";
  ASSERT_TRUE(store::SettingsRepo(*db).put(kGroupsKey, *core::json::parse(stored), 1));
  corvane::testing::LogCapture logs;
  auto book = reload();
  EXPECT_TRUE(book->groups().empty());
  EXPECT_FALSE(logs.lines_with("ignoring unreadable copy groups").empty());
  ASSERT_TRUE(book->store_problem());
  EXPECT_NE(book->store_problem()->find("copy.groups.unreadable"), std::string::npos);
  // Loading alone changes nothing on disk; the old row stays until the next replace.
  EXPECT_EQ(row(kGroupsKey), core::json::to_text(*core::json::parse(stored)));

  auto replaced = drive(io, book->replace({group("cg1", "P1", {})}));
  ASSERT_TRUE(replaced) << replaced.error();
  auto aside = store::SettingsRepo(*db).get(kUnreadableGroupsKey);
  ASSERT_TRUE(aside && *aside);
  // The old row is kept as one JSON string under "text", not as nested JSON.
  EXPECT_EQ(*(*aside)->as_object().find("text"), core::json::Value(core::json::to_text(*core::json::parse(stored))));
  // Once the old row is set aside and the new one written, the problem is cleared, and a further
  // reload finds the one new group.
  EXPECT_EQ(book->store_problem(), std::nullopt);
  EXPECT_EQ(reload()->groups().size(), 1u);
}

TEST_F(CopyBookStoreTest, AnEmptyArrayReadsWithoutWarning) {
  use_store();
  ASSERT_TRUE(store::SettingsRepo(*db).put(kGroupsKey, *core::json::parse("[]"), 0));
  corvane::testing::LogCapture logs;
  auto book = reload();
  EXPECT_TRUE(book->groups().empty());
  // The search text is shorter than the warning's, so it would also catch other log lines about
  // copy groups.
  EXPECT_TRUE(logs.lines_with("copy groups").empty());
  EXPECT_EQ(book->store_problem(), std::nullopt);
}

TEST_F(CopyBookStoreTest, TheGroupsTopicStartsWithTheCurrentList) {
  // No store is attached here, so the replace works on the list in memory alone.
  set_groups({group("cg1", "P1", {follower("P2")})});
  auto topics = copy_topics(copy_mirror->book_handle());
  ASSERT_EQ(topics.size(), 2u);
  EXPECT_EQ(topics[0]->name(), "copy.groups");
  EXPECT_EQ(topics[0]->options().capacity, 64u);
  EXPECT_EQ(topics[1]->options().capacity, 256u);
  auto snap = drive(io, topics[0]->snapshot(core::json::Value()));
  ASSERT_TRUE(snap);
  // The snapshot is a single event holding the whole list, so a new subscriber needs no earlier
  // events. The second topic has no current state to send and starts empty.
  ASSERT_EQ(snap->events.size(), 1u);
  EXPECT_EQ(snap->events[0], core::json::to_text(copy_mirror->book().groups()));
  EXPECT_TRUE(drive(io, topics[1]->snapshot(core::json::Value()))->events.empty());
}

}  // namespace
}  // namespace corvane::broker::copy
