// Price conversions of a level-source spec: the tagged JSON form of the four models (the
// declared ones passing over foreign keys, the request model refusing them), and the
// conversion records the declared models make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "intel/source/spec/convert.hpp"
#include "support/json_reads.hpp"

namespace corvane::intel {
namespace {

namespace json = core::json;
using corvane::testing::accepted_both;
using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;
using corvane::testing::refusal;

TEST(ConvertSpecJson, Models) {
  EXPECT_EQ(accepted_both<ConvertSpec>(R"({"model":"ratio","ratio":1.5})"), ConvertSpec(ConvertRatio{1.5}));
  // The tag may stand anywhere among the members.
  EXPECT_EQ(accepted_both<ConvertSpec>(R"({"ratio":10,"model":"ratio"})"), ConvertSpec(ConvertRatio{10}));
  EXPECT_EQ(accepted_both<ConvertSpec>(R"({"model":"additive","additive":-12.5})"),
            ConvertSpec(ConvertAdditive{-12.5}));
  // In the array form the tag comes first and the model's fields follow in declared order:
  // multiplier 2, additive 3.
  EXPECT_EQ(accepted_both<ConvertSpec>(R"(["affine",2,3])"), ConvertSpec(ConvertAffine{2, 3}));
  // The declared models pass over keys they do not know.
  EXPECT_EQ(accepted_both<ConvertSpec>(R"({"model":"ratio","ratio":10,"note":"x"})"), ConvertSpec(ConvertRatio{10}));

  // Path and multiplier are all a request needs; the query defaults to an empty map and the other
  // members to nothing.
  const auto request = accepted_both<ConvertSpec>(R"({"model":"request","path":"/conv","multiplier":"m"})");
  const auto* r = std::get_if<ConvertRequest>(&request);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->query.empty());
  EXPECT_FALSE(r->additive);
  EXPECT_FALSE(r->every_seconds);

  // The writer leaves nothing out: unset members are written as null, and the tag sorts in among
  // the other keys.
  const json::Value written = json::to_value(request);
  std::vector<std::string> keys;
  for (const auto& [k, v] : written.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"additive", "contract", "everySeconds", "method", "model",
                                            "multiplier", "path", "pool", "query"}));
  EXPECT_EQ(json::print(json::to_value(request)),
            R"({"additive":null,"contract":null,"everySeconds":null,"method":null,"model":"request",)"
            R"("multiplier":"m","path":"/conv","pool":null,"query":{}})");
  EXPECT_EQ(json::print(json::to_value(ConvertSpec(ConvertRatio{1.5}))), R"({"model":"ratio","ratio":1.5})");
  // Holds only because the reader takes null for the optional members, which is how the writer
  // shows them unset.
  EXPECT_EQ(json::from_value<ConvertSpec>(json::to_value(request)), request);
}

TEST(ConvertSpecJson, Refusals) {
  // The tag is settled first, so an object without `model` fails on that whatever else it holds.
  // In the array form the length counts only what follows the tag: `["affine",2]` has length 1.
  // The request model refuses even `ratio`, a key of another model. `query` has a default but does
  // not take null, while `everySeconds` does. Numbers are not converted: "2" is no f64 and 60.0 is
  // no u32.
  check_value_reads<ConvertSpec>({
      {R"({"ratio":2})", "missing field `model`"},
      {"{}", "missing field `model`"},
      {"[]", "missing field `model`"},
      {R"({"model":"linear"})", "unknown variant `linear`, expected one of `ratio`, `additive`, `affine`, `request`"},
      {R"({"model":"Ratio","ratio":2})",
       "unknown variant `Ratio`, expected one of `ratio`, `additive`, `affine`, `request`"},
      {R"({"model":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"("ratio")", "invalid type: string \"ratio\", expected internally tagged enum ConvertSpec"},
      {"null", "invalid type: null, expected internally tagged enum ConvertSpec"},
      {R"({"model":"ratio","ratio":"2"})", "invalid type: string \"2\", expected f64"},
      {R"({"model":"ratio"})", "missing field `ratio`"},
      {R"({"model":"affine","additive":1})", "missing field `multiplier`"},
      {R"({"model":"affine","multiplier":2})", "missing field `additive`"},
      {R"(["affine",2])", "invalid length 1, expected struct variant ConvertSpec::Affine with 2 elements"},
      {R"(["ratio"])", "invalid length 0, expected struct variant ConvertSpec::Ratio with 1 element"},
      {R"(["ratio",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"({"model":"request","path":"/c","multiplier":"m","note":"x"})",
       "unknown field `note`, expected one of `path`, `query`, `multiplier`, `additive`, `contract`, "
       "`method`, `everySeconds`, `pool`"},
      {R"({"model":"request","path":"/c","multiplier":"m","ratio":1})",
       "unknown field `ratio`, expected one of `path`, `query`, `multiplier`, `additive`, `contract`, "
       "`method`, `everySeconds`, `pool`"},
      {R"({"model":"request"})", "missing field `path`"},
      {R"({"model":"request","path":"/c"})", "missing field `multiplier`"},
      {R"({"model":"request","path":"/c","multiplier":"m","query":null})", "invalid type: null, expected a map"},
      {R"({"model":"request","path":"/c","multiplier":"m","everySeconds":60.0})",
       "invalid type: floating point `60.0`, expected u32"},
      {R"({"model":"request","path":"/c","multiplier":"m","everySeconds":-5})",
       "invalid value: integer `-5`, expected u32"},
      {R"({"model":"request","path":"/c","multiplier":"m","everySeconds":null})", std::string(kAccepted)},
      {R"(["request","/c"])", "invalid length 2, expected struct ConvertRequest with 8 elements"},
      {R"(["request"])", "invalid length 0, expected struct ConvertRequest with 8 elements"},
  });
  // From text too, a repeated key of a declared model fails.
  EXPECT_EQ(refusal<ConvertSpec>(R"({"model":"ratio","ratio":1,"ratio":2})"), "duplicate field `ratio`");
}

