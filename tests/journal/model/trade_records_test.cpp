// The journal trade and its parts: the 47-key record written and read back, its array
// form, keys it does not know, non-finite numbers and the enum forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/json.hpp"
#include "journal/model/trade.hpp"
#include "journal/model/trade_detail.hpp"
#include "support/json_reads.hpp"

namespace corvane::journal {
namespace {

using corvane::testing::accepted_both;
using corvane::testing::check_reads;
using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;

// The shared starting record. Optional fields are left unset, so tests can add one thing at a
// time. Several tests compare its written text, and changing a value here means changing those
// expected strings as well.
JournalTrade bare_trade() {
  JournalTrade t;
  t.id = "t0123456789abcdef";
  t.account_id = "paper-1";
  t.account_name = "Paper";
  t.instrument = "NQZ6.CME";
  t.symbol = "NQ";
  t.side = core::Side::sell;
  t.status = TradeStatus::closed;
  t.qty = 2;
  t.max_qty = 2;
  t.entry_price = 21000.25;
  t.opened_at = core::Timestamp{1'760'000'000'000'000'000};
  t.trade_date = core::CalendarDate(2026, 10, 2);
  t.net_pnl = -12.5;
  t.outcome = Outcome::loss;
  t.result = TradeResult::manual;
  t.origin = FillOrigin::import;
  t.source = "csv:projectx";
  return t;
}

// The array form of a written trade: its values in declaration order.
json::Value::Array as_array(const JournalTrade& t) {
  json::Value::Array out;
  const std::string text = json::to_text(t);
  auto tree = json::parse(text);
  EXPECT_TRUE(tree);
  // The keys are taken from the record's declaration because the parsed tree need not keep that
  // order, and the array form gives values their meaning by position alone.
  for (const std::string_view key : json_decl(json::Tag<JournalTrade>{}).keys()) {
    out.push_back(*tree->as_object().find(key));
  }
  return out;
}

// The record has 48 keys, and all of them are written even when most hold nothing. The same trade
// must come back from its object form and from its array form.
TEST(JournalTradeRecord, WritesEveryKeyInOrderAndReadsBack) {
  const JournalTrade t = bare_trade();
  const std::string text = json::to_text(t);
  auto tree = json::parse(text);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->as_object().size(), 48u);
  EXPECT_TRUE(text.starts_with(R"({"id":"t0123456789abcdef","accountId":"paper-1","accountName":"Paper",)")) << text;
  EXPECT_NE(text.find(R"("tradeDate":"2026-10-02")"), std::string::npos);
  EXPECT_NE(text.find(R"("qty":2.0,)"), std::string::npos);
  // The closing brace is part of the searched text, so `activity` must be the last key written,
  // even when it is null.
  EXPECT_NE(text.find(R"("activity":null})"), std::string::npos);
  EXPECT_EQ(accepted_both<JournalTrade>(text), t);

