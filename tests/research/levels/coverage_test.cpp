// Level coverage of a run: which keys are required, optional texts that stand as null in
// the array form, and the instrument kept as stored text.
#include "research/levels/coverage.hpp"

#include <gtest/gtest.h>

#include "research/records_fixture.hpp"

namespace corvane::research {
namespace {

using namespace testing;
using corvane::testing::check_value_reads;

// Checks how the level coverage of a run is read and written, first for one input and then for the
// whole record that lists the inputs. This text is the valid input from which the tests build
// their array forms and the larger coverage text. Optional parts may be null or absent in an
// object but need their place in an array.
constexpr std::string_view kInput =
    R"({"name":"acme.major_long_gamma","series":"acme.state.major_long_gamma","vendor":"Acme",)"
    R"("label":null,"instrument":"nq","basis":"NDX","firstDate":"2026-01-02","lastDate":null,"sessions":19})";

TEST(LevelCoverageRead, RequiredKeysAndOptionalTexts) {
  const LevelInputCoverage input = read_value<LevelInputCoverage>(js(kInput));
  EXPECT_EQ(input.instrument, "nq");  // not read as an instrument id
  EXPECT_FALSE(input.label || input.last_date);
  const json::Record& record = json_decl(json::Tag<LevelInputCoverage>{});
  // All nine fields in order read back to the same value. The last is the session count, so eight
  // elements are refused even though some earlier ones are null.
  EXPECT_EQ(read_value<LevelInputCoverage>(positional(js(kInput), record, 9)), input);
  EXPECT_EQ(outcome<LevelInputCoverage>(positional(js(kInput), record, 8)),
            "invalid length 8, expected struct LevelInputCoverage with 9 elements");
  EXPECT_EQ(json::print(json::to_value(input)),
            R"({"basis":"NDX","firstDate":"2026-01-02","instrument":"nq","label":null,"lastDate":null,)"
            R"("name":"acme.major_long_gamma","series":"acme.state.major_long_gamma","sessions":19,"vendor":"Acme"})");

  // The two used dates are left out here and read as none, in line with a run that used 0
  // sessions.
  const std::string coverage = std::string(R"({"inputs":[)") + std::string(kInput) +
                               R"(],"sessionsRead":20,"sessionsUsed":0,"excludedDates":["2026-01-05"]})";
  const LevelCoverage c = read_value<LevelCoverage>(js(coverage));
  EXPECT_FALSE(c.used_from || c.used_to);
  // An empty coverage still writes each key: lists as [], counts as 0 and missing dates as null.
  EXPECT_EQ(json::print(json::to_value(LevelCoverage{})),
            R"({"excludedDates":[],"inputs":[],"sessionsRead":0,"sessionsUsed":0,"usedFrom":null,"usedTo":null})");
  // 4294967296 is one more than an unsigned 32-bit count can hold, so it is refused, not wrapped
  // to 0.
  check_edits<LevelCoverage>(coverage, {
      {"excludedDates", std::nullopt, "missing field `excludedDates`"},
      {"sessionsRead", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"sessionsRead", "2.0", "invalid type: floating point `2.0`, expected u32"},
      {"inputs", R"([["n","s","v",null,"i",null,null,null]])",
       "invalid length 8, expected struct LevelInputCoverage with 9 elements"},
      {"usedFrom", "\"2026-01-02\"", kOk},
  });
  // Here both used dates stand as null so that the excluded dates keep the sixth place; with five
  // elements that required list is missing.
  check_value_reads<LevelCoverage>({
      {R"([[],20,20,null,null,[]])", kOk},
      {R"([[],20,20,null,null])", "invalid length 5, expected struct LevelCoverage with 6 elements"},
      {R"("none")", "invalid type: string \"none\", expected struct LevelCoverage"},
  });
}

}  // namespace
}  // namespace corvane::research
