// Copy group management: the checks of a group and of its wiring with the other groups
// (their refusals word for word), an update that keeps its leader, and the commit that
// cancels the working entry copies of followers that stop copying.
#include <gtest/gtest.h>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/tools.hpp"

namespace corvane::broker::copy {
namespace {

using testing::CopyFixture;
using testing::drive;
using testing::kT0;
using testing::follower;
using testing::group;

// Works on two levels: validate_group, check_wiring and enable_group run directly on group values
// and the fixture's account names, while the tools and apply_groups act on the mirror and are run
// through drive. apply_groups takes a complete new list of groups, saves it, and then cancels the
// working entry copies of followers the new list no longer copies to; a failed save stops it
// before any cancel. It answers with sentences on what it did or could not do. Orders and their
// links to the leader's order must exist before the commit, since a copy is recognised by its
// link.
class ManageTest : public CopyFixture {};

TEST_F(ManageTest, ValidateGroupRefusals) {
  const auto n = names();
  // The refusals for L2 below repeat this text, so the test stops here if L2 could follow after
  // all. L1 must be free to follow, as the valid base group contains it.
  ASSERT_EQ(n.at("L2").cannot_follow, "order entry is off for this account; turn it on in Accounts");
  EXPECT_EQ(n.at("L1").cannot_follow, std::nullopt);
  // P2 is in the list 51 times, yet the expected answer is the size limit and not "listed twice":
  // the count is checked before the single followers.
  std::vector<CopyFollower> fifty_one;
  for (int i = 0; i < 51; ++i) fifty_one.push_back(follower("P2"));
  struct Case {
    const char* what;
    std::function<void(CopyGroup&)> change;
    std::optional<std::string> refusal;
  };
  // A name's length is counted in characters, not bytes: 58 letters and two accented ones are 60
  // characters but 62 bytes in UTF-8, and pass; with 59 letters it is 61 and refused. A fixed size
  // puts the multiplier aside, so 50, far above the limit of 10, is accepted next to a fixed 1.
  // Both ends of each range are allowed.
  const Case cases[] = {
      {"valid", [](CopyGroup&) {}, std::nullopt},
      {"blank name", [](CopyGroup& g) { g.name = "  \t "; }, "Give the group a name."},
      {"60 characters", [](CopyGroup& g) { g.name = std::string(58, 'x') + "\u00e9\u00e9"; }, std::nullopt},
      {"61 characters", [](CopyGroup& g) { g.name = std::string(59, 'x') + "\u00e9\u00e9"; },
       "A group's name is at most 60 characters."},
      {"unknown leader", [](CopyGroup& g) { g.leader_id = core::AccountId("ZZ"); }, "No account ZZ."},
      {"51 followers", [&](CopyGroup& g) { g.followers = fifty_one; }, "A group copies to at most 50 accounts."},
      {"unknown follower", [](CopyGroup& g) { g.followers.push_back(follower("QQ")); }, "No account QQ."},
      {"leader follows before a later bad one",
       [](CopyGroup& g) {
         // Followers are checked in list order and the first refusal is returned, so P1 at the
         // front wins over the unknown QQ at the end.
         g.followers.insert(g.followers.begin(), follower("P1"));
         g.followers.push_back(follower("QQ"));
       },
       "P1 name leads this group; it cannot follow it too."},
      {"listed twice", [](CopyGroup& g) { g.followers.push_back(follower("P2", "2")); }, "P2 name is listed twice."},
      {"order entry off", [](CopyGroup& g) { g.followers.push_back(follower("L2")); },
       "L2 name cannot follow: order entry is off for this account; turn it on in Accounts."},
      {"fixed 2.5", [](CopyGroup& g) { g.followers[0] = follower("P2", "1", "2.5"); },
       "P2 name: a fixed size is 1 to 100 whole contracts."},
      {"fixed 101", [](CopyGroup& g) { g.followers[0] = follower("P2", "1", "101"); },
       "P2 name: a fixed size is 1 to 100 whole contracts."},
      {"fixed 0", [](CopyGroup& g) { g.followers[0] = follower("P2", "1", "0"); },
       "P2 name: a fixed size is 1 to 100 whole contracts."},
      {"fixed 1, multiplier 50", [](CopyGroup& g) { g.followers[0] = follower("P2", "50", "1"); }, std::nullopt},
      {"fixed 100", [](CopyGroup& g) { g.followers[0] = follower("P2", "1", "100"); }, std::nullopt},
      {"multiplier 0.01", [](CopyGroup& g) { g.followers[0] = follower("P2", "0.01"); }, std::nullopt},
      {"multiplier 10", [](CopyGroup& g) { g.followers[0] = follower("P2", "10"); }, std::nullopt},
      {"multiplier 0.009", [](CopyGroup& g) { g.followers[0] = follower("P2", "0.009"); },
       "P2 name: a multiplier is 0.01 to 10."},
      {"multiplier 10.5", [](CopyGroup& g) { g.followers[0] = follower("P2", "10.5"); },
       "P2 name: a multiplier is 0.01 to 10."},
      {"paused follower is checked too",
       [](CopyGroup& g) {
         g.followers.push_back(follower("L2"));
         g.followers.back().paused = true;
       },
       "L2 name cannot follow: order entry is off for this account; turn it on in Accounts."},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh valid group, so a refusal can only come from that change.
    auto g = group("cg1", "P1", {follower("P2"), follower("L1")});
    c.change(g);
    EXPECT_EQ(validate_group(g, n), c.refusal) << c.what;
  }
  // With no names known the leader is already missing, and that is the answer even though the
  // group has no followers.
  EXPECT_EQ(validate_group(group("cg1", "P1", {}), AccountNames{}), "No account P1.");
}

TEST_F(ManageTest, CheckWiringRefusals) {
  const auto n = names();
  struct Case {
    const char* what;
    std::vector<CopyGroup> others;
    std::vector<CopyFollower> followers;
    // Three kinds of answer: an error refuses the wiring, an empty value lets it stand, and an id
    // names the leader's other group that has to be turned off.
    std::expected<std::optional<std::string>, std::string> answer;
  };
  // In one case two other groups of the leader are on, and only the first, cg2, is named. A paused
  // follower still counts as copying, while a group that is off does not count.
  const Case cases[] = {
      {"alone", {}, {follower("P2")}, std::optional<std::string>()},
      {"no followers", {}, {}, std::unexpected(std::string("Group cg1 copies to nobody yet: add a follower first."))},
      {"the leader's other group is turned off",
       {group("cg2", "P1", {follower("P3")}, true), group("cg3", "P1", {follower("P3")}, true)},
       {follower("P2")},
       std::optional<std::string>("cg2")},
      {"an off group never counts", {group("cg2", "P3", {follower("P1")}, false)}, {follower("P2")},
       std::optional<std::string>()},
      {"the leader follows",
       {group("cg2", "P3", {follower("P1")}, true)},
       {follower("P2")},
       std::unexpected(std::string("P1 name follows P3 name (Group cg2): an account that follows cannot lead too, "
                                   "as a copy is never copied on."))},
      {"a follower leads",
       {group("cg2", "P2", {follower("P4")}, true)},
       {follower("P2")},
       std::unexpected(std::string(
           "P2 name leads Group cg2: an account that leads cannot follow too, as a copy is never copied on."))},
      {"a follower already copies, paused there too",
       {[] {
         auto g = group("cg2", "P3", {follower("P2")}, true);
         g.followers[0].paused = true;
         return g;
       }()},
       {follower("P2")},
       std::unexpected(
           std::string("P2 name already copies P3 name (Group cg2): an account follows one leader at a time."))},
  };
  for (const auto& c : cases) {
    auto g = group("cg1", "P1", c.followers, true);
    auto all = c.others;
    // The group itself is in the list too, switched on. check_wiring has to pass over it, or the
    // case with no other group would name cg1 as the one to turn off.
    all.insert(all.begin(), g);
    EXPECT_EQ(check_wiring(g, all, n), c.answer) << c.what;
  }
}

TEST_F(ManageTest, EnableTurnsTheLeadersOtherGroupOffFirst) {
  auto n = names();
  std::vector<CopyGroup> groups{group("cg1", "P1", {follower("P2")}, true), group("cg2", "P1", {follower("P3")})};
  auto later = kT0;
  // 1000 ns past kT0, so that the new time stamp on the group that was turned off can be told from
  // the start time.
  later.ns += 1000;
  // Both groups are edited in place in the vector: cg1 goes off and cg2 goes on in the same call.
  auto said = enable_group(groups, "cg2", n, later);
  ASSERT_TRUE(said) << said.error().message;
  EXPECT_EQ(*said, std::vector<std::string>{"Turned Group cg1 off: one group copies a leader at a time."});
  EXPECT_FALSE(groups[0].enabled);
  EXPECT_EQ(groups[0].updated_at, later);
  EXPECT_TRUE(groups[1].enabled);
  auto missing = enable_group(groups, "cg9", n, later);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(missing.error().message, "no copy group cg9");
}

TEST_F(ManageTest, AnUpdateKeepingTheLeaderKeepsAFollowerWhoseOrderEntryWentOff) {
  // L2 can join only while its order entry is on, so it is switched on for the create and off
  // again before the updates.
  service->guarded()->set_order_entry("live", "L2", true);
  auto created = drive(io, copy_create(*copy_mirror, {}, {std::nullopt, " P1 ", {follower("L2")}, std::nullopt}));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->group.name, "Copy P1 name");
  service->guarded()->set_order_entry("live", "L2", false);

