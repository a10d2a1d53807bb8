// The checks a Rithmic account gives an order before it is sent: which apply, in which
// order, and the figures they are computed from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rithmic/account/pretrade_checks.hpp"

namespace corvane::rithmic {
namespace {
using core::CheckSeverity;
using core::ExactDecimal;
using core::OrderType;
using core::Side;

constexpr std::string_view kInstrument = "NQZ6.CME-RITHMIC";
// The count is in nanoseconds, as the seconds * 1'000'000'000 added to kNow.ns further down shows.
// Previews are given this fixed time or an offset from it, so the results don't depend on the wall
// clock.
const core::Timestamp kNow{1'800'000'000'000'000'000};

// The text must be a valid decimal: the parse result is dereferenced without a check.
core::Price px(std::string_view text) { return core::Price(*core::parse_decimal_text(text)); }

// An account long or short `position` contracts of NQZ6 (0: none) as the PnL plant reports it.
RithmicAccount account_with(std::int64_t position) {
  RithmicAccount a;
  a.entry.account_id = core::AccountId("rithmic-01-acc1");
  a.account.environment = core::Environment::live;
  // A flat account gets no entry in positions at all, rather than one with quantity 0. A short is
  // stored as a negative quantity, so -3 means short 3.
  if (position != 0) {
    auto& book = a.positions[std::string(kInstrument)];
    book.instrument = *core::InstrumentId::from_str(kInstrument);
    book.pnl_position = core::Position{};
    book.pnl_position->qty = core::Qty(ExactDecimal(position));
  }
  return a;
}

core::OrderRequest order(Side side, std::int64_t qty, OrderType type = OrderType::limit, bool reduce_only = false) {
  core::OrderRequest r;
  r.account_id = core::AccountId("rithmic-01-acc1");
  r.instrument = *core::InstrumentId::from_str(kInstrument);
  r.side = side;
  r.qty = core::Qty(ExactDecimal(qty));
  r.order_type = type;
  // A market order carries neither price and a stop_limit carries both. The two prices differ on
  // purpose of the estimate test: 21000 or 20990 in est_price tells which field it was taken from.
  if (type == OrderType::limit || type == OrderType::stop_limit) r.limit_price = px("21000");
  if (type == OrderType::stop || type == OrderType::stop_limit) r.stop_price = px("20990");
  r.reduce_only = reduce_only;
  return r;
}

// The second value decides which of the last two counts, as OrderEntryChecksFollowTheSystem shows:
// with true the third must be on, with false the fourth. Here it is false and the fourth is true,
// so order entry adds no code and the tests using this see only the checks they are about.
const OrderEntrySwitches kEntryOn{"Rithmic 01", false, false, true};

// Keeps order and duplicates, so comparing the result with a vector checks the exact set of codes
// and their sequence, not just that one is present.
std::vector<std::string> codes(const core::OrderPreview& p) {
  std::vector<std::string> out;
  for (const auto& c : p.checks) out.push_back(c.code);
  return out;
}

struct ReduceOnlyCase {
  const char* what;
  std::int64_t position;
  Side side;
  std::int64_t qty;
  bool blocked;
};

// A reduce-only order passes when it is on the opposite side and no larger than the position.
// Selling 2 against long 1 would end at -1 and is blocked; buying 3 against short 3 ends at 0 and
// passes.
TEST(RithmicOrderChecks, AClosingOrderMustCloseAtMostThePosition) {
  const ReduceOnlyCase cases[] = {
      {"sell 2 against long 1", 1, Side::sell, 2, true},
      {"sell 1 against long 1", 1, Side::sell, 1, false},
      {"buy against long 1", 1, Side::buy, 1, true},
      {"sell on a flat account", 0, Side::sell, 1, true},
      {"buy 3 against short 3", -3, Side::buy, 3, false},
  };
  for (const auto& c : cases) {
    const auto p = rithmic_order_preview(account_with(c.position), order(c.side, c.qty, OrderType::limit, true),
                                         kEntryOn, kNow);
    // True only when reduce_only is the sole code.
    const auto blocked = codes(p) == std::vector<std::string>{"reduce_only"};
    EXPECT_EQ(blocked, c.blocked) << c.what;
    // Without this, an allowed case that raised some other code would still pass, because blocked
    // would be false as expected.
    EXPECT_TRUE(blocked || p.checks.empty()) << c.what;
    if (blocked) {
      EXPECT_EQ(p.checks[0].severity, CheckSeverity::block);
      EXPECT_EQ(p.checks[0].message, "A closing order cannot open or add to a position.");
    }
  }
}

TEST(RithmicOrderChecks, ALockedAccountTakesOnlyClosingOrders) {
  // Long 1 makes the buy an opening order and lets the reduce-only sell of 1 close the position
  // exactly.
  auto a = account_with(1);
  a.rms = RmsRecord{};
  // The padding is deliberate: the message repeats the status as received, spaces included, which
  // is why the expected text has a double space.
  a.rms->status = " Auto Liquidate ";
  const auto opening = rithmic_order_preview(a, order(Side::buy, 1), kEntryOn, kNow);
  // ASSERT rather than EXPECT, since checks[0] below would be out of range on an empty list.
  ASSERT_EQ(codes(opening), std::vector<std::string>{"account_locked"});
  EXPECT_EQ(opening.checks[0].severity, CheckSeverity::block);
  EXPECT_EQ(opening.checks[0].message, "Rithmic has this account  Auto Liquidate ; it takes no new positions.");
  EXPECT_TRUE(rithmic_order_preview(a, order(Side::sell, 1, OrderType::limit, true), kEntryOn, kNow).checks.empty());

  // Spaces and a tab around the status must not make an active account count as locked.
  a.rms->status = "  ACTIVE\t";
  EXPECT_TRUE(rithmic_order_preview(a, order(Side::buy, 1), kEntryOn, kNow).checks.empty());
}

TEST(RithmicOrderChecks, BracketNotesDependOnTheOrderTypeAndTheStopRules) {
  core::Bracket ticks_only;
  ticks_only.stop_ticks = 8;
  core::Bracket trailing;
  trailing.trail = core::TrailRule{8, 4, 1};
  struct Case {
    const char* what;
    OrderType type;
    std::optional<core::Bracket> bracket;
    // Expected codes in the order the preview gives them; bracket_from_fill comes before
    // stop_rules_held.
    std::vector<std::string> codes;
  } const cases[] = {
      {"market entry, stop ticks", OrderType::market, ticks_only, {"bracket_from_fill"}},
      {"limit entry, stop ticks", OrderType::limit, ticks_only, {}},
      {"limit entry, trail", OrderType::limit, trailing, {"stop_rules_held"}},
      {"market entry, trail", OrderType::market, trailing, {"bracket_from_fill", "stop_rules_held"}},
      {"empty bracket", OrderType::market, core::Bracket{}, {}},
  };
  for (const auto& c : cases) {
    auto r = order(Side::buy, 1, c.type);
    r.bracket = c.bracket;
    EXPECT_EQ(codes(rithmic_order_preview(account_with(0), r, kEntryOn, kNow)), c.codes) << c.what;
  }
}

TEST(RithmicOrderChecks, AnUnconfirmedSendWarnsForTwoMinutes) {
  auto a = account_with(0);
  a.guards->add_unconfirmed(a.entry.account_id.text(), UnconfirmedSend{"x1", "BUY 1", kNow});
  const auto at = [&](std::int64_t seconds) {
    // The window's end is exclusive: 119 seconds after the send still warns, 120 does not.
    return codes(rithmic_order_preview(a, order(Side::buy, 1), kEntryOn, core::Timestamp(kNow.ns + seconds * 1'000'000'000)));
  };
  EXPECT_EQ(at(119), std::vector<std::string>{"order_in_doubt"});
  EXPECT_TRUE(at(120).empty());
  // Another account's send is not this account's doubt.
  auto other = account_with(0);
  // The entry sits in this account's own guards but under another id, so the empty result shows
  // that the lookup goes by account id.
  other.guards->add_unconfirmed("rithmic-01-acc2", UnconfirmedSend{"x2", "BUY 1", kNow});
  EXPECT_TRUE(rithmic_order_preview(other, order(Side::buy, 1), kEntryOn, kNow).checks.empty());
}

TEST(RithmicOrderChecks, AnIntentInDoubtWarnsAfterRithmicReportedIt) {
  auto a = account_with(0);
  const auto id = a.entry.account_id.text();
  a.guards->add_unconfirmed(id, UnconfirmedSend{"x1", "BUY 1", kNow, false, order_intent(order(Side::buy, 1))});
  a.guards->reported(id, "x1");
  // 60 seconds is inside the two-minute window, so the empty results below come from the order
  // differing, not from the send's age.
  const auto later = core::Timestamp(kNow.ns + 60'000'000'000);
  EXPECT_EQ(codes(rithmic_order_preview(a, order(Side::buy, 1), kEntryOn, later)),
            std::vector<std::string>{"order_in_doubt"});
  EXPECT_TRUE(codes(rithmic_order_preview(a, order(Side::buy, 2), kEntryOn, later)).empty());
  auto tagged = order(Side::buy, 1);
  // An order equal in side and quantity but carrying its own client_order_id is not taken for the
  // one in doubt.
  tagged.client_order_id = "mine";
  EXPECT_TRUE(codes(rithmic_order_preview(a, tagged, kEntryOn, later)).empty());
}

TEST(RithmicOrderChecks, TheFirmsLimitsAreNotesOnThePositionAfterTheOrder) {
  auto a = account_with(4);
  a.rms = RmsRecord{};
  a.rms->buy_limit = 5;
  a.rms->sell_limit = 7;
  a.rms->max_order_quantity = 3;

  // 4 + 2 = 6 passes the buy limit of 5, while the order size of 2 stays under 3, so only
  // max_position appears. Its severity is info, not block.
  const auto buy = rithmic_order_preview(a, order(Side::buy, 2), kEntryOn, kNow);
  EXPECT_EQ(buy.position_after, core::Qty(ExactDecimal(6)));
  ASSERT_EQ(codes(buy), std::vector<std::string>{"max_position"});
  EXPECT_EQ(buy.checks[0].severity, CheckSeverity::info);
  EXPECT_EQ(buy.checks[0].message,
            "Rithmic reports an account buy limit of 5; Rithmic refuses the order itself if it is over the account's "
            "limits.");

  // Short 6 after a sell of 10: the sell limit of 7 is not passed, the order size is.
  const auto sell = rithmic_order_preview(a, order(Side::sell, 10), kEntryOn, kNow);
  EXPECT_EQ(sell.position_after, core::Qty(ExactDecimal(-6)));
  EXPECT_EQ(codes(sell), std::vector<std::string>{"max_order_size"});
  // Only the limit changes: the same sell still ends at -6, and 6 now exceeds 5. The size note
  // comes first, so max_position is at index 1.
  a.rms->sell_limit = 5;
  const auto over = rithmic_order_preview(a, order(Side::sell, 10), kEntryOn, kNow);
  ASSERT_EQ(codes(over), (std::vector<std::string>{"max_order_size", "max_position"}));
  EXPECT_NE(over.checks[1].message.find("an account sell limit of 5"), std::string::npos);
}

TEST(RithmicOrderChecks, OrderEntryChecksFollowTheSystem) {
  const auto a = account_with(0);
  const auto r = order(Side::buy, 1);
  const auto test_off = rithmic_order_preview(a, r, {"Rithmic Test", true, false, true}, kNow);
  ASSERT_EQ(codes(test_off), std::vector<std::string>{"routing_disabled"});
  EXPECT_EQ(test_off.checks[0].message, "Order routing is off for Rithmic Test; turn it on to send orders.");
  // With the second value true, a fourth value of false raises nothing.
  EXPECT_TRUE(rithmic_order_preview(a, r, {"Rithmic Test", true, true, false}, kNow).checks.empty());
  const auto live_off = rithmic_order_preview(a, r, {"Rithmic 01", false, true, false}, kNow);
  ASSERT_EQ(codes(live_off), std::vector<std::string>{"order_entry_off"});
  EXPECT_EQ(live_off.checks[0].severity, CheckSeverity::block);
}

TEST(RithmicOrderChecks, ThePreviewEstimatesThePriceFromTheOrderItself) {
  const auto a = account_with(0);
  EXPECT_FALSE(rithmic_order_preview(a, order(Side::buy, 1, OrderType::market), kEntryOn, kNow).est_price);
  // When both prices are set, the limit price wins over the stop price.
  EXPECT_EQ(rithmic_order_preview(a, order(Side::buy, 1, OrderType::stop_limit), kEntryOn, kNow).est_price, px("21000"));
  EXPECT_EQ(rithmic_order_preview(a, order(Side::buy, 1, OrderType::stop), kEntryOn, kNow).est_price, px("20990"));
  const auto p = rithmic_order_preview(a, order(Side::buy, 1), kEntryOn, kNow);
  EXPECT_EQ(p.environment, core::Environment::live);
  EXPECT_EQ(p.restatement, order(Side::buy, 1).restatement());
  EXPECT_EQ(p.created_at, kNow);
  EXPECT_FALSE(p.reference_price);
}

}  // namespace
}  // namespace corvane::rithmic
