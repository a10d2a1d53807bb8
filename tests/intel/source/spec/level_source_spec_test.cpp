// The level-source spec as JSON: what the seven required keys read into, what is written
// back, which nulls and keys are refused with which words, the array form, and the parts
// of the top record (auth, instrument mappings).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "intel/source/spec/level_source_spec.hpp"
#include "support/json_reads.hpp"

namespace corvane::intel {
namespace {

namespace json = core::json;
using corvane::testing::accepted_both;
using corvane::testing::check_value_reads;
using corvane::testing::js;
using corvane::testing::kAccepted;
using corvane::testing::refusal;
using corvane::testing::refusal_both;
using corvane::testing::value_refusal;

// The required keys but `version`.
constexpr std::string_view kRequired =
    R"("id":"acme-levels","name":"Acme levels","vendor":"Acme",)"
    R"("baseUrl":"https://api.acme.example/v2","instruments":[{"root":"NQ","ticker":"NDX"}],)"
    R"("requests":[{"id":"classic","package":"Classic","path":"/{ticker}/classic"}])";

// The spec of the seven required keys with `extra` members after them.
std::string spec_with(std::string_view extra = {}) {
  // `extra` is one or more members without braces or a leading comma. They come last, so a key
  // repeated there is the second of its kind in the text.
  std::string out = R"({"version":1,)" + std::string(kRequired);
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

// `version` is pasted as raw JSON, so a text version brings its own quotes. It stands last here,
// after the other required keys.
std::string spec_of_version(std::string_view version) {
  return "{" + std::string(kRequired) + R"(,"version":)" + std::string(version) + "}";
}

// Keeps the order in which the object yields its members, so comparing the result checks the order
// as well as the names.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& [k, e] : v.as_object()) out.push_back(k);
  return out;
}

// Only the required keys are given, so each value checked from `auth` to `record_raw` is a
// default. The second half pins the written form: defaults are spelled out and unset members
// appear as null.
TEST(LevelSourceSpecJson, TheSevenRequiredKeysTakeEveryOtherDefaultAndWriteThirteen) {
  const auto spec = accepted_both<LevelSourceSpec>(spec_with());
  EXPECT_EQ(spec.version, 1u);
  EXPECT_EQ(spec.base_url, "https://api.acme.example/v2");
  EXPECT_FALSE(spec.auth);
  EXPECT_TRUE(spec.headers.empty());
  // Equality with a default-built ScheduleSpec would also hold if the defaults themselves changed,
  // so the members are checked one by one after it.
  EXPECT_EQ(spec.schedule, ScheduleSpec{});
  EXPECT_EQ(spec.schedule.every_seconds, 60u);
  EXPECT_FALSE(spec.schedule.window);
  EXPECT_EQ(spec.schedule.off_hours, OffHours::once);
  EXPECT_FALSE(spec.schedule.off_hours_every_seconds);
  EXPECT_EQ(spec.limits, LimitsSpec{});
  EXPECT_FALSE(spec.history);
  EXPECT_TRUE(spec.record_raw);
  ASSERT_EQ(spec.instruments.size(), 1u);
  EXPECT_FALSE(spec.instruments[0].basis);
  EXPECT_FALSE(spec.instruments[0].convert);

  const json::Value written = json::to_value(spec);
  EXPECT_EQ(keys_of(written),
            (std::vector<std::string>{"auth", "baseUrl", "headers", "history", "id", "instruments",
                                      "limits", "name", "recordRaw", "requests", "schedule",
                                      "vendor", "version"}));
  EXPECT_EQ(json::print(*written.find("schedule")),
            R"({"everySeconds":60,"offHours":"once","offHoursEverySeconds":null,"window":null})");
  // `pools` is a map and is written empty as {}, while the unset single values are written as
  // null.
  EXPECT_EQ(json::print(*written.find("limits")),
            R"({"backoffMaxSeconds":null,"backoffSeconds":null,"dailyQuota":null,"errorMessage":null,)"
            R"("pools":{},"resetAt":null,"timeZone":null,"timeoutMs":null})");
  EXPECT_TRUE(written.find("auth")->is_null());
  EXPECT_TRUE(written.find("history")->is_null());
  // The written form contains nulls and sorted keys that the input did not have, and must still
  // read as an equal spec.
  EXPECT_EQ(json::from_value<LevelSourceSpec>(written), spec);
}

TEST(LevelSourceSpecJson, WhatIsWrittenReadsBackAsTheSameSpec) {
  // The values differ from the defaults where they can, for example 30 seconds instead of 60 and
  // `recordRaw` false, because a member lost on the way would otherwise come back as its default
  // and go unnoticed.
  const std::string full = spec_with(
      R"("auth":{"in":"query","name":"apikey"},"headers":{"User-Agent":"corvane","Accept":"application/json"},)"
      R"("schedule":{"everySeconds":30,"window":{"session":"us_rth"},"offHours":"poll","offHoursEverySeconds":600},)"
      R"("limits":{"dailyQuota":500,"pools":{"history":20},"resetAt":"06:00","timeZone":"UTC","timeoutMs":5000},)"
      R"("history":{"path":"/hist/{ticker}/{date}","daysBack":30,"dailyCap":50,"tickers":[["NQ_NDX","NQ"]]},)"
      R"("recordRaw":false)");
  const auto spec = accepted_both<LevelSourceSpec>(full);
  EXPECT_EQ(spec.headers.begin()->first, "Accept");  // names in byte order
  ASSERT_TRUE(spec.history);
  // A history ticker is given here in its array form, as a pair of strings, and fills the record
  // in declared order.
  EXPECT_EQ(spec.history->tickers, (std::vector<HistoryTicker>{{"NQ_NDX", "NQ"}}));
  // The value and the text are separate ways in and out, so each gets its own round trip.
  EXPECT_EQ(json::from_value<LevelSourceSpec>(json::to_value(spec)), spec);
  EXPECT_EQ(json::from_text<LevelSourceSpec>(json::to_text(spec)), spec);
}

TEST(LevelSourceSpecJson, NullsAndKeys) {
  // For these members null means the same as leaving the key out.
  EXPECT_EQ(accepted_both<LevelSourceSpec>(spec_with(R"("auth":null,"history":null,"schedule":{"window":null})")),
            accepted_both<LevelSourceSpec>(spec_with()));
  // Having a default is not the same as taking null: `headers`, `schedule`, `limits` and
  // `recordRaw` may be absent but not null. Keys and variant names are matched by case. Missing
  // keys are reported in declared order, `version` before `id`, but only after the members present
  // have been read: `{"vendor":5}` fails on its type although `version` is missing too.
  check_value_reads<LevelSourceSpec>({
      {spec_with(R"("auth":null,"history":null,"schedule":{"window":null})"), std::string(kAccepted)},
      {spec_with(R"("headers":null)"), "invalid type: null, expected a map"},
      {spec_with(R"("schedule":null)"), "invalid type: null, expected struct ScheduleSpec"},
      {spec_with(R"("limits":null)"), "invalid type: null, expected struct LimitsSpec"},
      {spec_with(R"("recordRaw":null)"), "invalid type: null, expected a boolean"},
      {spec_with(R"("headers":{"Accept":5})"), "invalid type: integer `5`, expected a string"},
      {spec_with(R"("BaseUrl":"x")"),
       "unknown field `BaseUrl`, expected one of `version`, `id`, `name`, `vendor`, `baseUrl`, "
       "`auth`, `headers`, `instruments`, `requests`, `schedule`, `limits`, `history`, `recordRaw`"},
      {spec_with(R"("schedule":{"every":5})"),
       "unknown field `every`, expected one of `everySeconds`, `window`, `offHours`, "
       "`offHoursEverySeconds`"},
      {spec_with(R"("schedule":{"offHours":"Poll"})"),
       "unknown variant `Poll`, expected one of `once`, `never`, `poll`"},
      {spec_with(R"("schedule":{"window":{"session":"eth"}})"),
       "unknown variant `eth`, expected `us_rth`"},
      {"{}", "missing field `version`"},
      {R"({"version":1})", "missing field `id`"},
      {R"({"vendor":5})", "invalid type: integer `5`, expected a string"},
  });
}

TEST(LevelSourceSpecJson, VersionIsAnyU32) {
  // The reader checks only the type and range. 4294967295 is the largest u32 and passes, one more
  // is refused. 1.0 fails although it is a whole number, because it is written as floating point.
  // -1 is an integer, so it is called an invalid value, not an invalid type.
  check_value_reads<LevelSourceSpec>({
      {spec_of_version("1.5"), "invalid type: floating point `1.5`, expected u32"},
      {spec_of_version("1.0"), "invalid type: floating point `1.0`, expected u32"},
      {spec_of_version("\"1\""), "invalid type: string \"1\", expected u32"},
      {spec_of_version("-1"), "invalid value: integer `-1`, expected u32"},
      {spec_of_version("4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {spec_of_version("4294967295"), std::string(kAccepted)},
  });
  // The JSON reader accepts a version other than 1, so limiting versions is not its job.
  EXPECT_EQ(accepted_both<LevelSourceSpec>(spec_of_version("7")).version, 7u);
}

TEST(LevelSourceSpecJson, OfTwoFaultyMembersTheKeyThatSortsFirstIsReported) {
  // From a value members are met in byte order of their keys, wherever the text put them.
  const std::string text = R"({"version":"1","id":7,"name":"n","vendor":"v","baseUrl":"u",)"
                           R"("instruments":[],"requests":[]})";
  EXPECT_EQ(value_refusal<LevelSourceSpec>(text), "invalid type: integer `7`, expected a string");
  // From text they are met as written.
  EXPECT_EQ(refusal<LevelSourceSpec>(text), "invalid type: string \"1\", expected u32");
}

TEST(LevelSourceSpecJson, ARepeatedKeyFailsInTextAndTheLastWinsInAValue) {
  // The two values differ, so the result shows which of them was kept.
  const std::string text = spec_with(R"("recordRaw":true,"recordRaw":false)");
  EXPECT_EQ(refusal<LevelSourceSpec>(text), "duplicate field `recordRaw`");
  // A parsed value holds one member per key, so the repetition is already gone when the spec is
  // read; the later false has replaced true.
  auto v = json::from_value<LevelSourceSpec>(js(text));
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->record_raw);
}

// Elements are matched by position in declared order, from `version` to `recordRaw`. Trailing ones
// may be left out only when they have defaults.
TEST(LevelSourceSpecJson, ArrayForm) {
  const std::string five = R"([1,"acme","Acme levels","Acme","https://a.example")";
  // Each string extends the one before and is left open, so every use below adds the closing
  // bracket.
  const std::string seven = five + R"(,null,{})";
  const std::string nine = seven + R"(,[],[])";
  // These four are `schedule`, `limits`, `history` and `recordRaw`. The empty list for `limits` is
  // itself the array form, with all its members left at their defaults.
  const std::string thirteen = nine + R"(,{},[],null,false)";
  // Five elements are reported as length 7: `auth` and `headers` take their defaults when absent,
  // and the first required element not there is `instruments`, at index 7. Seven elements
  // therefore give the same message.
  EXPECT_EQ(refusal_both<LevelSourceSpec>(five + "]"),
            "invalid length 7, expected struct LevelSourceSpec with 13 elements");
  EXPECT_EQ(refusal_both<LevelSourceSpec>(seven + "]"),
            "invalid length 7, expected struct LevelSourceSpec with 13 elements");
  // With eight elements `instruments` is there, and `requests` at index 8 is the one not found.
  EXPECT_EQ(refusal_both<LevelSourceSpec>(R"([1,"acme","Acme levels","Acme","https://a.example",null,{},[]])"),
            "invalid length 8, expected struct LevelSourceSpec with 13 elements");
  // Nine elements are the shortest form accepted, since the remaining four have defaults.
  EXPECT_EQ(accepted_both<LevelSourceSpec>(nine + "]").schedule, ScheduleSpec{});
  const auto all = accepted_both<LevelSourceSpec>(thirteen + "]");
  EXPECT_FALSE(all.record_raw);
  EXPECT_EQ(all.limits, LimitsSpec{});
  // A fourteenth element is refused, not ignored, just as an unknown key is in the object form.
  EXPECT_EQ(value_refusal<LevelSourceSpec>(thirteen + ",1]"),
            "invalid length 14, expected fewer elements in array");
  EXPECT_EQ(refusal_both<LevelSourceSpec>("5"), "invalid type: integer `5`, expected struct LevelSourceSpec");
}

TEST(AuthSpecJson, PrefixPlacementAndKeys) {
  // The prefix is left out, so it is the empty string, and it is written back as "" and not as
  // null.
  const auto auth = accepted_both<AuthSpec>(R"({"in":"query","name":"apikey"})");
  EXPECT_EQ(auth.in, AuthPlacement::query);
  EXPECT_EQ(auth.prefix, "");
  EXPECT_EQ(accepted_both<AuthSpec>(R"(["header","Authorization"])").prefix, "");
  // A placement may also be a map with the variant's name as its single key and null as its
  // content.
  EXPECT_EQ(accepted_both<AuthSpec>(R"({"in":{"query":null},"name":"k","prefix":"Bearer "})").prefix, "Bearer ");
  EXPECT_EQ(json::print(json::to_value(auth)), R"({"in":"query","name":"apikey","prefix":""})");
  // `prefix` may be left out but not null. The map form of `in` needs exactly one key with null
  // under it, so {} and {"header":1} both fail, each with its own words. In the array form
  // `prefix` may be missing, but `name` may not, so one element is too short.
  check_value_reads<AuthSpec>({
      {R"({"in":"header","name":"Authorization","prefix":null})", "invalid type: null, expected a string"},
      {R"({"in":"cookie","name":"sid"})", "unknown variant `cookie`, expected `header` or `query`"},
      {R"({"in":"Query","name":"k"})", "unknown variant `Query`, expected `header` or `query`"},
      {R"({"name":"k"})", "missing field `in`"},
      {R"({"in":"query"})", "missing field `name`"},
      {R"({"in":"query","name":"k","scheme":"x"})",
       "unknown field `scheme`, expected one of `in`, `name`, `prefix`"},
      // `in` sorts before `name`: its fault is the one reported.
      {R"({"name":5,"in":"cookie"})", "unknown variant `cookie`, expected `header` or `query`"},
      {R"({"in":{},"name":"k"})", "invalid value: map, expected map with a single key"},
      {R"({"in":{"header":1},"name":"k"})", "invalid type: integer `1`, expected unit"},
      {R"({"in":3,"name":"k"})", "invalid type: integer `3`, expected string or map"},
      {R"(["header"])", "invalid length 1, expected struct AuthSpec with 3 elements"},
  });
}

TEST(InstrumentMappingJson, BasisAndConvertAreOptional) {
  const auto plain = accepted_both<InstrumentMapping>(R"({"root":"NQ","ticker":"NDX"})");
  // Null and a missing key give equal mappings, which matters because the writer puts null for
  // both optional members.
  EXPECT_EQ(accepted_both<InstrumentMapping>(R"({"root":"NQ","ticker":"NDX","basis":null,"convert":null})"), plain);
  EXPECT_EQ(json::print(json::to_value(plain)), R"({"basis":null,"convert":null,"root":"NQ","ticker":"NDX"})");
  // The nested object is read by the rules of ConvertSpec, tag included.
  const auto converted =
      accepted_both<InstrumentMapping>(R"({"root":"NQ","ticker":"NDX","convert":{"model":"ratio","ratio":41}})");
  EXPECT_EQ(converted.convert, ConvertSpec(ConvertRatio{41}));
  // A fault inside `convert` is reported in ConvertSpec's own words, with nothing added to say
  // where it sits. An empty object is not the same as null: it is read as a conversion and fails
  // for want of `model`. `Convert` is refused for its name even though its value is null.
  check_value_reads<InstrumentMapping>({
      {R"({"ticker":"NDX"})", "missing field `root`"},
      {"{}", "missing field `root`"},
      {R"({"root":"NQ"})", "missing field `ticker`"},
      {R"({"root":"NQ","ticker":"NDX","Convert":null})",
       "unknown field `Convert`, expected one of `root`, `ticker`, `basis`, `convert`"},
      {R"({"root":"NQ","ticker":"NDX","convert":{"model":"Ratio"}})",
       "unknown variant `Ratio`, expected one of `ratio`, `additive`, `affine`, `request`"},
      {R"({"root":"NQ","ticker":"NDX","convert":{}})", "missing field `model`"},
      {R"({"root":"NQ","ticker":"NDX","convert":"ratio"})",
       "invalid type: string \"ratio\", expected internally tagged enum ConvertSpec"},
      {R"(["NQ"])", "invalid length 1, expected struct InstrumentMapping with 4 elements"},
  });
}

}  // namespace
}  // namespace corvane::intel
