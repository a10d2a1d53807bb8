// The order plant's requests built from the system's orders: whole contracts, bracket
// legs in ticks, the refusals sent before anything reaches Rithmic, and the OCO pair's
// tags.
#include <gtest/gtest.h>

#include "rithmic/account/brackets.hpp"
#include "rithmic/account/order_requests.hpp"
#include "rithmic/proto/order.pb.h"

namespace corvane::rithmic {
namespace {
namespace rp = corvane::rprotocol;
using broker::BrokerError;
using core::ExactDecimal;

// The parse result is dereferenced unchecked, so the text has to be a valid decimal.
ExactDecimal dec(std::string_view text) { return *core::parse_decimal_text(text); }

// The value decides, not the way it is written: 2.0 passes as 2. Zero and negative amounts get the
// same refusal as fractions, while 3,000,000,000 is whole but above the 32-bit limit of
// 2,147,483,647 and gets its own.
TEST(WholeContracts, FractionsNothingAndTooMany) {
  const std::pair<const char*, broker::BrokerResult<std::int32_t>> cases[] = {
      {"2", 2},
      {"2.0", 2},
      {"2.5", std::unexpected(BrokerError::rejected("Futures are traded in whole contracts."))},
      {"0", std::unexpected(BrokerError::rejected("Futures are traded in whole contracts."))},
      {"-1", std::unexpected(BrokerError::rejected("Futures are traded in whole contracts."))},
      {"3000000000", std::unexpected(BrokerError::rejected("The quantity is too large."))},
  };
  for (const auto& [qty, want] : cases) EXPECT_EQ(whole_contracts(core::Qty(dec(qty))), want) << qty;
}

// The distance to the entry is divided by the tick and rounded to a whole number, halves to even.
// A buy has its stop below and its target above the entry, a sell the reverse; a price on the
// wrong side is refused however far away it is. With a tick of 0.25, a buy target 2.50 above the
// entry is 10 ticks, and a stop 0.10 below it is 0.4 ticks, rounds to 0 and is refused.
TEST(LegTicks, SideDistanceAndRounding) {
  using core::Side;
  struct Case {
    Side side;
    LegKind leg;
    const char* entry;
    const char* price;
    broker::BrokerResult<std::int32_t> want;
  };
  // The texts are compared word for word, and they show the entry without trailing zeros: 21000.00
  // appears as 21000.
  const auto rejected = [](const char* text) { return std::unexpected(BrokerError::rejected(text)); };
  const Case cases[] = {
      {Side::buy, LegKind::stop, "21000.00", "21000.25", rejected("The stop must be below the entry at 21000.")},
      {Side::buy, LegKind::stop, "21000.00", "20999.90", rejected("The stop must be at least one tick from the entry.")},
      {Side::buy, LegKind::stop, "21000.00", "20999.625", 2},  // 1.5 ticks: halves to even
      // Half a tick rounds to the even neighbour, 0: less than a tick.
      {Side::buy, LegKind::stop, "21000.00", "20999.875", rejected("The stop must be at least one tick from the entry.")},
      {Side::buy, LegKind::target, "21000", "21002.50", 10},
      {Side::sell, LegKind::target, "21000.5", "21001", rejected("The target must be below the entry at 21000.5.")},
      {Side::sell, LegKind::stop, "21000", "21001", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leg_ticks(c.side, c.leg, dec(c.entry), dec(c.price), dec("0.25")), c.want) << c.entry << " " << c.price;
  }
}

// Only a limit order gets a price here. A stop order needs its stop_price set by the test, and a
// market order has none, so its bracket must be measured from the last price.
core::OrderRequest order(core::OrderType type, std::optional<core::Bracket> bracket = std::nullopt) {
  core::OrderRequest r;
  r.account_id = core::AccountId("rithmic-test-ACC-1");
  r.instrument = *core::InstrumentId::from_str("NQZ5.CME-RITHMIC");
  r.side = core::Side::buy;
  r.qty = core::Qty(ExactDecimal(2));
  r.order_type = type;
  if (type == core::OrderType::limit) r.limit_price = dec("21000");
  r.bracket = std::move(bracket);
  return r;
}

const OrderDestination kDestination{{"fcm", "ib", "ACC-1"}, "simulator"};

TEST(EntryRequest, PlainOrdersAndBrackets) {
  // The last price differs from the limit of 21000 on purpose of the checks below: the tick counts
  // show which of the two a leg was measured from.
  const ContractTick known{dec("0.25"), dec("21000.50")};
  // No bracket, or an empty one: a plain new order, also without a price to measure from.
  for (const auto& bracket : {std::optional<core::Bracket>(), std::optional<core::Bracket>(core::Bracket{})}) {
    // The empty contract data shows that a bracket with nothing set needs neither tick nor price,
    // just like no bracket.
    const auto plain = build_order_request(order(core::OrderType::market, bracket), "t1", kDestination, {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->template_id, 312);
    const auto& m = static_cast<const rp::RequestNewOrder&>(*plain->message);
    EXPECT_EQ(m.symbol(), "NQZ5");
    EXPECT_EQ(m.quantity(), 2);
    EXPECT_EQ(m.user_tag(), "t1");
    EXPECT_EQ(m.trade_route(), "simulator");
  }

  core::Bracket both;
  both.stop_ticks = 8;
  // 20990 would be 40 ticks below the limit of 21000, so the 8 expected below can only come from
  // stop_ticks.
  both.stop_loss = dec("20990");  // the tick count wins
  both.take_profit = dec("21005");
  const auto bracket = build_order_request(order(core::OrderType::limit, both), "t2", kDestination, known);
  ASSERT_TRUE(bracket);
  EXPECT_EQ(bracket->template_id, 330);
  const auto& m = static_cast<const rp::RequestBracketOrder&>(*bracket->message);
  EXPECT_EQ(m.stop_ticks(), 8);
  // The target is measured from the limit price: 21005 - 21000 is 5, or 20 ticks. From the last
  // price of 21000.50 it would be 18.
  EXPECT_EQ(m.target_ticks(), 20);
  EXPECT_EQ(m.price(), 21000.0);
  EXPECT_EQ(m.bracket_type(), rp::RequestBracketOrder::TARGET_AND_STOP);
  EXPECT_EQ(bracket->bracket->reference_price, dec("21000"));

  core::Bracket target_only;
  target_only.take_profit = dec("21003");
  const auto market = build_order_request(order(core::OrderType::market, target_only), "t3", kDestination, known);
  ASSERT_TRUE(market);
  // A market order has no price of its own, so the last one counts: 21003 - 21000.50 is 2.50, or
  // 10 ticks.
  EXPECT_EQ(static_cast<const rp::RequestBracketOrder&>(*market->message).target_ticks(), 10) << "from the last price";
}

// Two kinds of refusal are kept apart: rejected when the bracket itself is wrong, and unavailable
// when the tick or the price is not known yet and the same order may pass later.
TEST(EntryRequest, RefusedBeforeAnythingIsSent) {
  const ContractTick known{dec("0.25"), dec("21000.50")};
  // Starts from an empty bracket, so each case holds just the field it sets and a refusal can be
  // traced to that field.
  auto bracket = [](auto set) {
    core::Bracket b;
    set(b);
    return b;
  };
  struct Case {
    const char* what;
    core::OrderRequest request;
    ContractTick market;
    BrokerError want;
  };
  // A count of 0 is a stop or target that was given, not a missing one, and is refused by name.
  // 3,000,000,000 ticks fit the unsigned field of the bracket but not a signed 32-bit count. A
  // missing tick size stops even a leg already given in ticks, and the market entry has its tick
  // but no price to start from.
  const Case cases[] = {
      {"a stop of 0 ticks sits on the entry",
       order(core::OrderType::limit, bracket([](core::Bracket& b) { b.stop_ticks = 0; })), known,
       BrokerError::rejected("The stop must be at least one tick from the entry.")},
      {"a target of 0 ticks", order(core::OrderType::limit, bracket([](core::Bracket& b) { b.target_ticks = 0; })),
       known, BrokerError::rejected("The target must be at least one tick from the entry.")},
      {"breakeven alone has no stop to move",
       order(core::OrderType::limit, bracket([](core::Bracket& b) { b.breakeven = core::BreakevenRule{}; })), known,
       BrokerError::rejected("The bracket has no stop and no target; breakeven and trailing rules need a stop to move.")},
      {"trailing alone neither",
       order(core::OrderType::limit, bracket([](core::Bracket& b) { b.trail = core::TrailRule{}; })), known,
       BrokerError::rejected("The bracket has no stop and no target; breakeven and trailing rules need a stop to move.")},
      {"too far", order(core::OrderType::limit, bracket([](core::Bracket& b) { b.target_ticks = 3'000'000'000u; })),
       known, BrokerError::rejected("The bracket is too far from the entry.")},
      {"no tick size yet", order(core::OrderType::limit, bracket([](core::Bracket& b) { b.stop_ticks = 4; })), {},
       BrokerError::unavailable("The tick of NQZ5 is not known yet; open its chart and send the bracket again.")},
      {"no price for a market entry",
       order(core::OrderType::market, bracket([](core::Bracket& b) { b.stop_ticks = 4; })), {dec("0.25"), {}},
       BrokerError::unavailable("No price for NQZ5 yet to place the bracket from; try again once it trades.")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_order_request(c.request, "t", kDestination, c.market).error(), c.want) << c.what;

  auto other = order(core::OrderType::market);
  // Without the -RITHMIC ending the contract is refused, although this plain market order would
  // otherwise need nothing more.
  other.instrument = *core::InstrumentId::from_str("NQZ5.CME");
  EXPECT_EQ(build_order_request(other, "t", kDestination, known).error(),
            BrokerError::unsupported("NQZ5.CME is not a Rithmic contract"));
}

// The two exits share one message with lists in it: index 0 is the stop and index 1 the target, in
// the order they are passed.
TEST(OcoRequest, LegTagsAndFields) {
  EXPECT_EQ(oco_leg_tag("T", LegKind::stop), "T-oco-sl-ro");
  // An ending already on the tag stays, and the leg's part is added after it.
  EXPECT_EQ(oco_leg_tag("T-ro", LegKind::target), "T-ro-oco-tp-ro");
  auto stop = order(core::OrderType::stop);
  stop.side = core::Side::sell;
  stop.stop_price = dec("20990");
  auto target = order(core::OrderType::limit);
  target.side = core::Side::sell;
  const auto oco = build_oco_request(stop, oco_leg_tag("T", LegKind::stop), target,
                                     oco_leg_tag("T", LegKind::target), kDestination);
  ASSERT_TRUE(oco);
  const auto& m = static_cast<const rp::RequestOCOOrder&>(*oco->message);
  // Stops the test here if a tag is missing, since the reads by index below need both entries.
  ASSERT_EQ(m.user_tag_size(), 2);
  EXPECT_EQ(m.user_tag(0), "T-oco-sl-ro");
  EXPECT_EQ(m.user_tag(1), "T-oco-tp-ro");
  EXPECT_EQ(m.price_type(0), rp::RequestOCOOrder::STOP_MARKET);
  EXPECT_EQ(m.trigger_price(0), 20990.0);
  // The target's price sits at index 1, so the stop takes up a place in the price list too, though
  // it has no limit price. Without that place the target's price would move to index 0 and belong
  // to the wrong leg.
  EXPECT_EQ(m.price(1), 21000.0);
  // The stop still has 2 contracts, so the refusal comes from the target alone: one bad leg
  // refuses the whole pair.
  target.qty = core::Qty(dec("1.5"));
  EXPECT_EQ(build_oco_request(stop, "a", target, "b", kDestination).error(),
            BrokerError::rejected("Futures are traded in whole contracts."));
}

}  // namespace
}  // namespace corvane::rithmic
