// The copy mirror's tables: follower call records, the bounded copy links (kept across a
// restart), the live copy test and copies left with no leader order, and the orders it
// placed itself in the last seconds.
#include <gtest/gtest.h>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "core/json/canonical.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::copy {
namespace {

using testing::CopyFixture;
using testing::drive;
using testing::kT0;
using testing::follower;
using testing::group;

// The tests work on the fixture's copy_mirror and move its clock by hand with advance, so age
// limits are met to the millisecond without waiting. The tables start empty in each test because
// gtest builds a new fixture object for every TEST_F.
class MirrorTest : public CopyFixture {
 protected:
  // The session is given twice, inside the origin and as the call's own field. The approval id
  // comes back in a record both as approval_id and as approved_by.
  LeaderCall agent_call() {
    return LeaderCall{core::Origin::agent(core::SessionId("ses_a"), "codex"), std::string("ses_a"),
                      std::string("apr_1")};
  }
};

// One answered and one refused follower call go in. The last argument decides which record
// results: a text gives status ok and the "Copied from" summary, an unexpected error gives status
// error and "Not copied from".
TEST_F(MirrorTest, FollowerCallRecords) {
  const auto g = group("cg1", "P1", {follower("P2")});
  auto& mirror = *copy_mirror;
  // The input here is an array, which has no keys to add to, so the record nests it whole under
  // "input" beside the follower, group and leader ids.
  mirror.record_follower_call(agent_call(), g, "Paper", core::AccountId("P2"), "orders.submit",
                              *core::json::parse(R"([1,"x"])"), std::string("Buy 1 NQZ6 market · filled"));
  // This input is an object that already names the leader's account. The record must name the
  // follower instead, so P1 under accountId is expected to read P2.
  mirror.record_follower_call(agent_call(), g, "Paper", core::AccountId("P2"), "orders.submit",
                              *core::json::parse(R"({"accountId":"P1","qty":1})"),
                              std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::rejected,
                                                                  "P2 name: Daily loss limit reached.")));
  ASSERT_EQ(calls.size(), 2u);
  const auto& ok = calls[0];
  EXPECT_EQ(core::json::to_text(ok.input),
            R"({"accountId":"P2","copyOf":"orders.submit","groupId":"cg1","input":[1,"x"],"leaderAccountId":"P1"})");
  // The hash covers the input as recorded, with the added keys, not the input that was handed in.
  EXPECT_EQ(ok.input_hash, core::json::canonical_json_sha256(ok.input));
  EXPECT_EQ(ok.tool, "orders.copy");
  EXPECT_EQ(ok.risk, host::ToolRisk::financial);
  EXPECT_EQ(ok.status, host::ToolCallStatus::ok);
  EXPECT_EQ(ok.summary, "Copied from Paper: Buy 1 NQZ6 market · filled");
  EXPECT_EQ(ok.started_at, kT0);
  EXPECT_EQ(ok.finished_at, kT0);
  EXPECT_EQ(ok.duration_ms, 0.0);
  EXPECT_EQ(ok.call_id.rfind("call_", 0), 0u);
  // "call_" is 5 characters, which leaves 32 for the part that tells one call from another.
  EXPECT_EQ(ok.call_id.size(), 37u);

  const auto& failed = calls[1];
  EXPECT_NE(failed.call_id, ok.call_id);
  EXPECT_EQ(failed.origin, ok.origin);
  EXPECT_EQ(failed.session_id, "ses_a");
  EXPECT_EQ(failed.approval_id, "apr_1");
  EXPECT_EQ(failed.approved_by, "apr_1");
  EXPECT_EQ(failed.status, host::ToolCallStatus::error);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code, host::ToolErrorCode::rejected);
  EXPECT_FALSE(failed.error->retryable);
  EXPECT_EQ(failed.summary, "Not copied from Paper: P2 name: Daily loss limit reached.");
  EXPECT_EQ(core::json::to_text(*failed.input.as_object().find("accountId")), R"("P2")");

  // Before the runtime hands an observer over, nothing is recorded.
  mirror.set_call_observer(nullptr);
  mirror.record_follower_call(agent_call(), g, "Paper", core::AccountId("P2"), "orders.submit", core::json::Value(),
                              std::string("x"));
  EXPECT_EQ(calls.size(), 2u);
}

