// The array (positional) form of the market topics' snapshot parameters and
// the small market inputs, read from parsed JSON values.
#include "market/market_params.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::market {
namespace {

// Keeps parsing apart from reading: the text has to be valid JSON, so an error the caller gets
// back comes from from_value and not from the parser.
template <class T>
core::json::Result<T> read(std::string_view text) {
  auto v = core::json::parse(text);
  EXPECT_TRUE(v) << text;
  return core::json::from_value<T>(*v);
}

// Reads the text and hands back just the message of the refusal. If the text reads after all, the
// failure is recorded with that text and the result is empty, so no error is taken from a value.
template <class T>
std::string error_of(std::string_view text) {
  auto r = read<T>(text);
  EXPECT_FALSE(r) << text;
  return r ? std::string() : r.error().message;
}

TEST(MarketParams, PositionalFormsRead) {
  // An optional element gives the same value whether it is left out, as here, or written as null,
  // as in the next line.
  EXPECT_EQ(*read<DepthParams>(R"(["NQZ6.CME"])"), (DepthParams{"NQZ6.CME", std::nullopt}));
  EXPECT_EQ(*read<DepthParams>(R"(["NQZ6.CME", null])"), (DepthParams{"NQZ6.CME", std::nullopt}));
  EXPECT_EQ(*read<DepthParams>(R"(["NQZ6.CME", 10])"), (DepthParams{"NQZ6.CME", 10}));
  EXPECT_EQ(*read<FootprintParams>(R"(["NQZ6.CME", "5m"])"),
            (FootprintParams{"NQZ6.CME", *core::Timeframe::parse("5m"), std::nullopt}));
  EXPECT_EQ(*read<BarsParams>(R"(["NQZ6.CME", "1h"])"), (BarsParams{"NQZ6.CME", *core::Timeframe::parse("1h")}));
  // The outer array is the parameter list and the inner one its single element, so an empty
  // instrument list needs both pairs of brackets. A bare [] is a length error, as the refusals
  // below show.
  EXPECT_EQ(*read<InstrumentsParams>(R"([[]])"), InstrumentsParams{});
  EXPECT_EQ(*read<InstrumentsParams>(R"([["NQ", "ES"]])"), (InstrumentsParams{{"NQ", "ES"}}));
  EXPECT_EQ(*read<InstrumentInput>("[]"), InstrumentInput{});
  EXPECT_EQ(*read<InstrumentInput>("[null]"), InstrumentInput{});
  EXPECT_EQ(*read<InstrumentInput>(R"(["NQ"])"), InstrumentInput{"NQ"});
  // Four elements for five fields: null leaves a field unset in the middle, and the missing fifth
  // one is unset as well.
  EXPECT_EQ(*read<ListPullsInput>(R"([null, null, "done", 20])"),
            (ListPullsInput{std::nullopt, std::nullopt, core::PullState::done, 20, std::nullopt}));
  // An enumerated value also reads as a one-key object naming it.
  EXPECT_EQ(read<ListPullsInput>(R"([null, null, {"running": null}, null, {"all": null}])")->days, PullDays::all);
  EXPECT_EQ(*read<std::vector<BigTradeTier>>(R"(["high", {"low": null}])"),
            (std::vector<BigTradeTier>{BigTradeTier::high, BigTradeTier::low}));
  // The object form is the owners' and reads as well.
  EXPECT_EQ(*read<FootprintParams>(R"({"instrument": "NQ", "tf": "1m", "rowTicks": 4})"),
            (FootprintParams{"NQ", *core::Timeframe::parse("1m"), 4}));
}

TEST(MarketParams, PositionalFormsRefuseWithTheReadersTexts) {
  struct Case {
    std::string got;
    const char* want;
  };
  // Too few elements names the struct and its full element count, optional ones included: [] for
  // DepthParams asks for 2 although one element is enough. Too many says only that fewer were
  // expected. The number 4294967296 is 2^32, one above the largest u32, so it is refused for its
  // value, while 5 in place of a string is refused for its type.
  const std::vector<Case> cases = {
      {error_of<DepthParams>("[]"), "invalid length 0, expected struct DepthParams with 2 elements"},
      {error_of<DepthParams>(R"(["NQ", 10, 1])"), "invalid length 3, expected fewer elements in array"},
      {error_of<BarsParams>(R"(["NQ"])"), "invalid length 1, expected struct BarsParams with 2 elements"},
      {error_of<FootprintParams>("[]"), "invalid length 0, expected struct FootprintParams with 3 elements"},
      {error_of<InstrumentsParams>("[]"), "invalid length 0, expected struct InstrumentsParams with 1 element"},
      {error_of<InstrumentsParams>(R"([["NQ", ["ES"]]])"), "invalid type: sequence, expected a string"},
      {error_of<DepthParams>("[null]"), "invalid type: null, expected a string"},
      {error_of<DepthParams>(R"(["NQ", 4294967296])"),
       "invalid value: integer `4294967296`, expected u32"},
      {error_of<BarsParams>(R"(["NQ", 5])"), "invalid type: integer `5`, expected a string"},
      {error_of<InstrumentInput>(R"(["NQ", null])"), "invalid length 2, expected fewer elements in array"},
      {error_of<InstrumentInput>("[5]"), "invalid type: integer `5`, expected a string"},
      {error_of<ListPullsInput>("[null, null, null, null, null, null]"),
       "invalid length 6, expected fewer elements in array"},
      {error_of<ListPullsInput>(R"([null, null, "paused"])"),
       "unknown variant `paused`, expected one of `running`, `cancelled`, `done`"},
      {error_of<std::vector<BigTradeTier>>("[1]"), "invalid type: integer `1`, expected string or map"},
  };
  // EXPECT rather than ASSERT, so one wrong text does not hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The first element picks the kind and the second is its number. With no first element the refusal
// names the missing kind, unlike the length errors of the plain structs above.
TEST(MarketParams, APrintBarsTagLeadsItsArrayForm) {
  EXPECT_EQ(*read<core::PrintBars>(R"(["range", 8])"), (core::PrintBars{core::PrintBarsKind::range, 8}));
  EXPECT_EQ(error_of<core::PrintBars>("[]"), "missing field `kind`");
}

}  // namespace
}  // namespace corvane::market
