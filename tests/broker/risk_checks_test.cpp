// What the working stops of an account risk, when moving a stop is refused, and where
// an account stands against the trader's limits (its account update's `limits`).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/drive.hpp"
#include "broker/fake_connection.hpp"
#include "broker/orders/limits.hpp"
#include "broker/copying_orders.hpp"
#include "broker/orders/service.hpp"
#include "broker/paper/market.hpp"
#include "broker/router.hpp"

namespace corvane::broker::orders {
namespace {

using broker::testing::drive;
using core::ExactDecimal;
using core::OrderRole;
using core::OrderStatus;
using core::OrderType;
using core::Side;

// Checks account risk at two levels: free functions given hand-built positions, orders and limits,
// then the order service's whole status for one account. The small builders below turn decimal
// text into positions and orders on a single contract, so expected amounts compare exactly rather
// than as floating point. The service tests share a fixture with one fake paper account and a
// clock fixed at kT0; they set limits or add locks first, then ask for a status and read its
// fields. Text handed to the builders has to parse, because the results are dereferenced
// unchecked.
ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }
const core::Timestamp kT0 = *core::Timestamp::parse("2026-12-15T19:30:00Z");

// Leaving out the mark keeps the field unset, which makes working_stop_risk measure from the
// average price instead.
core::Position position(std::string_view qty, std::string_view avg, std::optional<std::string_view> mark = {}) {
  core::Position p;
  p.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  p.qty = core::Qty(dec(qty));
  p.avg_price = core::Price(dec(avg));
  if (mark) p.mark = core::Price(dec(*mark));
  return p;
}

// The one price lands in the limit field for a limit order and in the stop field for every other
// type, so this builder suits limit and stop orders only.
core::Order order(std::string id, Side side, std::string_view qty, OrderType type, std::string_view price,
                  OrderStatus status = OrderStatus::working) {
  core::Order o;
  o.id = core::OrderId(std::move(id));
  o.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  o.request.side = side;
  o.request.qty = core::Qty(dec(qty));
  o.request.order_type = type;
  if (type == OrderType::limit) o.request.limit_price = core::Price(dec(price));
  else o.request.stop_price = core::Price(dec(price));
  o.status = status;
  return o;
}

// It sells, so it can protect only a long position or a buy entry.
core::Order reduce_only_stop(std::string id, std::string_view qty, std::string_view stop) {
  auto o = order(std::move(id), Side::sell, qty, OrderType::stop, stop);
  o.request.reduce_only = true;
  o.role = OrderRole::stop_loss;
  return o;
}

// A stop's risk is the distance down to it from the mark, or from the average price without one,
// times the contracts it covers, times the point value. At 20 a point, a long 3 from 100 gives 2 x
// 2 x 20 = 80 for the first stop and 3 x 1 x 20 = 60 for the second: 140. With a mark of 101 the
// distances are 3 and 4, so 120 + 80 = 200.
TEST(WorkingStopRisk, CountsWhatEachStopCoversAndEachWaitingEntry) {
  const std::map<std::string, ExactDecimal> pv20{{"NQZ6.CME", dec("20")}};
  const std::map<std::string, ExactDecimal> pv50{{"NQZ6.CME", dec("50")}};
  // Still a stop_loss by role and still facing a long 3, yet it adds nothing: the reduce-only flag
  // decides, not the role.
  auto not_reduce_only = reduce_only_stop("s", "3", "98.00");
  not_reduce_only.request.reduce_only = false;
  auto entry = order("e", Side::buy, "2", OrderType::limit, "100.00");
  // There is no position to measure from, so the risk runs from the entry's limit price: (100 -
  // 99) x 2 x 50 = 100. The leg is tied to its entry by parent_id and counts although it is held,
  // not working.
  auto leg = reduce_only_stop("leg", "2", "99.00");
  leg.parent_id = entry.id;
  leg.status = OrderStatus::held;
  struct Case {
    const char* name;
    std::vector<core::Position> positions;
    std::vector<core::Order> orders;
    // An instrument missing from this map adds 0 instead of failing, so a sum of 0 does not prove
    // that nothing is at risk.
    std::map<std::string, ExactDecimal> points;
    // Naming the entry drops its leg from the sum: the same two orders give 100 without it and 0
    // with it.
    std::optional<core::OrderId> left_out;
    std::string_view want;
  } cases[] = {
      // Long 3: the first stop covers 2, the second only the 1 left.
      {"two stops over three", {position("3", "100.00")},
       {reduce_only_stop("a", "2", "98.00"), reduce_only_stop("b", "2", "97.00")}, pv20, {}, "140"},
      {"from the mark", {position("3", "100.00", "101.00")},
       {reduce_only_stop("a", "2", "98.00"), reduce_only_stop("b", "2", "97.00")}, pv20, {}, "200"},
      {"a stop in profit risks nothing", {position("1", "100.00", "101.00")}, {reduce_only_stop("a", "1", "102.00")},
       pv20, {}, "0"},
      {"not reduce-only", {position("3", "100.00")}, {not_reduce_only}, pv20, {}, "0"},
      {"a waiting entry's leg", {}, {entry, leg}, pv50, {}, "100"},
      {"left out", {}, {entry, leg}, pv50, entry.id, "0"},
      {"no point value", {position("3", "100.00")}, {reduce_only_stop("a", "2", "98.00"), entry, leg}, {}, {}, "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(working_stop_risk(c.positions, c.orders, c.points, c.left_out), dec(c.want)) << c.name;
}

// The two amounts meet different limits: the one stop's risk is held to the limit per trade, the
// sum over the stops to what the day or the firm leaves. A risk equal to the limit passes; one
// cent more is refused.
TEST(CheckStopChange, RefusesWhatOverrunsALimit) {
  core::RiskLimits limits;
  limits.max_risk_per_trade = 100.0;
  limits.daily_loss_limit = 500.0;
  AccountDayState day;
  // A loss of 300 against the limit of 500 leaves 200 for the stops.
  day.day_pnl = dec("-300");
  core::RiskStatus firm;
  firm.room = core::Money{dec("150"), core::Currency::kUsd};
  // Copied after day_pnl is set, so it carries the same loss. That loss is not taken from the
  // firm's room again: 150 at risk still fits a room of 150.
  AccountDayState with_firm = day;
  with_firm.firm = firm;
  core::RiskLimits none;
  struct Case {
    const core::RiskLimits* limits;
    std::string_view stop, stops;
    const AccountDayState* day;
    // Unset means the change is allowed; otherwise this is the exact refusal text.
    std::optional<std::string> want;
  } cases[] = {
      {&limits, "120", "120", &day, "The stop there risks $120 from your entry: over your $100 a trade."},
      {&limits, "100", "200", &day, std::nullopt},  // exactly what is left
      {&limits, "100", "200.01", &day,
       "Your stops there risk $200.01: over the $200 left of your $500 daily loss limit."},
      {&none, "100", "150.01", &with_firm, "Your stops there risk $150.01: over the $150 your firm's rules leave."},
      {&none, "100", "150", &with_firm, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_stop_change(*c.limits, dec(c.stop), dec(c.stops), *c.day), c.want) << c.stop << " " << c.stops;
}

// Starts with no limits and no lock, so a test sees only the holds it sets itself.
class RiskStatusTest : public ::testing::Test {
 protected:
  RiskStatusTest() : fake(std::make_shared<broker::testing::FakeConnection>("paper")) {
    fake->add_account("A1", core::Environment::paper);
    router = BrokerRouter::create(io.get_executor());
    EXPECT_TRUE(router->add(fake));
    service = broker::make_copying_orders(std::make_shared<GuardedBroker>(router),
                                             std::make_shared<async::FakeClock>(kT0),
                                             std::make_shared<paper::ScriptedMarket>()).service;
  }
  // The firm's rules count only when firm is true here; handing a firm status to status() is not
  // enough.
  void set(core::RiskLimits limits, bool firm = false) {
    core::LimitsSetting s;
    s.every = limits;
    s.use_firm_limits = firm;
    service->set_limits(s);
  }
  // The day's result and the firm's state are handed in on each call, so a test can ask again
  // under other conditions. An empty answer means that nothing limits or locks the account.
  std::optional<core::LimitsStatus> status(std::string_view day_pnl, std::optional<core::RiskStatus> firm = {}) {
    core::AccountSummary summary;
    summary.account_id = core::AccountId("A1");
    summary.day_pnl = core::Money{dec(day_pnl), core::Currency::kUsd};
    return drive(io, service->compute_risk_status(core::AccountId("A1"), summary, std::move(firm)));
  }

  // Declared first and so destroyed last, after the router that was built on its executor.
  boost::asio::io_context io;
  std::shared_ptr<broker::testing::FakeConnection> fake;
  std::shared_ptr<BrokerRouter> router;
  std::shared_ptr<OrderService> service;
};

TEST_F(RiskStatusTest, NothingHoldsTheAccount) {
  core::RiskStatus no_room;
  no_room.room = core::Money{dec("0"), core::Currency::kUsd};
  // The firm's rules are not held to: neither its room nor its lock counts.
  EXPECT_EQ(status("-100", no_room), std::nullopt);
}

TEST_F(RiskStatusTest, ALockAloneMakesARecord) {
  // The 90 minutes of the lock counted from kT0: 19:30Z to 21:00Z.
  const auto until = *core::Timestamp::parse("2026-12-15T21:00:00Z");
  const auto lock = lockout::manual_lock(core::AccountId("A1"), false,
                                         core::LockSpan{core::LockSpan::Minutes{90}}, kT0, until);
  service->lockout()->add_lock(lock);
  auto s = status("0");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->locked);
  EXPECT_EQ(s->locked_why, service->lockout()->words(lock, kT0));
  EXPECT_EQ(s->locked_until, until);
  EXPECT_EQ(s->lock_kind, core::LockKind::manual);
  EXPECT_FALSE(s->daily_loss_limit);
  EXPECT_FALSE(s->max_order_qty);
  EXPECT_EQ(s->as_of, kT0);
}

TEST_F(RiskStatusTest, ADailyLossLimitPassedLocksBeforeAnyLockIsSet) {
  core::RiskLimits limits;
  limits.daily_loss_limit = 500.0;
  limits.max_order_qty = 0;  // a count of 0 is off
  set(limits);
  auto s = status("-620");
  ASSERT_TRUE(s);
  // 500 - 620 is -120, but what is left shows as 0. The extra parentheses keep the macro from
  // splitting its argument at the comma inside the braces.
  EXPECT_EQ(s->daily_loss_left, (core::Money{dec("0"), core::Currency::kUsd}));
  EXPECT_TRUE(s->locked);
  EXPECT_EQ(s->locked_why, "Your $500 daily loss limit is reached: no new positions today. Exits work.");
  // An unset kind tells a limit that locks by itself from a lock that is stored.
  EXPECT_FALSE(s->lock_kind);
  EXPECT_FALSE(s->max_order_qty);

  // Once the watch's lock holds, its words and end are shown.
  const auto open = *core::Timestamp::parse("2026-12-15T23:00:00Z");
  const auto lock = lockout::daily_loss_lock(core::AccountId("A1"), dec("500"), kT0);
  service->lockout()->add_lock(lock);
  s = status("-620");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->locked_why, service->lockout()->words(lock, kT0));
  EXPECT_EQ(s->lock_kind, core::LockKind::daily_loss);
  EXPECT_EQ(s->locked_until, open);
}

TEST_F(RiskStatusTest, TheFirmsRoomAndAnUnreadTradeCount) {
  core::RiskLimits limits;
  limits.max_trades_per_day = 3;
  set(limits, true);
  // With the fills unreadable the count stays unset rather than 0, and the rest of the status
  // still comes back.
  fake->fail_fills = true;
  core::RiskStatus firm;
  firm.room = core::Money{dec("-20"), core::Currency::kUsd};
  auto s = status("0", firm);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->max_trades_per_day, 3u);
  EXPECT_FALSE(s->trades_today);
  // A room of -20 shows as 0 and locks the account.
  EXPECT_EQ(s->firm_room, (core::Money{dec("0"), core::Currency::kUsd}));
  EXPECT_TRUE(s->locked);
  EXPECT_EQ(s->locked_why, "Your firm's rules leave no room: no new positions. Exits work.");

  // Counted once, the count is remembered until something makes it stale.
  fake->fail_fills = false;
  // The failed read was not remembered, so this call counts afresh and gets 0.
  EXPECT_EQ(status("0", firm)->trades_today, 0u);
  fake->fail_fills = true;
  // The fills fail again, so this 0 can come only from the remembered count.
  EXPECT_EQ(status("0", firm)->trades_today, 0u);
  service->forget_trades_today(core::AccountId("A1"));
  EXPECT_FALSE(status("0", firm)->trades_today);
}

}  // namespace
}  // namespace corvane::broker::orders
