// A trade's order activity measured from its fills and its account's order events: legs
// (own bracket legs on either side, opposite protective orders that worked), stop moves
// direct and by cancel and replace, initial risk and R, breakeven, unprotected time, how
// it ended, coverage, and no answer when nothing of the account is known.
#include <gtest/gtest.h>

#include <deque>

#include "journal/activity/measure_trade_activity.hpp"

namespace corvane::journal {
namespace {

using S = core::OrderStatus;
using K = OrderEventKind;
using T = core::OrderType;
// Builds a trade and the order events of its account in a Book, runs measure_trade_activity on
// them and checks the legs, stop moves, risk, breakeven, ending and coverage it reports. Each test
// starts from the same long trade, adds orders as short lists of steps and changes the facts where
// needed. Times are written in seconds and turned into nanoseconds here, so the expected durations
// can be read straight off the steps.
core::Timestamp at(double s) { return core::Timestamp{static_cast<std::int64_t>(s * 1e9)}; }

// The optional fields stay empty unless a step sets them. A stop move needs both the new stop and
// the from and to prices, since nothing here derives one from the other.
struct Step {
  double secs;
  K kind;
  S status;
  std::optional<double> stop = std::nullopt;
  std::optional<double> from = std::nullopt;
  std::optional<double> to = std::nullopt;
  std::optional<std::string> reason = std::nullopt;
  EventSource source = EventSource::live;
};

// Owns the events the measurement reads; a long trade 2 @ 100.00 from 10 s to 100 s.
struct Book {
  // A deque keeps its elements in place when it grows at the end, so the pointers in orders stay
  // valid as more events are added. A vector could move them.
  std::deque<OrderEvent> store;
  std::vector<std::vector<const OrderEvent*>> orders;
  TradeFacts facts;

