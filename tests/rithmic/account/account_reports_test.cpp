// Rithmic's account reports as records: orders, fills, positions, account figures, the
// risk record, account entries and ids, prop-firm classification, fill netting and the
// credentials file.
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "rithmic/account/account_entry.hpp"
#include "rithmic/account/fill_netting.hpp"
#include "rithmic/account/prop_firms.hpp"
#include "rithmic/account/reports.hpp"
#include "rithmic/account/rms.hpp"
#include "rithmic/credentials_file.hpp"
#include "rithmic/proto/order.pb.h"

namespace corvane::rithmic {
namespace {
namespace rp = corvane::rprotocol;
using core::ExactDecimal;
using core::OrderStatus;

// The parse result is dereferenced unchecked, so text must be a literal that parses. Expected
// values come from decimal text because a double could not hold all of them exactly.
ExactDecimal dec(std::string_view text) { return *core::parse_decimal_text(text); }

// The first field is the prefix of the order and fill ids expected below, as in "rithmic-test-B1".
// The currency goes into a fill's zero fee, and the environment is copied onto an order.
const ReportContext kContext{"rithmic-test", core::AccountId("rithmic-test-abc"), core::Currency::kUsd,
                             core::Environment::sim};

// A complete report of a working buy limit order, which the tests then extend or merge into. It
// carries a trigger price although it is a limit order, so that NewOrderFields can check that no
// stop price comes of it.
rp::RithmicOrderNotification limit_report(std::string basket) {
  rp::RithmicOrderNotification n;
  n.set_basket_id(std::move(basket));
  n.set_symbol("NQZ6");
  n.set_exchange("CME");
  n.set_price_type(rp::RithmicOrderNotification::LIMIT);
  n.set_transaction_type(rp::RithmicOrderNotification::BUY);
  n.set_quantity(2);
  n.set_price(20100.25);
  n.set_trigger_price(20000.0);
  n.set_status("open");
  n.set_ssboe(1'700'000'000);
  n.set_usecs(5);
  return n;
}

// Each row gives the status text, notify type, completion reason, filled and unfilled quantities.
// Text that is recognised decides alone. Unknown or absent text leaves it to the notify type, and
// a completed order is settled by its reason first and its quantities second.
TEST(OrderStatusWords, TextThenNotifyTypeThenCompletion) {
  struct Case {
    std::optional<std::string_view> status;
    std::optional<int> notify;
    std::optional<std::string_view> reason;
    std::int64_t filled;
    std::optional<std::int64_t> unfilled;
    std::optional<OrderStatus> want;
  };
  // Without a reason, "complete" is decided by the quantities: 2 filled with 0 left is filled,
  // while 0 filled, or 2 filled with 1 left, is cancelled. A row that wants nullopt is a report
  // that says nothing about the status, which is different from a status of its own.
  const Case cases[] = {
      {"  Open ", {}, {}, 0, {}, OrderStatus::working},
      {"partial", {}, {}, 1, {}, OrderStatus::partially_filled},
      {"order sent to exch", {}, {}, 0, {}, OrderStatus::pending_submit},
      {"Cancel Received", {}, {}, 0, {}, OrderStatus::pending_cancel},
      {"canceled", {}, {}, 0, {}, OrderStatus::cancelled},
      {"Complete", {}, "Cancelled by user", 0, {}, OrderStatus::cancelled},
      {"complete", {}, {}, 2, 0, OrderStatus::filled},
      {"complete", {}, {}, 0, {}, OrderStatus::cancelled},
      {"complete", {}, {}, 2, 1, OrderStatus::cancelled},
      {"complete", {}, "fill and cancel", 0, {}, OrderStatus::filled},  // "fill" comes first
      {"complete", {}, "unfilled", 0, {}, OrderStatus::filled},          // the word is found anywhere
      {"complete", {}, "Order failed", 0, {}, OrderStatus::rejected},
      {"something else", 4, {}, 0, {}, OrderStatus::pending_submit},
      {{}, 12, {}, 0, {}, OrderStatus::pending_cancel},
      {{}, 15, "expired at close", 0, {}, OrderStatus::expired},
      {{}, 16, {}, 0, {}, std::nullopt},
      {{}, 5, {}, 3, {}, OrderStatus::partially_filled},
      {{}, 19, {}, 0, {}, std::nullopt},
      {{}, {}, {}, 0, {}, std::nullopt},
  };
  // An absent text prints as "-" and an absent notify type as -1, so a failing row can be found in
  // the table.
  for (const auto& c : cases)
    EXPECT_EQ(order_status_from_rithmic(c.status, c.notify, c.reason, c.filled, c.unfilled), c.want)
        << c.status.value_or("-") << " " << c.notify.value_or(-1);
}

// With no known order passed in, every field must come from the report itself. The "-ro" ending of
// the user tag is what makes the order reduce-only.
TEST(OrderFromNotification, NewOrderFields) {
  auto n = limit_report("B1");
  n.set_user_tag("ord_1-ro");
  const auto o = order_from_notification(nullptr, n, kContext, core::Timestamp(9));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->id.text(), "rithmic-test-B1");
  EXPECT_EQ(o->broker_order_id, "B1");
  EXPECT_EQ(o->request.instrument.str(), "NQZ6.CME-RITHMIC");
  EXPECT_EQ(o->request.order_type, core::OrderType::limit);
  EXPECT_EQ(o->request.limit_price, core::Price(dec("20100.25")));
  EXPECT_FALSE(o->request.stop_price);  // a limit order's trigger_price is ignored
  EXPECT_TRUE(o->request.reduce_only);
  EXPECT_EQ(o->status, OrderStatus::working);
  EXPECT_EQ(o->environment, core::Environment::sim);
  // The report's own time is used, not the 9 passed in: 1,700,000,000 s plus 5 microseconds is
  // 1,700,000,000,000,005,000 ns. A new order takes the same time as its creation time.
  EXPECT_EQ(o->updated_at, core::Timestamp(1'700'000'000'000'005'000));
  EXPECT_EQ(o->created_at, o->updated_at);
}

// A later report may hold little more than a basket id and a status. What it leaves out is taken
// from the known order given as the first argument, so the result depends on which order is
// passed.
TEST(OrderFromNotification, MergesWithWhatIsKnown) {
  rp::RithmicOrderNotification empty;
  empty.set_basket_id("");
  // Without a basket id there is nothing to build an order id from, so no order comes back.
  EXPECT_FALSE(order_from_notification(nullptr, empty, kContext, {}));

  rp::RithmicOrderNotification bare;
  bare.set_basket_id("B1");
  bare.set_status("filled");
  EXPECT_FALSE(order_from_notification(nullptr, bare, kContext, {}));  // no instrument for an unknown basket

  // From here first stays the working order and filled is built on it. The later steps choose one
  // or the other as their starting point.
  auto first = *order_from_notification(nullptr, limit_report("B1"), kContext, {});
  auto filled = order_from_notification(&first, bare, kContext, core::Timestamp(77));
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->request.instrument, first.request.instrument);
  EXPECT_EQ(filled->status, OrderStatus::filled);
  EXPECT_EQ(filled->request.qty, first.request.qty);
  EXPECT_EQ(filled->created_at, first.created_at);

