// The protection manager's shared state on a fake clock: when a position is due and with
// which scope, the exit quantity, steps held against being sent twice, the bracket mode.
#include <gtest/gtest.h>

#include <functional>

#include "broker/protect/state.hpp"

namespace corvane::broker::protect {
namespace {

using core::ExactDecimal;
using std::chrono::milliseconds;

// The parse result is dereferenced unchecked, so every literal passed in must be a valid decimal.
ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }
const core::AccountId kAcct("acct");
const auto kNq = *core::InstrumentId::from_str("NQZ6.CME");
// The account and instrument that position() and stop_leg() put on their events, so both kinds of
// event land on this one key.
const PositionKey kKey{"acct", "NQZ6.CME"};

// The quantity is signed: "5" is long 5, "-2" is short 2.
core::Position position(std::string_view qty) {
  core::Position p;
  p.account_id = kAcct;
  p.instrument = kNq;
  p.qty = core::Qty(dec(qty));
  return p;
}

// Each leg has the id "stop" and a size of 5. The filled argument is the order's running total, so
// a call with "2" and then one with "4" report fills of 2 and 2, not 6.
core::Order stop_leg(std::string_view filled, core::OrderStatus status = core::OrderStatus::partially_filled) {
  core::Order o;
  o.id = core::OrderId("stop");
  o.role = core::OrderRole::stop_loss;
  o.status = status;
  o.request.account_id = kAcct;
  o.request.instrument = kNq;
  o.request.qty = core::Qty(dec("5"));
  o.filled_qty = core::Qty(dec(filled));
  return o;
}

class ProtectionStateTest : public ::testing::Test {
 protected:
  // The callback counts how often the state asks for its planner to be woken.
  ProtectionStateTest() : clock(std::make_shared<async::FakeClock>()), state(clock, [this] { ++wakes; }) {}
  // Reading is not passive: a position handed out here is not given again until something makes it
  // due anew, so a test that has to get past an earlier event calls this once and drops the
  // result.
  std::vector<DuePosition> due() { return state.due_positions(); }

  std::shared_ptr<async::FakeClock> clock;
  // Declared before the state, because the state's callback writes to it.
  int wakes = 0;
  ProtectionState state;
};

TEST_F(ProtectionStateTest, APositionIsPlannedOnceItsEventsAreQuiet) {
  // Events land at 0, 30 and 50 ms; each one starts the quiet time again.
  for (int at : {0, 30, 50}) {
    if (at) clock->advance(milliseconds(at == 30 ? 30 : 20));
    state.on_broker_event(position("2"));
  }
  // 80 ms after the first event but only 30 ms after the last, so the wait is shown to run from
  // the last one.
  clock->advance(milliseconds(30));  // 80 ms
  EXPECT_TRUE(due().empty());
  clock->advance(milliseconds(30));  // 110 ms
  auto d = due();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].key, kKey);
  EXPECT_EQ(d[0].scope.kind, PlanScope::Kind::whole);
  EXPECT_TRUE(due().empty());  // given once
  // One wake for each of the three events; reading the due positions adds none.
  EXPECT_EQ(wakes, 3);
}

TEST_F(ProtectionStateTest, AnExitFillWaitsForItsPositionUpdate) {
  state.on_broker_event(position("5"));
  clock->advance(milliseconds(100));
  (void)due();
  // The stop fills 2 of the long 5; no position event follows.
  state.on_broker_event(stop_leg("2"));
  // 100 ms after the fill the position still reads 5, so only its legs may be worked on, not its
  // size.
  clock->advance(milliseconds(100));
  auto legs = due();
  ASSERT_EQ(legs.size(), 1u);
  EXPECT_EQ(legs[0].scope.kind, PlanScope::Kind::legs_only);
  // 600 ms after the fill: the legs have had their turn and the wait for the position has not run
  // out.
  clock->advance(milliseconds(500));
  EXPECT_TRUE(due().empty());  // legs only once per event
  clock->advance(milliseconds(1000));  // the fill is 1.6 s old
  auto stale = due();
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_TRUE(stale[0].stale);
  // The 2 that the stop filled are held back from the position's 5, as the broker's position does
  // not show them yet.
  EXPECT_EQ(stale[0].scope.kind, PlanScope::Kind::withhold);
  EXPECT_EQ(stale[0].scope.withheld, dec("2"));
  // Due again 10 s after the fill.
  clock->advance(milliseconds(8300));
  EXPECT_TRUE(due().empty());
  // 9.9 s after the fill was too early; this makes it 10.1 s.
  clock->advance(milliseconds(200));
  EXPECT_EQ(due().size(), 1u);
}

TEST_F(ProtectionStateTest, ThePositionUpdateTakesTheExitBack) {
  state.on_broker_event(position("5"));
  state.on_broker_event(stop_leg("2"));
  // The drop from 5 to 3 accounts for the 2 filled, so nothing is left to withhold and the whole
  // position can be planned.
  state.on_broker_event(position("3"));
  clock->advance(milliseconds(100));
  auto d = due();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].scope.kind, PlanScope::Kind::whole);

  // A reversal from long 5 to short 2 takes 5 off (never below 0).
  state.on_broker_event(position("5"));
  // The leg's total goes from 2 to 4, which leaves 2 waiting for a position update.
  state.on_broker_event(stop_leg("4"));  // 2 more
  state.on_broker_event(position("-2"));
  clock->advance(milliseconds(100));
  EXPECT_EQ(due()[0].scope.kind, PlanScope::Kind::whole);
}

