// One Rithmic account's book as the order and PnL plants move it: order reports, held
// bracket legs, fills, positions and the events each message publishes.
#include <limits>

#include <gtest/gtest.h>

#include "rithmic/account/brackets.hpp"
#include "rithmic/account/notifications.hpp"
#include "rithmic/account/plant_messages.hpp"
#include "rithmic/account/positions.hpp"
#include "rithmic/proto/order.pb.h"
#include "rithmic/proto/session.pb.h"

namespace corvane::rithmic {
namespace {
namespace rp = corvane::rprotocol;
using core::ExactDecimal;
using core::OrderStatus;

constexpr std::string_view kConn = "rithmic-test";

// Dereferences the parse result unchecked, so it is for literals known to be valid. Parsing from
// text keeps the expected prices exact, with no rounding through a double.
ExactDecimal dec(std::string_view text) { return *core::parse_decimal_text(text); }
core::Price px(std::string_view text) { return core::Price(dec(text)); }

// Wraps a message as the plant's reader would deliver it: the template id, the message itself and
// no error. The message is copied, so a test can go on changing its own and send it again.
template <class M>
PlantUpdate update_of(const M& m) {
  return PlantUpdate{m.template_id(), std::make_shared<M>(m), std::nullopt};
}

// An order report on a one-lot sell. Tests that report on the bracket's buy entry must set the
// side themselves. The price lands in the limit field for a limit order and in the trigger field
// for the other types.
rp::RithmicOrderNotification report(std::string basket, rp::RithmicOrderNotification::PriceType type, double price,
                                    std::string status = "open") {
  rp::RithmicOrderNotification n;
  n.set_template_id(351);
  n.set_account_id("ACC1");
  n.set_basket_id(std::move(basket));
  n.set_symbol("NQZ6");
  n.set_exchange("CME");
  n.set_price_type(type);
  n.set_transaction_type(rp::RithmicOrderNotification::SELL);
  n.set_quantity(1);
  if (type == rp::RithmicOrderNotification::LIMIT) n.set_price(price);
  else n.set_trigger_price(price);
  n.set_status(std::move(status));
  n.set_ssboe(1'700'000'000);
  return n;
}

// A fill of basket B9; side 1 buys and 2 sells. The fill id is what tells two fills apart, so
// tests give a new one unless they mean a repeat.
rp::ExchangeOrderNotification fill(std::string fill_id, int side, std::int32_t size, double price,
                                   bool snapshot = false) {
  rp::ExchangeOrderNotification n;
  n.set_template_id(352);
  n.set_account_id("ACC1");
  n.set_notify_type(rp::ExchangeOrderNotification::FILL);
  n.set_basket_id("B9");
  n.set_fill_id(std::move(fill_id));
  n.set_fill_price(price);
  n.set_fill_size(size);
  n.set_symbol("NQZ6");
  n.set_exchange("CME");
  n.set_transaction_type(static_cast<rp::ExchangeOrderNotification::TransactionType>(side));
  n.set_ssboe(1'700'000'001);
  if (snapshot) n.set_is_snapshot(true);
  return n;
}

// Holds one account and feeds it messages through the two plant functions. Events pile up in
// `events` across calls, so a test that counts what a later message publishes has to clear them
// first.
class AccountBook : public ::testing::Test {
 protected:
  AccountBook() {
    accounts.resize(1);
    auto& a = accounts[0];
    a.entry.rithmic_account_id = "ACC1";
    a.entry.account_id = core::AccountId("rithmic-test-acc1");
    a.account.environment = core::Environment::sim;
  }

  RithmicAccount& account() { return accounts[0]; }

  template <class M>
  PlantOutcome order_plant(const M& m) {
    return apply_order_plant_message(accounts, kConn, update_of(m), now, events);
  }
  template <class M>
  PlantOutcome pnl_plant(const M& m) {
    return apply_pnl_plant_message(accounts, kConn, update_of(m), now, events);
  }

  // Copies out just the orders, in the order they were published.
  std::vector<core::Order> order_events() const {
    std::vector<core::Order> out;
    for (const auto& e : events)
      if (const auto* o = std::get_if<core::Order>(&e)) out.push_back(*o);
    return out;
  }
  template <class T>
  std::size_t count() const {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [](const auto& e) { return std::holds_alternative<T>(e); }));
  }

  // A buy limit entry at 100 in basket B1 with a held stop (8 ticks) and target (16).
  void hold_bracket(core::OrderType entry_type = core::OrderType::limit) {
    auto& a = account();
    core::Order entry;
    entry.id = core::OrderId("rithmic-test-B1");
    entry.broker_order_id = "B1";
    entry.request.account_id = a.entry.account_id;
    entry.request.instrument = *core::InstrumentId::from_str("NQZ6.CME-RITHMIC");
    entry.request.side = core::Side::buy;
    entry.request.qty = core::Qty(ExactDecimal(1));
    entry.request.order_type = entry_type;
    if (entry_type == core::OrderType::limit) entry.request.limit_price = px("100");
    entry.request.client_order_id = "ord_1";
    entry.status = OrderStatus::working;
    a.orders[entry.id.text()] = entry;
    // The tag index points at the entry, so the entry can be found by the caller's own order id.
    a.tagged_entries["ord_1"] = entry.id.text();

    for (const auto& [id, role, type, price] :
         {std::tuple{"leg-stop", core::OrderRole::stop_loss, core::OrderType::stop, "98"},
          std::tuple{"leg-target", core::OrderRole::take_profit, core::OrderType::limit, "104"}}) {
      core::Order leg;
      leg.id = core::OrderId(id);
      // Starts from the entry's request to share its account, instrument and quantity. The limit
      // price and the tag have to be cleared, or the stop would carry the entry's limit and both
      // legs would claim its tag.
      leg.request = entry.request;
      leg.request.side = core::Side::sell;
      leg.request.order_type = type;
      leg.request.limit_price.reset();
      leg.request.client_order_id.reset();
      (type == core::OrderType::stop ? leg.request.stop_price : leg.request.limit_price) = px(price);
      leg.role = role;
      leg.parent_id = entry.id;
      leg.status = OrderStatus::working;
      if (role == core::OrderRole::stop_loss) leg.stop_rules = core::StopRules{};
      // The legs have no broker order id, which marks them as held here and not yet known at
      // Rithmic.
      a.orders[id] = leg;
    }
    // The order of values is entry, tag, stop leg, target leg, stop ticks, target ticks, reference
    // price, tick size and side. The leg ids must match the records made above.
    a.held_brackets["B1"] = HeldBracket{"rithmic-test-B1", "ord_1", "leg-stop", "leg-target", 8, 16,
                                        dec("100"), dec("0.25"), core::Side::buy};
  }

  AccountTable accounts;
  Events events;
  // A fixed time handed to each message, so a test can compare the times the book records.
  core::Timestamp now{42};
};

TEST_F(AccountBook, TheSameReportTwiceGivesOneEvent) {
  const auto n = report("B7", rp::RithmicOrderNotification::LIMIT, 101.5);
  EXPECT_TRUE(order_plant(n).is_none());
  // The second report changes nothing on the order, so it publishes nothing. The order's id is the
  // connection name and the basket, `rithmic-test-B7`.
  EXPECT_TRUE(order_plant(n).is_none());
  ASSERT_EQ(order_events().size(), 1u);
  EXPECT_EQ(order_events()[0].id.text(), "rithmic-test-B7");
  EXPECT_EQ(account().orders.size(), 1u);
}

TEST_F(AccountBook, AReportForAnUnknownBasketWaitsForTheSendInFlight) {
  // Marks a send under tag `ord_5` as in flight. Until its reply comes, a report for an unknown
  // basket may be about that very order, so it is held back instead of becoming a new one.
  ASSERT_TRUE(account().guards->enter(account().entry.account_id.text(), "ord_5"));
  order_plant(report("B5", rp::RithmicOrderNotification::LIMIT, 99));
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(account().held_reports.size(), 1u);

  // The reply names the basket: the send's recording makes the order under that id.
  core::Order placed = *order_from_notification(nullptr, report("B5", rp::RithmicOrderNotification::LIMIT, 99, "pending"),
                                                account().context(kConn), core::Timestamp(1));
  placed.draft_id = core::DraftId("d_1");
  // The order is recorded before the guard is left and the reports are replayed, so the replay
  // finds it under the same id and updates it.
  account().orders[placed.id.text()] = placed;
  account().guards->leave(account().entry.account_id.text(), "ord_5");
  replay_held_reports(account(), kConn, now, events);
  EXPECT_TRUE(account().held_reports.empty());
  ASSERT_EQ(account().orders.size(), 1u);
  // The held report moves the pending order to working, and the draft id, which the report does
  // not carry, survives.
  EXPECT_EQ(account().orders.begin()->second.status, OrderStatus::working);
  EXPECT_EQ(account().orders.begin()->second.draft_id, core::DraftId("d_1"));
  EXPECT_EQ(order_events().size(), 1u);
}

TEST_F(AccountBook, AnEntryCancelledUnfilledCancelsItsHeldLegs) {
  hold_bracket();
  account().orders["leg-target"].broker_order_id = "B3";  // Rithmic holds this one itself
  rp::RithmicOrderNotification cancel = report("B1", rp::RithmicOrderNotification::LIMIT, 100, "canceled");
  cancel.set_transaction_type(rp::RithmicOrderNotification::BUY);
  // A zero fill size is what makes this an unfilled end; the entry has no position for its legs to
  // protect.
  cancel.set_total_fill_size(0);
  order_plant(cancel);
  // The stop has no broker id, so it exists only here and is cancelled with its entry. The target
  // has one, so its state is left for Rithmic's own reports to change.
  const auto& stop = account().orders.at("leg-stop");
  EXPECT_EQ(stop.status, OrderStatus::cancelled);
  EXPECT_EQ(stop.reason, "Its entry ended unfilled.");
  EXPECT_EQ(account().orders.at("leg-target").status, OrderStatus::working);
  const auto published = order_events();
  ASSERT_EQ(published.size(), 2u);  // the entry, then its stop
  EXPECT_EQ(published[1].id.text(), "leg-stop");
  EXPECT_TRUE(account().held_brackets.contains("B1"));
}

TEST_F(AccountBook, AMovedLimitEntryCarriesItsLegs) {
  hold_bracket();
  // The entry moves from 100 to 101 and both legs keep their distance: 101 - 8 x 0.25 = 99 and 101
  // + 16 x 0.25 = 105. Three events follow, for the entry and its two legs.
  auto move = report("B1", rp::RithmicOrderNotification::LIMIT, 101);
  move.set_transaction_type(rp::RithmicOrderNotification::BUY);
  order_plant(move);
  EXPECT_EQ(account().orders.at("leg-stop").request.stop_price, px("99"));
  EXPECT_EQ(account().orders.at("leg-target").request.limit_price, px("105"));
  EXPECT_EQ(order_events().size(), 3u);
}

TEST_F(AccountBook, AMarketEntryDoesNotMoveItsLegs) {
  hold_bracket(core::OrderType::market);
  // A market entry has no limit price to follow, so the zero in this report must not pull the legs
  // away from 98 and 104. The one event is for the entry.
  auto open = report("B1", rp::RithmicOrderNotification::MARKET, 0);
  open.set_transaction_type(rp::RithmicOrderNotification::BUY);
  order_plant(open);
  EXPECT_EQ(account().orders.at("leg-stop").request.stop_price, px("98"));
  EXPECT_EQ(order_events().size(), 1u);
}

TEST_F(AccountBook, ALegReportedUnderItsOwnBasketLandsOnTheLegRecord) {
  hold_bracket();
  auto leg = report("B5", rp::RithmicOrderNotification::STOP_MARKET, 98);
  // The link to B1 finds the bracket, and the stop type picks the leg. Without the match the
  // report would open a separate order under B5.
  leg.set_original_basket_id("B1");
  order_plant(leg);
  EXPECT_EQ(account().basket_aliases.at("B5"), "leg-stop");
  const auto& stop = account().orders.at("leg-stop");
  EXPECT_EQ(stop.broker_order_id, "B5");
  // Role, parent and stop rules come from the held leg, as the report has none of them; the merge
  // must not wipe them out.
  EXPECT_EQ(stop.role, core::OrderRole::stop_loss);
  EXPECT_EQ(stop.parent_id, core::OrderId("rithmic-test-B1"));
  EXPECT_TRUE(stop.request.reduce_only);
  EXPECT_TRUE(stop.stop_rules);  // kept from the held leg

  // This report has no link to B1, so the alias stored by the first one is what leads it to the
  // leg.
  order_plant(report("B5", rp::RithmicOrderNotification::STOP_MARKET, 98.5));
  EXPECT_EQ(account().orders.at("leg-stop").request.stop_price, px("98.5"));
  EXPECT_FALSE(account().orders.contains("rithmic-test-B5"));
}

TEST_F(AccountBook, LinkedBasketIdsNameEveryPiece) {
  hold_bracket();
  auto leg = report("B6", rp::RithmicOrderNotification::LIMIT, 104);
  // The field is a comma-separated list with spaces. The bracket is the second name here, so each
  // piece has to be trimmed and tried, and the limit type then picks the target.
  leg.set_linked_basket_ids("B0, B1");
  order_plant(leg);
  EXPECT_EQ(account().basket_aliases.at("B6"), "leg-target");
}

TEST_F(AccountBook, AFilledEntryTakesItsLegsInByPrice) {
  hold_bracket();
  // Rithmic places the stop without links once the entry fills.
  auto filled = report("B1", rp::RithmicOrderNotification::LIMIT, 100, "filled");
  filled.set_transaction_type(rp::RithmicOrderNotification::BUY);
  filled.set_total_fill_size(1);
  filled.set_avg_fill_price(100.0);
  account().held_brackets["B1"].reference_price = dec("100");
  // The stop arrives before its entry's fill, so it is first stored as an order of its own. Its
  // 98.10 is 0.10 from the expected 98, within half a tick (0.125).
  order_plant(report("B8", rp::RithmicOrderNotification::STOP_MARKET, 98.10));
  EXPECT_TRUE(account().orders.contains("rithmic-test-B8"));  // the entry has no fill yet
  events.clear();
  // The fill makes the book look again at orders it could not place earlier: B8 now matches the
  // held stop and is merged into it.
  order_plant(filled);
  const auto& stop = account().orders.at("leg-stop");
  EXPECT_EQ(stop.broker_order_id, "B8");
  // The stop's rules start from the entry's average fill price, not from its limit.
  EXPECT_EQ(stop.stop_rules->entry_price, px("100"));
  EXPECT_FALSE(account().orders.contains("rithmic-test-B8"));
  const auto published = order_events();
  ASSERT_GE(published.size(), 3u);
  // Whoever already saw B8 as an order has to be told it is gone, so it is published as cancelled
  // after the entry, with a reason that points to the bracket.
  EXPECT_EQ(published[1].id.text(), "rithmic-test-B8");
  EXPECT_EQ(published[1].status, OrderStatus::cancelled);
  EXPECT_EQ(published[1].reason, "Shown as its bracket's stop.");
}

TEST_F(AccountBook, TakeInByPriceNeedsOneClaimWithinHalfATick) {
  hold_bracket();
  auto& entry = account().orders.at("rithmic-test-B1");
  // Taking in by price needs a filled entry, so the fill is set directly here.
  entry.filled_qty = core::Qty(ExactDecimal(1));
  entry.avg_fill_price = px("100");
  // Builds a stop order as a report would, then sets the three things the match looks at: price,
  // tag and quantity.
  const auto candidate = [&](std::string_view stop, std::optional<std::string> tag = std::nullopt, int qty = 1) {
    core::Order o = *order_from_notification(nullptr, report("B8", rp::RithmicOrderNotification::STOP_MARKET, 0),
                                             account().context(kConn), {});
    o.request.stop_price = px(stop);
    o.request.client_order_id = std::move(tag);
    o.request.qty = core::Qty(ExactDecimal(qty));
    return o;
  };
  // The expected stop is 98 and the gap must be under 0.125, so 98.10 passes and 98.125 does not.
  // A tag must be absent or the entry's own, and the quantity must equal the leg's. A match does
  // not use up the leg, so later candidates can match it again.
  EXPECT_TRUE(take_in_by_price(account(), candidate("98")));
  EXPECT_TRUE(take_in_by_price(account(), candidate("98.10")));
  EXPECT_FALSE(take_in_by_price(account(), candidate("98.125")));  // exactly half a tick
  EXPECT_FALSE(take_in_by_price(account(), candidate("98", "someone-else")));
  EXPECT_TRUE(take_in_by_price(account(), candidate("98", "ord_1")));
  EXPECT_FALSE(take_in_by_price(account(), candidate("98", std::nullopt, 2)));

  // A second bracket expecting the same stop: nobody guesses.
  account().orders["rithmic-test-B2"] = entry;
  account().orders["rithmic-test-B2"].id = core::OrderId("rithmic-test-B2");
  account().orders["leg-stop-2"] = account().orders.at("leg-stop");
  auto second = account().held_brackets.at("B1");
  second.entry_order_id = "rithmic-test-B2";
  second.stop_leg_id = "leg-stop-2";
  account().held_brackets["B2"] = second;
  EXPECT_FALSE(take_in_by_price(account(), candidate("98")));
}

TEST_F(AccountBook, LegPricesMirrorForASellEntry) {
  // For a sell the stop lies above the entry and the target below: 100 + 2 = 102 and 100 - 4 = 96.
  // Flipping the side to buy mirrors both.
  HeldBracket b{"e", "t", {}, {}, 8, 16, dec("100"), dec("0.25"), core::Side::sell};
  EXPECT_EQ(leg_price(b, LegKind::stop, 8, dec("100")), dec("102"));
  EXPECT_EQ(leg_price(b, LegKind::target, 16, dec("100")), dec("96"));
  b.entry_side = core::Side::buy;
  EXPECT_EQ(leg_price(b, LegKind::stop, 8, dec("100")), dec("98"));
  EXPECT_EQ(leg_price(b, LegKind::target, 16, dec("100")), dec("104"));
}

TEST_F(AccountBook, BracketUpdatesRepriceOnlyTheDistancesAboveZero) {
  hold_bracket();
  rp::BracketUpdates u;
  u.set_template_id(353);
  u.set_account_id("ACC1");
  u.set_basket_id("B1");
  // Zero ticks mean no change, not a leg at the entry's price, so this update publishes nothing.
  u.set_stop_ticks(0);
  order_plant(u);
  EXPECT_TRUE(events.empty());
  // The message still carries zero stop ticks, so just the target moves: 100 + 12 x 0.25 = 103.
  u.set_target_ticks(12);
  order_plant(u);
  EXPECT_EQ(account().orders.at("leg-target").request.limit_price, px("103"));
  EXPECT_EQ(account().orders.at("leg-stop").request.stop_price, px("98"));
  EXPECT_EQ(order_events().size(), 1u);
}

TEST_F(AccountBook, OcoLegsByTag) {
  // The suffix is added to the tag as it stands; one that already ends in `-ro` is not trimmed
  // first.
  EXPECT_EQ(oco_leg_tag("ord_2", LegKind::stop), "ord_2-oco-sl-ro");
  EXPECT_EQ(oco_leg_tag("ord_2-ro", LegKind::target), "ord_2-ro-oco-tp-ro");
  hold_bracket();
  // A leg is found through its tag, then counted by its order's state: once filled it is no longer
  // live. The target is not found because no order was recorded under its tag.
  account().tagged_entries["ord_2-oco-sl-ro"] = "leg-stop";
  EXPECT_TRUE(live_oco_leg(account(), "ord_2", LegKind::stop));
  account().orders.at("leg-stop").status = OrderStatus::filled;
  EXPECT_FALSE(live_oco_leg(account(), "ord_2", LegKind::stop));
  EXPECT_FALSE(live_oco_leg(account(), "ord_2", LegKind::target));
}

TEST_F(AccountBook, AFillReportedTwiceIsOneFill) {
  order_plant(fill("F1", 1, 2, 100.25));
  order_plant(fill("F1", 1, 2, 100.25));
  EXPECT_EQ(count<core::Fill>(), 1u);
  EXPECT_EQ(account().fills.size(), 1u);
  // A snapshot replays fills from before, so the book keeps this one for its records without
  // announcing it as new.
  order_plant(fill("F2", 1, 1, 100.5, /*snapshot=*/true));
  EXPECT_EQ(count<core::Fill>(), 1u);  // a replayed fill is kept, not published
  EXPECT_EQ(account().fills.size(), 2u);
}

// A copy sync or a resync reading the account while its P&L snapshot is still on its way
// would take an empty list for flat and send the size again.
TEST_F(AccountBook, PositionsAreUnknownUntilTheFirstAccountReport) {
  EXPECT_EQ(open_positions(account()), std::nullopt);
  rp::InstrumentPnLPositionUpdate long1;  // the snapshot's positions come before its account report
  long1.set_template_id(450);
  long1.set_account_id("ACC1");
  long1.set_symbol("NQZ6");
  long1.set_exchange("CME");
  long1.set_net_quantity(1);
  long1.set_avg_open_fill_price(100.0);
  long1.set_is_snapshot(true);
  pnl_plant(long1);
  // The position itself has been stored, as the next step shows, but one position does not prove
  // the list is complete.
  EXPECT_EQ(open_positions(account()), std::nullopt);

  rp::AccountPnLPositionUpdate pnl;
  pnl.set_template_id(451);
  pnl.set_account_id("ACC1");
  // The account report is what makes the list known. From here an empty answer means flat, where
  // `nullopt` means not yet known.
  pnl.set_account_balance("50000");
  pnl.set_is_snapshot(true);
  pnl_plant(pnl);
  const auto open = open_positions(account());
  ASSERT_TRUE(open.has_value());
  ASSERT_EQ(open->size(), 1u);
  EXPECT_EQ((*open)[0].qty, core::Qty(ExactDecimal(1)));

  long1.set_net_quantity(0);  // flat now: known, and empty
  pnl_plant(long1);
  EXPECT_EQ(open_positions(account()), std::vector<core::Position>{});
}

TEST_F(AccountBook, AFillMovesThePositionAtOnce) {
  order_plant(fill("F0", 1, 1, 99));  // before the first P&L report: no position
  EXPECT_EQ(count<core::Position>(), 0u);

  rp::AccountPnLPositionUpdate pnl;
  pnl.set_template_id(451);
  pnl.set_account_id("ACC1");
  pnl.set_account_balance("50000");
  pnl_plant(pnl);
  EXPECT_EQ(count<core::AccountSummary>(), 1u);

  rp::InstrumentPnLPositionUpdate long2;
  long2.set_template_id(450);
  long2.set_account_id("ACC1");
  long2.set_symbol("NQZ6");
  long2.set_exchange("CME");
  long2.set_net_quantity(2);
  long2.set_avg_open_fill_price(100.0);
  pnl_plant(long2);
  events.clear();

  // Sells one of the two reported contracts, so the position reads 2 - 1 = 1 before the P&L plant
  // says so. The early fill F0 is not added on top of the reported 2.
  order_plant(fill("F1", 2, 1, 101));
  ASSERT_EQ(count<core::Position>(), 1u);
  EXPECT_EQ(std::get<core::Position>(events.back()).qty, core::Qty(ExactDecimal(1)));

  // The P&L plant catches up: the fill is absorbed and the report republished.
  events.clear();
  // The quantity is the 1 already shown, so it is the new average price that makes this worth
  // publishing. The fill must leave the pending list, or it would be taken off a second time.
  long2.set_net_quantity(1);
  long2.set_avg_open_fill_price(100.5);
  pnl_plant(long2);
  ASSERT_EQ(count<core::Position>(), 1u);
  const auto& p = std::get<core::Position>(events.back());
  EXPECT_EQ(p.qty, core::Qty(ExactDecimal(1)));
  EXPECT_EQ(p.avg_price, px("100.5"));
  EXPECT_TRUE(account().positions.at("NQZ6.CME-RITHMIC").netting.pending_fills().empty());

  // The same report again: not changed, quantity unmoved, nothing published.
  events.clear();
  pnl_plant(long2);
  EXPECT_EQ(count<core::Position>(), 0u);

  // A fill back to the published quantity publishes nothing.
  order_plant(fill("F2", 2, 1, 101));
  order_plant(fill("F3", 1, 1, 101));
  EXPECT_EQ(count<core::Position>(), 1u);
}

TEST_F(AccountBook, UntrueReportsAreDroppedAndCounted) {
  // A done 1-lot in basket B9, filled once.
  core::Order done;
  // The one contract of this order is used up by F1, so a further fill in basket B9 has no room
  // left.
  done.id = core::OrderId("rithmic-test-B9");
  done.broker_order_id = "B9";
  done.request.account_id = account().entry.account_id;
  done.request.instrument = *core::InstrumentId::from_str("NQZ6.CME-RITHMIC");
  done.request.qty = core::Qty(ExactDecimal(1));
  done.status = OrderStatus::filled;
  account().orders[done.id.text()] = done;
  order_plant(fill("F1", 1, 1, 100));
  ASSERT_EQ(account().fills.size(), 1u);

  rp::InstrumentPnLPositionUpdate position;
  position.set_template_id(450);
  position.set_account_id("ACC1");
  position.set_symbol("NQZ6");
  position.set_exchange("CME");
  position.set_net_quantity(1);
  pnl_plant(position);
  // A copy taken before the bad messages, to prove the stored P&L position did not change.
  const auto book = account().positions;
  events.clear();

  auto huge = fill("F2", 1, 1, 100);
  // Five messages, each wrong in one way: a size of UINT64_MAX, a second fill on a one-lot, a
  // price that is not a number, a total of 3 filled on one lot, and a position of INT32_MAX. Two
  // are counted as sizes out of range, two as overfills and one as a bad price.
  huge.set_fill_size_64(UINT64_MAX);
  auto nan = fill("F4", 1, 1, std::numeric_limits<double>::quiet_NaN());
  auto overfilled = report("B9", rp::RithmicOrderNotification::LIMIT, 100, "complete");
  overfilled.set_total_fill_size(3);
  auto absurd = position;
  absurd.set_net_quantity(INT32_MAX);
  order_plant(huge);
  order_plant(fill("F3", 1, 1, 100));  // a second contract on the filled 1-lot
  order_plant(nan);
  order_plant(overfilled);
  pnl_plant(absurd);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(account().fills.size(), 1u);
  EXPECT_EQ(account().positions.at("NQZ6.CME-RITHMIC").pnl_position, book.at("NQZ6.CME-RITHMIC").pnl_position);
  const auto& drops = *account().drops;
  EXPECT_EQ(drops.count(PeerFault::size_out_of_range), 2u);
  EXPECT_EQ(drops.count(PeerFault::overfill), 2u);
  EXPECT_EQ(drops.count(PeerFault::price_not_finite), 1u);

  // A fill of another order is no overfill of this one.
  auto other = fill("F5", 2, 1, 100);
  // Room is counted per basket, so the full B9 does not stop a fill in B10.
  other.set_basket_id("B10");
  order_plant(other);
  EXPECT_EQ(account().fills.size(), 2u);
}

TEST_F(AccountBook, AFirstFillWithoutAPnlPositionUsesTheFill) {
  rp::AccountPnLPositionUpdate pnl;
  // Even without a balance this report makes the account's P&L known, which a fill needs before it
  // can publish a position.
  pnl.set_template_id(451);
  pnl.set_account_id("ACC1");
  pnl_plant(pnl);
  events.clear();
  order_plant(fill("F1", 1, 3, 20100.25));
  const auto& p = std::get<core::Position>(events.back());
  EXPECT_EQ(p.qty, core::Qty(ExactDecimal(3)));
  // With no reported position to build on, the fill supplies the price and `now` the opening time.
  // Realized profit starts at zero dollars, while unrealized stays empty instead of claiming a
  // zero nobody reported.
  EXPECT_EQ(p.avg_price, px("20100.25"));
  EXPECT_EQ(p.opened_at, now);
  EXPECT_EQ(p.realized_pnl, (core::Money{ExactDecimal(), core::Currency::kUsd}));
  EXPECT_FALSE(p.unrealized_pnl);
}

TEST_F(AccountBook, ARejectReportRejectsTheKnownOrder) {
  order_plant(report("B7", rp::RithmicOrderNotification::LIMIT, 101.5));
  rp::ExchangeOrderNotification reject;
  reject.set_template_id(352);
  reject.set_account_id("ACC1");
  reject.set_notify_type(rp::ExchangeOrderNotification::REJECT);
  reject.set_basket_id("B7");
  // The leading space must go and a full stop is added, giving `Rejected: price out of band.` as
  // the reason.
  reject.set_text(" price out of band");
  order_plant(reject);
  const auto& o = account().orders.at("rithmic-test-B7");
  EXPECT_EQ(o.status, OrderStatus::rejected);
  EXPECT_EQ(o.reason, "Rejected: price out of band.");
  events.clear();
  // A reject for a basket the book does not know creates no order and publishes nothing.
  reject.set_basket_id("B404");
  order_plant(reject);
  EXPECT_TRUE(events.empty());
}

TEST_F(AccountBook, PlantOutcomes) {
  rp::ForcedLogout logout;
  logout.set_template_id(77);
  // A forced logout ends the session whichever plant it comes from.
  EXPECT_EQ(order_plant(logout), PlantOutcome::ended());
  EXPECT_EQ(pnl_plant(logout), PlantOutcome::ended());

  // An update can carry an error in place of a message, so the message pointer is null here and
  // the error has to be checked first. A closed connection fails the plant; a timeout is passed
  // over.
  PlantUpdate closed{0, nullptr, ClientError{ClientError::Kind::connection_closed, "", ""}};
  EXPECT_EQ(apply_order_plant_message(accounts, kConn, closed, now, events).kind, PlantOutcome::Kind::failed);
  PlantUpdate timed_out{0, nullptr, ClientError{ClientError::Kind::timed_out, "", ""}};
  EXPECT_TRUE(apply_pnl_plant_message(accounts, kConn, timed_out, now, events).is_none());

  auto foreign = report("B1", rp::RithmicOrderNotification::LIMIT, 1);
  // B1 on an account not in the table is ignored, not booked to the one account there is.
  foreign.set_account_id("OTHER");
  EXPECT_TRUE(order_plant(foreign).is_none());
  EXPECT_TRUE(events.empty());
}

TEST_F(AccountBook, RmsUpdatesPublishTheAccountOnceItsPnlIsKnown) {
  rp::AccountRmsUpdates rms;
  rms.set_template_id(356);
  rms.set_account_id("ACC1");
  rms.set_auto_liq_threshold_current_value("48000");
  order_plant(rms);
  EXPECT_EQ(account().auto_liq_threshold, ExactDecimal(48000));
  // The threshold is stored at once, but the summary waits: before the first P&L report it would
  // go out without a balance.
  EXPECT_TRUE(events.empty());
  account().pnl_seen = true;
  // The same message again publishes now, although the threshold has not changed since.
  order_plant(rms);
  EXPECT_EQ(count<core::AccountSummary>(), 1u);

  rp::ResponseAccountRmsInfo info;
  info.set_account_id("ACC1");
  info.set_max_order_quantity(4);
  // Limits come as a list of replies, and each is matched to its account by id.
  apply_rms_info(accounts, {std::make_shared<rp::ResponseAccountRmsInfo>(info)});
  EXPECT_EQ(account().rms->max_order_quantity, 4);
}

}  // namespace
}  // namespace corvane::rithmic
