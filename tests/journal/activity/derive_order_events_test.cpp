// Order updates turned into order events against the last state the journal holds.
#include <gtest/gtest.h>

#include <vector>

#include "journal/activity/derive_order_events.hpp"

namespace corvane::journal {
namespace {

using core::OrderStatus;
using K = OrderEventKind;

// Feeds pairs of order states, the last one held and the next one received, to derive_order_events
// and checks which events come out, in what order and with which times. The order helper makes a
// stop order for 2 at 99, created at 10 and updated at 50, while the tests receive it at 70, so
// the three possible times can be told apart in a result.
core::Order order(OrderStatus status, double filled = 0, std::int64_t updated = 50) {
  core::Order o;
  o.id = core::OrderId("o1");
  o.request.account_id = core::AccountId("acc");
  o.request.instrument = core::InstrumentId::from_str("NQZ6.CME").value();
  o.request.qty = core::Qty(core::ExactDecimal(2));
  o.request.order_type = core::OrderType::stop;
  o.request.stop_price = core::Price(core::ExactDecimal(99));
  o.status = status;
  // The cast drops any fraction, so filled has to be a whole number that isn't negative.
  o.filled_qty = core::Qty(*core::ExactDecimal::from_parts(static_cast<unsigned>(filled), false, 0));
  o.created_at = core::Timestamp{10};
  o.updated_at = core::Timestamp{updated};
  return o;
}

// Keeps the order of the events, so the comparisons check sequence as well as content.
std::vector<K> kinds(const std::vector<OrderEvent>& events) {
  std::vector<K> out;
  for (const auto& e : events) out.push_back(e.kind);
  return out;
}

TEST(DeriveOrderEvents, FirstSightAndLaterChanges) {
  const core::Timestamp seen{70};
  core::Order market = order(OrderStatus::working);
  market.request.order_type = core::OrderType::market;
  core::Order market_moved = market;
  // A market order has no use for a stop price, so this change must stay silent while the quantity
  // change below is reported.
  market_moved.request.stop_price = core::Price(core::ExactDecimal(98));
  market_moved.request.qty = core::Qty(core::ExactDecimal(3));
  core::Order stopless = order(OrderStatus::working);
  stopless.request.stop_price.reset();
  // One of 2 was filled before the cancel. From a working order with nothing filled, that one
  // update has to yield the part fill first, then the cancel.
  core::Order cancelled_part = order(OrderStatus::cancelled, 1);

  struct Case {
    const char* name;
    std::optional<core::Order> prev;
    core::Order next;
    std::vector<K> kinds;
  };
  // No previous state means a first sight, which adds a placed event ahead of what the status
  // shows. Repeating a state yields nothing, even for a filled order.
  const Case cases[] = {
      {"first seen filled", std::nullopt, order(OrderStatus::filled, 2), {K::placed, K::filled}},
      {"first seen cancelled", std::nullopt, order(OrderStatus::cancelled), {K::placed, K::cancelled}},
      {"a held leg first seen", std::nullopt, order(OrderStatus::held), {K::placed}},
      {"the held leg starts working", order(OrderStatus::held), order(OrderStatus::working), {K::activated}},
      {"a market order's stop field", market, market_moved, {K::qty_changed}},
      {"a stop removed", order(OrderStatus::working), stopless, {K::stop_moved}},
      {"filled twice with the same quantity", order(OrderStatus::filled, 2), order(OrderStatus::filled, 2), {}},
      {"a part fill and a cancel at once", order(OrderStatus::working), cancelled_part, {K::part_filled, K::cancelled}},
      {"the same state again", order(OrderStatus::working), order(OrderStatus::working), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(derive_order_events(c.prev, c.next, seen, EventSource::live)), c.kinds) << c.name;

  const auto removed = derive_order_events(order(OrderStatus::working), stopless, seen, EventSource::live);
  // A removed stop is a move from 99 to no price at all.
  EXPECT_EQ(removed[0].from, 99.0);
  EXPECT_FALSE(removed[0].to);
  const auto filled = derive_order_events(std::nullopt, order(OrderStatus::filled, 2), seen, EventSource::live);
  EXPECT_EQ(filled[0].ts, core::Timestamp{10});  // placed at its creation
  // For the placed event this is the stop price; for the fill below, from and to are filled
  // quantities, 0 to 2.
  EXPECT_EQ(filled[0].to, 99.0);
  EXPECT_EQ(filled[1].from, 0.0);
  EXPECT_EQ(filled[1].to, 2.0);
  EXPECT_EQ(filled[1].ts, core::Timestamp{50});
}

// The stop went from 99 to 100 and the order from held to filled between two looks. The move and
// the activation happened at some unknown moment in between, so they are marked approximate; the
// fill is not.
TEST(DeriveOrderEvents, AResyncMarksBoundedTimesApproximate) {
  core::Order next = order(OrderStatus::filled, 2);
  next.request.stop_price = core::Price(core::ExactDecimal(100));
  const auto events = derive_order_events(order(OrderStatus::held), next, core::Timestamp{70}, EventSource::resync);
  ASSERT_EQ(kinds(events), (std::vector{K::stop_moved, K::activated, K::filled}));
  EXPECT_TRUE(events[0].approx);
  EXPECT_TRUE(events[1].approx);
  EXPECT_FALSE(events[2].approx);
  for (const auto& e : events) EXPECT_FALSE(e.seen_at);
  // The same two states received live: the move isn't approximate, and the time of receipt is
  // kept.
  const auto live = derive_order_events(order(OrderStatus::held), next, core::Timestamp{70}, EventSource::live);
  EXPECT_FALSE(live[0].approx);
  EXPECT_EQ(live[0].seen_at, core::Timestamp{70});
}

// An update time of 0 counts as missing, so the event takes 70, the time of receipt.
TEST(DeriveOrderEvents, AnUpdateWithoutItsTimeTakesTheTimeReceived) {
  const auto events =
      derive_order_events(order(OrderStatus::working), order(OrderStatus::cancelled, 0, 0), core::Timestamp{70},
                          EventSource::live);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].ts, core::Timestamp{70});
}

}  // namespace
}  // namespace corvane::journal