TEST_F(ProtectionStateTest, AStepIsNotSentTwiceWhileItIsUnderWay) {
  const PlanStep reprice = RepriceStep{core::OrderId("stop"), dec("20590"), dec("20595"), core::OrderRole::stop_loss};
  // The hold starts here: 4 s later the step is still dropped from a new plan, at 5 s it passes
  // again.
  state.remember_step(reprice);
  clock->advance(std::chrono::seconds(4));
  EXPECT_TRUE(state.drop_in_flight({reprice}).empty());
  // Shown at the broker or not, it is under way; an order not yet moved is unconfirmed.
  auto order = stop_leg("0", core::OrderStatus::working);
  order.request.stop_price = core::Price(dec("20590"));
  EXPECT_EQ(state.unconfirmed_steps({order}), std::vector<core::OrderId>{core::OrderId("stop")});
  // With the sent price on the order the step counts as confirmed, though drop_in_flight still
  // held the same step a moment ago: the two checks are separate.
  order.request.stop_price = core::Price(dec("20595"));
  EXPECT_TRUE(state.unconfirmed_steps({order}).empty());
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(state.drop_in_flight({reprice}).size(), 1u);

  // The second argument lengthens the hold from 5 s to 15 s: still held at 14 s, let through at 15
  // s.
  state.remember_step(reprice, true);
  clock->advance(std::chrono::seconds(14));
  EXPECT_TRUE(state.drop_in_flight({reprice}).empty());
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(state.drop_in_flight({reprice}).size(), 1u);
}

// Whether the broker's order already shows a step sent for it: until it does, the order
// is left alone.
TEST_F(ProtectionStateTest, WhichOrderShowsTheStepSentForIt) {
  const core::OrderId stop("stop");
  // The reported function edits a working stop of 5 that has no prices yet; shown says whether
  // that edit is enough to confirm the step.
  struct Case {
    const char* name;
    PlanStep step;
    std::function<void(core::Order&)> reported;
    bool shown;
  };
  // Sizes and prices match by value, so 3.00 confirms 3. A price counts only in the field that
  // belongs to the leg's role: the stop price for a stop, the limit price for a target.
  const Case cases[] = {
      {"a cancel, still working", CancelStep{stop}, [](core::Order&) {}, false},
      {"a cancel, pending", CancelStep{stop}, [](core::Order& o) { o.status = core::OrderStatus::pending_cancel; }, true},
      {"a cancel, filled meanwhile", CancelStep{stop}, [](core::Order& o) { o.status = core::OrderStatus::filled; }, true},
      {"a size of 3, read as 3.00", ResizeStep{stop, dec("2"), dec("3"), dec("3")},
       [](core::Order& o) { o.request.qty = core::Qty(dec("3.00")); }, true},
      {"a size of 3, still 5", ResizeStep{stop, dec("5"), dec("3"), dec("3")}, [](core::Order&) {}, false},
      {"a stop move, only the limit at that price", RepriceStep{stop, dec("20590"), dec("20595")},
       [](core::Order& o) { o.request.limit_price = core::Price(dec("20595")); }, false},
      {"a stop move, shown", RepriceStep{stop, dec("20590"), dec("20595")},
       [](core::Order& o) { o.request.stop_price = core::Price(dec("20595.00")); }, true},
      {"a target move, shown", RepriceStep{stop, dec("20640"), dec("20630"), core::OrderRole::take_profit},
       [](core::Order& o) { o.request.limit_price = core::Price(dec("20630")); }, true},
  };
  for (const auto& c : cases) {
    // A state of its own for each case, since they all use the same order id and a step remembered
    // earlier would leave the order unconfirmed.
    ProtectionState fresh(clock);
    fresh.remember_step(c.step);
    auto order = stop_leg("0", core::OrderStatus::working);
    c.reported(order);
    EXPECT_EQ(fresh.unconfirmed_steps({order}).empty(), c.shown) << c.name;
  }
}

TEST_F(ProtectionStateTest, ModeChangesAndUnsettledPlans) {
  state.on_broker_event(position("2"));
  clock->advance(milliseconds(100));
  (void)due();
  ProtectionPlan plan;
  plan.memory.anchor = "A";
  // An unsettled plan brings its position back 400 ms after it was noted, without any new broker
  // event: not at 399 ms, but at 400.
  plan.unsettled = true;
  state.note_plan(kKey, plan);
  EXPECT_EQ(state.memory(kKey).anchor, "A");
  clock->advance(milliseconds(399));
  EXPECT_TRUE(due().empty());
  clock->advance(milliseconds(1));
  EXPECT_EQ(due().size(), 1u);

  // A real change of mode drops the bracket memory, which was built under the other mode, and
  // makes the known position due at once.
  state.set_per_entry(false);
  EXPECT_EQ(state.memory(kKey), BracketMemory{});
  EXPECT_EQ(due().size(), 1u);
  const int before = wakes;
  state.set_per_entry(false);  // unchanged: nothing
  EXPECT_EQ(wakes, before);
  EXPECT_TRUE(due().empty());
}

}  // namespace
}  // namespace corvane::broker::protect
