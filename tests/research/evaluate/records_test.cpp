// Evaluation records: gates with their defaults, splits with optional intervals, the
// placebo and the verdict, in both forms, and the key order their text shows.
#include "research/evaluate/records.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "research/records_fixture.hpp"

namespace corvane::research {
namespace {

using namespace testing;
using corvane::testing::check_value_reads;

// Checks how evaluation records are read from JSON and written back. Each record can come as an
// object or as an array in field order, and the tests pin which parts may be missing, the exact
// refusal texts and the sorted keys of the output. Most tests read a valid text first, then change
// one part at a time and compare either the value or the refusal. For gates, the trade minimum
// must be given and the rest falls back to defaults.
TEST(GatesRead, MinTradesIsRequiredTheRestDefault) {
  const Gates g = read_value<Gates>(js(R"({"minTrades":30})"));
  EXPECT_EQ(g, (Gates{30, std::nullopt, true, true, true}));
  // An array may stop early where the remaining fields have defaults; they are filled in by
  // position.
  EXPECT_EQ(read_value<Gates>(js("[30]")), g);
  // Null means the same as leaving the win rate out. The yes-or-no gates do not allow this: a null
  // there is refused.
  EXPECT_EQ(read_value<Gates>(js(R"({"minTrades":30,"minWinRate":null})")), g);
  EXPECT_EQ(read_value<Gates>(js(R"([30,0.55,false])")), (Gates{30, 0.55, false, true, true}));
  // A key given twice in the text keeps its last value.
  EXPECT_EQ(read_value<Gates>(js(R"({"minTrades":1,"minTrades":30})")), g);
  // Keys are written in alphabetical order whatever the field order, and an unset win rate is
  // written as null instead of being dropped.
  EXPECT_EQ(json::print(json::to_value(g)),
            R"({"ciAboveZero":true,"developmentPositive":true,"eachHalfPositive":true,"minTrades":30,"minWinRate":null})");
  // Whole-number fields refuse 30.0 as the wrong type and −1 as a wrong value. Too short and too
  // long arrays are refused with different texts.
  check_value_reads<Gates>({
      {R"({})", "missing field `minTrades`"},
      {R"([])", "invalid length 0, expected struct Gates with 5 elements"},
      {R"([30,null,true,true,true,true])", "invalid length 6, expected fewer elements in array"},
      {R"({"minTrades":30.0})", "invalid type: floating point `30.0`, expected u32"},
      {R"({"minTrades":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"minTrades":30,"ciAboveZero":null})", "invalid type: null, expected a boolean"},
      {R"({"minTrades":30,"minWinRate":"55%"})", "invalid type: string \"55%\", expected f64"},
      {R"("30")", "invalid type: string \"30\", expected struct Gates"},
  });
}

// A verdict is read from its word or from an object whose single key is the word and whose value
// is null. The match is case-sensitive, and it is written back as the plain word.
TEST(VerdictRead, WordsAndSingleKeyObjects) {
  EXPECT_EQ(read_value<Verdict>(js("\"lead\"")), Verdict::lead);
  EXPECT_EQ(read_value<Verdict>(js(R"({"lead":null})")), Verdict::lead);
  // An empty object and one with two keys get the same refusal, because neither has a single key
  // to name the verdict.
  check_value_reads<Verdict>({
      {R"("Lead")", "unknown variant `Lead`, expected one of `qualified`, `lead`, `rejected`"},
      {R"({"lead":1})", "invalid type: integer `1`, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"lead":null,"rejected":null})", "invalid value: map, expected map with a single key"},
      {R"(1)", "invalid type: integer `1`, expected string or map"},
  });
  EXPECT_EQ(json::print(json::to_value(Verdict::qualified)), "\"qualified\"");
}

TEST(SplitResultRead, IntervalsAreOptionalInObjectsButTakeTheirPlaceInArrays) {
  const std::string split = split_text();
  // A missing interval key reads as no interval, as null does: the array built from the unedited
  // text gives the same value below.
  const SplitResult s = read_value<SplitResult>(edited(js(split), "meanCiBlock5", std::nullopt));
  EXPECT_FALSE(s.mean_ci_block5 || s.mean_ci_block20);
  EXPECT_EQ(s.from, 1767225600000000000);
  const json::Record& record = json_decl(json::Tag<SplitResult>{});
  EXPECT_EQ(read_value<SplitResult>(positional(js(split), record, 8)), s);
  // An array has no keys to show which field is absent, so an interval without a value must still
  // hold its place; five elements are refused.
  EXPECT_EQ(outcome<SplitResult>(positional(js(split), record, 5)),
            "invalid length 5, expected struct SplitResult with 8 elements");
  // The halves are not optional, unlike the intervals: null is refused and a pair is required.
  EXPECT_EQ(outcome<SplitResult>(edited(js(split), "halves", "null")),
            "invalid type: null, expected a tuple of size 2");
  EXPECT_EQ(outcome<SplitResult>(edited(js(split), "from", "\"2026-01-01\"")),
            "invalid type: string \"2026-01-01\", expected i64");

  SplitResult w = s;
  w.mean_ci_block5 = Interval{-3.5, 12.25};
  // JSON has no NaN, so the second half is printed as null.
  w.halves = Interval{100.0, std::numeric_limits<double>::quiet_NaN()};
  const std::string text = json::print(json::to_value(w));
  // Keys are sorted as text, which puts meanCiBlock20 before meanCiBlock5. Floating values keep
  // their decimal, as in 100.0, while times stay whole numbers.
  EXPECT_TRUE(text.starts_with(R"({"from":1767225600000000000,"halves":[100.0,null],"meanCiBlock20":null,)"
                               R"("meanCiBlock5":[-3.5,12.25],"metrics":{)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(},"sessions":10,"to":1767830400000000000,"tradesPerSession":0.0})")) << text;
}

TEST(EvaluationRead, PlaceboIsOptionalAndEveryCaseIsWhole) {
  const std::string text = evaluation_text();
  const Evaluation e = read_value<Evaluation>(js(text));
  EXPECT_FALSE(e.placebo);
  EXPECT_EQ(e.verdict, Verdict::rejected);
  ASSERT_EQ(e.cases.size(), 1u);
  EXPECT_EQ(e.cases[0].fill_case, (FillCase{"base", 1.0}));
  EXPECT_EQ(e.cases[0].gates[0].gate, "Later trades \u2265 100");
  // Leaving the placebo out and giving it as null read the same; the writer picks the null, so the
  // key is present in its output.
  EXPECT_EQ(read_value<Evaluation>(edited(js(text), "placebo", std::nullopt)), e);
  const json::Value written = json::to_value(e);
  EXPECT_TRUE(written.find("placebo")->is_null());
  // Writing and reading again gives back an equal evaluation.
  EXPECT_EQ(read_value<Evaluation>(written), e);

  const json::Record& record = json_decl(json::Tag<Evaluation>{});
  EXPECT_EQ(read_value<Evaluation>(positional(js(text), record, 7)), e);
  // In the array form the seventh element cannot be left off, unlike the trailing defaults of the
  // gates.
  EXPECT_EQ(outcome<Evaluation>(positional(js(text), record, 6)),
            "invalid length 6, expected struct Evaluation with 7 elements");
  // Each row replaces or removes one key of a valid text. Faults inside nested records surface
  // with the inner record's own message, and an unknown key such as colour is ignored.
  check_edits<Evaluation>(text, {
      {"placebo", R"({"runs":1,"realMean":12.5,"placeboMedian":-3.0,"percentile":1.0})", kOk},
      {"placebo", R"([1,12.5,-3.0])", "invalid length 3, expected struct PlaceboResult with 4 elements"},
      {"placebo", R"({"runs":1,"realMean":null,"placeboMedian":-3.0,"percentile":1.0})", "invalid type: null, expected f64"},
      {"cases", "null", "invalid type: null, expected a sequence"},
      {"cases", "[[]]", "invalid length 0, expected struct CaseResult with 6 elements"},
      {"cases", R"([{"case":{"name":"base","slippageTicks":1}}])", "missing field `development`"},
      {"verdict", "\"pass\"", "unknown variant `pass`, expected one of `qualified`, `lead`, `rejected`"},
      {"laterFromSession", std::nullopt, "missing field `laterFromSession`"},
      {"colour", "1", kOk},
  });
  check_value_reads<GateResult>({
      {R"(["Later trades ≥ 100","142",true])", kOk},
      {R"(["Later trades ≥ 100","142"])", "invalid length 2, expected struct GateResult with 3 elements"},
      {R"({"gate":"g","measured":"m","passed":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  });
}

TEST(FillCaseRead, BothKeysRequired) {
  // The defaults fix the names and order that evaluations rely on: base with one tick of slippage,
  // then stressed with two.
  EXPECT_EQ(FillCase::defaults(), (std::vector<FillCase>{{"base", 1.0}, {"stressed", 2.0}}));
  // Slippage is a floating value, so a whole 1 is accepted, and an extra key passes in an object
  // although an extra array element is refused.
  check_value_reads<FillCase>({
      {R"({"name":"base","slippageTicks":1,"extra":true})", kOk},
      {R"({"name":"base"})", "missing field `slippageTicks`"},
      {R"(["base"])", "invalid length 1, expected struct FillCase with 2 elements"},
      {R"(["base",1,2])", "invalid length 3, expected fewer elements in array"},
  });
}

}  // namespace
}  // namespace corvane::research
