// The trade filter and the list, saved-filter, export and search records: what each
// reader accepts from a tool's parsed input and from stored text, and the first fault it
// names; the sort key's words and schema.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "journal/model/filter.hpp"
#include "support/json_reads.hpp"

namespace corvane::journal {
namespace {

using corvane::testing::accepted_both;
using corvane::testing::check_reads;
using corvane::testing::check_value_reads;
using corvane::testing::js;
using corvane::testing::kAccepted;

// The row tables need a std::string here because many expected texts are built by concatenation. A
// row holding this value must be accepted; any other value is the exact text of the first fault
// reported.
const std::string kOk(kAccepted);
// The 24 keys stand in the order the array form reads them, so `side` is third here and third in
// an array. A field added to the filter changes this text, the array lengths used below and the
// count of written keys.
const std::string kFilterKeys =
    "one of `accounts`, `symbols`, `side`, `status`, `from`, `to`, `outcome`, `results`, `setups`, `tags`, "
    "`weekdays`, `hours`, `sessions`, `minPnl`, `maxPnl`, `minR`, `maxR`, `minQty`, `maxQty`, `reviewed`, "
    "`minRating`, `emotions`, `search`, `ids`";

// The readers check types and storage ranges, not meaning. An hour of 24 fits a u8 and is
// accepted, while 300, 256 and -1 do not fit and are refused. Dates are checked against the real
// calendar: 2028-02-29 passes because 2028 is a leap year, 2026-02-30 does not exist. Whole-number
// fields refuse 5.0 even though it has no fraction.
TEST(TradeFilterReader, ValueRules) {
  // Each row stands alone, and the expected text is compared with the first fault only, so a row
  // should hold a single fault unless the order of checks is what it tests. The row of spaces is
  // still an empty array, since 120 blanks between the brackets add no element. The last array row
  // has 25 nulls against 24 fields, so its fault is the length and not the nulls, which every
  // field takes.
  check_value_reads<TradeFilter>({
      {"{}", kOk},
      {"[]", kOk},
      {R"({"side": null, "minRating": null})", kOk},
      {R"({"from": "2026-13-01"})", "input is out of range"},
      {R"({"from": "2026-02-30"})", "input is out of range"},
      {R"({"from": "2028-02-29"})", kOk},
      {R"({"from": 20261001})", "invalid type: integer `20261001`, expected a formatted date string"},
      {R"({"minPnl": "5"})", R"(invalid type: string "5", expected f64)"},
      {R"({"hours": [300]})", "invalid value: integer `300`, expected u8"},
      {R"({"weekdays": [256]})", "invalid value: integer `256`, expected u8"},
      {R"({"weekdays": [-1]})", "invalid value: integer `-1`, expected u8"},
      {R"({"hours": [24]})", kOk},
      {R"({"minRating": 5.0})", "invalid type: floating point `5.0`, expected u8"},
      {R"({"Side": "buy"})", "unknown field `Side`, expected " + kFilterKeys},
      {R"({"symbol": ["NQ"]})", "unknown field `symbol`, expected " + kFilterKeys},
      {R"({"results": ["Target"]})",
       "unknown variant `Target`, expected one of `target`, `stop`, `trailed`, `breakeven`, `manual`, `open`"},
      {R"({"results": [{"target": null}]})", kOk},
      {R"({"results": [{"target": null, "stop": null}]})", "invalid value: map, expected map with a single key"},
      {R"({"side": {"buy": null}})", kOk},
      {R"({"side": {"buy": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"accounts": null})", kOk},
      {R"({"accounts": [null]})", "invalid type: null, expected a string"},
      {R"({"accounts": "a1"})", R"(invalid type: string "a1", expected a sequence)"},
      {R"(["a1"])", R"(invalid type: string "a1", expected a sequence)"},
      {"[" + std::string(24 * 5, ' ') + "]", kOk},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"
       "null,null,null,null,null]",
       "invalid length 25, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct TradeFilter"},
      {"5", "invalid type: integer `5`, expected struct TradeFilter"},
  });
}

// An unset field, a null and a missing position all have to end up as the same empty filter,
// because the comparisons here use the record's own equality.
TEST(TradeFilterReader, WhatReadsIsWhatWasGiven) {
  // Exactly 24 nulls, 20 on the first line and 4 on the second. One more would be refused as too
  // long.
  const TradeFilter all_null = accepted_both<TradeFilter>(
      R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,)"
      R"(null,null,null,null])");
  EXPECT_EQ(all_null, TradeFilter{});
  EXPECT_EQ(accepted_both<TradeFilter>("{}"), TradeFilter{});
  EXPECT_EQ(accepted_both<TradeFilter>("[]"), TradeFilter{});

