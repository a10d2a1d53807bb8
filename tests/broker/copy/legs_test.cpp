// The bracket legs of follower copies: moved to the leader's distances from the
// follower's own fill (through the guarded exit change, written to the protection
// history), kept pending while the entry works and taken once, whoever comes first (the
// order update, or the read of the entry right after registering); order updates that
// come twice or out of order start nothing.
#include <gtest/gtest.h>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/mirror/legs.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/mirror/new_order.hpp"
#include "broker/protect/state.hpp"

namespace corvane::broker::copy {
namespace {

using testing::dec;

core::Price px(std::string_view text) { return core::Price(dec(text)); }

class CopyLegsTest : public testing::CopyFixture {
 protected:
  CopyLegsTest() {
    auto state = std::make_shared<protect::ProtectionState>(clock);
    state->set_audit_sink([this](const host::ToolCallRecord& r) { history.push_back(r); });
    service->set_protection(state);
  }

  // The follower's entry P2-E (filled at `fill` when given) with its stop at 19,990.00
  // and target at 20,030.00; the leader's entry L-1 (filled at `leader_fill` when given).
  void put_entry(std::optional<std::string_view> fill, std::optional<std::string_view> leader_fill) {
    auto entry = put("P2-E", "P2", core::OrderRole::entry,
                     fill ? core::OrderStatus::filled : core::OrderStatus::working);
    if (fill) {
      entry.avg_fill_price = px(*fill);
      entry.filled_qty = entry.request.qty;
      paper->put_order(entry);
    }
    auto stop = put("P2-S", "P2", core::OrderRole::stop_loss, core::OrderStatus::held);
    stop.parent_id = entry.id;
    stop.request.side = core::Side::sell;
    stop.request.order_type = core::OrderType::stop;
    stop.request.limit_price.reset();
    stop.request.stop_price = px("19990");
    stop.request.reduce_only = true;
    paper->put_order(stop);
    auto target = put("P2-T", "P2", core::OrderRole::take_profit, core::OrderStatus::held);
    target.parent_id = entry.id;
    target.request.side = core::Side::sell;
    target.request.limit_price = px("20030");
    target.request.reduce_only = true;
    paper->put_order(target);
    auto leader = put("L-1", "P1", core::OrderRole::entry,
                      leader_fill ? core::OrderStatus::filled : core::OrderStatus::working);
    if (leader_fill) {
      leader.avg_fill_price = px(*leader_fill);
      leader.filled_qty = leader.request.qty;
      paper->put_order(leader);
    }
  }
  PendingLegs legs() const {
    PendingLegs l;
    l.account_id = core::AccountId("P2");
    l.leader_order_id = core::OrderId("L-1");
    l.leader_stop = px("19990");
    l.leader_target = px("20030");
    l.stop_distance = dec("-10");
    l.target_distance = dec("30");
    l.tick_size = dec("0.25");
    l.registered_at = clock->now();
    return l;
  }
  std::map<std::string, std::string> moved() const {
    std::map<std::string, std::string> out;
    for (const auto& [id, changes] : paper->modified()) {
      const auto& price = changes.stop_price ? changes.stop_price : changes.limit_price;
      out[id] = price ? price->normalized().to_string() : "?";
    }
    return out;
  }
  void poll(std::function<bool()> until) {
    io.restart();
    for (int i = 0; i < 10000 && !until(); ++i) io.poll();
  }

