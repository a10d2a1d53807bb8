// The input of a study of journaled trades: closed trades read by their five keys, the
// input refusing keys of its own that it does not know.
#include "research/replay/trades_input.hpp"

#include <gtest/gtest.h>

#include "research/records_fixture.hpp"

namespace corvane::research {
namespace {

using namespace testing;
using corvane::testing::check_value_reads;

// Reads journaled trades and the study input around them from JSON, and compares each result or
// error message with an exact text. Both records are tried as objects, through single edits of a
// valid base, and as arrays in declared order. They differ on unknown keys: a trade ignores `pnl`,
// while the input refuses `accountId`.
constexpr std::string_view kTrade =
    R"({"instrument":"NQZ6.CME","side":"sell","qty":2,"openedAt":"2026-01-05T14:30:10Z",)"
    R"("closedAt":1767625200000000000,"pnl":120.5})";

TEST(ReplayTradeRead, FiveRequiredKeysAndTheirReaders) {
  const ReplayTrade t = read_value<ReplayTrade>(js(kTrade));
  EXPECT_EQ(t.side, core::Side::sell);
  EXPECT_EQ(t.qty, 2.0);
  EXPECT_EQ(t.opened_at.ns, 1767623410000000000);
  // Both times are written as integer nanoseconds, though `openedAt` was read from text: 14:30:10
  // UTC is 52,210 s after midnight. Keys come out sorted, and `pnl` is gone.
  EXPECT_EQ(json::print(json::to_value(t)),
            R"({"closedAt":1767625200000000000,"instrument":"NQZ6.CME","openedAt":1767623410000000000,"qty":2.0,"side":"sell"})");
  // Each row edits a fresh parse of the base, so no edit carries over to the next row.
  check_edits<ReplayTrade>(kTrade, {
      {"side", "\"SELL\"", "unknown variant `SELL`, expected `buy` or `sell`"},
      {"qty", "\"2\"", "invalid type: string \"2\", expected f64"},
      {"instrument", "\" nqz6.cme \"", kOk},
      {"instrument", "5", "invalid type: integer `5`, expected a string"},
  });
  EXPECT_EQ(read_value<ReplayTrade>(edited(js(kTrade), "instrument", "\"nqz6.cme\"")).instrument.str(), "NQZ6.CME");
  // Missing both: the earlier in declared order; both of the wrong kind: the first key.
  EXPECT_EQ(outcome<ReplayTrade>(edited(edited(js(kTrade), "qty", std::nullopt), "closedAt", std::nullopt)),
            "missing field `qty`");
  EXPECT_EQ(outcome<ReplayTrade>(edited(edited(js(kTrade), "qty", "\"2\""), "instrument", "5")),
            "invalid type: integer `5`, expected a string");
  // The array form has no keys to match, so position alone assigns the values, and four elements
  // leave `closedAt` without one.
  check_value_reads<ReplayTrade>({
      {R"(["NQZ6.CME","buy",1,0,1])", kOk},
      {R"(["NQZ6.CME","buy",1,0])", "invalid length 4, expected struct ReplayTrade with 5 elements"},
  });
}

TEST(StudyTradesInputRead, RefusesUnknownKeys) {
  const std::string input = std::string(R"({"name":"My fades","trades":[)") + std::string(kTrade) + "]}";
  const StudyTradesInput in = read_value<StudyTradesInput>(js(input));
  EXPECT_EQ(in.name, "My fades");
  EXPECT_FALSE(in.hypothesis);
  ASSERT_EQ(in.trades.size(), 1u);
  check_edits<StudyTradesInput>(input, {
      {"hypothesis", "null", kOk},
      {"hypothesis", "\"They pay.\"", kOk},
      {"accountId", "\"paper-main\"", "unknown field `accountId`, expected one of `name`, `hypothesis`, `trades`"},
      {"name", std::nullopt, "missing field `name`"},
      {"trades", "null", "invalid type: null, expected a sequence"},
  });
  // One element and two both report length 2: the optional hypothesis may be absent, so the first
  // place that fails is `trades`, at index 2. A fourth element is refused too.
  check_value_reads<StudyTradesInput>({
      {R"(["n"])", "invalid length 2, expected struct StudyTradesInput with 3 elements"},
      {R"(["n",null])", "invalid length 2, expected struct StudyTradesInput with 3 elements"},
      {R"(["n",null,[]])", kOk},
      {R"(["n",null,[],1])", "invalid length 4, expected fewer elements in array"},
  });
}

}  // namespace
}  // namespace corvane::research
