// Copy sync over the order service's connections: one check of a group (followers in
// sync, settling, unknown for an unreadable account; a micro follower in its micro), an unreadable
// leader, the status answer's group lookup and summary, which broker events call for a
// check, and the sync task: its first check at once, silence while nothing changes, and
// the checks that a position change, a recorded copy or a group change bring.
#include <gtest/gtest.h>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/sync/status.hpp"
#include "broker/copy/sync/sync_task.hpp"
#include "support/io_loop.hpp"

namespace corvane::broker::copy::sync {
namespace {

using namespace std::chrono_literals;
using testing::dec;
using testing::follower;
using testing::group;
using testing::kT0;

class CopySyncStatusTest : public testing::CopyFixture {
 protected:
  // Gives the follower the micro flag and leaves its size at the default, so a target of 2 means 2
  // micro contracts.
  CopyFollower micro(std::string account) {
    auto f = follower(std::move(account));
    f.micro = true;
    return f;
  }
  // Runs one status check to its end on the test's loop. A failed check is recorded with its
  // message and gives back an empty update, so callers must check the group count or use at(0)
  // before they read a group. A test that expects an error calls copy_status itself.
  CopySyncUpdate status(std::optional<std::string> id = std::nullopt) {
    auto got = testing::drive(io, copy_status((*copy_mirror), std::move(id)));
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : CopySyncUpdate{};
  }
};

// The leader is long 2 NQZ6. P2 holds the same, P3 has a fixed size of 1 and holds a contract the
// leader does not, P4 should hold the micro and holds nothing, and X9 has no readable positions.
// One check so gives three different states.
TEST_F(CopySyncStatusTest, OneGroupFollowerByFollower) {
  use_store();
  set_groups({group("cg1", "P1", {follower("P2"), follower("P3", "1", "1"), micro("P4"), follower("X9")}, true)});
  paper->set_position("P1", "NQZ6.CME", 2);
  paper->set_position("P2", "NQZ6.CME", 2);
  paper->set_position("P3", "ESZ6.CME", -1);

  // The spaces around the id are deliberate: the lookup must trim them and still find cg1.
  const auto update = status(" cg1 ");
  ASSERT_EQ(update.groups.size(), 1u);
  const auto& g = update.groups[0];
  EXPECT_EQ(g.leader_holdings, (std::vector<LeaderHolding>{{*core::InstrumentId::from_str("NQZ6.CME"), dec("2")}}));
  ASSERT_EQ(g.followers.size(), 4u);
  // The rows are in the group's follower order, since they are matched by index. A null reason is
  // not compared here; the text for X9 is checked by its start further down.
  struct Want {
    SyncState state;
    const char* why;
  } want[] = {
      {SyncState::in_sync, nullptr},
      {SyncState::settling, "holds no NQZ6, should hold Long 1; holds Short 1 ESZ6, should hold none"},
      {SyncState::settling, "holds no MNQZ6, should hold Long 2"},  // the micro, mapped
      {SyncState::unknown, nullptr},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.followers[i].state, want[i].state);
    if (want[i].why) {
      EXPECT_EQ(g.followers[i].why, want[i].why);
    }
  }
  // The clock has not moved since the check, so the window that this first difference opened
  // starts at the present time.
  EXPECT_EQ(g.followers[1].since, clock->utc_now());
  EXPECT_TRUE(g.followers[3].why->starts_with("positions could not be read: ")) << *g.followers[3].why;
  EXPECT_TRUE(g.followers[3].holdings.empty());
  // Only X9 counts here, because unknown counts as out of sync and settling does not. The summary
  // below counts each follower that is not in sync, P3 and P4 included, and so says 3.
  EXPECT_EQ(g.out_of_sync, 1u) << "settling does not count";
  EXPECT_EQ(status_summary(update), "4 followers, 3 not in sync");

