// The broker's stored records read back case by case: a paper account (its table row's
// text) and the kept stop rules of live orders (the settings row "orders.stop_rules").
#include <gtest/gtest.h>

#include "broker/paper/account.hpp"
#include "broker/protect/kept_rules.hpp"
#include "core/json/json.hpp"
#include "support/json_reads.hpp"

namespace corvane::broker {
namespace {

namespace json = core::json;
using corvane::testing::read;
using corvane::testing::refusal;
using corvane::testing::value_refusal;

// Each money key that paper() writes gets this same text, so `balance` equals `startingBalance`,
// and `realizedToday` and `feesToday` are 50000 too.
constexpr std::string_view kMoney = R"({"amount":50000,"currency":"USD"})";

// A paper account's text with `day` and the further keys given.
std::string paper(std::string_view day = R"("2026-12-16")", std::string_view more = "") {
  // `day` and `more` are spliced in as raw JSON. `day` must bring its own quotes, which lets a
  // case pass the bare number 20261216, and `more` must begin with a comma because it lands right
  // after `feesToday`.
  const std::string m(kMoney);
  return R"({"account":{"id":"paper-main","displayName":"Paper","environment":"paper","brokerId":"paper",)"
         R"("connectionId":"paper","currency":"USD","restrictions":{"noCopyTrading":false,)"
         R"("blockedInstruments":[],"loosenNextSession":false}},"startingBalance":)" + m + R"(,"balance":)" + m +
         R"(,"day":)" + std::string(day) + R"(,"dayStartNetLiq":)" + m + R"(,"realizedToday":)" + m +
         R"(,"feesToday":)" + m + std::string(more) + "}";
}

// The record reads as an object by key or as an array by position. A missing `awaitingDayMark`
// gives an empty list, and an instrument in it is trimmed and upper-cased on reading.
TEST(StoredPaperAccountTest, KeysAndPositions) {
  const auto bare = read<paper::PaperAccount>(paper());
  EXPECT_TRUE(bare.awaiting_day_mark.empty());
  EXPECT_EQ(bare.day, core::CalendarDate(2026, 12, 16));
  const auto marks = read<paper::PaperAccount>(paper(R"("2026-12-16")", R"(,"awaitingDayMark":[" nqz6.cme "])"));
  ASSERT_EQ(marks.awaiting_day_mark.size(), 1u);
  EXPECT_EQ(marks.awaiting_day_mark[0].str(), "NQZ6.CME");
  // Written back and read again, as the table keeps it.
  EXPECT_EQ(read<paper::PaperAccount>(json::to_text(marks)), marks);

  // The texts are owned strings because paper() returns temporaries, which a string_view would
  // outlive. In the last row "a" stands in the account's position, so the message speaks of
  // TradingAccount and not of the array's seven values.
  const std::pair<std::string, std::string_view> refused[] = {
      {paper(R"("2024-13-01")"), "input is out of range"},
      {paper(R"("2026-03-14T09:30:00Z")"), "trailing input"},
      {paper(R"("14/03/2026")"), "input contains invalid characters"},
      {paper("20261216"), "invalid type: integer `20261216`, expected a string"},
      {paper(R"("2026-12-16")", R"(,"awaitingDayMark":null)"), "invalid type: null, expected a sequence"},
      {R"({"account":{}})", "missing field `id`"},
      {R"(["a",1,2,3,4,[],5])", "invalid type: string \"a\", expected struct TradingAccount"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal<paper::PaperAccount>(text), message) << text;

  // Seven values: `awaitingDayMark` has a default, but required values follow it.
  const auto array = [&](int n) {
    // Values are taken by key from the object form and pushed in the order an array record needs,
    // with `awaitingDayMark` sixth. array(7) therefore lacks only `feesToday`.
    const auto v = *json::parse(json::to_text(bare));
    json::Value::Array a;
    for (std::string_view key : {"account", "startingBalance", "balance", "day", "dayStartNetLiq",
                                 "awaitingDayMark", "realizedToday", "feesToday"})
      if (static_cast<int>(a.size()) < n) a.push_back(*v.find(key));
    return json::to_text(json::Value(std::move(a)));
  };
  EXPECT_EQ(read<paper::PaperAccount>(array(8)), bare);
  EXPECT_EQ(refusal<paper::PaperAccount>(array(7)), "invalid length 7, expected struct PaperAccount with 8 elements");
}

TEST(StoredKeptRuleTest, KeysAndPositions) {
  const auto rule = [](std::string_view text) {
    // The reader takes the whole row, which is an array, so the single rule is wrapped in
    // brackets.
    auto r = protect::read_kept_rules(*json::parse("[" + std::string(text) + "]"));
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
    // EXPECT_TRUE does not end the test, so `r` is checked again before front(); a failed read
    // gives a default rule.
    return r && r->size() == 1 ? r->front() : protect::KeptRule{};
  };
  // The unknown key `note` is dropped: the array form below has no place for it and still compares
  // equal.
  const auto with_note = rule(R"({"accountId":"a","brokerOrderId":"7001","rules":{"breakeven":[8,2]},"note":"x"})");
  EXPECT_EQ(with_note.broker_order_id, "7001");
  EXPECT_EQ(with_note.rules.breakeven, (core::BreakevenRule{8, 2}));
  EXPECT_EQ(rule(R"(["a","7001",{"breakeven":[8,2]}])"), with_note);
  EXPECT_EQ(rule(R"({"accountId":"a","brokerOrderId":"7001","rules":{}})").rules, core::StopRules{});

  // `rules` may be empty but not absent, and an array needs exactly three values: a fourth is
  // refused even when it is null.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"accountId":"a","brokerOrderId":"7001"})", "missing field `rules`"},
      {R"({"accountId":7,"brokerOrderId":"7001","rules":{}})", "invalid type: integer `7`, expected a string"},
      {R"(["a","7001",{},null])", "invalid length 4, expected fewer elements in array"},
      {R"(["a","7001"])", "invalid length 2, expected struct KeptRule with 3 elements"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(value_refusal<protect::KeptRule>(text), message) << text;
  // One element that does not read makes the whole row unreadable.
  auto all = protect::read_kept_rules(*json::parse(R"([["a","1",{}],{"accountId":"a"}])"));
  // The first element reads well alone, yet no partial list comes back. ASSERT ends the test
  // before error() is asked of a result that holds a value.
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), "missing field `brokerOrderId`");
}

}  // namespace
}  // namespace corvane::broker
