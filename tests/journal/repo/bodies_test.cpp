// The journal's stored bodies: written forms, defaults of absent keys, the array forms and
// the refusals that make a body unreadable.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "journal/model/order_event.hpp"
#include "journal/repo/bodies.hpp"
#include "support/json_reads.hpp"

namespace corvane::journal {
namespace {

using corvane::testing::check_reads;
using corvane::testing::kAccepted;
using corvane::testing::read;

// Pins the JSON text of stored journal records and the way it is read back. Bodies that must parse
// go through `read`, and `check_reads` pairs a body with its expected refusal, or with `kOk` when
// it must be accepted. Written texts and messages are compared literally, so a changed key order,
// number form or wording fails here. The cases cover fills, trade meta, setups, order events, core
// orders and deeply nested arrays.
const std::string kOk(kAccepted);

const std::string kFill =
    R"({"id":"f1","accountId":"a1","instrument":"NQZ6.CME","side":"buy","qty":1,"price":21000.25,)"
    R"("ts":5,"fee":{"amount":2.1,"currency":"USD"},"source":"paper"})";

// `tail` lands directly before the closing brace, so it has to be empty or start with a comma.
// Repeating a key in it, such as `seq`, gives the duplicate-key case.
std::string fill_body(const std::string& tail) { return R"({"fill":)" + kFill + R"(,"seq":1,"origin":"broker")" + tail + "}"; }

TEST(JournalFillBody, ValueFormsAndRefusals) {
  // Strings and numbers are both read, but each field has one written form: the stop given as
  // "4210.25" comes back as a number, and the `reportedPnl` given as 12.5 comes back as a string.
  JournalFill f = read<JournalFill>(fill_body(R"(,"stop":"4210.25","target":21000,"reportedPnl":12.5)"));
  std::string text = json::to_text_exact(f);
  EXPECT_NE(text.find(R"("stop":4210.25,"target":21000,"reportedPnl":"12.5"})"), std::string::npos) << text;
  // The decimal keeps its scale, so -125.50 and 40.00 come back with their trailing zeros, which a
  // double would lose.
  f = read<JournalFill>(fill_body(R"(,"reportedPnl":"-125.50")"));
  EXPECT_NE(json::to_text_exact(f).find(R"("reportedPnl":"-125.50")"), std::string::npos);
  EXPECT_NE(json::to_text_exact(read<JournalFill>(fill_body(R"(,"reportedPnl":"40.00")"))).find(R"("40.00")"),
            std::string::npos);

  // Without the optional keys: all written back as null.
  f = read<JournalFill>(fill_body(""));
  EXPECT_NE(json::to_text_exact(f).find(R"("importId":null,"role":null,"stop":null,"target":null,"reportedPnl":null})"),
            std::string::npos);
  // Unknown keys are skipped, but `fill` and `origin` are required. The array form is stricter
  // than the object form: optional keys may be absent from an object, while an array with 7 of the
  // 8 elements is refused.
  check_reads<JournalFill>({
      {fill_body(R"(,"later":{"x":[1]})"), kOk},
      {fill_body(R"(,"role":{"exit":null})"), kOk},
      {R"({"fill":)" + kFill + R"(,"seq":1})", "missing field `origin`"},
      {R"({"origin":"broker"})", "missing field `fill`"},
      {"[" + kFill + R"(,1,"broker",null,null,null,null])",
       "invalid length 7, expected struct JournalFill with 8 elements"},
      {fill_body(R"(,"reportedPnl":"abc")"), R"(invalid value: string "abc", expected a Decimal type representing a fixed-point number)"},
      {fill_body(R"(,"reportedPnl":"")"), R"(invalid value: string "", expected a Decimal type representing a fixed-point number)"},
      {fill_body(R"(,"seq":2)"), "duplicate field `seq`"},
      {fill_body("") + " x", "trailing characters"},
      {"5", "invalid type: integer `5`, expected struct JournalFill"},
  });
}

TEST(TradeMetaBody, DefaultsAndValueForms) {
  EXPECT_EQ(read<TradeMeta>("{}"), TradeMeta{});
  // Unlike a fill, this record also accepts an empty array, which gives the same defaults as an
  // empty object.
  EXPECT_EQ(read<TradeMeta>("[]"), TradeMeta{});
  const std::string written = json::to_text(TradeMeta{});
  EXPECT_EQ(written,
            R"({"notes":"","setupId":null,"rating":null,"reviewed":false,"emotion":null,"exitReason":null,)"
            R"("stopPrice":null,"targetPrice":null,"excursion":null,"excursionMissing":false})");
  // Only `mae` is given, so the other numbers of the excursion fall back to 0.
  TradeMeta m = read<TradeMeta>(R"({"stopPrice":4210,"rating":5,"excursion":{"mae":-12.5}})");
  EXPECT_EQ(m.stop_price, 4210.0);
  // A row kept before excursions named their basis was measured from bars.
  EXPECT_EQ(m.excursion, (Excursion{-12.5, 0, 0, 0, 0, 0, ExcursionBasis::bars}));
  // The integer 4210 was read into a double, and is written with a decimal point.
  EXPECT_NE(json::to_text(m).find(R"("stopPrice":4210.0)"), std::string::npos);
  EXPECT_NE(json::to_text(m).find(R"("closedAt":0,"basis":"bars"})"), std::string::npos);
  EXPECT_EQ(read<TradeMeta>(R"({"excursion":{"basis":"prints"}})").excursion->basis, ExcursionBasis::prints);
  // JSON has no NaN, so the value is written as null, the same text as for an absent price.
  m.stop_price = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(json::to_text(m).find(R"("stopPrice":null)"), std::string::npos);
  // An absent key takes its default, but an explicit null for `notes` is refused. A rating of 300
  // does not fit into eight bits, whose maximum is 255, and enum names are case-sensitive.
  check_reads<TradeMeta>({
      {R"({"notes":null})", "invalid type: null, expected a string"},
      {R"({"rating":300})", "invalid value: integer `300`, expected u8"},
      {R"({"stopPrice":"4210"})", R"(invalid type: string "4210", expected f64)"},
      {R"({"emotion":"Calm"})",
       "unknown variant `Calm`, expected one of `confident`, `neutral`, `anxious`, `fearful`, `greedy`, "
       "`frustrated`, `excited`"},
      {R"({"excursion":{"closedAt":1.5}})", "invalid type: floating point `1.5`, expected i64"},
      {"\"x\"", R"(invalid type: string "x", expected struct TradeMeta)"},
  });
}

TEST(SetupBodyRecord, DefaultsAndRules) {
  // An absent `active` means true, so an empty body is an active setup with a colour, not a record
  // of zeros.
  const SetupBody d = read<SetupBody>("{}");
  EXPECT_EQ(d.color, "#7f9fbf");
  EXPECT_TRUE(d.active);
  EXPECT_EQ(d, SetupBody{});
  // Inside a rule an unknown key such as `note` is skipped, yet `category` has no default.
  check_reads<SetupBody>({
      {R"({"rules":[{"id":"r1","text":"Wait","category":"entry","note":1}]})", kOk},
      {R"({"rules":[{"id":"r1","text":"Wait"}]})", "missing field `category`"},
      {"5", "invalid type: integer `5`, expected struct SetupBody"},
  });
  EXPECT_EQ(json::to_text(SetupBody{}),
            R"({"name":"","description":"","color":"#7f9fbf","entryCriteria":"","exitRules":"","rules":[],)"
            R"("active":true,"studyId":null})");
}

}  // namespace
}  // namespace corvane::journal