  // The status helper would record a failure for this error, so the call is driven directly.
  auto unknown = testing::drive(io, copy_status((*copy_mirror), "cg9"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(unknown.error().message, "no copy group cg9");
  // An answer without groups still gives a full sentence with zeros.
  EXPECT_EQ(status_summary(CopySyncUpdate{}), "0 followers, 0 not in sync");
}

// The follower's target is in the micro contract, with the leader's number unchanged: long 2 NQZ6
// asks for 2 MNQZ6. The same number held in the full contract does not count towards it, so P3
// differs twice, once for the micro it lacks and once for the NQZ6 it should not hold.
TEST_F(CopySyncStatusTest, AMicroFollowerIsComparedInItsMicro) {
  use_store();
  // The micro's contract is a copy of the NQ one with only the instrument changed, so the two
  // share their other details.
  auto mnq = nq();
  mnq.instrument = *core::InstrumentId::from_str("MNQZ6.CME");
  market->set_contract(mnq);
  set_groups({group("cg1", "P1", {micro("P2"), micro("P3")}, true)});
  paper->set_position("P1", "NQZ6.CME", 2);
  paper->set_position("P2", "MNQZ6.CME", 2);
  paper->set_position("P3", "NQZ6.CME", 2);
  const auto update = status("cg1");
  ASSERT_EQ(update.groups.size(), 1u);
  const auto& f = update.groups[0].followers;
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].state, SyncState::in_sync) << f[0].why.value_or("");
  // The leader's NQZ6 and the follower's MNQZ6 make one row, not one each.
  ASSERT_EQ(f[0].holdings.size(), 1u);
  EXPECT_EQ(f[0].holdings[0].instrument.str(), "MNQZ6.CME");
  EXPECT_EQ(f[1].state, SyncState::settling);
  EXPECT_EQ(f[1].why.value_or(""), "holds no MNQZ6, should hold Long 2; holds Long 2 NQZ6, should hold none");
}

// Followers sized alike share the leader's part of their holdings; each still gets its
// own size (the same numbers in other digits size alike; a fixed size of another value,
// or a fixed size beside none, does not), and the names follow the account listing from
// one check to the next.
TEST_F(CopySyncStatusTest, EachFollowerHasItsOwnSizeAndItsCurrentName) {
  // These three repeat or vary the sizes of earlier followers: P5 at 2.0 matches P3 at 2, P7 at
  // 1.00 with fixed 3.0 matches P4 at 1 with fixed 3, and P6 has a fixed size of its own.
  for (auto id : {"P5", "P6", "P7"}) paper->add_account(id, core::Environment::paper);
  set_groups({group("cg1", "P1",
                    {follower("P2"), follower("P3", "2"), follower("P4", "1", "3"), follower("L1"),
                     follower("L2", "2"), follower("P5", "2.0"), follower("P6", "1", "5"),
                     follower("P7", "1.00", "3.0")})});
  paper->set_position("P1", "NQZ6.CME", 2);
  paper->set_position("P2", "NQZ6.CME", 2);
  paper->set_position("P3", "NQZ6.CME", 4);
  paper->set_position("P4", "NQZ6.CME", 2);
  live->set_position("L1", "NQZ6.CME", 2);
  paper->set_position("P5", "NQZ6.CME", 4);
  paper->set_position("P6", "NQZ6.CME", 5);
  paper->set_position("P7", "NQZ6.CME", 3);
  struct Want {
    const char* account;
    const char* target;
    SyncState state;
  };
  // The leader holds 2, so 1x asks for 2, 2x for 4, and a fixed size for itself. P4 holds 2
  // against 3 and L2 holds nothing against 4; they are the two that settle. P7 has the same target
  // as P4 but holds it, which shows that a shared target does not carry one follower's state to
  // another.
  const Want want[] = {
      {"P2 name", "2", SyncState::in_sync},  {"P3 name", "4", SyncState::in_sync},
      {"P4 name", "3", SyncState::settling}, {"L1 name", "2", SyncState::in_sync},
      {"L2 name", "4", SyncState::settling}, {"P5 name", "4", SyncState::in_sync},
      {"P6 name", "5", SyncState::in_sync},  {"P7 name", "3", SyncState::in_sync},
  };
  const auto check = [&](const CopyGroupSync& g) {
    ASSERT_EQ(g.followers.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
      SCOPED_TRACE(i);
      const auto& f = g.followers[i];
      EXPECT_EQ(f.account, want[i].account);
      EXPECT_EQ(f.state, want[i].state) << f.why.value_or("");
      ASSERT_EQ(f.holdings.size(), 1u);
      // Index 4 is L2, the one follower that was given no position. It still has a row, with a
      // held quantity of zero beside its target.
      EXPECT_EQ(f.holdings[0].qty.is_zero(), i == 4);
      EXPECT_EQ(f.holdings[0].target_qty, dec(want[i].target));
      // Plain equality takes 4 and 4.0 as the same number, so it would not notice a target of 2 at
      // 2.0x left as 4.0. The identical call compares the written form as well.
      EXPECT_TRUE(f.holdings[0].target_qty.identical(dec(want[i].target))) << "in its shortest form";
      EXPECT_EQ(f.holdings[0].leader_qty, dec("2"));
    }
  };
  // The check runs twice because the second one may build on what the first left behind, and it
  // must give the same answer. The clock stands still, so P4 and L2 are settling both times.
  check(status().groups.at(0));
  check(status().groups.at(0));
  paper->rename_account("P3", "Paper Three");
  // The group is copied out, because the update it belongs to is a temporary that ends with this
  // statement. A reference would dangle in the lines below.
  const auto renamed = status().groups.at(0);
  EXPECT_EQ(renamed.followers[1].account, "Paper Three");
  EXPECT_EQ(renamed.followers[0].account, "P2 name");
}

// P2's own positions can be read, but without the leader there is nothing to compare them with, so
// it is unknown like P3. Both count as out of sync, and each reason names the leader as the cause.
TEST_F(CopySyncStatusTest, AnUnreadableLeaderLeavesEveryFollowerUnknown) {
  use_store();
  set_groups({group("cg1", "Z1", {follower("P2"), follower("P3")})});
  paper->set_position("P2", "NQZ6.CME", 1);
  const auto g = status().groups.at(0);
  EXPECT_TRUE(g.leader_holdings.empty());
  EXPECT_EQ(g.out_of_sync, 2u);
  for (const auto& f : g.followers) {
    EXPECT_EQ(f.state, SyncState::unknown);
    EXPECT_TRUE(f.why->starts_with("the leader's positions could not be read: ")) << *f.why;
  }
}

// A check written over an earlier answer (the sync task's last one, not sent) answers
// what a fresh check does, whatever that answer held: the same answer, one of other
// groups with every field set, longer or shorter lists, or nothing.
TEST_F(CopySyncStatusTest, ACheckWrittenOverAnEarlierAnswerIsAsAFreshOne) {
  use_store();
  set_groups({group("cg1", "P1", {follower("P2"), follower("P3", "1", "1"), micro("P4"), follower("X9")}, true),
              group("cg2", "Z1", {follower("P2")})});
  paper->set_position("P1", "NQZ6.CME", 2);
  paper->set_position("P2", "NQZ6.CME", 2);
  paper->set_position("P3", "ESZ6.CME", -1);
  // One list of groups serves each check below, so the earlier answer passed in is the only thing
  // that differs between them.
  const auto groups = copy_mirror->book().groups();
  // The earlier answer is taken by value and then moved into the check, which may overwrite it
  // freely while the table's own copy stays as it was.
  auto check = [&](CopySyncUpdate into) { return testing::drive(io, sync_groups((*copy_mirror), groups, std::move(into))); };
  // The baseline starts from an empty answer. It leaves windows open for P3 and P4; the later
  // checks find those at the same clock time, so their states and times can be equal to these.
  const auto fresh = check({});
  ASSERT_EQ(fresh.groups.size(), 2u);

  const auto es = *core::InstrumentId::from_str("ESZ6.CME");
  const auto nq = *core::InstrumentId::from_str("NQZ6.CME");
  // Each field gets a value that the real answer does not need, such as old words, a last action
  // and a start time. One that the check forgets to write or clear shows up as a difference.
  auto old_follower = [&](std::size_t holdings) {
    CopyFollowerSync f{core::AccountId("OLD"), "Old name", SyncState::out_of_sync, "old why", {}, kT0,
                       CopyLast{"Buy 1 ESZ6 market", CopyOutcome::skipped, "locked", kT0}};
    for (std::size_t k = 0; k < holdings; ++k) f.holdings.push_back(CopyHolding{es, es, dec("3"), dec("3"), dec("1")});
    return f;
  };
  auto old_group = [&](std::size_t followers, std::size_t holdings) {
    CopyGroupSync g{"old", core::AccountId("OLDL"), "Old leader", {{es, dec("5")}, {nq, dec("-1")}}, {}, 7,
                    {CopyActivity{"Sell 1 ESZ6 market", kT0, 1, 2, "x"}}};
    // Holdings alternate between the given number and one more, so old_group(6, 1) has followers
    // with 1, 2, 1, 2, 1 and 2 rows. Lists inside one group must then both shrink and grow to fit
    // the new answer.
    for (std::size_t i = 0; i < followers; ++i) g.followers.push_back(old_follower(holdings + i % 2));
    return g;
  };
  // The fresh answer has two groups, the first with four followers. The longer case has a third
  // group and two followers too many to drop, and the shorter one lacks a group and three
  // followers that must be added.
  const struct {
    const char* name;
    CopySyncUpdate earlier;
  } cases[] = {
      {"the same answer", fresh},
      {"other groups, longer lists", {{old_group(6, 1), old_group(5, 4), old_group(2, 0)}, kT0}},
      {"shorter lists", {{old_group(1, 1)}, kT0}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.earlier), fresh);
  }
}