  // A given but empty list stays distinct from no list: the optional is set and holds nothing.
  // Code that only asks whether a filter equals the default therefore sees this one as different.
  const TradeFilter empty_accounts = accepted_both<TradeFilter>(R"({"accounts": []})");
  ASSERT_TRUE(empty_accounts.accounts.has_value());
  EXPECT_TRUE(empty_accounts.accounts->empty());
  EXPECT_NE(empty_accounts, TradeFilter{});

  // Positions follow declaration order: accounts, then symbols, which is null and stays unset,
  // then side. The array stops after three of 24 values and the rest keep their defaults.
  const TradeFilter positional = accepted_both<TradeFilter>(R"([["a1"], null, "sell"])");
  TradeFilter expected;
  expected.accounts = std::vector<std::string>{"a1"};
  expected.side = core::Side::sell;
  EXPECT_EQ(positional, expected);

  // Contradictory limits pass through untouched: the minimum of 5 is above the maximum of -250,
  // and the hour 24 is kept twice. Whatever uses the filter has to cope with such ranges, since
  // the reader neither swaps, drops nor merges anything. Whole numbers are accepted for the f64
  // limits.
  const TradeFilter bounds = accepted_both<TradeFilter>(
      R"({"minPnl": 5, "maxPnl": -250, "from": "2026-10-05", "to": "2026-10-01", "hours": [24, 24]})");
  EXPECT_EQ(bounds.min_pnl, 5.0);
  EXPECT_EQ(bounds.max_pnl, -250.0);
  EXPECT_EQ(bounds.from, core::CalendarDate(2026, 10, 5));  // after `to`: kept as given
  EXPECT_EQ(bounds.hours, (std::vector<std::uint8_t>{24, 24}));
}

// Reading straight from text can name a fault differently from reading a parsed tree. The same 25
// nulls that give "invalid length 25" from a tree give "trailing characters" here. A key given
// twice is refused even when its first value was null, and a misspelt null is a syntax fault, not
// a type fault. The fault inside an enum's map keeps the same text both ways.
TEST(TradeFilterReader, StoredText) {
  check_reads<TradeFilter>({
      {R"({"side": null, "side": "buy"})", "duplicate field `side`"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"
       "null,null,null,null,null]",
       "trailing characters"},
      {R"({"minRating": nul})", "expected ident"},
      {R"({"side": {"buy": 1}})", "invalid type: integer `1`, expected unit"},
  });
  // Written with all 24 keys, in declaration order and as an array alike.
  TradeFilter f;
  // One set field among unset ones shows that the writer puts null for the others instead of
  // leaving them out, so the object still has 24 keys.
  f.from = core::CalendarDate(2026, 10, 2);
  const std::string text = json::to_text(f);
  EXPECT_EQ(json::parse(text)->as_object().size(), 24u);
  EXPECT_TRUE(text.starts_with(R"({"accounts":null,"symbols":null,"side":null,"status":null,"from":"2026-10-02",)"))
      << text;
  // Only the lengths are compared because the two writers may order keys differently: the text
  // writer follows the declaration, the tree has its own order. Equal length shows that both write
  // the same amount for each key and value.
  EXPECT_EQ(json::print(json::to_value(TradeFilter{})).size(), json::to_text(TradeFilter{}).size());
}

// Strictness belongs to each record, not to the whole document. The extra key on the saved filter
// is skipped, but the unknown `symbol` one level down makes the whole read fail. In the array form
// the last of the four elements may be left out, so three are enough, yet the message for two
// still names the full size of 4.
TEST(SavedFilterReader, StoredBodySkipsUnknownButItsFilterDoesNot) {
  check_reads<SavedFilter>({
      {R"({"id":"filter-1","name":"A","filter":{},"extra":1})", kOk},
      {R"({"id":"filter-1","name":"A","filter":{"symbol":["NQ"]}})", "unknown field `symbol`, expected " + kFilterKeys},
      {R"({"id":"filter-1","name":"A"})", "missing field `filter`"},
      {R"({"id":"filter-1","name":"A","name":"B","filter":{}})", "duplicate field `name`"},
      {R"(["filter-1","A",[]])", kOk},
      {R"(["filter-1","A"])", "invalid length 2, expected struct SavedFilter with 4 elements"},
  });
  // The fourth element was not given, so the flag must take its default of false.
  EXPECT_FALSE(accepted_both<SavedFilter>(R"(["filter-1","A",[]])").is_default);
}