  // Without a leader in the input the stored one stays. L2 already follows in cg1, so it may take
  // the new multiplier of 2 although its order entry is off.
  copy::CopyUpdateInput keep{"cg1", "Renamed", std::nullopt, std::vector<CopyFollower>{follower("L2", "2")}};
  auto kept = drive(io, copy_update(*copy_mirror, {}, keep));
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->group.followers[0].sizing, "2\u00d7");
  // A new leader takes the group afresh: the follower is weighed like a new one.
  copy::CopyUpdateInput moved{"cg1", std::nullopt, std::string("P3"), std::nullopt};
  // The input gives no followers, so it is the stored L2 that is checked again under the new
  // leader and refused.
  auto refused = drive(io, copy_update(*copy_mirror, {}, moved));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, host::ToolErrorCode::rejected);
  EXPECT_EQ(refused.error().message,
            "L2 name cannot follow: order entry is off for this account; turn it on in Accounts.");
  EXPECT_EQ(copy_mirror->book().group("cg1")->name, "Renamed");
}

// Only a name not given at all is made up; a blank one is refused.
TEST_F(ManageTest, ABlankGroupNameIsRefusedAndNoNameMakesOne) {
  struct Case {
    std::optional<std::string> name;
    // Either the name the group gets or the words of its refusal; the two never match, so taking
    // the wrong branch fails too. A tab with a no-break space counts as blank, and " Day " is
    // stored trimmed.
    std::string outcome;
  };
  const Case cases[] = {
      {std::nullopt, "Copy P1 name"},
      {std::string(""), "Give the group a name."},
      {std::string("   "), "Give the group a name."},
      {std::string("\t\u00a0"), "Give the group a name."},
      {std::string(" Day "), "Day"},
  };
  for (const auto& c : cases) {
    // The groups gather in one book: "Day" is created beside the first group with the same leader
    // and follower, which creating allows.
    auto created = drive(io, copy_create(*copy_mirror, {}, {c.name, "P1", {follower("P2")}, std::nullopt}));
    if (created) {
      EXPECT_EQ(created->group.name, c.outcome);
      continue;
    }
    EXPECT_EQ(created.error().code, host::ToolErrorCode::rejected);
    EXPECT_EQ(created.error().message, c.outcome);
  }
}