namespace corvane::journal {
namespace {

// The order records kept by the journal: the event body and the core order body as the
// paper broker and journal_orders hold them.
TEST(OrderBodies, EventAndOrderReaders) {
  core::Order o;
  o.id = core::OrderId("o1");
  o.request.account_id = core::AccountId("a1");
  o.request.instrument = core::InstrumentId::parse("NQZ6", "CME").value();
  o.request.qty = core::Qty(core::ExactDecimal::from_u64(2));
  const OrderEvent e = OrderEvent::make(o, OrderEventKind::filled, core::Timestamp{5}, 0.0, 2.0, std::nullopt,
                                        EventSource::live, false);
  auto tree = json::parse(json::to_text(e)).value();
  // Copies the parsed event and replaces or adds one key, so the cases do not affect each other.
  // `value` is JSON text: a string needs its own quotes, as in R"("Working")".
  auto with = [&](std::string_view key, std::string_view value) {
    auto t = tree;
    t.as_object().insert_or_assign(std::string(key), json::parse(value).value());
    return json::print(t);
  };
  const std::string statuses =
      "one of `pending_submit`, `held`, `working`, `partially_filled`, `pending_cancel`, `filled`, `cancelled`, "
      "`rejected`, `expired`";
  // `ts` takes a float without a fraction, while `seq` refuses 3.0 although it is whole. An enum
  // may also be written as an object with its name as the only key and null as the value.
  check_reads<OrderEvent>({
      {with("ts", "5.0"), kOk},
      {with("ts", "1.5"), "invalid timestamp 1.5"},
      {with("seq", "3.0"), "invalid type: floating point `3.0`, expected i64"},
      {with("kind", R"("canceled")"),
       "unknown variant `canceled`, expected one of `placed`, `stop_moved`, `limit_moved`, `qty_changed`, "
       "`activated`, `triggered`, `part_filled`, `filled`, `cancelled`, `rejected`, `expired`"},
      {with("kind", R"({"filled": null})"), kOk},
      {with("status", R"("Working")"), "unknown variant `Working`, expected " + statuses},
      {with("later", R"({"a":[1]})"), kOk},
      {json::to_text(e) + " x", "trailing characters"},
  });
  EXPECT_EQ(read<OrderEvent>(with("ts", "5.0")).ts.ns, 5);

  const std::string order = json::to_text_exact(o);
  // Replaces the quantity inside `request` and adds an unknown `futureKey`, so each read through
  // this helper also shows that such a key is ignored.
  auto order_with = [&](std::string_view qty) {
    auto t = json::parse(order).value();
    t.as_object().find("request")->as_object().insert_or_assign("qty", json::parse(qty).value());
    t.as_object().insert_or_assign("futureKey", json::Value(true));
    return json::print(t);
  };
  // "2", 2 and 2.0 all give the quantity 2; with the first two the whole order is compared, which
  // proves that the other fields survive the round trip.
  EXPECT_EQ(read<core::Order>(order_with(R"("2")")), o);
  EXPECT_EQ(read<core::Order>(order_with("2")), o);
  EXPECT_EQ(read<core::Order>(order_with("2.0")).request.qty, o.request.qty);
  // `rfind` with position 0 returns 0 only for a match at the start, so just the beginning of the
  // message is fixed.
  EXPECT_EQ(corvane::testing::refusal<core::Order>(order_with(R"("two")")).rfind("invalid decimal string", 0), 0u);

  // A stored drawings body: 128 levels refused, 127 read. (The record layer skips an
  // unknown key's value without a depth limit, so in the other bodies only a value that
  // is read can reach the limit.)
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_EQ(corvane::testing::refusal<std::vector<json::Value>>(nested(128)), "recursion limit exceeded");
  EXPECT_EQ(corvane::testing::refusal<std::vector<json::Value>>(nested(127)), kOk);
}

}  // namespace
}  // namespace corvane::journal
