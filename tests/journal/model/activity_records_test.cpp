// Order activity: the stable event id, what OrderEvent::make copies from an order, the
// audited-modify match at its bounds, and the get_activity input.
#include <gtest/gtest.h>

#include <string>

#include "core/json/canonical.hpp"
#include "core/json/json.hpp"
#include "journal/activity/audited_call.hpp"
#include "journal/model/order_event.hpp"
#include "journal/model/activity_records.hpp"
#include "support/json_reads.hpp"

namespace corvane::journal {
namespace {

using corvane::testing::check_value_reads;
using corvane::testing::js;
using corvane::testing::kAccepted;

// Pins the order activity records to literals worked out by hand, so a change in key text, digest
// length, JSON keys or refusal wording shows up as a failure. stop_order() builds the one order
// that the make, round-trip and audited-modify tests start from, and each takes its own copy, so
// the tests share no changing state. Event tests go from order to OrderEvent to JSON and back,
// while the matching test holds a tool call against the same order's times. Reader rows pair an
// input with the exact refusal, or with kOk when it must be accepted.
const std::string kOk(kAccepted);

// A working sell stop with a parent and no limit price, so a copied event can show both a filled
// and an empty optional. Creation and update share one time, 10^12 ns or 1000 s.
// AuditedModifyMatches repeats that number as t0, so the two must change together.
core::Order stop_order() {
  core::Order o;
  o.id = core::OrderId("ord_1");
  o.parent_id = core::OrderId("ord_0");
  o.request.account_id = core::AccountId("paper-1");
  o.request.instrument = core::InstrumentId::parse("NQZ6", "CME").value();
  o.request.side = core::Side::sell;
  o.request.qty = core::Qty(core::ExactDecimal::from_u64(2));
  o.request.order_type = core::OrderType::stop;
  // The scaled form is 450100 / 10^2 = 4501.00, the same price the make test passes as the new
  // stop.
  o.request.stop_price = core::Price(core::ExactDecimal::from_scaled(450100, 2));
  o.request.reduce_only = true;
  o.role = core::OrderRole::stop_loss;
  o.status = core::OrderStatus::working;
  o.created_at = core::Timestamp{1'000'000'000'000};
  o.updated_at = core::Timestamp{1'000'000'000'000};
  return o;
}

// The key joins order id, kind, nanoseconds, old price and new price with bars, and the id hashes
// that text, so number formatting is part of the identity. Whole values keep a trailing .0. Plain
// digits hold for 0.0001 and 9999999999999998.0, while 1e-5 and 1e16 switch to an exponent. An
// absent price reads None, which keeps it apart from Some(0.0).
TEST(OrderEventId, KeyTextAndDigest) {
  struct Row {
    std::optional<double> from, to;
    std::string key;
  };
  const Row rows[] = {
      {4500.25, 4501.0, "ord_1|stop_moved|42|Some(4500.25)|Some(4501.0)"},
      {std::nullopt, std::nullopt, "ord_1|stop_moved|42|None|None"},
      {1e-5, 0.0, "ord_1|stop_moved|42|Some(1e-5)|Some(0.0)"},
      {1e16, -0.0001, "ord_1|stop_moved|42|Some(1e16)|Some(-0.0001)"},
      {1.5e-5, 9999999999999998.0, "ord_1|stop_moved|42|Some(1.5e-5)|Some(9999999999999998.0)"},
      {-2.5e-300, 1.25e20, "ord_1|stop_moved|42|Some(-2.5e-300)|Some(1.25e20)"},
      {0.0001, -4500.0, "ord_1|stop_moved|42|Some(0.0001)|Some(-4500.0)"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(order_event_key("ord_1", OrderEventKind::stop_moved, core::Timestamp{42}, r.from, r.to), r.key);
    const std::string id = order_event_id("ord_1", OrderEventKind::stop_moved, core::Timestamp{42}, r.from, r.to);
    // Two letters plus the first 20 hex digits of the SHA-256 give the 22 characters checked next.
    EXPECT_EQ(id, "ev" + json::sha256_hex(r.key).substr(0, 20));
    EXPECT_EQ(id.size(), 22u);
  }
  // Times before the epoch keep their minus sign in the key.
  EXPECT_EQ(order_event_key("o", OrderEventKind::part_filled, core::Timestamp{-7}, 1.0, 2.0),
            "o|part_filled|-7|Some(1.0)|Some(2.0)");
}

// Two events are made from one order with the same kind, time 42 and prices but a different second
// time, source and flag, and they must share an id. That lets one change learnt by two routes be
// recognised as the same event.
TEST(OrderEventMake, CopiesTheOrderAndKeepsOneIdPerChange) {
  const core::Order o = stop_order();
  const OrderEvent e = OrderEvent::make(o, OrderEventKind::stop_moved, core::Timestamp{42}, 4500.25, 4501.0,
                                        core::Timestamp{43}, EventSource::live, false);
  EXPECT_EQ(e.id, order_event_id("ord_1", OrderEventKind::stop_moved, core::Timestamp{42}, 4500.25, 4501.0));
  EXPECT_EQ(e.order_id, "ord_1");
  EXPECT_EQ(e.parent_id, "ord_0");
  EXPECT_EQ(e.account_id, "paper-1");
  // The parsed symbol and venue come out joined by a dot.
  EXPECT_EQ(e.instrument, "NQZ6.CME");
  EXPECT_EQ(e.qty, 2.0);
  EXPECT_EQ(e.stop_price, 4501.0);
  EXPECT_FALSE(e.limit_price.has_value());
  EXPECT_TRUE(e.reduce_only);
  EXPECT_EQ(e.role, core::OrderRole::stop_loss);
  EXPECT_FALSE(e.call_id.has_value());
  EXPECT_EQ(e.seq, 0);

  // What only says how the journal learnt of a change leaves its id alone.
  OrderEvent again = OrderEvent::make(o, OrderEventKind::stop_moved, core::Timestamp{42}, 4500.25, 4501.0,
                                      std::nullopt, EventSource::audit, true);
  // These fields are filled in after make has set the id, and assigning them does not compute it
  // again.
  again.call_id = "call-9";
  again.seq = 3;
  EXPECT_EQ(again.id, e.id);
  // One nanosecond on the event time is enough for a new id, so a stop moved twice between the
  // same prices gives two events.
  EXPECT_NE(OrderEvent::make(o, OrderEventKind::stop_moved, core::Timestamp{43}, 4500.25, 4501.0, std::nullopt,
                             EventSource::live, false)
                .id,
            e.id);
}

// An unset stopRules is the key that goes missing, leaving 25 keys. Reading the text back must
// give an equal event in both cases, so the absent key has to come back as unset.
TEST(OrderEventRecord, WrittenFormReadsBack) {
  OrderEvent e = OrderEvent::make(stop_order(), OrderEventKind::placed, core::Timestamp{42}, std::nullopt,
                                  std::nullopt, std::nullopt, EventSource::stored, true);
  std::string text = json::to_text(e);
  EXPECT_EQ(text.find("stopRules"), std::string::npos) << text;
  EXPECT_EQ(json::parse(text)->as_object().size(), 25u);
  EXPECT_EQ(json::from_text<OrderEvent>(text).value(), e);
  // Default rules are not the same as no rules: they write an object holding breakevenDone, and
  // the reader must bring that object back.
  e.stop_rules = core::StopRules{};
  text = json::to_text(e);
  EXPECT_NE(text.find(R"("stopRules":{"breakevenDone":false})"), std::string::npos) << text;
  EXPECT_EQ(json::from_text<OrderEvent>(text).value(), e);
}

// A call matches when it is orders.modify, names this exact order id as a string, carries a
// non-null value for the asked field and starts inside a closed two-second window. Each false row
// breaks one of these conditions, so a failure points at the rule that slipped. The null input
// must give false, not an error.
TEST(AuditedModifyMatches, Bounds) {
  const core::Order o = stop_order();  // created and updated at 1000 s
  auto call = [](std::string tool, std::string input, std::int64_t started) {
    AuditedOrderCall c;
    c.call_id = "c1";
    c.tool = std::move(tool);
    c.input = js(input);
    c.started_at = core::Timestamp{started};
    return c;
  };
  // Offsets from t0 are in nanoseconds: 2'000'000'000 is the last one that matches, one more is
  // too late, and -1 is too early.
  const std::int64_t t0 = 1'000'000'000'000;
  struct Row {
    AuditedOrderCall c;
    std::string field;
    bool matches;
  };
  const Row rows[] = {
      {call("orders.modify", R"({"orderId":"ord_1","stopPrice":4500})", t0), "stopPrice", true},
      {call("orders.modify", R"({"orderId":"ord_1","stopPrice":4500})", t0 + 2'000'000'000), "stopPrice", true},
      {call("orders.modify", R"({"orderId":"ord_1","stopPrice":4500})", t0 + 2'000'000'001), "stopPrice", false},
      {call("orders.modify", R"({"orderId":"ord_1","stopPrice":4500})", t0 - 1), "stopPrice", false},
      {call("orders.modify", R"({"orderId":"ord_1","stopPrice":null})", t0), "stopPrice", false},
      {call("orders.modify", R"({"orderId":"ord_1","stopPrice":4500})", t0), "limitPrice", false},
      {call("orders.modify", R"({"orderId":1,"stopPrice":4500})", t0), "stopPrice", false},
      {call("orders.modify", R"({"orderId":"ORD_1","stopPrice":4500})", t0), "stopPrice", false},
      {call("orders.place", R"({"orderId":"ord_1","stopPrice":4500})", t0), "stopPrice", false},
      {call("orders.modify", "null", t0), "stopPrice", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(audited_modify_matches(r.c, o, r.field), r.matches) << json::print(r.c.input) << " at "
                                                                  << r.c.started_at.ns - t0;
  }
  // The window runs from the later of creation and update.
  core::Order updated = o;
  // With the update at 10 s after t0, a call at 12 s sits exactly on the closing bound. Counted
  // from creation it would be 12 s late and refused.
  updated.updated_at = core::Timestamp{t0 + 10'000'000'000};
  EXPECT_TRUE(audited_modify_matches(call("orders.modify", R"({"orderId":"ord_1","limitPrice":1})", t0 + 12'000'000'000),
                                     updated, "limitPrice"));
}

// Both {} and [] pass because all six fields are optional, and null counts as left out. The array
// form still limits length, so seven nulls fail although each alone would be harmless. A limit of
// 0 is accepted here, while -1 has the right type but a value outside u32.
TEST(GetActivityInputReader, EveryFieldNarrows) {
  check_value_reads<GetActivityInput>({
      {"{}", kOk},
      {"[]", kOk},
      {R"({"limit": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"limit": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"from": "2026-13-01"})", "input is out of range"},
      {R"({"to": 5})", "invalid type: integer `5`, expected a formatted date string"},
      {R"({"tradeId": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"tradeId": null, "accountId": "a", "instrument": "NQ", "from": "2026-10-01", "to": null, "limit": 0})", kOk},
      {R"({"trade": "t1"})",
       "unknown field `trade`, expected one of `tradeId`, `accountId`, `instrument`, `from`, `to`, `limit`"},
      {"[null,null,null,null,null,null,null]", "invalid length 7, expected fewer elements in array"},
  });
}

// Most unset optionals are written as null so that readers find a stable set of keys. Actor's
// summary is the exception: unset drops the key, while an empty string is still written.
TEST(ActivityWriters, LeftOutOnlyWhereSaid) {
  Actor market;
  market.kind = ActorKind::market;
  EXPECT_EQ(json::to_text(market), R"({"kind":"market","via":null,"callId":null,"sessionId":null})");
  market.summary = "";
  EXPECT_EQ(json::to_text(market), R"({"kind":"market","via":null,"callId":null,"sessionId":null,"summary":""})");

  // A row with no trade attached keeps its trade keys as null, and its nested event has the same
  // 25 keys as in the round-trip test.
  ActivityRow row;
  const json::Value v = json::to_value(row);
  for (const char* key : {"tradeId", "leg", "direction", "ticks"}) EXPECT_TRUE(v.as_object().find(key)->is_null());
  EXPECT_EQ(v.as_object().find("event")->as_object().size(), 25u);

  TradeActivity activity;
  const json::Value a = json::to_value(activity);
  EXPECT_TRUE(a.as_object().find("liveSince")->is_null());
  EXPECT_EQ(json::print(*a.as_object().find("end")), "0");

  ActivityAccount none{"acc", std::nullopt, std::nullopt};
  EXPECT_EQ(json::to_text(none), R"({"accountId":"acc","liveSince":null,"backfilledAt":null})");
}

// The count is asserted first because the next line indexes the list. The first alternative must
// be a bare string enum, so adding or reordering kinds needs a change here.
TEST(ActivitySchemas, CancelledIsThePlainWord) {
  const json::Value s = json::schema_of<OrderEventKind>(json::Direction::output);
  const auto& alts = s.as_object().find("oneOf")->as_array();
  ASSERT_EQ(alts.size(), 11u);
  EXPECT_EQ(json::print(alts[0]), R"({"enum":["cancelled"],"type":"string"})");
}

}  // namespace
}  // namespace corvane::journal
