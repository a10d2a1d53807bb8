// Who made each recorded order change, from the audit of the program's order calls.
#include <gtest/gtest.h>

#include <vector>

#include "core/json/json.hpp"
#include "journal/activity/attribution.hpp"

namespace corvane::journal {
namespace {

// Builds order events and audited order calls by hand and checks which actor attribute_events
// names for each event: the market, the broker, a trader, an analyst, corvane or someone outside.
// The event and call helpers supply matching defaults at one shared instant, so a test changes
// only the detail that should decide. The who helper asks about a single event; the bracket test
// calls attribute_events itself, because there the answer depends on related orders.
constexpr std::int64_t kSec = 1'000'000'000;
// The instant all events carry unless a test shifts them. It lies far enough from zero for calls
// to be placed seconds before it.
constexpr std::int64_t kT = 1000 * kSec;

// The id joins order and kind, so two events of the same order and kind would share one id. It is
// built before the order name is moved away.
OrderEvent event(OrderEventKind kind, std::string order = "o1") {
  OrderEvent e;
  e.id = "e-" + order + "-" + std::to_string(static_cast<int>(kind));
  e.order_id = std::move(order);
  e.account_id = "acc";
  e.instrument = "NQZ6.CME";
  e.side = core::Side::buy;
  e.order_type = core::OrderType::market;
  e.kind = kind;
  e.ts = core::Timestamp{kT};
  return e;
}

// The input must be valid JSON, since the parse result is unwrapped without a check.
AuditedOrderCall call(std::string id, std::string tool, std::string input, std::int64_t started,
                      core::Origin origin = core::Origin::user()) {
  AuditedOrderCall c;
  c.call_id = std::move(id);
  c.tool = std::move(tool);
  c.input = core::json::parse(input).value();
  c.origin = std::move(origin);
  c.started_at = core::Timestamp{started};
  // Start and finish coincide, so the distance between a call and an event is a single number in
  // these tests.
  c.finished_at = core::Timestamp{started};
  return c;
}

// Without a list of its own, the event is its only context. Answers come back in the order of the
// events asked about, so the first is the one wanted.
Actor who(const OrderEvent& e, const std::vector<AuditedOrderCall>& calls, std::vector<const OrderEvent*> all = {}) {
  if (all.empty()) all = {&e};
  return attribute_events({&e}, all, calls).at(0);
}

TEST(Attribution, TheAuditDecidesWhoMadeEachChange) {
  const std::string modify = R"({"orderId":"o1","stopPrice":99.5})";
  auto filled = event(OrderEventKind::filled);
  auto filled_by_call = filled;
  // The only difference from the plain fill: naming the call turns the answer from the market to
  // the trader who submitted.
  filled_by_call.call_id = "c-submit";
  auto moved = event(OrderEventKind::stop_moved);
  moved.order_type = core::OrderType::stop;
  moved.to = 99.5;
  auto trailed = moved;
  trailed.stop_rules = core::StopRules{};
  // Same move to 99.5 as above, but with a trail rule, which lets the broker move the stop without
  // any call.
  trailed.stop_rules->trail = core::TrailRule{};
  auto liquidated = event(OrderEventKind::placed);
  liquidated.reason = "Liquidated by the broker";
  auto mnq = event(OrderEventKind::placed);
  // MNQ contains the letters NQ, so a loose text match with the submit below would wrongly claim
  // this order.
  mnq.instrument = "MNQZ6.CME";
  // A submit carries no order id. It names the root NQ, which has to match the contract NQZ6.CME.
  const auto submit = call("c-submit", "orders.submit",
                           R"({"accountId":"acc","instrument":"NQ","side":"buy","orderType":"market"})", kT);
  struct Case {
    const char* name;
    OrderEvent e;
    std::vector<AuditedOrderCall> calls;
    ActorKind kind;
    std::optional<std::string> via;
  };
  // The reach of a modify is inclusive: finished exactly 10 s before the move it counts, one
  // nanosecond earlier it doesn't. The liquidation row offers a fitting submit at the same
  // instant, to show that the reason wins.
  const Case cases[] = {
      {"a fill is the market's", filled, {}, ActorKind::market, std::nullopt},
      {"a fill naming a call is that call's", filled_by_call, {submit}, ActorKind::trader, "orders.submit"},
      {"a stop moved by a modify finished 10 s before", moved,
       {call("c-mod", "orders.modify", modify, kT - 10 * kSec)}, ActorKind::trader, "orders.modify"},
      {"10 s and 1 ns after: the stop rule, then outside", moved,
       {call("c-mod", "orders.modify", modify, kT - 10 * kSec - 1)}, ActorKind::outside, std::nullopt},
      {"a trailing stop moves by itself", trailed, {}, ActorKind::broker, "trailing"},
      {"an activated leg", event(OrderEventKind::activated), {}, ActorKind::broker, "bracket"},
      {"a liquidation wins over a near submit", liquidated, {submit}, ActorKind::broker, "liquidation"},
      {"a submit placed it", event(OrderEventKind::placed), {submit}, ActorKind::trader, "orders.submit"},
      {"a call for NQ does not place MNQ", mnq, {submit}, ActorKind::outside, std::nullopt},
      {"an analyst's submit", event(OrderEventKind::placed),
       {call("c-a", "orders.submit", R"({"accountId":"acc","side":"buy","orderType":"market"})", kT,
             core::Origin::agent(core::SessionId("S1"), "local"))},
       ActorKind::analyst, "orders.submit"},
      {"a copy repeats a submit", event(OrderEventKind::placed),
       {call("c-copy", "orders.copy", R"({"copyOf":"orders.submit","accountId":"acc","side":"buy","orderType":"market"})",
             kT)},
       ActorKind::trader, "orders.copy"},
  };
  for (const Case& c : cases) {
    const Actor a = who(c.e, c.calls);
    EXPECT_EQ(a.kind, c.kind) << c.name;
    EXPECT_EQ(a.via, c.via) << c.name;
  }
}

// Both calls fit the move and lie 3 s from it, one before and one after, so distance alone cannot
// decide.
TEST(Attribution, TheEarlierOfTwoEquallyNearCallsWins) {
  auto moved = event(OrderEventKind::stop_moved);
  moved.order_type = core::OrderType::stop;
  moved.to = 99.5;
  const std::string modify = R"({"orderId":"o1","stopPrice":99.5})";
  const auto a = who(moved, {call("early", "orders.modify", modify, kT - 3 * kSec),
                             call("late", "orders.modify", modify, kT + 3 * kSec)});
  EXPECT_EQ(a.call_id, "early");
}

TEST(Attribution, BracketLegsFollowTheirEntryAndSibling) {
  auto entry = event(OrderEventKind::placed, "entry");
  auto leg = event(OrderEventKind::placed, "leg");
  leg.parent_id = "entry";
  leg.role = core::OrderRole::stop_loss;
  const auto analyst = call("c-a", "orders.submit", R"({"accountId":"acc","side":"buy","orderType":"market"})", kT,
                            core::Origin::agent(core::SessionId("S7"), "local"));
  // Only the leg is asked about; the entry is passed as context, so that the leg's parent can be
  // found.
  const Actor a = attribute_events({&leg}, {&entry, &leg}, {analyst}).at(0);
  EXPECT_EQ(a.kind, ActorKind::analyst);
  EXPECT_EQ(a.session_id, "S7");

  auto target_filled = event(OrderEventKind::filled, "target");
  target_filled.parent_id = "entry";
  // The target fills at kT. A plain cancel 3 s later is taken as the broker's doing, at 6 s it is
  // not, and the reason OCO settles it even at 6 s.
  for (const auto& [gap, reason, kind] : {std::tuple{3, "Cancelled.", ActorKind::broker},
                                          std::tuple{6, "Cancelled.", ActorKind::outside},
                                          std::tuple{6, "OCO", ActorKind::broker}}) {
    auto cancelled = event(OrderEventKind::cancelled, "stop");
    // The shared parent is what makes this stop a sibling of the filled target.
    cancelled.parent_id = "entry";
    cancelled.reason = reason;
    cancelled.ts = core::Timestamp{kT + gap * kSec};
    EXPECT_EQ(attribute_events({&cancelled}, {&target_filled, &cancelled}, {}).at(0).kind, kind) << gap << reason;
  }
}

TEST(Attribution, AProtectCallOrTheMergeBehindIt) {
  auto moved = event(OrderEventKind::stop_moved);
  auto protect = call("c-p", "orders.protect", R"({"accountId":"acc","orders":["o1"],"merge":true})", kT);
  protect.summary = "stop moved to 99";
  const auto merge = call("c-m", "orders.merge_brackets", R"({"accountId":"acc"})", kT - 4 * kSec);
  // The merge lies 4 s before the protect call, yet it gets the credit over the nearer call. With
  // the protect call alone, the answer is corvane, along with that call's summary.
  const Actor merged = who(moved, {merge, protect});
  EXPECT_EQ(merged.kind, ActorKind::trader);
  EXPECT_EQ(merged.via, "orders.merge_brackets");
  const Actor own = who(moved, {protect});
  EXPECT_EQ(own.kind, ActorKind::corvane);
  EXPECT_EQ(own.summary, "stop moved to 99");
}

}  // namespace
}  // namespace corvane::journal