TEST_F(ManageTest, ViewsWordTheSizingAndWhyAFollowerCannotFollow) {
  // P9 is not among the names, so the view falls back to the bare id and "not connected". The
  // closing zero of 0.50 is dropped in the wording.
  auto f = follower("P9", "0.50");
  auto v = follower_view(f, names());
  EXPECT_EQ(v.sizing, "0.5\u00d7");
  EXPECT_EQ(v.account, "P9");
  EXPECT_EQ(v.cannot_follow, "not connected");
  EXPECT_EQ(core::json::to_text(v),
            R"({"accountId":"P9","account":"P9","multiplier":0.5,"fixedQty":null,"sizing":"0.5×","micro":false,)"
            R"("paused":false,"cannotFollow":"not connected"})");
  // A fixed size is worded alone, without the multiplier. A negative quantity becomes Short with
  // its absolute value, so -1.50 reads "Short 1.5".
  EXPECT_EQ(size_words(follower("P2", "1", "2")), "fixed 2");
  EXPECT_EQ(size_words(follower("P2", "2.00")), "2\u00d7");
  EXPECT_EQ(side_qty_words(testing::dec("-1.50")), "Short 1.5");
}

// ---- the commit ----

class ApplyGroupsTest : public CopyFixture {
 protected:
  ApplyGroupsTest() {
    // P1 leads P2 (paper) and L2 (live, order entry off: its cancels are refused).
    set_groups({group("cg1", "P1", {follower("P2"), follower("L2")}, true)});
    auto leader = put("lead-1", "P1");
    auto entry = put("p2-entry", "P2");
    auto stop = put("p2-stop", "P2", core::OrderRole::stop_loss);
    stop.parent_id = entry.id;
    paper->put_order(stop);
    auto exit = put("p2-exit", "P2", core::OrderRole::exit);
    auto done = put("p2-filled", "P2", core::OrderRole::entry, core::OrderStatus::filled);
    auto other = put("p2-own", "P2");  // placed by hand: no copy
    auto& mirror = *copy_mirror;
    // The stop, the exit and the filled entry are linked as copies too, so only their role or
    // status can spare them from the cancel. p2-own is a working entry and is spared because it
    // has no link.
    for (const auto* o : {&entry, &stop, &exit, &done}) mirror.add_link(leader, std::nullopt, o->request.account_id, o->id);
    // Takes over the request of P2's entry, so both copies are worded alike in the answers.
    core::Order l2;
    l2.id = core::OrderId("l2-entry");
    l2.request = entry.request;
    l2.request.account_id = core::AccountId("L2");
    l2.status = core::OrderStatus::working;
    live->put_order(l2);
    mirror.add_link(leader, std::nullopt, core::AccountId("L2"), l2.id);
    (void)other;
  }
  // Edits a copy of the list; the mirror's own group stays on until apply_groups commits.
  std::vector<CopyGroup> off() {
    auto groups = copy_mirror->book().groups();
    groups[0].enabled = false;
    return groups;
  }
};