  // This stands for an "open" report that arrives after the fill. It must change neither the
  // status nor the reduce-only flag, even though its tag ends in "-ro".
  rp::RithmicOrderNotification late_open;
  late_open.set_basket_id("B1");
  late_open.set_status("open");
  late_open.set_user_tag("x-ro");
  const auto still = order_from_notification(&*filled, late_open, kContext, {});
  EXPECT_EQ(still->status, OrderStatus::filled);  // a final status never goes back
  EXPECT_FALSE(still->request.reduce_only);       // a known order keeps its flag

  rp::RithmicOrderNotification cancel;
  cancel.set_basket_id("B1");
  cancel.set_status("canceled");
  cancel.set_text("  ");
  cancel.set_report_text("user cancel");
  // This starts again from the working order, because the filled one would keep its final status.
  // The text of two blanks counts as absent, so the reason comes from the report text.
  const auto cancelled = order_from_notification(&first, cancel, kContext, {});
  EXPECT_EQ(cancelled->status, OrderStatus::cancelled);
  EXPECT_EQ(cancelled->reason, "user cancel");
}

// The same notification is changed step by step, so each check depends on the fields set before
// it. The fill id is taken from the fill id field when that is not empty, and otherwise built from
// basket id and sequence number.
TEST(FillFromExchangeNotification, KeyTimeAndSide) {
  rp::ExchangeOrderNotification n;
  n.set_notify_type(rp::ExchangeOrderNotification::FILL);
  n.set_basket_id("B1");
  n.set_sequence_number("7");
  n.set_fill_price(20100.25);
  n.set_fill_size(2);
  n.set_symbol("NQZ6");
  n.set_exchange("CME");
  n.set_transaction_type(rp::ExchangeOrderNotification::SELL);
  // The source time is added up from its parts: 100 s, 10 microseconds and 250 ns give
  // 100,000,010,250 ns.
  n.set_source_ssboe(100);
  n.set_source_usecs(10);
  n.set_source_nsecs(250);
  auto f = fill_from_exchange_notification(n, kContext);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->id.text(), "rithmic-test-B1-7");
  EXPECT_EQ(f->order_id->text(), "rithmic-test-B1");
  EXPECT_EQ(f->side, core::Side::sell);
  EXPECT_EQ(f->ts, core::Timestamp(100'000'010'250));
  EXPECT_EQ(f->fee, (core::Money{ExactDecimal(), core::Currency::kUsd}));

  // A nanosecond value this large is already the whole fraction of the second, so the 10
  // microseconds are not added again. The result is 100,123,456,789 and not 100,123,466,789.
  n.set_source_nsecs(123'456'789);
  n.set_fill_id("F9");
  f = fill_from_exchange_notification(n, kContext);
  EXPECT_EQ(f->ts, core::Timestamp(100'123'456'789));
  EXPECT_EQ(f->id.text(), "rithmic-test-F9");
  n.set_fill_id("");
  EXPECT_EQ(fill_from_exchange_notification(n, kContext)->id.text(), "rithmic-test-B1-7") << "an empty id is absent";
  n.set_fill_id("F9");

  // Clearing the source seconds is enough to switch to the other clock. The source microseconds
  // and nanoseconds are still set but must not leak in: 200 s and 3 microseconds give
  // 200,000,003,000.
  n.clear_source_ssboe();
  n.set_ssboe(200);
  n.set_usecs(3);
  EXPECT_EQ(fill_from_exchange_notification(n, kContext)->ts, core::Timestamp(200'000'003'000));

  // All other fields still describe a complete fill, so this shows that the notify type alone can
  // rule a notification out.
  n.set_notify_type(rp::ExchangeOrderNotification::STATUS);
  EXPECT_FALSE(fill_from_exchange_notification(n, kContext));
}

// History rows give the side as text where the live notification has an enum. They must still
// produce ids of the same form, so that a replayed fill can be matched with one already known.
TEST(FillFromHistory, TheSideIsAWord) {
  rp::ResponseShowFillHistory r;
  r.set_basket_id("B2");
  r.set_fill_id("F1");
  r.set_fill_price(20100.5);
  r.set_fill_size(3);
  r.set_symbol("NQZ6");
  r.set_exchange("CME");
  r.set_ssboe(300);
  r.set_usecs(1);
  // Blanks and letter case do not matter, and "SS" and "2" also mean sell. An unknown word gives
  // no fill at all, since a guessed side would turn the position the wrong way.
  const std::pair<const char*, std::optional<core::Side>> sides[] = {
      {"SS", core::Side::sell}, {" b ", core::Side::buy}, {"2", core::Side::sell}, {"X", std::nullopt}};
  for (const auto& [word, side] : sides) {
    r.set_transaction_type(word);
    const auto f = fill_from_history(r, kContext);
    ASSERT_EQ(f.has_value(), side.has_value()) << word;
    // For "X" both sides of the comparison above are empty, so it passes. Going on would
    // dereference an empty fill.
    if (!f) continue;
    EXPECT_EQ(f->side, *side);
    EXPECT_EQ(f->id.text(), "rithmic-test-F1");
    EXPECT_EQ(f->order_id->text(), "rithmic-test-B2");
    EXPECT_EQ(f->qty, core::Qty(ExactDecimal(3)));
    EXPECT_EQ(f->ts, core::Timestamp(300'000'001'000));
  }
  // The side is made readable again first, so that the zero size is the one reason left for the
  // refusal.
  r.set_transaction_type("S");
  r.set_fill_size(0);
  EXPECT_FALSE(fill_from_history(r, kContext)) << "no size";
}

// The quantity is bought minus sold, here 3 - 1 = 2. A realized figure that was not reported
// becomes zero, while an unrealized one stays absent.
TEST(PositionFromUpdate, QuantitiesAndMerging) {
  rp::InstrumentPnLPositionUpdate u;
  u.set_symbol("NQZ6");
  u.set_exchange("CME");
  u.set_buy_qty(3);
  u.set_sell_qty(1);
  auto p = position_from_update(kContext.account_id, u, nullptr, core::Currency::kUsd, core::Timestamp(5));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->qty, core::Qty(ExactDecimal(2)));
  EXPECT_EQ(p->realized_pnl, (core::Money{ExactDecimal(), core::Currency::kUsd}));
  EXPECT_FALSE(p->unrealized_pnl);
  EXPECT_EQ(p->opened_at, core::Timestamp(5));

  // An instrument without quantities says nothing about a position when none is known yet, so no
  // flat position is made up from it.
  rp::InstrumentPnLPositionUpdate none;
  none.set_symbol("NQZ6");
  none.set_exchange("CME");
  EXPECT_FALSE(position_from_update(kContext.account_id, none, nullptr, core::Currency::kUsd, {}));

  // This report has neither instrument nor quantity, and both must come from the earlier position.
  // One figure arrives as text and the other as a double, and both end as exact decimals.
  rp::InstrumentPnLPositionUpdate next;
  next.set_open_position_pnl("12.50");
  next.set_day_closed_pnl(-3.25);
  const auto merged = position_from_update(kContext.account_id, next, &*p, core::Currency::kUsd, core::Timestamp(9));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->instrument, p->instrument);
  EXPECT_EQ(merged->qty, p->qty);
  EXPECT_EQ(merged->unrealized_pnl->amount, dec("12.5"));
  EXPECT_EQ(merged->realized_pnl.amount, dec("-3.25"));
  EXPECT_EQ(merged->opened_at, core::Timestamp(5));  // still open: kept
}

// Reports are gathered in pnl by update_account_pnl, and account_summary_of then works out what
// was not reported. Net liquidation is 1000 + 50 = 1050, and the day's P&L is 20 - 5 = 15.
TEST(AccountSummary, FiguresAndFallbacks) {
  AccountPnl pnl;
  rp::AccountPnLPositionUpdate u;
  u.set_account_balance("1000");
  u.set_open_position_pnl("50");
  u.set_day_open_pnl("20");
  u.set_day_closed_pnl("-5");
  update_account_pnl(pnl, u);
  auto s = account_summary_of(kContext.account_id, pnl, core::Currency::kEur, core::Timestamp(4));
  EXPECT_EQ(s.net_liq.amount, ExactDecimal(1050));
  EXPECT_EQ(s.day_pnl.amount, ExactDecimal(15));  // open + closed without day_pnl
  EXPECT_EQ(s.buying_power.amount, ExactDecimal(1050));  // netLiq without buying power
  EXPECT_EQ(s.net_liq.currency, core::Currency::kEur);
  EXPECT_EQ(s.as_of, core::Timestamp(4));

  // A balance that cannot be parsed leaves the earlier 1000 in place and does not clear it. The
  // reported day P&L of 7.5 takes the place of the derived 15.
  rp::AccountPnLPositionUpdate only_day;
  only_day.set_day_pnl("7.5");
  only_day.set_account_balance("not a number");
  update_account_pnl(pnl, only_day);
  s = account_summary_of(kContext.account_id, pnl, core::Currency::kUsd, {});
  EXPECT_EQ(s.balance.amount, ExactDecimal(1000));  // kept from the earlier report
  EXPECT_EQ(s.day_pnl.amount, dec("7.5"));

  // With nothing reported yet the day's P&L is a plain zero.
  EXPECT_EQ(account_summary_of(kContext.account_id, {}, core::Currency::kUsd, {}).day_pnl.amount, ExactDecimal());
}

// Blanks around a value are dropped, and decimals print without trailing zeros or exponent. A
// rejection gets a full stop unless it already ends in a mark such as "!", and blank text gives no
// reason at all.
TEST(TextHelpers, DecimalsSidesAndRejections) {
  EXPECT_EQ(decimal_from_text(" 12.500 ")->to_string(), "12.5");
  EXPECT_EQ(decimal_from_text("1e2")->to_string(), "100");
  EXPECT_FALSE(decimal_from_text("abc"));
  EXPECT_EQ(side_from_text(" ss "), core::Side::sell);
  EXPECT_EQ(side_from_text("B"), core::Side::buy);
  EXPECT_FALSE(side_from_text("X"));
  EXPECT_EQ(rejection_reason("   bad price"), "Rejected: bad price.");
  EXPECT_EQ(rejection_reason("no margin!"), "Rejected: no margin!");
  EXPECT_FALSE(rejection_reason("  "));
}

// Fills and position changes report the same trade over two paths and may come in either order.
// Quantities are signed, with sells negative, and each side waits for the other until they cancel
// out or the wait runs out.
TEST(FillNettingTest, PairsFillsWithPositionChanges) {
  const auto t = [](std::int64_t s) { return core::Timestamp(s * 1'000'000'000); };
  // Pending fills stand before the bar and unexplained changes after it, so "-1 | 1" is one of
  // each and a lone "|" means all was matched.
  const auto list = [](const FillNetting& n) {
    std::string out;
    for (const auto& q : n.pending_fills()) out += q.to_string() + " ";
    out += "|";
    for (const auto& c : n.unexplained_changes()) out += " " + c.qty.to_string();
    return out;
  };
  {
    FillNetting n;
    n.record_fill(ExactDecimal(2), ExactDecimal(100), t(0));
    EXPECT_EQ(list(n), "2 |");
    n.record_position_change(ExactDecimal(2), t(1), false);
    EXPECT_EQ(list(n), "|");
  }
  {
    FillNetting n;  // the change first, its fill 10 s later
    n.record_position_change(ExactDecimal(2), t(0), false);
    n.record_fill(ExactDecimal(2), ExactDecimal(100), t(10));
    EXPECT_EQ(list(n), "|");
  }
  {
    FillNetting n;  // 30 s later the change is forgotten first
    n.record_position_change(ExactDecimal(2), t(0), false);
    n.record_fill(ExactDecimal(2), ExactDecimal(100), t(30));
    EXPECT_EQ(list(n), "2 |");
  }
  {
    FillNetting n;  // opposite signs do not net
    n.record_position_change(ExactDecimal(1), t(0), false);
    n.record_fill(ExactDecimal(-1), ExactDecimal(100), t(1));
    EXPECT_EQ(list(n), "-1 | 1");
  }
  {
    // One change may cover several fills: 2 + 1 = 3 is taken out of 5, and the other 2 stay
    // unexplained.
    FillNetting n;
    n.record_fill(ExactDecimal(2), ExactDecimal(1), t(0));
    n.record_fill(ExactDecimal(1), ExactDecimal(1), t(0));
    n.record_position_change(ExactDecimal(5), t(1), false);
    EXPECT_EQ(list(n), "| 2");
  }
  {
    FillNetting n;  // +1 and -1 add up to zero
    n.record_fill(ExactDecimal(1), ExactDecimal(1), t(0));
    n.record_fill(ExactDecimal(-1), ExactDecimal(1), t(0));
    EXPECT_EQ(list(n), "|");
  }
  {
    // The change of 3 covers the fill of 1, and the flag drops the remaining 2. The last fill is
    // still remembered after it has been netted.
    FillNetting n;  // a snapshot absorbs but leaves nothing unexplained
    n.record_fill(ExactDecimal(1), ExactDecimal(1), t(0));
    n.record_position_change(ExactDecimal(3), t(1), true);
    EXPECT_EQ(list(n), "|");
    EXPECT_EQ(n.last_fill()->at, t(0));
  }
}

// The rows come in near pairs that differ in one detail. "PA" counts as a part of its own, not
// inside "PAPA" or "COMPANY". The display name alone can turn an evaluation account into a funded
// one.
TEST(PropFirms, Environments) {
  struct Case {
    const char* system;
    const char* account;
    std::optional<std::string_view> name;
    core::Environment want;
  };
  // One system name appears twice with different case and gives different results, so names are
  // matched with their case. A system that matches no rule counts as live.
  const Case cases[] = {
      {"Apex", "PA-APEX-1234-05", {}, core::Environment::funded},
      {"Apex", "APEX-1234-05", {}, core::Environment::eval},
      {"Apex", "PAPA-1", "COMPANY", core::Environment::eval},
      {"TopstepTrader", "S1MAY1234", "Express Funded 50K", core::Environment::funded},
      {"TopstepTrader", "S1MAY1234", {}, core::Environment::eval},
      {"Bulenox", "BX12345-MASTER", {}, core::Environment::funded},
      {"bulenox", "BX12345-MASTER", {}, core::Environment::live},
      {"Rithmic Test", "x", {}, core::Environment::sim},
      {"Rithmic 01", "x", {}, core::Environment::live},
  };
  for (const auto& c : cases) EXPECT_EQ(account_environment(c.system, c.account, c.name), c.want) << c.account;
  // Without an account to look at, a prop firm's system is taken as evaluation.
  EXPECT_EQ(system_environment("Apex"), core::Environment::eval);
  EXPECT_EQ(system_environment("Rithmic Paper Trading"), core::Environment::sim);
}

// The currency is trimmed and read in any letter case. A loss limit of 9999999 and a creation time
// of 0 are read as absent, so neither shows up as a real figure.
TEST(AccountEntries, IdsAndFields) {
  rp::ResponseAccountList m;
  m.set_fcm_id("A");
  m.set_ib_id("BC");
  m.set_account_id("ACC1");
  m.set_account_currency(" eur ");
  m.set_loss_limit("9999999");
  m.set_account_creation_ssboe(0);
  const auto e = account_entry("rithmic-test", m);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->currency, core::Currency::kEur);
  EXPECT_FALSE(e->loss_limit);
  EXPECT_FALSE(e->created_at);
  // The id is the connection's prefix followed by 12 hex digits, whatever the length of the
  // account's own id.
  EXPECT_EQ(e->account_id.text().size(), std::string("rithmic-test-").size() + 12);
  EXPECT_EQ(e->account_id, account_entry("rithmic-test", m)->account_id);  // stable

  auto other = m;
  other.set_fcm_id("AB");
  other.set_ib_id("C");  // the same bytes without the separators
  EXPECT_NE(account_entry("rithmic-test", other)->account_id, e->account_id);

  m.set_loss_limit("5000");
  // A currency that is not supported falls back to US dollars and does not make the entry fail.
  m.set_account_currency("CAD");
  EXPECT_EQ(account_entry("rithmic-test", m)->loss_limit, ExactDecimal(5000));
  EXPECT_EQ(account_entry("rithmic-test", m)->currency, core::Currency::kUsd);
  m.set_loss_limit("0");
  EXPECT_FALSE(account_entry("rithmic-test", m)->loss_limit);

  m.set_account_id("");
  EXPECT_FALSE(account_entry("rithmic-test", m));

  // FNV-1a of "\0\0X\0": a fixed value, so the ids of stored accounts never move.
  EXPECT_EQ(rithmic_account_id("c", "", "", "X").text(), "c-" + [] {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // The length 4 is needed because the bytes contain NULs: built from the literal alone, the
    // string would end at the first one and be empty.
    for (const unsigned char b : std::string("\0\0X\0", 4)) h = (h ^ b) * 0x100000001b3ULL;
    char buf[16];
    // Shifting out 16 bits leaves 48, which is 12 hex digits. The padding keeps leading zeros, and
    // with the closing NUL the text takes 13 of the 16 bytes.
    std::snprintf(buf, sizeof buf, "%012llx", static_cast<unsigned long long>(h >> 16));
    return std::string(buf);
  }());

  // No account name is set, so the account id serves as the display name. The masked reference
  // shows just its last four characters.
  rp::ResponseAccountList pa;
  pa.set_account_id("PA-APEX-991234");
  const auto account = trading_account_record(*account_entry("rithmic-apex", pa), "rithmic-apex", "Apex");
  EXPECT_EQ(account.environment, core::Environment::funded);
  EXPECT_EQ(account.external_ref_masked, "••••1234");
  EXPECT_EQ(account.display_name, "PA-APEX-991234");
}

// The limit 9,999,999 means none, and so does 0, but 9,999,998.5 just below it is kept as a real
// limit. An info without an account id gives no record.
TEST(RmsRecord, LimitsAndFlags) {
  rp::ResponseAccountRmsInfo info;
  info.set_account_id("ACC1");
  info.set_loss_limit(9'999'999);
  info.set_auto_liquidate(rp::ResponseAccountRmsInfo::DISABLED);
  info.set_buy_limit(5);
  auto r = rms_record_from_info(info);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->loss_limit);
  EXPECT_FALSE(r->auto_liquidate);
  EXPECT_EQ(r->buy_limit, 5);
  EXPECT_FALSE(r->check_min_account_balance);
  info.set_loss_limit(9'999'998.5);
  info.set_auto_liquidate(rp::ResponseAccountRmsInfo::ENABLED);
  r = rms_record_from_info(info);
  EXPECT_EQ(r->loss_limit, dec("9999998.5"));
  EXPECT_TRUE(r->auto_liquidate);
  info.set_loss_limit(0);
  EXPECT_FALSE(rms_record_from_info(info)->loss_limit);
  info.set_account_id("");
  EXPECT_FALSE(rms_record_from_info(info));
}

// The text mixes both line endings, an "export" prefix, blanks around "=" and both kinds of
// quotes. A value loses its quotes when they match, and a "#" inside a value belongs to it.
TEST(CredentialsFile, TextRules) {
  const auto map = parse_credentials_text(
      "# a comment\r\n"
      "export RITHMIC_SYSTEM = Rithmic Test\r\n"
      "RITHMIC_USERNAME='trader'\n"
      "RITHMIC_PASSWORD='pw\n"
      "RITHMIC_GATEWAY=wss://gw.example:443 # not a comment\n"
      "no equals sign\n"
      "RITHMIC_USERNAME=\"second\"\n");
  EXPECT_EQ(map.at("RITHMIC_SYSTEM"), "Rithmic Test");
  EXPECT_EQ(map.at("RITHMIC_USERNAME"), "second");  // the last line counts
  EXPECT_EQ(map.at("RITHMIC_PASSWORD"), "'pw");     // unmatched quote stays
  EXPECT_EQ(map.at("RITHMIC_GATEWAY"), "wss://gw.example:443 # not a comment");
  // Five lines assign a value, but one key comes twice. The comment and the line without "=" add
  // nothing.
  EXPECT_EQ(map.size(), 4u);

  // Quoted blanks count as no value. The system is empty as well, but the error names the
  // password, so the order in which the keys are checked shows in the message.
  const auto blank = parse_credentials_text("RITHMIC_USERNAME=u\nRITHMIC_PASSWORD=\"  \"\nRITHMIC_SYSTEM=\nRITHMIC_GATEWAY=x");
  EXPECT_EQ(rithmic_credentials_from_map(blank).error().text(), "the credentials file has no RITHMIC_PASSWORD");

  // The other three values are valid, so the gateway is the one thing that can make the result
  // fail.
  const auto gateway = [](std::string url) {
    return rithmic_credentials_from_map(
        parse_credentials_text("RITHMIC_USERNAME=u\nRITHMIC_PASSWORD=p\nRITHMIC_SYSTEM=s\nRITHMIC_GATEWAY=" + url));
  };
  for (const auto* ok : {"ws://localhost", "ws://127.0.0.1:9000", "ws://[::1]:9000", "wss://anything"})
    EXPECT_TRUE(gateway(ok)) << ok;
  for (const auto* bad : {"ws://10.0.0.1", "https://gw.example", "gw.example"})
    EXPECT_EQ(gateway(bad).error().text(), "RITHMIC_GATEWAY must be a wss:// URL") << bad;
  // The error is the bare key, which leaves the wording of the message to the caller.
  EXPECT_EQ(required_value(parse_credentials_text("K=   "), "K").error(), "K");
}

// Whether others may read the file is the connections module's warning, not a read error.
TEST(CredentialsFile, ReadsTheFileWhoeverMayReadIt) {
  // The process id and the test name keep runs at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("corvane-credentials-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  const auto path = dir / "rithmic.env";
  {
    // The inner block closes the stream, so the text is on disk before the file is read.
    std::ofstream out(path);
    out << "RITHMIC_USERNAME=u\nRITHMIC_PASSWORD=p\nRITHMIC_SYSTEM=Rithmic Test\nRITHMIC_GATEWAY=wss://gw\n";
  }
  ::chmod(path.c_str(), 0644);
  auto r = parse_rithmic_credentials(path);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->system, "Rithmic Test");

  EXPECT_EQ(parse_rithmic_credentials(dir / "missing").error().text(),
            "cannot read the credentials file " + (dir / "missing").string() + ": entity not found");
  {
    // Opening the file again empties it first. The bytes 0xff and 0xfe cannot occur in UTF-8, so
    // the file is readable but its text is refused.
    std::ofstream out(path, std::ios::binary);
    out << "RITHMIC_USERNAME=\xff\xfe\n";
  }
  EXPECT_EQ(parse_rithmic_credentials(path).error().reason, "invalid data");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::rithmic