  Book() {
    // Recording starts before the trade opens at 10 s, which is what makes full coverage possible.
    facts.recorded_since = at(0);
    facts.opened_at = at(10);
    facts.last_at = at(100);
    facts.tick_size = 0.25;
    facts.point_value = 50;
    facts.closed = true;
    facts.fills = {{"E", at(10), 2, 100.0, true, core::OrderRole::entry}};
  }
  // Each call adds one order with its own event list. Steps are stored as given, so they should be
  // written in time order.
  void order(const std::string& id, core::Side side, T type, core::OrderRole role, std::optional<std::string> parent,
             std::vector<Step> steps) {
    auto& list = orders.emplace_back();
    for (const Step& s : steps) {
      OrderEvent& e = store.emplace_back();
      e.order_id = id;
      e.parent_id = parent;
      e.side = side;
      e.order_type = type;
      e.role = role;
      e.kind = s.kind;
      e.ts = at(s.secs);
      e.status = s.status;
      e.stop_price = s.stop;
      e.from = s.from;
      e.to = s.to;
      e.reason = s.reason;
      e.source = s.source;
      list.push_back(&e);
    }
  }
  void entry() {
    order("E", core::Side::buy, T::market, core::OrderRole::entry, {},
          {{5, K::placed, S::working}, {10, K::filled, S::filled}});
  }
  // A sell stop placed at `secs`, held for the entry, at `price`.
  void stop(const std::string& id, double secs, double price, std::vector<Step> more = {},
            std::optional<std::string> parent = "E") {
    // With a parent the stop begins held, waiting for its entry; without one it works from the
    // moment it is placed.
    std::vector<Step> steps = {{secs, K::placed, parent ? S::held : S::working, price}};
    steps.insert(steps.end(), more.begin(), more.end());
    order(id, core::Side::sell, T::stop, core::OrderRole::stop_loss, parent, steps);
  }
  // Unwraps the result, so it throws when there is no measurement; tests that expect none use
  // measure.
  ActivitySummary summary() { return measure().value().activity.summary; }
  // Measures anew on each call, so a test can change the facts and ask again.
  std::optional<TradeActivityBasis> measure() { return measure_trade_activity(facts, orders); }
};

TEST(MeasureTradeActivity, NoKnownOrder) {
  Book b;
  const auto s = b.summary();
  EXPECT_EQ(s.orders, 0u);
  EXPECT_TRUE(s.never_protected);
  // The whole span from 10 s to 100 s passed without a stop.
  EXPECT_DOUBLE_EQ(s.unprotected_secs, 90.0);
  EXPECT_EQ(s.coverage, Coverage::complete);
  EXPECT_FALSE(s.initial_stop);
  // Not recorded from before the trade: nothing is known of it.
  b.facts.recorded_since.reset();
  EXPECT_FALSE(b.measure());
  // Recording from 11 s misses the opening at 10 s, and with no order known either, there is no
  // answer at all.
  b.facts.recorded_since = at(11);
  EXPECT_FALSE(b.measure());
}

// The stop lies 1.00 below the entry: 1.00 / 0.25 is 4 ticks, and 1.00 x 2 contracts x 50 is a
// risk of 100. A net of 150 then gives 1.5 R.
TEST(MeasureTradeActivity, OwnBracketStopGivesRiskAndR) {
  Book b;
  b.entry();
  b.stop("S", 5, 99.0);
  b.facts.net = 150.0;
  const auto basis = b.measure().value();
  const auto& s = basis.activity.summary;
  EXPECT_EQ(s.initial_stop, 99.0);
  // The stop was placed at 5 s but counts from the entry's fill, as there was nothing to protect
  // before.
  EXPECT_EQ(s.initial_stop_at, at(10));
  EXPECT_EQ(s.initial_risk_ticks, 4.0);
  EXPECT_EQ(s.initial_risk, 100.0);
  EXPECT_EQ(s.r_initial, 1.5);
  EXPECT_FALSE(s.never_protected);
  EXPECT_DOUBLE_EQ(s.unprotected_secs, 0.0);
  EXPECT_EQ(s.worst_stop, 99.0);
  EXPECT_EQ(s.worst_stop_ticks, 4.0);
  EXPECT_EQ(basis.legs, (std::map<std::string, Leg>{{"E", Leg::entry}, {"S", Leg::stop}}));
  EXPECT_EQ(basis.rows_from, at(5));  // the entry's first event
  // The rows reach 5 s past the trade's last moment at 100 s.
  EXPECT_EQ(basis.rows_to, at(105));
  // Open: no R.
  b.facts.closed = false;
  EXPECT_FALSE(b.summary().r_initial);
}

// For a long trade a higher stop is tighter: 99.00 to 99.50 tightens by 2 ticks, and the step back
// to 99.25 widens. The first move comes 20 s after the opening.
TEST(MeasureTradeActivity, DirectMovesCountEachWay) {
  Book b;
  b.entry();
  b.stop("S", 5, 99.0,
         {{30, K::stop_moved, S::working, 99.5, 99.0, 99.5}, {40, K::stop_moved, S::working, 99.25, 99.5, 99.25}});
  const auto basis = b.measure().value();
  const auto& s = basis.activity.summary;
  EXPECT_EQ(s.stop_moves, 2u);
  EXPECT_EQ(s.tightened, 1u);
  EXPECT_EQ(s.widened, 1u);
  EXPECT_EQ(s.trail_steps, 0u);
  EXPECT_EQ(s.first_move_secs, 20.0);
  ASSERT_EQ(basis.activity.moves.size(), 2u);
  EXPECT_EQ(basis.activity.moves[0].ticks, 2.0);
  EXPECT_EQ(basis.activity.moves[1].direction, MoveDirection::widened);
}

TEST(MeasureTradeActivity, CancelAndReplace) {
  struct Case {
    const char* name;
    double replaced_after;
    std::optional<std::string> reason;
    double new_price;
    bool moved;
  };
  // A replacement 4 s after the cancel counts as a move and one after 11 s does not. The cancel
  // must also carry no telling reason, and the new price has to differ.
  const Case cases[] = {
      {"4 s later", 4, std::nullopt, 99.5, true},
      {"11 s later", 11, std::nullopt, 99.5, false},
      {"blank reason", 4, "  ", 99.5, true},
      {"plain cancel text", 4, "Cancelled.", 99.5, true},
      {"another reason", 4, "Cancelled by risk", 99.5, false},
      {"same price", 4, std::nullopt, 99.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Book b;
    b.entry();
    b.stop("S1", 5, 99.0, {{30, K::cancelled, S::cancelled, 99.0, {}, {}, c.reason}});
    // Placed without a parent, so the new stop can be tied to the old one only by what the two
    // orders have in common.
    b.stop("S2", 30 + c.replaced_after, c.new_price, {}, std::nullopt);
    const auto basis = b.measure().value();
    ASSERT_EQ(basis.activity.moves.size(), c.moved ? 1u : 0u);
    if (!c.moved) continue;
    const StopMove& m = basis.activity.moves[0];
    // The move is dated by the new order, not by the cancel at 30 s.
    EXPECT_EQ(m.t, at(30 + c.replaced_after));
    EXPECT_EQ(m.order_id, "S2");
    EXPECT_EQ(m.from, 99.0);
    EXPECT_EQ(m.to, 99.5);
    EXPECT_TRUE(m.replaced);
    EXPECT_EQ(m.direction, MoveDirection::tightened);
  }
}

TEST(MeasureTradeActivity, WhichOrdersAreLinked) {
  Book b;
  b.entry();
  // A buy limit of the entry's bracket (same side) covers; an unrelated buy stop does not;
  // an opposite stop that never worked in the trade's span does not.
  b.order("Child", core::Side::buy, T::limit, core::OrderRole::take_profit, "E", {{5, K::placed, S::held}});
  b.order("Other", core::Side::buy, T::stop, core::OrderRole::entry, {}, {{20, K::placed, S::working, 101.0}});
  // Placed at 200 s, long after the trade's last moment at 100 s.
  b.order("Late", core::Side::sell, T::stop, core::OrderRole::entry, {}, {{200, K::placed, S::working, 98.0}});
  // Works from 50 s, within the trade. Its role says entry, yet it is expected as a stop leg, so
  // side and type decide here and not the role.
  b.order("Far", core::Side::sell, T::stop, core::OrderRole::entry, {}, {{50, K::placed, S::working, 98.0}});
  EXPECT_EQ(b.measure().value().legs,
            (std::map<std::string, Leg>{{"Child", Leg::target}, {"E", Leg::entry}, {"Far", Leg::stop}}));
}

// The stop covers 10 s to 20 s, which leaves 80 s open. The add at 30 s has no stop, so the first
// stop is still known, but no total risk or R can be given.
TEST(MeasureTradeActivity, AnAddWithoutAStopLeavesTheRiskOpen) {
  Book b;
  b.entry();
  b.stop("S", 5, 99.0, {{20, K::cancelled, S::cancelled, 99.0}});
  b.facts.fills.push_back({"A", at(30), 1, 100.5, true, core::OrderRole::entry});
  b.order("A", core::Side::buy, T::market, core::OrderRole::entry, {}, {{30, K::filled, S::filled}});
  const auto s = b.summary();
  EXPECT_EQ(s.initial_stop, 99.0);
  EXPECT_FALSE(s.initial_risk);
  EXPECT_FALSE(s.r_initial);
  EXPECT_DOUBLE_EQ(s.unprotected_secs, 80.0);
}

TEST(MeasureTradeActivity, BreakevenWithinAHundredthOfATick) {
  struct Case {
    double stop;
    bool breakeven;
  };
  // A hundredth of a tick is 0.0025, which puts the limit at 99.9975 for an entry at 100: 99.998
  // reaches it and 99.997 does not. A stop beyond the entry counts as well.
  for (const Case c : {Case{99.998, true}, Case{99.997, false}, Case{100.25, true}}) {
    SCOPED_TRACE(c.stop);
    Book b;
    b.entry();
    b.stop("S", 5, 99.0, {{40, K::stop_moved, S::working, c.stop, 99.0, c.stop}});
    const auto s = b.summary();
    EXPECT_EQ(s.breakeven_at.has_value(), c.breakeven);
    if (c.breakeven) { EXPECT_EQ(s.breakeven_secs, 30.0); }
  }
}

TEST(MeasureTradeActivity, HowItEnded) {
  struct Case {
    const char* name;
    std::optional<std::string> closing_order;
    std::optional<core::OrderRole> role;
    std::optional<std::string> reason;
    std::optional<EndedBy> ended;
  };
  // A closing order known as a leg decides by that leg; for the unknown X the role of the fill
  // decides. L ends as a liquidation or a manual exit depending on its reason alone, and with
  // neither order nor role there is no answer.
  const Case cases[] = {
      {"the stop leg", "S", core::OrderRole::stop_loss, {}, EndedBy::stop},
      {"an unknown order with a target role", "X", core::OrderRole::take_profit, {}, EndedBy::target},
      {"a liquidation", "L", core::OrderRole::exit, "Liquidated: margin", EndedBy::liquidation},
      {"a plain exit", "L", core::OrderRole::exit, {}, EndedBy::manual},
      {"no order and no role", {}, {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Book b;
    b.entry();
    b.stop("S", 5, 99.0, {{90, K::filled, S::filled, 99.0}});
    b.order("L", core::Side::sell, T::market, core::OrderRole::exit, {},
            {{90, K::filled, S::filled, {}, {}, {}, c.reason}});
    // Both S and L have a fill at 90 s in the book, so the order id on this closing fill is what
    // picks between them.
    b.facts.fills.push_back({c.closing_order, at(90), 2, 99.0, false, c.role});
    EXPECT_EQ(b.summary().ended_by, c.ended);
  }
}

TEST(MeasureTradeActivity, CoverageIsPartialWhenAnyEventWasNotSeenLive) {
  Book b;
  b.entry();
  // A single event from a resync is enough to make the coverage partial.
  b.stop("S", 5, 99.0, {{50, K::stop_moved, S::working, 99.5, 99.0, 99.5, {}, EventSource::resync}});
  EXPECT_EQ(b.summary().coverage, Coverage::partial);
  Book late;
  late.entry();
  // The same late start that gave no answer without orders gives a partial one here, because the
  // entry is known.
  late.facts.recorded_since = at(11);
  EXPECT_EQ(late.summary().coverage, Coverage::partial);
}

}  // namespace
}  // namespace corvane::journal