TEST_F(ApplyGroupsTest, DisablingCancelsOnlyTheWorkingEntryCopies) {
  auto said = drive(io, apply_groups(*copy_mirror, LeaderCall{core::Origin::user(), std::string("ses_1"), std::nullopt}, off(),
                                     "copy.disable"));
  ASSERT_TRUE(said) << said.error().message;
  // One sentence for each follower that stops, in the group's order. The refused cancel on L2 does
  // not turn the whole commit into an error.
  ASSERT_EQ(said->size(), 2u);
  EXPECT_EQ((*said)[0], "Cancelled P2 name's working copy of Buy 2 NQZ6 limit 20,600.00.");
  EXPECT_EQ((*said)[1].rfind("Could not cancel L2 name's working copy of Buy 2 NQZ6 limit 20,600.00: ", 0), 0u)
      << (*said)[1];
  EXPECT_EQ((*said)[1].back(), '.');
  EXPECT_EQ(router->order(core::OrderId("p2-entry"))->status, core::OrderStatus::cancelled);
  for (auto id : {"p2-stop", "p2-exit", "p2-own"})
    EXPECT_EQ(router->order(core::OrderId(id))->status, core::OrderStatus::working) << id;
  // Both attempts are recorded, the refused one with status error. The tool reads orders.copy,
  // while the name passed to apply_groups ends up in the input as copyOf.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].tool, "orders.copy");
  EXPECT_EQ(calls[0].status, host::ToolCallStatus::ok);
  EXPECT_EQ(calls[0].summary, "Copied from P1 name: cancelled Buy 2 NQZ6 limit 20,600.00");
  EXPECT_EQ(core::json::to_text(calls[0].input),
            R"({"accountId":"P2","copyOf":"copy.disable","groupId":"cg1","leaderAccountId":"P1","orderId":"p2-entry"})");
  EXPECT_EQ(calls[0].session_id, "ses_1");
  EXPECT_EQ(calls[1].status, host::ToolCallStatus::error);
  EXPECT_FALSE(copy_mirror->book().groups()[0].enabled);
}