  std::vector<host::ToolCallRecord> history;
};

TEST_F(CopyLegsTest, LegsMoveToTheLeadersDistancesFromTheFollowersFill) {
  struct Case {
    const char* what;
    std::optional<std::string_view> fill, leader_fill;
    std::map<std::string, std::string> moved;
  } cases[] = {
      {"the leader filled at 20,000.00", "20001.25", "20000", {{"P2-S", "19991.25"}, {"P2-T", "20031.25"}}},
      {"the leader has not filled: the distances of copy time", "20001.25", std::nullopt,
       {{"P2-S", "19991.25"}, {"P2-T", "20031.25"}}},
      {"19,991.125 rounds to the even tick", "20001.125", "20000", {{"P2-S", "19991"}, {"P2-T", "20031"}}},
      {"legs already there", "20000", "20000", {}},
      {"an entry without a fill price moves nothing", std::nullopt, "20000", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    paper = std::make_shared<broker::testing::FakeConnection>("paper");
    router = BrokerRouter::create(io.get_executor());
    for (auto id : {"P1", "P2"}) paper->add_account(id, core::Environment::paper);
    ASSERT_TRUE(router->add(paper));
    auto made = broker::make_copying_orders(std::make_shared<GuardedBroker>(router), clock, market);
    service = std::move(made.service);
    copy_mirror = std::move(made.mirror);
    auto state = std::make_shared<protect::ProtectionState>(clock);
    state->set_audit_sink([this](const host::ToolCallRecord& r) { history.push_back(r); });
    service->set_protection(state);
    history.clear();
    put_entry(c.fill, c.leader_fill);
    testing::drive(io, copy_mirror->move_legs(core::OrderId("P2-E"), legs()));
    EXPECT_EQ(moved(), c.moved);
    EXPECT_EQ(history.size(), c.moved.size());
  }
}

TEST_F(CopyLegsTest, AMoveIsWrittenToTheProtectionHistoryAndARefusedLegLetsTheOtherGo) {
  put_entry("20001.25", "20000");
  paper->refuse_modify.insert("P2-S");
  testing::drive(io, copy_mirror->move_legs(core::OrderId("P2-E"), legs()));
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].status, host::ToolCallStatus::error);
  EXPECT_EQ(history[0].summary,
            "NQZ6: Copy: could not move the stop to 19991.25, the leader's distance from this fill: Order is locked");
  EXPECT_EQ(history[1].status, host::ToolCallStatus::ok);
  EXPECT_EQ(history[1].summary, "NQZ6: Copy: moved the target to 20031.25, the leader's distance from this fill");
  const auto& input = history[1].input;
  EXPECT_EQ(input.find("mode")->as_string(), "copy");
  const auto& step = input.find("steps")->as_array().at(0);
  EXPECT_EQ(step.find("orderId")->as_string(), "P2-T");
  EXPECT_EQ(input.find("entries")->as_array().at(0).as_string(), "P2-E");
  EXPECT_EQ(moved().at("P2-T"), "20031.25");
}

TEST_F(CopyLegsTest, AWorkingEntryKeepsItsLegsUntilItFillsAndTheyMoveOnce) {
  put_entry(std::nullopt, "20000");
  auto& mirror = *copy_mirror;
  auto tasks = mirror.start_tasks(io.get_executor(), copy_mirror);
  const auto entry = *paper->order(core::OrderId("P2-E"));
  testing::drive(io, mirror.settle_legs(entry, legs()));
  EXPECT_EQ(mirror.pending_legs_count(), 1u);

  // A part fill leaves the record; the fill takes it, once; a second fill finds none.
  auto part = entry;
  part.status = core::OrderStatus::partially_filled;
  mirror.on_order_event(part);
  EXPECT_EQ(mirror.pending_legs_count(), 1u);
  auto filled = entry;
  filled.status = core::OrderStatus::filled;
  filled.filled_qty = filled.request.qty;
  filled.avg_fill_price = px("20001.25");
  paper->put_order(filled);
  paper->emit(filled);  // through the order-event task
  poll([&] { return moved().size() == 2; });
  EXPECT_EQ(mirror.leg_tasks_started(), 1u);
  EXPECT_EQ(mirror.pending_legs_count(), 0u);
  mirror.on_order_event(filled);
  EXPECT_EQ(mirror.leg_tasks_started(), 1u);
  EXPECT_EQ(moved(), (std::map<std::string, std::string>{{"P2-S", "19991.25"}, {"P2-T", "20031.25"}}));

  // A cancelled entry drops its record; a fill after that starts nothing.
  testing::drive(io, mirror.settle_legs(entry, legs()));
  auto cancelled = entry;
  cancelled.status = core::OrderStatus::cancelled;
  mirror.on_order_event(cancelled);
  EXPECT_EQ(mirror.pending_legs_count(), 0u);
  mirror.on_order_event(filled);
  EXPECT_EQ(mirror.leg_tasks_started(), 1u);
  for (auto& t : tasks) t.abort();
  io.restart();
  io.poll();
}

TEST_F(CopyLegsTest, AnEntryThatFilledBeforeItsRecordWasKeptIsReadAgain) {
  // The answer said working, but by the time the record is in the entry has filled (its
  // update came before the record existed): the read after registering moves the legs.
  put_entry("20001.25", "20000");
  auto answered = *paper->order(core::OrderId("P2-E"));
  answered.status = core::OrderStatus::working;
  testing::drive(io, copy_mirror->settle_legs(answered, legs()));
  EXPECT_EQ(copy_mirror->pending_legs_count(), 0u);
  EXPECT_EQ(moved(), (std::map<std::string, std::string>{{"P2-S", "19991.25"}, {"P2-T", "20031.25"}}));
  // An entry already finished without a fill keeps nothing.
  answered.status = core::OrderStatus::rejected;
  testing::drive(io, copy_mirror->settle_legs(answered, legs()));
  EXPECT_EQ(copy_mirror->pending_legs_count(), 0u);
}

TEST_F(CopyLegsTest, AFollowerEntryCarriesTheLeadersBracketAtItsOwnPrice) {
  set_groups({testing::group("cg1", "P1", {testing::follower("P2")}, true)});
  core::Order leader = testing::bracketed_leader_limit("L-9", "P1");
  const LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  auto report = testing::drive(io, copy_new_order(*copy_mirror, leader, dec("0"), call));
  ASSERT_TRUE(report);
  ASSERT_EQ(report->results.size(), 1u);
  EXPECT_EQ(report->results[0].outcome, CopyOutcome::copied) << report->results[0].text;
  const auto sent = paper->submitted();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].bracket);
  EXPECT_EQ(*sent[0].bracket->stop_loss, px("19990"));
  EXPECT_EQ(*sent[0].bracket->take_profit, px("20030"));
  // The entry works: its legs wait for its fill, and the fill note for both fills.
  EXPECT_EQ(copy_mirror->pending_legs_count(), 1u);
  EXPECT_EQ(copy_mirror->pending_fill_notes_count(), 1u);
}

}  // namespace
}  // namespace corvane::broker::copy
