// The start of a trade record: a stable 17-character id from account, instrument and first
// fill (a "|" in the account hashed as is), provenance of the first fill, the closing role
// of the last closing execution only, reported P&L only when every closing fill has one,
// and the stop and target found independently among the opening fills.
#include <gtest/gtest.h>

#include "core/json/canonical.hpp"
#include "journal/trades/trade_record.hpp"

namespace corvane::journal {
namespace {

JournalFill fill(std::string id) {
  JournalFill f;
  f.fill.id = core::FillId(id);
  f.fill.source = "rithmic";
  return f;
}

ExecutionRow exec(std::string fill_id, ExecutionKind kind) {
  ExecutionRow e;
  e.fill_id = std::move(fill_id);
  e.kind = kind;
  return e;
}

core::PlainDecimal dec(std::string_view text) { return {*core::parse_decimal_text(text)}; }

TEST(TradeRecord, Id) {
  const std::string id = trade_id("acc", "NQZ6.CME", "f1");
  EXPECT_EQ(id.size(), 17u);
  EXPECT_EQ(id, "t" + core::json::sha256_hex("acc|NQZ6.CME|f1").substr(0, 16));
  EXPECT_EQ(trade_id("acc", "NQZ6.CME", "f1"), id);
  EXPECT_NE(trade_id("acc", "NQZ6.CME", "f2"), id);
  // Not escaped: "a|b" + "c" and "a" + "b|c" hash the same text.
  EXPECT_EQ(trade_id("a|b", "c", "f"), trade_id("a", "b|c", "f"));
  EXPECT_EQ(trade_id("a", "b", ""), "t" + core::json::sha256_hex("a|b|").substr(0, 16));

  const FillsById fills = {{"f1", fill("f1")}};
  const TradeRecord rec = new_trade_record(fills, "acc", "NQZ6.CME", core::Side::sell,
                                           {exec("f1", ExecutionKind::entry)}, {"f1"});
  EXPECT_EQ(rec.id, id);
  EXPECT_EQ(rec.side, core::Side::sell);
  EXPECT_EQ(rec.status, TradeStatus::open);
  EXPECT_EQ(rec.trade_date, (core::CalendarDate{1970, 1, 1}));
  EXPECT_EQ(new_trade_record({}, "acc", "NQZ6.CME", core::Side::buy, {}, {}).id,
            trade_id("acc", "NQZ6.CME", ""));
}

TEST(TradeRecord, ProvenanceRoleAndReportedPnl) {
  FillsById fills;
  fills["e1"] = fill("e1");
  fills["e1"].origin = FillOrigin::import;
  fills["e1"].fill.source = "tradovate-csv";
  for (const char* id : {"x1", "x2"}) {
    JournalFill f = fill(id);
    f.reported_pnl = dec(id[1] == '1' ? "12.50" : "-2.25");
    fills[id] = f;
  }
  fills["x1"].role = core::OrderRole::take_profit;
  fills["x2"].role = core::OrderRole::stop_loss;
  const std::vector<ExecutionRow> closed = {exec("e1", ExecutionKind::entry),
                                            exec("x1", ExecutionKind::scale_out),
                                            exec("x2", ExecutionKind::exit)};
  const std::vector<std::string> ids = {"e1", "x1", "x2"};

  TradeRecord rec = new_trade_record(fills, "a", "i", core::Side::buy, closed, ids);
  EXPECT_EQ(rec.origin, FillOrigin::import);
  EXPECT_EQ(rec.source, "tradovate-csv");
  EXPECT_EQ(rec.closing_role, core::OrderRole::stop_loss);  // the last closing fill's
  ASSERT_TRUE(rec.reported_pnl);
  EXPECT_EQ(*rec.reported_pnl, dec("10.25").value);
  EXPECT_EQ(rec.executions, closed);
  EXPECT_EQ(rec.fill_ids, ids);

  // One closing fill without a reported P&L: none. The last closing fill without a role:
  // none, the earlier one is not consulted.
  fills["x2"].reported_pnl.reset();
  fills["x2"].role.reset();
  rec = new_trade_record(fills, "a", "i", core::Side::buy, closed, ids);
  EXPECT_FALSE(rec.reported_pnl);
  EXPECT_FALSE(rec.closing_role);

  // Still open: no closing role, no reported P&L even if the entry reported one.
  fills["e1"].reported_pnl = dec("1");
  rec = new_trade_record(fills, "a", "i", core::Side::buy, {closed[0]}, {"e1"});
  EXPECT_FALSE(rec.closing_role);
  EXPECT_FALSE(rec.reported_pnl);

  // The last closing execution's fill unknown: no role; unknown fills skipped in the sum.
  rec = new_trade_record(fills, "a", "i", core::Side::buy,
                         {closed[0], closed[1], exec("gone", ExecutionKind::exit)}, ids);
  EXPECT_FALSE(rec.closing_role);
  ASSERT_TRUE(rec.reported_pnl);
  EXPECT_EQ(*rec.reported_pnl, dec("12.50").value);
  EXPECT_EQ(rec.executions.size(), 3u);

  // An unknown first fill: broker, empty source, and still part of the id.
  rec = new_trade_record(fills, "a", "i", core::Side::buy, closed, {"nope", "e1"});
  EXPECT_EQ(rec.origin, FillOrigin::broker);
  EXPECT_EQ(rec.source, "");
  EXPECT_EQ(rec.id, trade_id("a", "i", "nope"));
}

TEST(TradeRecord, StopAndTargetFromTheOpeningFills) {
  struct Case {
    const char* name;
    std::optional<int> stop1, target1, stop2, target2, exit_stop;
    std::optional<int> want_stop, want_target;
  };
  const std::vector<Case> cases = {
      {"second entry carries the first stop", {}, {}, 99, {}, {}, 99, {}},
      {"target on the first, stop on the second", {}, 110, 99, {}, {}, 99, 110},
      {"first wins", 98, 111, 99, 110, {}, 98, 111},
      {"a stop only on a closing fill is not taken", {}, {}, {}, {}, 97, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillsById fills = {{"e1", fill("e1")}, {"e2", fill("e2")}, {"x1", fill("x1")}};
    const auto price = [](std::optional<int> v) {
      return v ? std::optional<core::Price>(core::Price(*v)) : std::nullopt;
    };
    fills["e1"].stop = price(c.stop1);
    fills["e1"].target = price(c.target1);
    fills["e2"].stop = price(c.stop2);
    fills["e2"].target = price(c.target2);
    fills["x1"].stop = price(c.exit_stop);
    const TradeRecord rec = new_trade_record(
        fills, "a", "i", core::Side::buy,
        {exec("e1", ExecutionKind::entry), exec("e2", ExecutionKind::scale_in),
         exec("x1", ExecutionKind::exit)},
        {"e1", "e2", "x1"});
    EXPECT_EQ(rec.stop, price(c.want_stop));
    EXPECT_EQ(rec.target, price(c.want_target));
  }
}

}  // namespace
}  // namespace corvane::journal
