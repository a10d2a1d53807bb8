// Events of the paper broker's stored orders rebuilt from their last state and the audit.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/json/json.hpp"
#include "journal/activity/reconstruct_order_events.hpp"

namespace corvane::journal {
namespace {

// Timestamps count nanoseconds: kSec is one second, and kT puts an order's creation at second
// 1000, which leaves room for calls that start before it.
constexpr std::int64_t kSec = 1'000'000'000;
constexpr std::int64_t kT = 1000 * kSec;
using K = OrderEventKind;
using Src = EventSource;
using core::OrderStatus;
using core::OrderType;

// The conversion is dereferenced unchecked, so pass only values that convert to a decimal.
core::Price px(double v) { return core::Price(*core::decimal_from_f64(v)); }

// The quantity is fixed at 2, so a filled_qty of 2 means a full fill. Filled quantity, prices and
// parent stay unset; each test adds what its case needs. Both times are raw nanoseconds, not
// seconds.
core::Order order(std::string id, core::Side side, OrderType type, OrderStatus status, std::int64_t created,
                  std::int64_t updated) {
  core::Order o;
  o.id = core::OrderId(std::move(id));
  o.request.account_id = core::AccountId("paper-main");
  o.request.instrument = core::InstrumentId::from_str("MNQZ6.CME").value();
  o.request.side = side;
  o.request.qty = core::Qty(core::ExactDecimal(2));
  o.request.order_type = type;
  o.status = status;
  o.created_at = core::Timestamp{created};
  o.updated_at = core::Timestamp{updated};
  return o;
}

// The leg takes the side opposite its parent's and the parent's creation instant, and is tied to
// it by parent_id alone. Its stop price is left for the caller to set.
core::Order leg_of(const core::Order& parent, std::string id, OrderStatus status, std::int64_t updated) {
  const core::Side side = parent.request.side == core::Side::buy ? core::Side::sell : core::Side::buy;
  core::Order o = order(std::move(id), side, OrderType::stop, status, parent.created_at.ns, updated);
  o.parent_id = parent.id;
  o.role = core::OrderRole::stop_loss;
  return o;
}

// The input has to be valid JSON, since a failed parse is not handled. A submit input names no
// order, so the tests expect the rebuild to pair it with its order from the other details.
AuditedOrderCall call(std::string id, std::string tool, std::string input, std::int64_t started) {
  AuditedOrderCall c;
  c.call_id = std::move(id);
  c.tool = std::move(tool);
  c.input = core::json::parse(input).value();
  c.origin = core::Origin::user();
  c.started_at = core::Timestamp{started};
  return c;
}

// `more` goes in just before the closing brace, so it is either empty or starts with a comma:
// ,"stopPrice":19990 becomes the last member of the object.
std::string submit(const char* side, const char* type, const std::string& more = "") {
  return std::string(R"({"accountId":"paper-main","instrument":"MNQZ6.CME","side":")") + side +
         R"(","orderType":")" + type + "\"" + more + "}";
}

// 25 scaled by 2 digits is a tick of 0.25, so a bracket of 8 ticks is 2 points. The key has to be
// the same text as the orders' instrument.
ContractSpecs specs() {
  ContractSpecs s;
  core::ContractSpec spec;
  spec.tick_size = core::ExactDecimal::from_scaled(25, 2);
  s.emplace("MNQZ6.CME", spec);
  return s;
}

using Row = std::tuple<std::string, K, std::optional<double>, std::optional<double>, Src, bool,
                       std::optional<std::string>, std::int64_t>;

// Rows keep the order in which the events come back, so comparing whole lists also checks the
// sorting. A Row leaves out the event's status; a test that needs it has to call
// reconstruct_order_events itself.
std::vector<Row> rebuilt(const std::vector<core::Order>& orders, const std::vector<AuditedOrderCall>& calls,
                         const std::map<std::string, core::Timestamp>& fills = {}, const std::set<std::string>& known = {}) {
  std::vector<Row> out;
  for (const OrderEvent& e : reconstruct_order_events(orders, calls, fills, known, specs()))
    out.emplace_back(e.order_id, e.kind, e.from, e.to, e.source, e.approx, e.call_id, e.ts.ns);
  return out;
}

TEST(ReconstructOrderEvents, PlacementFromTheCallOrTheStoredState) {
  auto entry = order("E", core::Side::buy, OrderType::market, OrderStatus::filled, kT, kT + kSec);
  entry.filled_qty = core::Qty(core::ExactDecimal(2));
  entry.avg_fill_price = px(20000);
  // The call starts a second before the order was created, yet the placed row is dated kT: the
  // call gives price and call id, the stored order gives the time. The bracket adds no row, as no
  // leg is stored.
  const auto placed = call("c1", "orders.submit", submit("buy", "market", R"(,"limitPrice":"20000.5","bracket":{"stopTicks":8})"), kT - kSec);
  // A market order's call is read at "limitPrice"; the fill comes from the stored state.
  EXPECT_EQ(rebuilt({entry}, {placed}),
            (std::vector<Row>{{"E", K::placed, {}, 20000.5, Src::audit, false, "c1", kT},
                              {"E", K::filled, 0.0, 2.0, Src::stored, false, {}, kT + kSec}}));
  // Known orders are left out.
  EXPECT_TRUE(rebuilt({entry}, {placed}, {}, {"E"}).empty());
  // Filled with nothing filled still says filled, to 0.
  auto empty_fill = entry;
  empty_fill.filled_qty = core::Qty();
  // Index 3 is `to`. The filled row is the last one, since placed comes before it.
  EXPECT_EQ(std::get<3>(rebuilt({empty_fill}, {}).back()), 0.0);
  // Cancelled after 2 filled: part filled, then cancelled, at the last update.
  auto cancelled = order("C", core::Side::buy, OrderType::limit, OrderStatus::cancelled, kT, kT + 5 * kSec);
  // No call shows the price at placing, so the last stored limit stands in for it and the placed
  // row is marked approximate.
  cancelled.request.limit_price = px(19990);
  cancelled.filled_qty = core::Qty(core::ExactDecimal(2));
  EXPECT_EQ(rebuilt({cancelled}, {}),
            (std::vector<Row>{{"C", K::placed, {}, 19990.0, Src::stored, true, {}, kT},
                              {"C", K::part_filled, 0.0, 2.0, Src::stored, false, {}, kT + 5 * kSec},
                              {"C", K::cancelled, {}, {}, Src::stored, false, {}, kT + 5 * kSec}}));
}

// The leg's price is the entry's fill price less or plus the bracket distance: 8 ticks of 0.25 are
// 2 points, so a buy filled at 20000 has its stop at 19998 and a sell at 20002.
TEST(ReconstructOrderEvents, BracketLegsTakeTheirPriceFromTheEntrysCall) {
  struct Case {
    core::Side side;
    bool filled;
    std::optional<double> price;
  };
  for (const Case& c : {Case{core::Side::buy, true, 19998.0}, Case{core::Side::sell, true, 20002.0},
                        Case{core::Side::buy, false, std::nullopt}}) {
    auto entry = order("E", c.side, OrderType::market, OrderStatus::filled, kT, kT);
    if (c.filled) entry.avg_fill_price = px(20000);
    auto leg = leg_of(entry, "S", OrderStatus::working, kT);
    // In the priced cases the stored stop equals the computed one, so only source, approx and call
    // id tell which of the two was used. The last case stores 19999, which 8 ticks from 20000
    // would not give.
    leg.request.stop_price = c.price ? px(*c.price) : px(19999);
    const char* side = c.side == core::Side::buy ? "buy" : "sell";
    // stopTicks is sent as text here and still has to be read as the number 8.
    const auto placed = call("c1", "orders.submit", submit(side, "market", R"(,"bracket":{"stopTicks":"8"})"), kT);
    const auto rows = rebuilt({entry, leg}, {placed});
    const auto it = std::find_if(rows.begin(), rows.end(), [](const Row& r) { return std::get<0>(r) == "S"; });
    ASSERT_NE(it, rows.end());
    if (c.price) {
      EXPECT_EQ(*it, (Row{"S", K::placed, {}, *c.price, Src::audit, false, "c1", kT}));
    } else {
      // No fill price to measure from: neither price nor call, the stored stop stands.
      EXPECT_EQ(*it, (Row{"S", K::placed, {}, 19999.0, Src::stored, true, {}, kT}));
    }
  }
  // A leg whose entry is not stored falls back to its own placing call.
  auto entry = order("E", core::Side::buy, OrderType::market, OrderStatus::filled, kT, kT);
  auto leg = leg_of(entry, "S", OrderStatus::working, kT);
  leg.request.stop_price = px(19990);
  // Side and type are the leg's own, sell and stop, not the entry's. For a stop order the price is
  // read at "stopPrice".
  const auto own = call("c2", "orders.submit", submit("sell", "stop", R"(,"stopPrice":19990)"), kT - kSec);
  EXPECT_EQ(rebuilt({leg}, {own}).front(), (Row{"S", K::placed, {}, 19990.0, Src::audit, false, "c2", kT}));
}

// The entry fills 5 seconds after kT, the moves come at 5, 6 and 10 seconds, and the leg was last
// updated at 20. The stop goes from unknown to 19990, then 19992, then the stored 19995.
TEST(ReconstructOrderEvents, MovesActivationAndTheStoredPrice) {
  auto entry = order("E", core::Side::buy, OrderType::market, OrderStatus::filled, kT, kT);
  auto leg = leg_of(entry, "S", OrderStatus::working, kT + 20 * kSec);
  leg.request.stop_price = px(19995);
  // std::to_string writes six decimals, so 19990 is sent as 19990.000000, which is still a JSON
  // number.
  auto modify = [&](const char* id, double price, std::int64_t at) {
    return call(id, "orders.modify", R"({"orderId":"S","stopPrice":)" + std::to_string(price) + "}", at);
  };
  // No price on any call: placed has no price, the first move no "from"; a repeat adds
  // nothing; the stored price differs from the last move: one approximate move at the
  // last update.
  const auto rows = rebuilt({entry, leg},
                            {modify("m1", 19990, kT + 5 * kSec), modify("m2", 19990, kT + 6 * kSec),
                             modify("m3", 19992, kT + 10 * kSec)},
                            {{"E", core::Timestamp{kT + 5 * kSec}}});
  std::vector<Row> legs;
  for (const Row& r : rows)
    if (std::get<0>(r) == "S") legs.push_back(r);
  // The activation is dated by the entry's first fill, passed in the fills map, and not by
  // anything stored on the leg. At that same instant the move m1 is listed before it.
  EXPECT_EQ(legs, (std::vector<Row>{{"S", K::placed, {}, {}, Src::stored, true, {}, kT},
                                    {"S", K::stop_moved, {}, 19990.0, Src::audit, false, "m1", kT + 5 * kSec},
                                    {"S", K::activated, {}, {}, Src::stored, false, {}, kT + 5 * kSec},
                                    {"S", K::stop_moved, 19990.0, 19992.0, Src::audit, false, "m3", kT + 10 * kSec},
                                    {"S", K::stop_moved, 19992.0, 19995.0, Src::stored, true, {}, kT + 20 * kSec}}));
  // Listed by kind at one instant, but the mark was taken first: the move shows the leg working.
  const auto events = reconstruct_order_events({entry, leg}, {modify("m1", 19990, kT + 5 * kSec)},
                                               {{"E", core::Timestamp{kT + 5 * kSec}}}, {}, specs());
  const auto m1 = std::find_if(events.begin(), events.end(), [](const OrderEvent& e) { return e.call_id == "m1"; });
  ASSERT_NE(m1, events.end());
  EXPECT_EQ(m1->status, OrderStatus::working);
  // An entry first filled after the leg's last update: no activation; an equal stored price: no last move.
  leg.request.stop_price = px(19992);
  // The leg was last updated at 20 seconds and the entry first fills at 30, so the leg cannot be
  // shown as activated. The stored stop of 19992 is where m3 left it.
  const auto late = rebuilt({entry, leg}, {modify("m3", 19992, kT + 10 * kSec)}, {{"E", core::Timestamp{kT + 30 * kSec}}});
  for (const Row& r : late) {
    EXPECT_NE(std::get<1>(r), K::activated);
    // Moves taken from a call are still allowed for the leg; only one derived from the stored
    // price would be wrong here.
    if (std::get<0>(r) == "S") { EXPECT_FALSE(std::get<4>(r) == Src::stored && std::get<1>(r) == K::stop_moved); }
  }
}

}  // namespace
}  // namespace corvane::journal