// The bound counts leader orders, not copies: lead-0 has two copies here and still takes up one of
// the 4096 places.
TEST_F(MirrorTest, LinksKeep4096LeaderOrders) {
  auto& mirror = *copy_mirror;
  auto leader = put("lead-0", "P1");
  mirror.add_link(leader, core::ExactDecimal(2), core::AccountId("P2"), core::OrderId("p2-0"));
  mirror.add_link(leader, std::nullopt, core::AccountId("P3"), core::OrderId("p3-0"));
  put("p2-0", "P2");
  EXPECT_TRUE(mirror.is_live_copy(core::AccountId("P2"), core::OrderId("p2-0")));
  // An order id alone does not make a copy. The account must match the link too, so P2's order
  // asked for under P3 is not found.
  EXPECT_FALSE(mirror.is_live_copy(core::AccountId("P3"), core::OrderId("p2-0")));
  EXPECT_EQ(mirror.copies_of(leader.id, core::AccountId("P3")), std::vector<core::OrderId>{core::OrderId("p3-0")});
  // Adds lead-1 to lead-4095, which with lead-0 makes exactly 4096. The table is full but nothing
  // has been pushed out yet, as the leader_of check after the loop shows.
  for (int i = 1; i < 4096; ++i) {
    core::Order o = leader;
    // Only the id changes. The account stays P1, which is what lets copies_of_leader find all
    // these links under one leader below.
    o.id = core::OrderId(fmt::format("lead-{}", i));
    mirror.add_link(o, std::nullopt, core::AccountId("P2"), core::OrderId(fmt::format("p2-{}", i)));
  }
  EXPECT_EQ(mirror.leader_of(core::AccountId("P2"), core::OrderId("p2-0")), leader.id);
  core::Order newest = leader;
  newest.id = core::OrderId("lead-4096");
  // The 4097th leader order pushes out lead-0, the oldest, and its copies with it. P2 is left with
  // p2-1 to p2-4096, again 4096 copies.
  mirror.add_link(newest, std::nullopt, core::AccountId("P2"), core::OrderId("p2-4096"));
  EXPECT_EQ(mirror.leader_of(core::AccountId("P2"), core::OrderId("p2-0")), std::nullopt);
  EXPECT_FALSE(mirror.is_live_copy(core::AccountId("P2"), core::OrderId("p2-0")));
  EXPECT_EQ(mirror.copies_of_leader(core::AccountId("P1"), core::AccountId("P2")).size(), 4096u);

  // A finished leader order's copies are no live copies, though linked.
  auto done = put("lead-4096", "P1", core::OrderRole::entry, core::OrderStatus::cancelled);
  (void)done;
  EXPECT_FALSE(mirror.is_live_copy(core::AccountId("P2"), core::OrderId("p2-4096")));
  // leader_of answers from the link alone, whatever the leader order's status, so a finished
  // leader order can still be traced from its copy.
  EXPECT_TRUE(mirror.leader_of(core::AccountId("P2"), core::OrderId("p2-4096")));
}

