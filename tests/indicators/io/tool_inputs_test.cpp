// The indicators tools' input records: what each reader accepts and the first fault it
// names, read from the call's JSON value; and the values written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "indicators/io/tool_inputs.hpp"
#include "support/json_reads.hpp"

namespace corvane::indicators {
namespace {

using corvane::testing::kAccepted;
using corvane::testing::accepted_both;
using corvane::testing::check_value_reads;


// Takes a record from text to JSON value and prints that. The printed keys come in byte order,
// `from` before `indicator`, unlike json::to_text, which keeps the record's own field order.
template <class T>
std::string written_back(const std::string& text) {
  return json::print(json::to_value(accepted_both<T>(text)));
}

// The shared tail of the type faults for a timestamp; the rows put "invalid type: ..., " in front
// of it.
const std::string kExpectTimestamp = "expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD";

// Each row pairs a JSON text with the one outcome expected: acceptance or the first fault. Clients
// see these messages word for word, so a change in the order of checks counts as a change of
// behaviour even when the same inputs are refused.
TEST(ToolInputs, TheMessagesTheToolsAnswer) {
  // Keys are met in byte order, not text order: {"b":1,"a":2} is refused for `a`. A record without
  // fields still takes both the empty object and the empty array.
  check_value_reads<ListIndicatorsInput>({
      {"{}", std::string(kAccepted)},
      {"[]", std::string(kAccepted)},
      {R"({"b":1,"a":2})", "unknown field `a`, there are no fields"},
      {"[1]", "invalid length 1, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct ListIndicatorsInput"},
  });
  // In the first row `id` comes before `zeta`, so the wrong type is reported and the unknown key
  // is not reached. The u32 edge lies between 4294967295, accepted, and 4294967296, refused; a
  // number written with a point or an exponent counts as floating point even if whole. In the
  // array form a trailing `version` may be left off.
  check_value_reads<GetIndicatorInput>({
      {R"({"zeta":1,"id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"rsi","Version":1})", "unknown field `Version`, expected `id` or `version`"},
      {R"({"id":"rsi","version":null})", std::string(kAccepted)},
      {R"({"id":"rsi","version":0})", std::string(kAccepted)},
      {R"({"id":"rsi","version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"rsi","version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"rsi","version":4294967295})", std::string(kAccepted)},
      {R"({"id":"rsi","version":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"id":"rsi","version":2e3})", "invalid type: floating point `2000.0`, expected u32"},
      {R"({"id":"rsi","version":"2"})", R"(invalid type: string "2", expected u32)"},
      {R"(["ci_1",3])", std::string(kAccepted)},
      {R"(["ci_1"])", std::string(kAccepted)},
      {"[]", "invalid length 0, expected struct GetIndicatorInput with 2 elements"},
      {R"(["ci_1",3,4])", "invalid length 3, expected fewer elements in array"},
      {R"("rsi")", R"(invalid type: string "rsi", expected struct GetIndicatorInput)"},
  });
  // The reader checks presence and type, not content: an empty `code` passes here. A null `note`
  // reads like an omitted one, while any other non-string is a type fault.
  check_value_reads<CreateCustomInput>({
      {R"({"code":""})", std::string(kAccepted)},
      {R"({"code":"x","note":null})", std::string(kAccepted)},
      {R"({"code":"x","note":5})", "invalid type: integer `5`, expected a string"},
      {R"({})", "missing field `code`"},
  });
  // Fields are spelled in camel case on the wire, so `base_version` is unknown. With several
  // fields absent, the first in declared order is named: `id` for an empty object.
  check_value_reads<UpdateCustomInput>({
      {R"({"id":"ci_1","code":"","base_version":1})",
       "unknown field `base_version`, expected one of `id`, `code`, `note`, `baseVersion`"},
      {"{}", "missing field `id`"},
      {R"({"id":"ci_1"})", "missing field `code`"},
      {R"({"id":"ci_1","code":"x","baseVersion":2})", std::string(kAccepted)},
      {R"(["ci_1"])", "invalid length 1, expected struct UpdateCustomInput with 4 elements"},
  });
  // With a single field the wording changes too: "1 element" in the singular, and the expected
  // name without "one of".
  check_value_reads<DeleteCustomInput>({
      {"[]", "invalid length 0, expected struct DeleteCustomInput with 1 element"},
      {R"({"id":"ci_1","version":1})", "unknown field `version`, expected `id`"},
  });
  // The length in a positional fault is the index of the first required element not found. For
  // ["rsi"], `version` at 1 and `inputs` at 2 may be absent, so the reader stops at `instrument`
  // and reports 3, although the array has one element. Five elements are enough, ten are the most.
  // The reader sets no limit of its own on `limit` or `tail` beyond u32, so 50000 and 0 both pass.
  check_value_reads<ComputeInput>({
      {R"({"indicator":"rsi","instrument":"NQ","tf":"7x"})",
       // The text quoted as every timeframe reader of the system quotes it.
       R"(unknown timeframe "7x"; write a count)" " and a unit, like 15s 5m 2h 1D, from 1s to 24h or 1D to 365D"},
      {R"({"indicator":"rsi","instrument":"NQ"})", "missing field `tf`"},
      {R"({"instrument":"NQ","tf":"5m"})", "missing field `indicator`"},
      {"{}", "missing field `indicator`"},
      {R"({"indicator":"rsi","instrument":"NQ","tf":5})", "invalid type: integer `5`, expected a string"},
      {R"(["rsi"])", "invalid length 3, expected struct ComputeInput with 10 elements"},
      {R"(["rsi",null,null,"NQ","5m"])", std::string(kAccepted)},
      {R"(["rsi",null,null,"NQ","5m",null,null,null,null,null,1])",
       "invalid length 11, expected fewer elements in array"},
      {R"({"indicator":"rsi","instrument":"NQ","tf":"5m","inputs":[]})", "invalid type: sequence, expected a map"},
      {R"({"indicator":"rsi","instrument":"NQ","tf":"5m","inputs":null})", std::string(kAccepted)},
      {R"({"indicator":"rsi","instrument":"NQ","tf":"5m","limit":-5})", "invalid value: integer `-5`, expected u32"},
      {R"({"indicator":"rsi","instrument":"NQ","tf":"5m","limit":500.0})",
       "invalid type: floating point `500.0`, expected u32"},
      {R"({"indicator":"rsi","instrument":"NQ","tf":"5m","limit":50000,"tail":0})", std::string(kAccepted)},
  });
  // The code preview has no `session` field, so the filter ComputeInput accepts is an unknown
  // field here.
  check_value_reads<PreviewInput>({
      {R"({"code":"x","instrument":"NQ","tf":"5m","session":"rth"})",
       "unknown field `session`, expected one of `code`, `inputs`, `instrument`, `tf`, `limit`, `tail`"},
      {R"({"code":"x","instrument":"NQ","tf":"5m","limit":3,"tail":null})", std::string(kAccepted)},
  });
  // `from` is required, so null is a type fault and not an omission. For ["NQ","5m"] the optional
  // `session` at index 2 is passed over and the fault names index 3.
  check_value_reads<ReachInput>({
      {R"({"instrument":"NQ","tf":"5m","from":null})", "invalid type: null, " + kExpectTimestamp},
      {R"(["NQ","5m"])", "invalid length 3, expected struct ReachInput with 4 elements"},
      {R"(["NQ","5m",null,0])", std::string(kAccepted)},
      {R"({"instrument":"NQ","tf":"5m"})", "missing field `from`"},
  });
}

TEST(ToolInputs, TimestampsInEveryForm) {
  // 1,700,000,000 seconds after the epoch, which is 2023-11-14T22:13:20Z, in nanoseconds; the
  // forms below have to meet at this number.
  const std::int64_t t = 1'700'000'000'000'000'000;
  const auto from = [](const std::string& value) {
    return accepted_both<ComputeInput>(R"({"indicator":"rsi","instrument":"NQ","tf":"5m","from":)" + value + "}").from;
  };
  EXPECT_EQ(from("1700000000000000000"), core::Timestamp{t});
  EXPECT_EQ(from(R"("1700000000000000000")"), core::Timestamp{t});
  EXPECT_EQ(from(R"("  2023-11-14T22:13:20Z ")"), core::Timestamp{t});
  // A whole number in exponent form is accepted for a timestamp, though the u32 fields refuse the
  // same notation.
  EXPECT_EQ(from("1.7e18"), core::Timestamp{t});
  // A date alone means midnight UTC: 80,000 seconds, or 22:13:20, before the instant above.
  EXPECT_EQ(from(R"("2023-11-14")"), core::Timestamp{1'699'920'000'000'000'000});
  EXPECT_EQ(from("-1"), core::Timestamp{-1});
  EXPECT_EQ(from("null"), std::nullopt);

  // Left open after the colon: each row adds the value and the closing brace.
  const std::string head = R"({"indicator":"rsi","instrument":"NQ","tf":"5m","from":)";
  // The largest 64-bit signed integer is about 9.22e18, and 9.3e18 lies above it. Written as a
  // float it is an invalid timestamp; written as an integer it is out of range, so the notation
  // decides the message.
  check_value_reads<ComputeInput>({
      {head + "1.5}", "invalid timestamp 1.5"},
      {head + "9.3e18}", "invalid timestamp 9300000000000000000"},
      {head + "9300000000000000000}", "timestamp out of range"},
      {head + R"("yesterday"})", R"(invalid timestamp "yesterday": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD)"},
      {head + "true}", "invalid type: boolean `true`, " + kExpectTimestamp},
      {head + "[]}", "invalid type: sequence, " + kExpectTimestamp},
  });
}

TEST(ToolInputs, SessionFilters) {
  // `session` comes last so that each case can append its value and the closing brace.
  const std::string head = R"({"instrument":"NQ","tf":"5m","from":0,"session":)";
  const auto session = [&](const std::string& value) { return accepted_both<ReachInput>(head + value + "}").session; };
  EXPECT_EQ(session(R"("rth")"), market::SessionFilter::rth);
  // A variant without content may be written as its bare name or as a map of that one name to
  // null; both read as the same filter.
  EXPECT_EQ(session(R"({"rth":null})"), market::SessionFilter::rth);
  EXPECT_EQ(session(R"("all")"), market::SessionFilter::all);
  EXPECT_EQ(session("null"), std::nullopt);
  // Names are case-sensitive. An empty map and a map of two names get the same message, since only
  // a single key can choose a variant, and the value under that key has to be null.
  check_value_reads<ReachInput>({
      {head + R"("RTH"})", "unknown variant `RTH`, expected `all` or `rth`"},
      {head + "{}}", "invalid value: map, expected map with a single key"},
      {head + R"({"all":null,"rth":null}})", "invalid value: map, expected map with a single key"},
      {head + R"({"rth":1}})", "invalid type: integer `1`, expected unit"},
      {head + "1}", "invalid type: integer `1`, expected string or map"},
  });
}

TEST(ToolInputs, WrittenBackWithEveryField) {
  // Omitted optional fields come back as explicit nulls, so the written form shows the full set of
  // fields.
  EXPECT_EQ(written_back<GetIndicatorInput>(R"({"id":"rsi"})"), R"({"id":"rsi","version":null})");
  EXPECT_EQ(written_back<CreateCustomInput>(R"({"code":"x"})"), R"({"code":"x","note":null})");
  EXPECT_EQ(written_back<ListIndicatorsInput>("[]"), "{}");
  // The date text is not kept: whatever form was read, a timestamp is written as integer
  // nanoseconds.
  EXPECT_EQ(written_back<ComputeInput>(R"({"indicator":"rsi","instrument":"NQ","tf":"5m","from":"2023-11-14"})"),
            R"({"from":1699920000000000000,"indicator":"rsi","inputs":null,"instrument":"NQ","limit":null,)"
            R"("session":null,"tail":null,"tf":"5m","to":null,"version":null})");
  const auto inputs = accepted_both<ComputeInput>(
      R"({"indicator":"rsi","instrument":"NQ","tf":"5m","inputs":{"source":"close","length":14},"session":{"rth":null}})");
  ASSERT_TRUE(inputs.inputs);
  EXPECT_EQ(inputs.inputs->size(), 2u);
  // Record fields keep their declared order here, but the keys inside `inputs` are sorted:
  // `source` was given first and `length` is written first. The session's map form is written as
  // the plain name.
  EXPECT_EQ(json::to_text(inputs), R"({"indicator":"rsi","version":null,"inputs":{"length":14,"source":"close"},)"
                                   R"("instrument":"NQ","tf":"5m","from":null,"to":null,"limit":null,"tail":null,)"
                                   R"("session":"rth"})");
  // Read by position, written by key. The single nanosecond in the fraction survives as the last
  // digit, so the text does not pass through a coarser unit.
  EXPECT_EQ(written_back<ReachInput>(R"(["NQ","1D",null,"2023-11-14T00:00:00.000000001Z"])"),
            R"({"from":1699920000000000001,"instrument":"NQ","session":null,"tf":"1D"})");
}

}  // namespace
}  // namespace corvane::indicators