TEST_F(CopySyncStatusTest, WhichEventsCallForACheck) {
  use_store();
  set_groups({group("cg1", "P1", {follower("P2")})});
  auto& book = copy_mirror->book();
  // The memory keeps the last quantity seen, and the rows share it, so their order matters. The
  // second row is quiet only because the first one stored 1 for P2.
  PositionMemory memory;
  // Quantity is the one thing that varies per account here, so a repeated row stands for an update
  // that moved no contracts.
  auto position = [](const char* account, std::int64_t q) {
    core::Position p;
    p.account_id = core::AccountId(account);
    p.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    p.qty = core::Qty(q);
    return BrokerEvent(p);
  };
  core::Order order;
  order.request.account_id = core::AccountId("P2");
  core::Order outsider;
  outsider.request.account_id = core::AccountId("P4");
  core::Fill fill;
  fill.account_id = core::AccountId("P1");
  // Orders and fills count when their account is the group's leader or follower, whatever else
  // they hold; P1 is the leader, P2 the follower and P4 neither. A lost connection names no
  // account and still calls for a check, while an account summary does not.
  struct Case {
    BrokerEvent event;
    bool touches;
  } cases[] = {
      {position("P2", 1), true},   // first seen
      {position("P2", 1), false},  // the same quantity (a price or P&L update)
      {position("P2", 2), true},
      {position("P4", 3), false},  // in no group
      {BrokerEvent(order), true},
      {BrokerEvent(outsider), false},
      {BrokerEvent(fill), true},
      {BrokerEvent(core::AccountSummary{}), false},
      {BrokerEvent(Disconnected{"gone"}), true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(event_touches_copy(book, memory, cases[i].event), cases[i].touches) << i;
}

// The fake clock moves only when the test moves it, and run_ready runs what is due at that moment.
// Each step therefore sets something, runs the loop, and looks at exactly the answers that step
// brought.
TEST_F(CopySyncStatusTest, TheTaskPublishesChangesOnly) {
  use_store();
  set_groups({group("cg1", "P1", {follower("P2")}, true)});
  // The subscription comes before the task starts, so that the first answer has a receiver.
  auto updates = copy_mirror->sync().subscribe();
  // Empties the channel and gives back the updates in the order they were sent. Since nothing is
  // left behind, the next call sees only what came after this one.
  auto received = [&] {
    std::vector<UpdatePtr> got;
    while (auto one = updates.try_recv())
      if (auto* u = std::get_if<UpdatePtr>(&*one)) got.push_back(*u);
    return got;
  };
  auto task = async::spawn(io.get_executor(), run_copy_sync(copy_mirror), "copy sync");
  corvane::testing::run_ready(io);
  auto first = received();
  ASSERT_EQ(first.size(), 1u) << "the first check is sent though all are in sync";
  EXPECT_EQ(first[0]->groups.at(0).followers.at(0).state, SyncState::in_sync);

  for (int i = 0; i < 3; ++i) {
    clock->advance(1s);
    corvane::testing::run_ready(io);
  }
  EXPECT_TRUE(received().empty()) << "unchanged checks send nothing";

  // The leader buys: a position event, and the check 200 ms later.
  paper->set_position("P1", "NQZ6.CME", 1);
  // The position set above is what a check will read, and this event is what tells the task to
  // make one. The two must agree on the quantity.
  core::Position moved;
  moved.account_id = core::AccountId("P1");
  moved.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  moved.qty = core::Qty(1);
  paper->emit(moved);
  // The loop runs before the clock moves so that the task takes the event and begins its 200 ms
  // wait. The second run, after the advance, makes the check.
  corvane::testing::run_ready(io);
  clock->advance(200ms);
  corvane::testing::run_ready(io);
  auto drifted = received();
  ASSERT_EQ(drifted.size(), 1u);
  EXPECT_EQ(drifted[0]->groups.at(0).followers.at(0).state, SyncState::settling);

  // A recorded copy wakes it at once with the new activity.
  CopyReport report{"cg1", "Group cg1", core::AccountId("P1"),
                    {CopyResult{core::AccountId("P2"), "P2", CopyOutcome::skipped, "locked", {}}}};
  copy_mirror->sync().record_report("Buy 1 NQZ6 market", report, clock->utc_now());
  corvane::testing::run_ready(io);
  // The clock was not moved after the report, so this answer can only come from the wake and not
  // from a timed check.
  auto woken = received();
  ASSERT_EQ(woken.size(), 1u);
  EXPECT_EQ(woken[0]->groups.at(0).recent.size(), 1u);
  EXPECT_EQ(woken[0]->groups.at(0).followers.at(0).last->outcome, CopyOutcome::skipped);

  // 3 s after the drift: out of sync, the same since.
  clock->advance(3s);
  corvane::testing::run_ready(io);
  auto late = received();
  // More than one check may have sent an answer in this step, so the last one is judged.
  ASSERT_FALSE(late.empty());
  const auto& f = late.back()->groups.at(0).followers.at(0);
  EXPECT_EQ(f.state, SyncState::out_of_sync);
  // The window opened when the drift was first seen. Going from settling to out of sync must not
  // restart it.
  EXPECT_EQ(f.since, drifted[0]->groups.at(0).followers.at(0).since);

  // A deleted group: the next answer holds none.
  set_groups({});
  // Again no time passes: the change of groups alone brings the answer.
  corvane::testing::run_ready(io);
  auto gone = received();
  ASSERT_FALSE(gone.empty());
  EXPECT_TRUE(gone.back()->groups.empty());
  task.abort();
  // The aborted task needs one more run of the loop to end while the fixture it uses still exists.
  corvane::testing::run_ready(io);
}

}  // namespace
}  // namespace corvane::broker::copy::sync