// A restart: another order service over the same store reads the links back, the
// newest 4096 leader orders with every copy, position and the order they came in.
TEST_F(MirrorTest, LinksAreKeptAndReadBackAfterARestartWithinTheirBound) {
  use_store();
  // Builds a second mirror with empty tables over the same store, so whatever it answers was read
  // from the store. The store has to be set before load_links runs.
  const auto restarted = [&] {
    auto next = broker::make_copying_orders(std::make_shared<GuardedBroker>(router), clock, market).mirror;
    next->set_link_store(*db, &pool);
    drive(io, next->load_links());
    return next;
  };
  auto& mirror = *copy_mirror;
  mirror.set_link_store(*db, &pool);
  auto leader = put("lead-0", "P1");
  mirror.add_link(leader, core::ExactDecimal(2), core::AccountId("P2"), core::OrderId("p2-0"), 2, "cg1");
  mirror.add_link(leader, std::nullopt, core::AccountId("P3"), core::OrderId("p3-0"), 2, "cg1");
  // Runs the keeping to its end before the restart below reads the store, so the second mirror
  // does not load a half-written state.
  drive(io, mirror.keep_links());
  {
    auto next = restarted();
    auto& back = *next;
    EXPECT_EQ(back.copies_of(leader.id, core::AccountId("P2")), std::vector<core::OrderId>{core::OrderId("p2-0")});
    EXPECT_EQ(back.copies_of(leader.id, core::AccountId("P3")), std::vector<core::OrderId>{core::OrderId("p3-0")});
    // The position of 2 came with P2's link only. P3's later link carried none and must not wipe
    // it.
    EXPECT_EQ(back.linked_leader_position(leader.id), core::ExactDecimal(2));
    EXPECT_EQ(back.leader_of(core::AccountId("P3"), core::OrderId("p3-0")), leader.id);
  }

  // 4096 younger leader orders push the first one out, in the store as in memory.
  for (int i = 1; i <= 4096; ++i) {
    core::Order o = leader;
    o.id = core::OrderId(fmt::format("lead-{}", i));
    mirror.add_link(o, std::nullopt, core::AccountId("P2"), core::OrderId(fmt::format("p2-{}", i)), 1, "cg1");
    // Gives each leader order a moment of its own, so which one is older never rests on a tie.
    clock->advance(std::chrono::milliseconds(1));
  }
  drive(io, mirror.keep_links());
  auto next = restarted();
  EXPECT_EQ(next->leader_of(core::AccountId("P2"), core::OrderId("p2-0")), std::nullopt);
  EXPECT_EQ(next->leader_of(core::AccountId("P2"), core::OrderId("p2-1")), core::OrderId("lead-1"));
  const auto copies = next->copies_of_leader(core::AccountId("P1"), core::AccountId("P2"));
  ASSERT_EQ(copies.size(), 4096u);
  EXPECT_EQ(copies.front(), core::OrderId("p2-1")) << "oldest first";
  EXPECT_EQ(copies.back(), core::OrderId("p2-4096"));
}

// Copies left working once their leader order ended other than by a fill; a leader
// order the connection does not know proves nothing, and a finished copy is no orphan.
TEST_F(MirrorTest, OrphansAreWorkingCopiesOfLeaderOrdersThatEnded) {
  using S = core::OrderStatus;
  auto& mirror = *copy_mirror;
  struct Case {
    const char* leader;
    std::optional<S> leader_status;  // none: the connection does not know it
    S copy_status;
    bool orphan;
  };
  // Cancelled, rejected and expired leader orders leave orphans, and a copy that is pending or
  // part filled counts as working. A filled leader order leaves none, since its copy may still
  // fill in turn.
  const std::vector<Case> cases{
      {"l-cancelled", S::cancelled, S::working, true},   {"l-rejected", S::rejected, S::partially_filled, true},
      {"l-expired", S::expired, S::pending_submit, true}, {"l-filled", S::filled, S::working, false},
      {"l-working", S::working, S::working, false},      {"l-unknown", std::nullopt, S::working, false},
      {"l-gone", S::cancelled, S::cancelled, false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    // A leader order with no status is never put. It gets just the id and account that the link
    // needs, so the mirror has a link to an order it cannot look up.
    core::Order leader = c.leader_status ? put(c.leader, "P1", core::OrderRole::entry, *c.leader_status)
                                         : core::Order{};
    if (!c.leader_status) {
      leader.id = core::OrderId(c.leader);
      leader.request.account_id = core::AccountId("P1");
    }
    const std::string copy = std::string("c-") + c.leader;
    put(copy, "P2", core::OrderRole::entry, c.copy_status);
    mirror.add_link(leader, std::nullopt, core::AccountId("P2"), core::OrderId(copy));
    if (c.orphan) expected.push_back(copy);
  }
  // Another leader's and another follower's links are not looked at.
  mirror.add_link(put("other", "P4", core::OrderRole::entry, S::cancelled), std::nullopt, core::AccountId("P2"),
                  put("c-other", "P2").id);
  // Sorted on both sides, so the test does not depend on the order in which orphans are returned.
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& o : mirror.orphans(core::AccountId("P1"), core::AccountId("P2"))) out.push_back(o.id.text());
    std::sort(out.begin(), out.end());
    return out;
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids(), expected);
  EXPECT_TRUE(mirror.orphans(core::AccountId("P1"), core::AccountId("P3")).empty());
  // Cancelled since, they are no longer looked at, even were they shown working again.
  for (const auto& id : expected) put(id, "P2", core::OrderRole::entry, S::cancelled);
  EXPECT_TRUE(ids().empty());
  for (const auto& id : expected) put(id, "P2");
  EXPECT_TRUE(ids().empty());

  // A copy no connection knows (its account still loading) is looked at again while it
  // shows within 5 minutes; one that never shows is let go then.
  const auto ended = put("l-late", "P1", core::OrderRole::entry, S::cancelled);
  mirror.add_link(ended, std::nullopt, core::AccountId("P2"), core::OrderId("c-late"));
  mirror.add_link(ended, std::nullopt, core::AccountId("P2"), core::OrderId("c-never"));
  EXPECT_TRUE(ids().empty());
  // One second before the limit c-late shows up, and from then on it is an ordinary orphan.
  // c-never is still unknown at this point.
  clock->advance(std::chrono::seconds(CopyLinks::kUnknownCopySeconds - 1));
  put("c-late", "P2");
  EXPECT_EQ(ids(), std::vector<std::string>{"c-late"});
  // Now the full limit is reached. c-late stays because it was seen in time, while c-never is
  // dropped, so putting it afterwards does not bring it back.
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(ids(), std::vector<std::string>{"c-late"});
  put("c-never", "P2");
  EXPECT_EQ(ids(), std::vector<std::string>{"c-late"}) << "c-never was let go after 5 minutes unknown";
}

