// Order words and broker messages, the order rate guard, and the order service's
// contract look-ups and limits.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "broker/orders/order_rate.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/copying_orders.hpp"
#include "broker/orders/service.hpp"
#include "broker/router.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"

namespace corvane::broker {
namespace {

using core::ExactDecimal;
using core::Timestamp;

// The text must be a valid decimal, because the parse result is dereferenced without a check.
ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }

// A price passed as {} stays unset, so a market order has none for the words to pick up.
core::Order order(core::OrderRole role, core::OrderType type, core::Side side, std::string_view qty,
                  std::optional<std::string_view> limit, std::optional<std::string_view> stop) {
  core::Order o;
  o.role = role;
  o.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  o.request.side = side;
  o.request.qty = core::Qty(dec(qty));
  o.request.order_type = type;
  if (limit) o.request.limit_price = core::Price(dec(*limit));
  if (stop) o.request.stop_price = core::Price(dec(*stop));
  return o;
}

TEST(OrderWords, DescribeOrdersAndPositions) {
  using core::OrderRole;
  using core::OrderType;
  using core::Side;
  // With these facts 20600.5 is written with grouping and two decimals, 20,600.50; with a null
  // spec it stays 20600.5.
  core::ContractSpec nq;
  nq.tick_size = core::Price(dec("0.25"));
  nq.price_decimals = 2;
  struct Case {
    core::Order order;
    bool facts;
    std::string_view words;
  };
  // A take_profit limit reads "target" instead of "limit", and a stop_limit names its trigger
  // before its limit. The quantity drops trailing zeros, so 1.50 becomes 1.5.
  const Case cases[] = {
      {order(OrderRole::entry, OrderType::limit, Side::buy, "2", "20600.5", {}), false, "Buy 2 NQZ6 limit 20600.5"},
      {order(OrderRole::entry, OrderType::limit, Side::buy, "2", "20600.5", {}), true, "Buy 2 NQZ6 limit 20,600.50"},
      {order(OrderRole::take_profit, OrderType::limit, Side::sell, "1", "20700", {}), true, "Sell 1 NQZ6 target 20,700.00"},
      {order(OrderRole::stop_loss, OrderType::stop, Side::sell, "1", {}, "20500"), false, "Sell 1 NQZ6 stop 20500"},
      {order(OrderRole::entry, OrderType::stop_limit, Side::buy, "1", "20601", "20600"), false,
       "Buy 1 NQZ6 stop 20600 limit 20601"},
      {order(OrderRole::entry, OrderType::market, Side::sell, "1.50", {}, {}), false, "Sell 1.5 NQZ6"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_order(c.order, c.facts ? &nq : nullptr), c.words);

  // The sign moves into the word, so -3 is "short 3"; zero reads as long.
  EXPECT_EQ(position_words(dec("0")), "long 0");
  EXPECT_EQ(position_words(dec("-3")), "short 3");
  EXPECT_EQ(position_words(dec("2.50")), "long 2.5");
}

TEST(OrderWords, PricesDownSaysWhy) {
  core::ProviderHealth h;
  h.display_name = "Rithmic";
  h.status = core::HealthStatus::down;
  const std::string_view tail =
      ". New market orders wait until its prices are back; Flat, closes and Reverse still go. Nothing sent.";
  EXPECT_EQ(prices_down_message(h), std::string("Rithmic has no live prices") + std::string(tail));
  // The trailing dots go before the message is put in brackets; the empty message above gives no
  // brackets at all.
  h.message = "feed stalled...";
  EXPECT_EQ(prices_down_message(h), std::string("Rithmic has no live prices (feed stalled)") + std::string(tail));
  // The message is still set here, yet the degraded sentence leaves it out.
  h.status = core::HealthStatus::degraded;
  EXPECT_EQ(prices_down_message(h), std::string("Rithmic dropped and is reconnecting") + std::string(tail));

  // A skipped copy gets a verb, an unknown one puts its reason straight after the name, and a
  // copied one gives nullopt, so success adds no line.
  EXPECT_EQ(copy_outcome_line("Apex 2", CopyOutcome::skipped, "locked."), "Apex 2 skipped: locked");
  EXPECT_EQ(copy_outcome_line("Apex 2", CopyOutcome::unknown, "no answer"), "Apex 2: no answer");
  EXPECT_EQ(copy_outcome_line("Apex 2", CopyOutcome::copied, "x"), std::nullopt);

  auto r = market_order_request(core::AccountId("a"), *core::InstrumentId::from_str("NQZ6.CME"), core::Side::sell,
                                core::Qty(dec("2")), std::nullopt, true);
  EXPECT_EQ(r.order_type, core::OrderType::market);
  EXPECT_EQ(r.tif, core::TimeInForce::day);
  EXPECT_TRUE(r.reduce_only);
  EXPECT_FALSE(r.client_order_id);
}

// Six opening orders in a second go; the seventh, at 0.9 s, pauses new entries for 10 s.
TEST(OrderRateGuard, TheSeventhInASecondPausesEntries) {
  orders::OrderRateGuard guard;
  const core::AccountId a("paper-main");
  const Timestamp t0 = *Timestamp::parse("2026-12-15T19:29:55Z");  // 14:29:55 New York
  // The caller passes the time to the guard, so the test sets it exactly: these six orders fall at
  // 0 to 750 ms.
  for (std::int64_t i = 0; i < 6; ++i) EXPECT_FALSE(guard.check(a, Timestamp{t0.ns + i * 150'000'000})) << i;
  // The pause is counted from the refused order: 0.9 s + 10 s = 10.9 s after t0. That is
  // 14:30:05.9, which the sentence cuts to 14:30:05.
  auto refused = guard.check(a, Timestamp{t0.ns + 900'000'000});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message,
            "Too many orders: more than 6 in a second. New entries pause for 10 s, until 14:30:05. Exits, stops, "
            "targets and cancels still go. Nothing sent.");
  EXPECT_EQ(refused->code, host::ToolErrorCode::rejected);
  EXPECT_FALSE(refused->retryable);
  // The details keep the exact nanosecond of the end that the sentence shortens. Doubled braces
  // are fmt's escape for single ones.
  EXPECT_EQ(core::json::print(*refused->details),
            fmt::format(R"({{"code":"order_rate","secondsLeft":10,"sent":false,"until":{}}})", t0.ns + 10'900'000'000));
  // Still paused a moment later, with the same end; another account is not.
  EXPECT_EQ(guard.paused_until(a, Timestamp{t0.ns + 5'000'000'000}), Timestamp{t0.ns + 10'900'000'000});
  EXPECT_FALSE(guard.check(core::AccountId("other"), t0));
  // One nanosecond before the end is still refused and the end itself is allowed, so this refused
  // attempt did not push the end back.
  EXPECT_TRUE(guard.check(a, Timestamp{t0.ns + 10'899'999'999}));
  EXPECT_FALSE(guard.check(a, Timestamp{t0.ns + 10'900'000'000}));
  // Spread over more than a second, orders never pause.
  orders::OrderRateGuard slow;
  // Five gaps of 200'000'001 ns already make 1'000'000'005 ns, so six orders cannot fall within
  // one second.
  for (std::int64_t i = 0; i < 20; ++i) EXPECT_FALSE(slow.check(a, Timestamp{t0.ns + i * 200'000'001})) << i;
}

TEST(OrderRateGuard, AnEndAlreadyPassedLeavesNoSeconds) {
  const Timestamp now = *Timestamp::parse("2026-12-15T19:30:00Z");
  // The end lies 1 ns before now; the seconds left stop at 0 instead of going negative.
  auto e = order_rate_error(Timestamp{now.ns - 1}, now);
  EXPECT_EQ(core::json::print(*e.details->as_object().find("secondsLeft")), "0");
}

TEST(OrderServiceState, ContractsAndLimits) {
  boost::asio::io_context io;
  auto router = BrokerRouter::create(io.get_executor());
  auto made = broker::make_copying_orders(std::make_shared<GuardedBroker>(router), async::system_clock()).service;
  auto& service = *made;
  const auto nq = *core::InstrumentId::from_str("NQZ6.CME");
  // The look-up ignores case and outer blanks. Nothing was remembered for "paper", so there the
  // full id NQZ6.CME is read from the text itself, and an empty text gives nothing.
  service.remember_contract("rithmic-apex", "NQZ6", nq);
  EXPECT_EQ(service.instrument_for("rithmic-apex", "  nqz6 "), nq);
  EXPECT_EQ(service.instrument_for("paper", "NQZ6.CME"), nq);
  EXPECT_EQ(service.instrument_for("paper", ""), std::nullopt);
  EXPECT_EQ(service.account_environment(core::AccountId("nobody")), std::nullopt);

  // Set before the limits change, so that the nullopt at the end shows set_limits clearing the
  // count. Nullopt means not known, which differs from zero trades.
  service.set_trades_today(core::AccountId("a"), Timestamp{1}, 3);
  core::LimitsSetting limits;
  limits.allow_early_unlock = true;
  service.set_limits(limits);
  EXPECT_TRUE(service.limits().allow_early_unlock);
  EXPECT_EQ(service.trades_today(core::AccountId("a")), std::nullopt);  // counted afresh
}

}  // namespace
}  // namespace corvane::broker