// JSON has no NaN, so the ratio is written as null, and null is not accepted where a number is
// required. This is the one spec here that does not survive writing and reading back.
TEST(ConvertSpecJson, ARatioThatIsNotFiniteIsWrittenAsNullAndNotReadBack) {
  const json::Value written = json::to_value(ConvertSpec(ConvertRatio{std::numeric_limits<double>::quiet_NaN()}));
  EXPECT_TRUE(written.find("ratio")->is_null());
  EXPECT_FALSE(json::from_value<ConvertSpec>(written));
}

core::ExactDecimal d(std::string_view text) { return *core::parse_decimal_text(text); }

// The record is expected to carry these values over unchanged, so the id, names and instrument
// checked below have to change together with them.
core::ConversionContext context() {
  return {"acme-levels-ndx-nqz6", "NDX", *core::InstrumentId::from_str("NQZ6.CME"), "acme-levels",
          core::Timestamp{1'700'000'000'000'000'000}};
}

// Conversion takes two steps: fixed_terms turns the declared model into exact ratio, additive and
// method, then record_from_terms joins them with the context and checks them.
TEST(ConversionFromTerms, DeclaredModelsGiveTheirTermsAndMethod) {
  struct Row {
    ConvertSpec spec;
    std::string ratio;
    std::string additive;
    std::string method;
  };
  // A model that declares one number gets the neutral value for the other: additive 0 beside a
  // ratio, ratio 1 beside an additive. The affine ratio 0.1 shows that a double becomes the short
  // decimal 0.1, not its binary expansion.
  const std::vector<Row> rows = {
      {ConvertRatio{41.25}, "41.25", "0", "ratio"},
      {ConvertAdditive{-12.5}, "1", "-12.5", "additive"},
      {ConvertAffine{0.1, 3}, "0.1", "3", "affine"},
  };
  for (const auto& row : rows) {
    const auto terms = fixed_terms(row.spec);
    ASSERT_TRUE(terms) << row.method;
    EXPECT_EQ(terms->method, row.method);
    const auto record = record_from_terms(context(), *terms);
    // The error is streamed so that a refused record says why, before the checks below dereference
    // it.
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->ratio, d(row.ratio)) << row.method;
    EXPECT_EQ(record->additive, d(row.additive)) << row.method;
    EXPECT_EQ(record->method, row.method);
    EXPECT_EQ(record->id, "acme-levels-ndx-nqz6");
    EXPECT_EQ(record->from, "NDX");
    EXPECT_EQ(record->to.str(), "NQZ6.CME");
    EXPECT_EQ(record->source, "acme-levels");
    // Declared terms come from no pair of prices and no contract, so these members stay empty.
    EXPECT_FALSE(record->from_price);
    EXPECT_FALSE(record->to_price);
    EXPECT_FALSE(record->contract);
  }
  // A request model holds selectors, not numbers, so it has no fixed terms to give.
  EXPECT_FALSE(fixed_terms(ConvertRequest{"/c", {}, "m", {}, {}, {}, {}, {}}));
  // A number that is not finite becomes 0, which the record then refuses as a ratio.
  const auto nan = fixed_terms(ConvertRatio{std::numeric_limits<double>::infinity()});
  // The first step succeeds even for infinity. The refusal comes from record_from_terms, so a
  // caller has to check both results.
  ASSERT_TRUE(nan);
  EXPECT_TRUE(nan->terms.ratio.is_zero());
  EXPECT_EQ(record_from_terms(context(), *nan).error(), "conversion prices must be positive");
}

// Zero and negative ratios pass through fixed_terms as they are, and the record refuses them. The
// limit is on the ratio alone: the additive -12.5 above is accepted.
TEST(ConversionFromTerms, ARatioNotAboveZeroIsRefused) {
  for (const double ratio : {0.0, -1.0}) {
    // The terms are asserted to exist, so the refusal below is known to come from the second step.
    const auto terms = fixed_terms(ConvertRatio{ratio});
    ASSERT_TRUE(terms);
    const auto record = record_from_terms(context(), *terms);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), "conversion prices must be positive");
  }
}

}  // namespace
}  // namespace corvane::intel