  // The array form holds all 48 values.
  json::Value::Array values = as_array(t);
  EXPECT_EQ(json::from_value<JournalTrade>(json::Value(values)).value(), t);
  // Dropping the last value removes only `activity`, which the object form may leave out. The
  // array form still refuses it, because it needs all 48.
  json::Value::Array short_form(values.begin(), values.end() - 1);
  EXPECT_EQ(json::from_value<JournalTrade>(json::Value(short_form)).error().message,
            "invalid length 47, expected struct JournalTrade with 48 elements");
  json::Value::Array long_form = values;
  // Even a null counts as an element, so one more value makes 49 and is too long.
  long_form.push_back(json::Value());
  EXPECT_EQ(json::from_value<JournalTrade>(json::Value(long_form)).error().message,
            "invalid length 49, expected fewer elements in array");
}

// NaN and infinity both become null, in the text and in the tree. That trade is not read back and
// compared, since a NaN is not equal even to itself.
TEST(JournalTradeRecord, SkipsUnknownKeysAndWritesNonFiniteAsNull) {
  JournalTrade t = bare_trade();
  t.risk = std::numeric_limits<double>::quiet_NaN();
  t.r_multiple = std::numeric_limits<double>::infinity();
  const std::string text = json::to_text(t);
  EXPECT_NE(text.find(R"("risk":null,"rMultiple":null,)"), std::string::npos) << text;
  const json::Value tree = json::to_value(t);
  ASSERT_NE(tree.as_object().find("risk"), nullptr);
  EXPECT_TRUE(tree.as_object().find("risk")->is_null());

  // Position 1 is just after the opening brace, so the unknown key is met before any known one.
  // Its value is an object holding an array, so the reader has to skip a whole nested value to
  // find the next key.
  std::string with_extra = json::to_text(bare_trade());
  with_extra.insert(1, R"("futureKey":{"a":[1,2]},)");
  EXPECT_EQ(accepted_both<JournalTrade>(with_extra), bare_trade());
}

TEST(JournalTradeRecord, FieldRefusals) {
  const std::string base = json::to_text(bare_trade());
  // Each call parses the base text afresh, so a change made for one row cannot reach another. The
  // value is given as JSON text, and a string therefore needs its own quotes, as in the `side`
  // row.
  auto with = [&](std::string_view key, std::string_view value) {
    auto tree = json::parse(base).value();
    tree.as_object().insert_or_assign(std::string(key), json::parse(value).value());
    return json::print(tree);
  };
  auto without = [&](std::string_view key) {
    auto tree = json::parse(base).value();
    tree.as_object().erase(std::string(key));
    return json::print(tree);
  };
  // Fields that may be null, such as the exit price, can be missing, but a list cannot: leaving
  // out `tags` and giving it null are both refused, with different texts. Faults deep inside a
  // list are reported without a path, so the null color reads only as a null where a string was
  // expected.
  check_value_reads<JournalTrade>({
      {without("exitPrice"), std::string(kAccepted)},
      {without("activity"), std::string(kAccepted)},
      {without("tags"), "missing field `tags`"},
      {with("rating", "300"), "invalid value: integer `300`, expected u8"},
      {with("attachments", "1.5"), "invalid type: floating point `1.5`, expected u32"},
      {with("side", R"("short")"), "unknown variant `short`, expected `buy` or `sell`"},
      {with("tags", "null"), "invalid type: null, expected a sequence"},
      {with("tags", R"([{"id":"a","name":"b","color":null,"group":""}])"), "invalid type: null, expected a string"},
      {with("tradeDate", R"("2026-02-30")"), "input is out of range"},
      {R"("x")", R"(invalid type: string "x", expected struct JournalTrade)"},
  });
}

// An enum is read from its name or from a map with that name as the only key and null as the
// value, but it is always written as the name. The two readers accept the same forms and differ in
// some of their messages.
TEST(JournalEnums, ReadFromNameOrOneKeyMap) {
  EXPECT_EQ(json::from_text<ExecutionKind>(R"({"exit": null})").value(), ExecutionKind::exit);
  EXPECT_EQ(json::to_text(ExecutionKind::scale_in), R"("scale_in")");
  check_value_reads<TradeStatus>({
      {R"("open")", std::string(kAccepted)},
      {R"("Open")", "unknown variant `Open`, expected `open` or `closed`"},
      {R"({"closed": null})", std::string(kAccepted)},
      {R"({"open": null, "closed": null})", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"1", "invalid type: integer `1`, expected string or map"},
  });
  check_reads<TradeStatus>({
      {R"(" open")", "unknown variant ` open`, expected `open` or `closed`"},
      {R"("\u006fpen")", std::string(kAccepted)},
      {R"({"closed": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"closed": {}})", "invalid type: map, expected unit"},
      {R"({"open": null, "closed": null})", "expected value"},
      {"{}", "expected value"},
      {"true", "expected value"},
  });
  // Names are compared exactly, with the text as given repeated in the message.
  check_value_reads<Emotion>({
      {R"("Calm")",
       "unknown variant `Calm`, expected one of `confident`, `neutral`, `anxious`, `fearful`, `greedy`, "
       "`frustrated`, `excited`"},
      {R"("")",
       "unknown variant ``, expected one of `confident`, `neutral`, `anxious`, `fearful`, `greedy`, "
       "`frustrated`, `excited`"},
  });
}

// Default parts are written as null or [] and keep their keys, so the count stays at 12 whatever
// the detail holds.
TEST(TradeDetailRecord, EmptyPartsAreNullOrEmptyNeverLeftOut) {
  TradeDetail d;
  d.trade = bare_trade();
  const json::Value v = json::to_value(d);
  const auto& o = v.as_object();
  EXPECT_EQ(o.size(), 12u);
  for (const char* key : {"prevId", "nextId", "excursionNote", "activity"}) {
    ASSERT_NE(o.find(key), nullptr) << key;
    EXPECT_TRUE(o.find(key)->is_null()) << key;
  }
  EXPECT_EQ(json::print(*o.find("drawings")), "[]");
  // A drawing is kept as plain JSON, with keys and nesting the journal does not interpret. It must
  // come back equal through both readers, with the whole number 1 and the fraction 2.5 intact.
  d.drawings.push_back(json::parse(R"({"z":1,"kind":"line","pts":[[1,2.5]]})").value());
  EXPECT_EQ(accepted_both<TradeDetail>(json::to_text(d)), d);

  // Only the fill id is set, so the text shows the defaults: an entry on the buy side. The time is
  // an integer and prints as 0, the amounts are f64 and print as 0.0, and the two fields with no
  // value are null.
  ExecutionRow row;
  row.fill_id = "f1";
  EXPECT_EQ(json::to_text(row),
            R"({"fillId":"f1","kind":"entry","side":"buy","qty":0.0,"price":0.0,"ts":0,"fee":0.0,)"
            R"("realized":null,"role":null})");
}

}  // namespace
}  // namespace corvane::journal