// In the array form a missing optional element counts as unset, and the first missing required one
// gives the fault. The number in "invalid length" is the position reached, not always the number
// of elements given.
TEST(ListAndSearchInputs, ReadersOfTheToolInputs) {
  // Five fields can be given, so six nulls are too many. The offset 4294967295 is the largest u32
  // and passes, as does a limit of 0, while 3.0 and -1 are refused by type and by range. For
  // `{"buy": 1}` the word is checked before its value, so the fault is the unknown word and not
  // the 1.
  check_value_reads<ListTradesInput>({
      {"[]", kOk},
      {"{}", kOk},
      {R"({"limit": 3.0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"limit": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"sort": "Opened"})",
       "unknown variant `Opened`, expected one of `opened`, `closed`, `symbol`, `side`, `qty`, `pnl`, `r`, "
       "`initial_risk`, `r_initial`, `stop_moves`, `unprotected`, `hold`, `rating`, `setup`, `account`, `fees`"},
      {R"({"sort": {"buy": 1}})", "unknown variant `buy`, expected one of `opened`, `closed`, `symbol`, `side`, "
                                  "`qty`, `pnl`, `r`, `initial_risk`, `r_initial`, `stop_moves`, `unprotected`, "
                                  "`hold`, `rating`, `setup`, `account`, `fees`"},
      {R"({"filter": 5})", "invalid type: integer `5`, expected struct TradeFilter"},
      {R"({"filter": [], "sort": "pnl", "ascending": true, "limit": 0, "offset": 4294967295})", kOk},
      {R"("x")", R"(invalid type: string "x", expected struct ListTradesInput)"},
      {"[null,null,null,null,null,null]", "invalid length 6, expected fewer elements in array"},
  });
  // An empty array reports length 1, not 0: the first element is optional and counts as unset, so
  // reading stops at the second, the required name. With `[null,"A"]` it stops one later, at the
  // filter. The filter must be given but may be empty, so `{}` passes where null does not.
  check_value_reads<SaveFilterInput>({
      {"[]", "invalid length 1, expected struct SaveFilterInput with 4 elements"},
      {R"([null,"A"])", "invalid length 2, expected struct SaveFilterInput with 4 elements"},
      {R"([null,"A",{}])", kOk},
      {R"({"name":"A","filter":null})", "invalid type: null, expected struct TradeFilter"},
      {R"({"name":"A"})", "missing field `filter`"},
  });
  // Here the required query comes first, so the empty array stops at position 0. The limit may be
  // left out in both forms.
  check_value_reads<SearchInput>({
      {"[]", "invalid length 0, expected struct SearchInput with 2 elements"},
      {R"(["ab"])", kOk},
      {R"({"query": null})", "invalid type: null, expected a string"},
      {R"({"limit": 5})", "missing field `query`"},
  });
  check_value_reads<ExportInput>({{"[]", kOk}, {"{}", kOk}, {R"({"filter": null})", kOk}});
}

// The 16 sort words are split in two groups: the 5 without a description share one enum
// alternative, and the 11 with one get an alternative each, which makes 12. Giving a plain word a
// description moves it out of the first alternative and raises the count.
TEST(TradeSortKeySchema, PlainWordsFirstThenDescribedConstants) {
  const json::Value s = json::schema_of<TradeSortKey>(json::Direction::input);
  const auto& alts = s.as_object().find("oneOf")->as_array();
  ASSERT_EQ(alts.size(), 12u);
  EXPECT_EQ(json::print(alts[0]), R"({"enum":["symbol","side","stop_moves","rating","fees"],"type":"string"})");
  const char* described[] = {"opened", "closed", "qty", "pnl", "r", "initial_risk", "r_initial",
                             "unprotected", "hold", "setup", "account"};
  // The described words start at index 1, after the shared enum, so described[0], "opened", is
  // compared with alts[1].
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(alts[i + 1].as_object().find("const")->as_string(), described[i]);
    EXPECT_TRUE(alts[i + 1].as_object().contains("description"));
  }
  EXPECT_EQ(s.as_object().find("description")->as_string(), "A column to sort trades by.");
}

// The default output still writes its bucket in full, 22 keys, and a win rate with no trades
// behind it is null instead of 0. The schema requires all three top keys, which holds only while
// the writer leaves none out.
TEST(ListTradesOutputWriter, EveryKeyAndTheSummaryBucket) {
  ListTradesOutput out;
  out.summary.key = "filter";
  out.summary.label = "These trades";
  const json::Value v = json::to_value(out);
  EXPECT_EQ(v.as_object().size(), 3u);
  EXPECT_EQ(v.as_object().find("summary")->as_object().size(), 22u);
  EXPECT_TRUE(v.as_object().find("summary")->as_object().find("winRate")->is_null());
  const json::Value schema = json::schema_document<ListTradesOutput>(json::Direction::output);
  EXPECT_EQ(json::print(*schema.as_object().find("required")), R"(["trades","total","summary"])");
}

}  // namespace
}  // namespace corvane::journal
