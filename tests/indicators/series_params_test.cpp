// Subscription parameters of the indicators topics, read as the topics' snapshots read
// them (null standing for {}), and the print-bar form they carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "host/topic.hpp"
#include "indicators/series_params.hpp"

namespace corvane::indicators {
namespace {

// The snapshot's error text for these params, or "<accepted>".
template <class T>
std::string snapshot_outcome(const std::string& text) {
  // ASSERT_TRUE can't be used in a function that returns a value, so a text that doesn't parse is
  // only recorded here. Callers must pass valid JSON, as the value is dereferenced next.
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  auto read = host::read_snapshot_params<T>(*v);
  if (read) return "<accepted>";
  // Every refusal is expected to carry the same code, so the tables below need to list only the
  // messages.
  EXPECT_EQ(read.error().code, host::kInvalidParamsCode);
  return read.error().message;
}

template <class T>
T read_params(const std::string& text) {
  auto read = host::read_snapshot_params<T>(*json::parse(text));
  EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().message);
  // After a refusal the caller gets a default T, so the test runs on and its later comparisons
  // report the difference.
  return read ? std::move(*read) : T{};
}

// The order of the names is part of the expected message. Both an unknown key and a key in the
// wrong case end in this list.
const std::string kEightKeys =
    "expected one of `indicator`, `version`, `inputs`, `instrument`, `tf`, `session`, `from`, `printBars`";

TEST(SeriesParams, ReadAsTheSnapshotReadsThem) {
  // Objects are read by key, arrays by position. An array may leave out nullable members, so
  // ["rsi"] passes over version and inputs and fails at instrument with length 3, the same as
  // ["rsi",null,null]. Adding "NQ" moves the failure on to tf, with length 4. A ninth element is
  // refused as well.
  for (const auto& [text, outcome] : std::vector<std::pair<std::string, std::string>>{
           {"null", "invalid params: missing field `indicator`"},
           {"{}", "invalid params: missing field `indicator`"},
           {R"({"indicator":"rsi","instrument":"NQ","tf":"5m","limit":500})",
            "invalid params: unknown field `limit`, " + kEightKeys},
           {R"({"indicator":"rsi","tf":"5m"})", "invalid params: missing field `instrument`"},
           {R"({"instrument":"NQ"})", "invalid params: missing field `indicator`"},
           {R"({"indicator":"rsi","instrument":"NQ","tf":"5m","version":-1})",
            "invalid params: invalid value: integer `-1`, expected u32"},
           {R"({"indicator":"rsi","instrument":"NQ","tf":"5m","inputs":[]})",
            "invalid params: invalid type: sequence, expected a map"},
           {R"({"indicator":"rsi","instrument":"NQ","tf":"5m","PrintBars":null})",
            "invalid params: unknown field `PrintBars`, " + kEightKeys},
           {"[]", "invalid params: invalid length 0, expected struct SeriesParams with 8 elements"},
           {R"(["rsi"])", "invalid params: invalid length 3, expected struct SeriesParams with 8 elements"},
           {R"(["rsi",null,null])", "invalid params: invalid length 3, expected struct SeriesParams with 8 elements"},
           {R"(["rsi",null,null,"NQ"])", "invalid params: invalid length 4, expected struct SeriesParams with 8 elements"},
           {R"(["rsi",null,null,"NQ","5m",null,null,null,null])",
            "invalid params: invalid length 9, expected fewer elements in array"},
           {R"("rsi")", R"(invalid params: invalid type: string "rsi", expected struct SeriesParams)"},
       }) {
    EXPECT_EQ(snapshot_outcome<SeriesParams>(text), outcome) << text;
  }

  const auto bare = read_params<SeriesParams>(R"({"indicator":"rsi","instrument":"NQ","tf":"5m","version":null})");
  // An explicit null version reads the same as one left out, so the result equals a struct with
  // only the three required members set.
  EXPECT_EQ(bare, (SeriesParams{.indicator = "rsi", .instrument = "NQ", .tf = core::Timeframe{5, core::TimeUnit::minutes}}));
  // Five elements are enough in the array form, because session, from and printBars may be missing
  // at the end.
  EXPECT_EQ(read_params<SeriesParams>(R"(["rsi",null,null,"NQ","5m"])"), bare);
  // A session can be given as a plain name or as an object with that name as its key and null as
  // its value; both must read alike.
  EXPECT_EQ(read_params<SeriesParams>(R"({"indicator":"rsi","instrument":"NQ","tf":"5m","session":"rth"})").session,
            read_params<SeriesParams>(R"({"indicator":"rsi","instrument":"NQ","tf":"5m","session":{"rth":null}})").session);
  const auto full = read_params<SeriesParams>(
      R"({"indicator":"ci_1","version":3,"inputs":{"length":9},"instrument":"NQZ6.CME","tf":"1m","session":"all",)"
      R"("from":"2026-12-14","printBars":{"kind":"renko","size":10}})");
  EXPECT_EQ(full.version, 3u);
  // A bare date means midnight UTC at its start: 2026-12-14 is day 20'801 since 1970, times 86'400
  // seconds, in nanoseconds.
  EXPECT_EQ(full.from, core::Timestamp{1'797'206'400'000'000'000});
  EXPECT_EQ(full.print_bars, (core::PrintBars{core::PrintBarsKind::renko, 10}));
}

TEST(SeriesParams, CatalogTakesAnyObject) {
  // Members of an object are ignored whatever their names, unlike the series parameters, which
  // refuse unknown keys. An array passes only when empty, and a plain string is refused.
  for (const auto& [text, outcome] : std::vector<std::pair<std::string, std::string>>{
           {"{}", "<accepted>"},
           {R"({"any":[1,2],"keys":null})", "<accepted>"},
           {"[]", "<accepted>"},
           {"null", "<accepted>"},
           {"[1]", "invalid params: invalid length 1, expected fewer elements in array"},
           {R"("x")", R"(invalid params: invalid type: string "x", expected struct NoParams)"},
       }) {
    EXPECT_EQ(snapshot_outcome<NoParams>(text), outcome) << text;
  }
}

TEST(SeriesParams, PrintBarsReadTaggedOnKind) {
  const auto print_bars = [](const std::string& value) {
    // The value is pasted in as raw JSON, so it has to be valid by itself. The members around it
    // are all acceptable, which leaves printBars as the only cause of a refusal.
    return snapshot_outcome<SeriesParams>(R"({"indicator":"rsi","instrument":"NQ","tf":"5m","printBars":)" + value + "}");
  };
  const std::string kinds = "expected one of `tick`, `range`, `volume`, `delta`, `renko`";
  // The kind may stand anywhere in an object, and extra keys such as label are ignored. In an
  // array it comes first and isn't counted, so ["renko"] has length 0 and ["renko",10,2] has
  // length 2. Size must be an integer from 0 to 4294967295; 500.0 is refused although it is whole.
  for (const auto& [value, outcome] : std::vector<std::pair<std::string, std::string>>{
           {R"({"kind":"tick","size":500})", "<accepted>"},
           {R"({"size":500,"kind":"tick","label":"x"})", "<accepted>"},
           {R"(["renko",10])", "<accepted>"},
           {R"({"kind":"tick","size":4294967295})", "<accepted>"},
           {R"({"kind":"tick","size":0})", "<accepted>"},
           {R"(["renko"])", "invalid length 0, expected struct variant PrintBars::Renko with 1 element"},
           {R"(["renko",10,2])", "invalid length 2, expected 1 element in sequence"},
           {R"({"kind":"Tick","size":1})", "unknown variant `Tick`, " + kinds},
           {R"({"kind":1,"size":1})", "invalid type: integer `1`, expected variant identifier"},
           {R"({"kind":"tick","size":500.0})", "invalid type: floating point `500.0`, expected u32"},
           {R"({"kind":"tick","size":-1})", "invalid value: integer `-1`, expected u32"},
           {R"({"kind":"tick","size":4294967296})", "invalid value: integer `4294967296`, expected u32"},
           {R"({"kind":"tick","size":"5"})", R"(invalid type: string "5", expected u32)"},
           {R"({"size":5})", "missing field `kind`"},
           {"[]", "missing field `kind`"},
           {R"({"kind":"tick"})", "missing field `size`"},
           {R"("tick")", R"(invalid type: string "tick", expected internally tagged enum PrintBars)"},
       }) {
    // The rows hold the bare message, and the common prefix is added here for refusals only.
    EXPECT_EQ(print_bars(value), outcome == "<accepted>" ? outcome : "invalid params: " + outcome) << value;
  }
  // Writing gives the tagged object form, kind first, which is also one of the forms accepted
  // above.
  EXPECT_EQ(json::print(json::to_value(core::PrintBars{core::PrintBarsKind::tick, 500})), R"({"kind":"tick","size":500})");
  EXPECT_EQ((core::PrintBars{core::PrintBarsKind::tick, 500}).label(), "500 tick");
}

}  // namespace
}  // namespace corvane::indicators