// The limit itself is outside the window: an order noted at 0 s is still there at 4.999 s and gone
// at 5.000 s.
TEST_F(MirrorTest, OwnOrdersAreKeptFiveWholeSeconds) {
  auto& mirror = *copy_mirror;
  mirror.note_own_order(core::OrderId("a"));
  clock->advance(std::chrono::seconds(4));
  EXPECT_EQ(mirror.recent_own_orders(), std::set<std::string>{"a"});
  clock->advance(std::chrono::milliseconds(999));
  EXPECT_EQ(mirror.recent_own_orders().size(), 1u);
  clock->advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(mirror.recent_own_orders().empty());
  mirror.note_own_order(core::OrderId("b"));
  EXPECT_EQ(mirror.recent_own_orders(), std::set<std::string>{"b"});
}

TEST_F(MirrorTest, PendingLegsAreTakenOnceAndPurgedAfterEightHours) {
  auto& mirror = *copy_mirror;
  mirror.register_pending_legs(core::OrderId("e1"), PendingLegs{core::AccountId("P2")});
  clock->advance(std::chrono::minutes(1));
  // The empty braces stand for the leader order, stop and target, so that the registration moment
  // can be given as the last field.
  mirror.register_pending_legs(core::OrderId("e2"), PendingLegs{core::AccountId("P2"), {}, {}, {}, clock->now()});
  EXPECT_TRUE(mirror.take_pending_legs(core::OrderId("e2")));
  EXPECT_FALSE(mirror.take_pending_legs(core::OrderId("e2")));  // a second fill moves nothing
  mirror.register_pending_legs(core::OrderId("e3"), PendingLegs{core::AccountId("P2"), {}, {}, {}, clock->now()});
  // e1 was registered at the clock's start (its default moment): 8 h on, it goes; e3,
  // a minute younger, stays at 7 h 59.
  PendingLegs first{core::AccountId("P2")};
  first.registered_at = clock->now() - std::chrono::minutes(1);
  mirror.register_pending_legs(core::OrderId("e1"), first);
  // From here e1 is 1 min + 7 h 59 min = 8 h old and e3 is 7 h 59 min old. e2 was already taken,
  // so the purge leaves a count of 1.
  clock->advance(std::chrono::hours(8) - std::chrono::minutes(1));
  mirror.purge_pending_legs();
  EXPECT_EQ(mirror.pending_legs_count(), 1u);
  EXPECT_TRUE(mirror.take_pending_legs(core::OrderId("e3")));
}

