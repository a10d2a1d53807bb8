// The intel tool records: how the inputs read and refuse, how the outputs write (every
// key, absent values as null, decimals and instants as numbers), and the levels update's
// topic text in declared key order.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "intel/io/intel_inputs.hpp"
#include "intel/io/level_source_info.hpp"
#include "intel/io/provider_entry.hpp"
#include "intel/io/source_draft.hpp"
#include "intel/io/test_source_output.hpp"
#include "intel/scripted_provider.hpp"
#include "protocol/topics.hpp"
#include "support/json_reads.hpp"

namespace corvane::intel::io {
namespace {

namespace json = core::json;
using corvane::testing::check_value_reads;
using corvane::testing::js;
using corvane::testing::kAccepted;

constexpr const char* kSpec =
    R"({"version":1,"id":"acme","name":"Acme levels","vendor":"Acme","baseUrl":"https://api.acme.example",)"
    R"("instruments":[{"root":"NQ","ticker":"NDX"}],"requests":[{"id":"classic","package":"Classic","path":"/x"}]})";

// Places the spec first and appends the rest before the closing brace, so a non-empty rest must
// begin with its own comma. An empty rest gives an object with the single key spec.
std::string with_spec(const std::string& rest) { return std::string(R"({"spec":)") + kSpec + rest + "}"; }

// An array is read by position, so with no fields even one element is too many. In the row with
// both b and a, the refusal names a although b is written first, so the order in the text does not
// decide which key is reported.
TEST(IntelInputs, TheThreeWithoutFieldsTakeOnlyAnEmptyObjectOrArray) {
  const std::vector<corvane::testing::ReadRow> rows{
      {"{}", std::string(kAccepted)},
      {"[]", std::string(kAccepted)},
      {R"({"a":1})", "unknown field `a`, there are no fields"},
      {R"({"b":1,"a":2})", "unknown field `a`, there are no fields"},
      {"[1]", "invalid length 1, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct ListIntelProvidersInput"},
      {R"("x")", "invalid type: string \"x\", expected struct ListIntelProvidersInput"},
  };
  check_value_reads<ListIntelProvidersInput>(rows);
  check_value_reads<ListLevelSourcesInput>({{R"({"a":1})", "unknown field `a`, there are no fields"}, {"[]", std::string(kAccepted)}});
  check_value_reads<ListSourceDraftsInput>({{R"({"a":1})", "unknown field `a`, there are no fields"}, {"{}", std::string(kAccepted)}});
}

// The array row fills instrument, asOf and provider in that order, with null standing for an
// absent asOf. The row with provider 5 also lacks instrument, yet the wrong type is what gets
// reported: a bad value that is present wins over a missing field.
TEST(IntelInputs, GetLevelsAndGetConversionReadTheirKeysOnly) {
  check_value_reads<GetLevelsInput>({
      {"{}", "missing field `instrument`"},
      {R"({"instrument":null})", "invalid type: null, expected a string"},
      {R"({"instrument":"NQ","foo":1})", "unknown field `foo`, expected one of `instrument`, `asOf`, `provider`"},
      {R"({"Instrument":"NQ"})", "unknown field `Instrument`, expected one of `instrument`, `asOf`, `provider`"},
      {R"({"provider":5})", "invalid type: integer `5`, expected a string"},
      {R"(["NQ",null,"acme"])", std::string(kAccepted)},
  });
  // For the optional keys, leaving one out and giving null must read to equal values, so later
  // code cannot tell the two apart.
  auto plain = json::from_value<GetLevelsInput>(js(R"({"instrument":"NQ"})"));
  auto nulls = json::from_value<GetLevelsInput>(js(R"({"instrument":"NQ","asOf":null,"provider":null})"));
  ASSERT_TRUE(plain && nulls);
  EXPECT_EQ(*plain, *nulls);
  EXPECT_EQ(*plain, (GetLevelsInput{"NQ", std::nullopt, std::nullopt}));
  auto dated = json::from_value<GetLevelsInput>(js(R"({"instrument":"NQ","asOf":"2026-01-02"})"));
  ASSERT_TRUE(dated);
  // A date without a time reads as midnight UTC: 1767312000 seconds after the Unix epoch, in
  // nanoseconds.
  EXPECT_EQ(dated->as_of, core::Timestamp{1'767'312'000'000'000'000});

  check_value_reads<GetConversionInput>({
      {R"({"from":"NDX"})", "missing field `to`"},
      {R"({"to":"NQ"})", "missing field `from`"},
      {R"({"from":"NDX","to":"NQ","provider":null})", std::string(kAccepted)},
  });
  // With one known field the refusal says "expected `id`", without the "one of" used when there
  // are several.
  check_value_reads<DiscardSourceDraftInput>({
      {R"({"id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"acme","draftId":"x"})", "unknown field `draftId`, expected `id`"},
  });
}

// Unlike asOf or provider, samples is not nullable: leaving it out gives an empty map, while an
// explicit null is a type error.
TEST(IntelInputs, SamplesDefaultToEmptyAndRefuseNull) {
  auto plain = json::from_value<TestSourceInput>(js(with_spec("")));
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_TRUE(plain->samples.empty());
  EXPECT_EQ(plain->spec.id, "acme");
  check_value_reads<TestSourceInput>({
      {with_spec(R"(,"samples":null)"), "invalid type: null, expected a map"},
      {R"({"samples":{}})", "missing field `spec`"},
  });
  check_value_reads<DraftSourceInput>({{with_spec(R"(,"samples":null)"), "invalid type: null, expected a map"}});
  // Sample bodies are kept as plain JSON, so the null nested inside the array survives the read
  // and prints back unchanged.
  auto kept = json::from_value<DraftSourceInput>(js(with_spec(R"(,"samples":{"main":[1,{"a":null}]})")));
  ASSERT_TRUE(kept);
  EXPECT_EQ(json::print(kept->samples.at("main")), R"([1,{"a":null}])");
  // The input gave no note, yet writing the value back still produces the key, with null.
  EXPECT_EQ(json::print(json::to_value(*kept)).find(R"("note":null)") != std::string::npos, true)
      << "the input echo writes every key";
}

// The expected texts list keys alphabetically, as the JSON value prints them, and not in the order
// the members are initialised. An empty list stays a list, so levels is [] where an absent status
// is null.
TEST(IntelOutputs, AbsentValuesAreWrittenAsNull) {
  TestedRequest request{"main", "sample", std::nullopt, std::nullopt, std::nullopt, {}};
  EXPECT_EQ(json::print(json::to_value(request)),
            R"({"asOf":null,"id":"main","levels":[],"message":null,"status":null,"url":"sample"})");
  EXPECT_EQ(json::print(json::to_value(PoolCalls{"default", 3, std::nullopt})), R"({"cap":null,"pool":"default","used":3})");

  LevelSourceInfo info;
  info.provider_id = "acme";
  const auto written = json::to_value(info);
  // The two loops draw the line between kinds of emptiness: a single optional value becomes null,
  // a collection with nothing in it becomes [].
  for (const char* key : {"schedule", "spec", "history"}) EXPECT_TRUE(written.find(key)->is_null()) << key;
  for (const char* key : {"packages", "instruments", "callsToday"}) EXPECT_EQ(json::print(*written.find(key)), "[]") << key;
  EXPECT_EQ(json::print(json::to_value(ListSourceDraftsOutput{})), R"({"drafts":[]})");
  EXPECT_EQ(json::print(json::to_value(ListIntelProvidersOutput{})), R"({"providers":[]})");

  // Four members are given and five are left empty. All nine keys must be written, and the five
  // empty ones are those checked for null below.
  DeclaredLevel declared{"acme.classic.zero_gamma", "zero_gamma", "Zero Gamma", {}, "gamma", {}, {}, {}, {}};
  const auto level = json::to_value(declared);
  EXPECT_EQ(level.as_object().size(), 9u);
  for (const char* key : {"short", "endpoint", "description", "concept", "style"})
    EXPECT_TRUE(level.find(key)->is_null()) << key;
}

// Two rules meet in one record: an absent phase drops its key entirely, while an absent latency
// keeps its key with null. With neither phase set, eight keys remain.
TEST(IntelOutputs, ProviderHealthLeavesOutOnlyItsAbsentPhases) {
  core::ProviderHealth health;
  health.provider_id = "acme";
  health.kind = core::ProviderKind::intelligence;
  auto plain = json::to_value(health);
  EXPECT_EQ(plain.as_object().size(), 8u);
  EXPECT_FALSE(plain.find("connection"));
  EXPECT_FALSE(plain.find("accounts"));
  EXPECT_TRUE(plain.find("latencyMs")->is_null());
  // Setting one phase alone shows that each is left out on its own account, not as a pair.
  health.accounts = core::ConnectionPhase{};
  auto with_accounts = json::to_value(health);
  EXPECT_TRUE(with_accounts.find("accounts"));
  EXPECT_FALSE(with_accounts.find("connection"));
  // JSON has no spelling for NaN, so it is written as null, the same as a latency that was never
  // set.
  health.latency_ms = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(json::to_value(health).find("latencyMs")->is_null()) << "a value that is not finite";
  IntelProviderEntry entry{"acme", "Acme levels", testing::ScriptedProvider::levels_only(), health};
  EXPECT_EQ(json::print(*json::to_value(entry).find("capabilities")),
            R"({"conversions":false,"history":false,"levels":true,"packages":[],"profiles":false,)"
            R"("realtime":false,"rthOnly":false,"vendor":"Acme"})");
}

// Here to_text writes keys as declared, so instrument and levels come before asOf and provider;
// the values printed through to_value above come out alphabetically instead.
TEST(LevelsUpdateText, KeysInDeclaredOrderAndDecimalsAsNumbers) {
  auto update = testing::update({testing::level("acme.classic.zero_gamma", "21500"),
                                 testing::level("acme.classic.call_wall", "21500.25"),
                                 testing::level("acme.classic.put_wall", "-3")},
                                1'767'364'200'000'000'000);
  update.provider = "acme";
  // The third level, put_wall, becomes the unavailable case: no price, a reason in its place, and
  // a native price of -3 that must still be written.
  update.levels[2].price.reset();
  update.levels[2].unavailable_reason = "not applicable";
  update.levels[2].native_price = core::Price(core::ExactDecimal(-3));
  const std::string text = json::to_text(update);
  // The whole first level is matched, to pin key order and nulls at every depth. The price was
  // given as the string "21500" and must come out as a bare number, without quotes or added
  // decimals.
  EXPECT_TRUE(text.starts_with(R"({"instrument":"NQZ6.CME","levels":[{"key":"acme.classic.zero_gamma",)"
                               R"("instrument":"NQZ6.CME","label":"acme.classic.zero_gamma","short":null,)"
                               R"("group":"gamma","price":21500,"unavailableReason":null,"nativePrice":null,)"
                               R"("source":{"vendor":"Acme","package":"Classic","field":"acme.classic.zero_gamma",)"
                               R"("basis":"NDX","endpoint":null,"asOf":0,"conversion":null},"concept":null})"))
      << text;
  EXPECT_NE(text.find(R"("price":21500.25,)"), std::string::npos);
  EXPECT_NE(text.find(R"("price":null,"unavailableReason":"not applicable","nativePrice":-3,)"), std::string::npos);
  // The update's instant is written as a whole number of nanoseconds, all 19 digits, with no
  // exponent.
  EXPECT_TRUE(text.ends_with(R"(],"asOf":1767364200000000000,"provider":"acme"})")) << text;
  // Working on a copy leaves the update as it was; with its levels cleared, the key must stay and
  // hold an empty list.
  auto empty = update;
  empty.levels.clear();
  EXPECT_NE(json::to_text(empty).find(R"("levels":[])"), std::string::npos);
}

}  // namespace
}  // namespace corvane::intel::io