TEST_F(ApplyGroupsTest, AFollowerStillCopyingInTheNewListKeepsItsCopies) {
  // The leader's other group takes P2 on: only L2 stops.
  auto groups = off();
  // P2 keeps its copies because P1 is still copied to it, if under another group id. What counts
  // is the pair of leader and follower, so the one sentence left is about L2.
  groups.push_back(group("cg2", "P1", {follower("P2")}, true));
  auto said = drive(io, apply_groups(*copy_mirror, {}, groups, "copy.enable"));
  ASSERT_TRUE(said);
  ASSERT_EQ(said->size(), 1u);
  EXPECT_EQ(router->order(core::OrderId("p2-entry"))->status, core::OrderStatus::working);
}

TEST_F(ApplyGroupsTest, AnUnreadableFollowerIsSaidAndTheRestGoOn) {
  // Only reading from the paper connection fails. L2 is on the live one and is still handled,
  // which gives the second sentence.
  paper->fail_orders = true;
  auto said = drive(io, apply_groups(*copy_mirror, {}, off(), "copy.delete"));
  ASSERT_TRUE(said);
  ASSERT_EQ(said->size(), 2u);
  EXPECT_EQ((*said)[0],
            "P2 name's orders could not be read, so its working copies of P1 name's orders may still work: orders "
            "cannot be read.");
}

TEST_F(ApplyGroupsTest, AFailedSaveAnswersInternalAndCancelsNothing) {
  use_store();
  // Makes SQLite abort each insert into settings, so the save inside the commit fails.
  exec("CREATE TRIGGER no_writes BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  const auto before = copy_mirror->book().groups();
  auto changes = copy_mirror->book().subscribe_changes();
  auto said = drive(io, apply_groups(*copy_mirror, {}, off(), "copy.disable"));
  ASSERT_FALSE(said);
  EXPECT_EQ(said.error().code, host::ToolErrorCode::internal);
  EXPECT_EQ(said.error().message.rfind("cannot keep the copy groups: ", 0), 0u) << said.error().message;
  // Since the save comes first, its failure leaves the groups in memory, the subscribers and the
  // orders as they were.
  EXPECT_EQ(copy_mirror->book().groups(), before);
  EXPECT_FALSE(changes.try_recv());
  EXPECT_EQ(router->order(core::OrderId("p2-entry"))->status, core::OrderStatus::working);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ApplyGroupsTest, EnablingSaysWhatTheAccountsHoldAndPublishesANote) {
  // Replaces the constructor's group with one that is off. The orders and links made there stay,
  // so p2-entry is still known as P2's copy when the group is disabled below. P2 holds no position
  // and gets no sentence on enabling.
  set_groups({group("cg1", "P1", {follower("P2"), follower("P3")})});
  paper->set_position("P1", "NQZ6.CME", 2);
  paper->set_position("P3", "NQZ6.CME", -1);
  auto notes = copy_mirror->book().subscribe_notes();
  auto on = drive(io, copy_enable(*copy_mirror, {}, {"cg1"}));
  ASSERT_TRUE(on) << on.error().message;
  ASSERT_EQ(on->said.size(), 2u);
  EXPECT_EQ(on->said[0],
            "P1 name already holds Long 2 NQZ6: copying starts with its next order; resync puts the followers at "
            "their size.");
  EXPECT_EQ(on->said[1],
            "P3 name already holds Short 1 NQZ6: copies never take it past its size, and resync puts it at its "
            "size; P1 name's last exit there closes it, as its flatten does.");
  auto note = notes.try_recv();
  ASSERT_TRUE(note);
  const auto& n = **std::get_if<NotePtr>(&*note);
  EXPECT_EQ(n.title, "Group cg1 is on");
  EXPECT_EQ(n.tone, "info");
  EXPECT_EQ(n.detail, on->said[0] + " " + on->said[1]);
  // Off: P2's working copy of the leader's entry goes, and no note goes out.
  auto off_again = drive(io, copy_disable(*copy_mirror, {}, {"cg1"}));
  ASSERT_TRUE(off_again);
  EXPECT_EQ(off_again->said,
            std::vector<std::string>{"Cancelled P2 name's working copy of Buy 2 NQZ6 limit 20,600.00."});
  // Disabling a group that is already off changes nothing: its time stamp stays and no sentence
  // comes back.
  auto twice = drive(io, copy_disable(*copy_mirror, {}, {"cg1"}));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->group.updated_at, off_again->group.updated_at);
  EXPECT_TRUE(twice->said.empty());
  // Covers both disables, as the note from enabling has already been taken out.
  EXPECT_FALSE(notes.try_recv());
}

}  // namespace
}  // namespace corvane::broker::copy