// The legs move by as much as the leader's entry price did: 20602.50 - 20600.00 = 2.50, so a stop
// of 20590.00 becomes 20592.50 and a target of 20620.00 becomes 20622.50.
TEST_F(MirrorTest, ShiftPendingLegsFollowsAnUnfilledLeaderEntry) {
  auto& mirror = *copy_mirror;
  const auto price = [](std::string_view t) { return core::Price(testing::dec(t)); };
  auto before = put("lead", "P1");
  before.request.limit_price = price("20600.00");
  auto after = before;
  after.request.limit_price = price("20602.50");
  // Taking legs removes them, so each round has to register them anew. c2 has no target, which
  // must stay absent after a shift, and c3 belongs to another leader order and must not move.
  const auto both = [&] {
    PendingLegs legs{core::AccountId("P2"), before.id, price("20590.00"), price("20620.00"), clock->now()};
    mirror.register_pending_legs(core::OrderId("c1"), legs);
    PendingLegs stop_only{core::AccountId("P3"), before.id, price("20590.00"), std::nullopt, clock->now()};
    mirror.register_pending_legs(core::OrderId("c2"), stop_only);
    PendingLegs other{core::AccountId("P3"), core::OrderId("another"), price("1"), price("2"), clock->now()};
    mirror.register_pending_legs(core::OrderId("c3"), other);
  };
  both();
  mirror.shift_pending_legs(before, after);
  auto c1 = mirror.take_pending_legs(core::OrderId("c1"));
  EXPECT_EQ(c1->leader_stop, price("20592.50"));
  EXPECT_EQ(c1->leader_target, price("20622.50"));
  auto c2 = mirror.take_pending_legs(core::OrderId("c2"));
  EXPECT_EQ(c2->leader_stop, price("20592.50"));
  EXPECT_EQ(c2->leader_target, std::nullopt);
  EXPECT_EQ(mirror.take_pending_legs(core::OrderId("c3"))->leader_stop, price("1"));

  // A part-filled entry, a stop order and a change of quantity alone move nothing.
  auto part = before;
  part.filled_qty = core::Qty(testing::dec("1"));
  auto stop = before;
  stop.role = core::OrderRole::stop_loss;
  auto resized = before;
  resized.request.qty = core::Qty(testing::dec("3"));
  // The first two pairs carry the same 2.50 price change as above, so only the filled quantity or
  // the role can hold the legs still. The third has no price change at all.
  const std::pair<core::Order, core::Order> still[] = {{part, after}, {stop, after}, {before, resized}};
  for (const auto& [from, to] : still) {
    both();
    mirror.shift_pending_legs(from, to);
    EXPECT_EQ(mirror.take_pending_legs(core::OrderId("c1"))->leader_stop, price("20590.00"));
  }
}

TEST_F(MirrorTest, KeptPreviewsKeep512AndTheNewestCounts) {
  // The key depends on the tool and the input's content but not on the order of its fields, so the
  // same request written differently finds its kept preview.
  const auto a = copy_preview_key("orders.cancel", *core::json::parse(R"({"accountId":"P1","orderId":"o1"})"));
  EXPECT_EQ(a, copy_preview_key("orders.cancel", *core::json::parse(R"({"orderId":"o1","accountId":"P1"})")));
  EXPECT_NE(a, copy_preview_key("orders.modify", *core::json::parse(R"({"accountId":"P1","orderId":"o1"})")));
  EXPECT_EQ(a.size(), 64u);
  auto& mirror = *copy_mirror;
  EXPECT_EQ(mirror.kept_preview(a), std::nullopt);
  mirror.keep_preview(a, {core::AccountId("P2"), core::AccountId("P3")});
  // A second preview under the same key is added beside the first, not over it. Both take up a
  // place, and the newer one answers.
  mirror.keep_preview(a, {core::AccountId("P3")});
  EXPECT_EQ(mirror.kept_preview(a), std::vector<core::AccountId>{core::AccountId("P3")});
  EXPECT_EQ(mirror.kept_preview(a), std::vector<core::AccountId>{core::AccountId("P3")});  // stays
  mirror.keep_preview("empty", {});
  // Two for a, one for "empty" and 509 here make 512, so the next one kept is the first to push
  // another out.
  for (int i = 0; i < 509; ++i) mirror.keep_preview(fmt::format("k{}", i), {});  // 512 now
  // A preview kept with no followers answers an empty list, which differs from the nullopt of a
  // key that was never kept.
  EXPECT_EQ(mirror.kept_preview("empty"), std::vector<core::AccountId>{});      // kept, empty
  mirror.keep_preview("k-513", {});  // the oldest (a with P2 and P3) goes
  EXPECT_EQ(mirror.kept_preview(a), std::vector<core::AccountId>{core::AccountId("P3")});
  mirror.keep_preview("k-514", {});  // then the newer a
  EXPECT_EQ(mirror.kept_preview(a), std::nullopt);
  // With both entries of a gone, "empty" is now the oldest and still kept, so each new preview
  // pushed out just one.
  EXPECT_TRUE(mirror.kept_preview("empty"));
}

}  // namespace
}  // namespace corvane::broker::copy
