// The declaration records an indicator is made of (inputs, plots, fills, styles, drawn
// objects, layer kinds) read and written as the manifest and the tool outputs carry them:
// fault tables over each record's forms, read from parsed values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "protocol/indicator_objects.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/layers.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::kAccepted;
using corvane::testing::accepted_both;
using corvane::testing::check_value_reads;
using corvane::testing::written;


// Reads `text` (which must read) and writes it back.
template <class T>
std::string round_trip(const std::string& text) {
  // The result is in the writer's form, not the input's: fields come in a fixed order and f64
  // values gain a decimal point, so callers compare it with a second literal.
  return written(accepted_both<T>(text));
}

// Leaves out `downColor` and gives width and opacity as integers; the plot round trip below shows
// them written back as null and as 1.0.
const std::string kStyle = R"({"color":"t3","width":1,"line":"dash","opacity":1,"visible":true})";

// The tables pin the exact error text for each malformed input. A record may be an object or an
// array of its fields in order, and a unit variant may be a bare string or a map with one key
// whose value is null, so the rows cover both spellings of each.
TEST(DeclarationRecords, InputsReadTheirShapesOnly) {
  const std::string head = R"("key":"k","label":"K")";
  // An unknown key is not reported itself: `in_label` is passed over and the fault names the
  // absent `inLabel`. The array form is checked at both ends, since 14 values are too many for the
  // 13 fields and one value is too few.
  check_value_reads<IndicatorInput>({
      {"{" + head + R"(,"type":"int","default":1,"inLabel":false})", std::string(kAccepted)},
      {R"({"key":"k"})", "missing field `label`"},
      {"{" + head + R"(,"type":{"enum":null},"default":1,"inLabel":false})", std::string(kAccepted)},
      {"{" + head + R"(,"type":{"enum":1},"default":1,"inLabel":false})", "invalid type: integer `1`, expected unit"},
      {"{" + head + R"(,"type":{},"default":1,"inLabel":false})", "invalid value: map, expected map with a single key"},
      {"{" + head + R"(,"type":"int","default":1,"in_label":false})", "missing field `inLabel`"},
      {"{" + head + R"(,"type":"int","default":1,"inLabel":false,"options":{}})", "invalid type: map, expected a sequence"},
      {"{" + head + R"(,"type":"int","default":1,"inLabel":false,"when":{"input":"m"}})", "missing field `values`"},
      {"{" + head + R"(,"type":"int","default":1,"inLabel":false,"when":["m",[1]]})",
       "invalid type: integer `1`, expected a string"},
      {"{" + head + R"(,"type":"int","default":1,"inLabel":false,"hint":3})", "invalid type: integer `3`, expected a string"},
      {R"(["k","K","int",1,null,null,null,null,false,null,null,false,null,1])",
       "invalid length 14, expected fewer elements in array"},
      {R"(["v"])", "invalid length 1, expected struct IndicatorInput with 13 elements"},
  });
  // Any value that is neither a map nor an array, such as 7, is refused by naming the struct,
  // while a short or long array is refused by its length.
  check_value_reads<InputOption>({
      {R"({})", "missing field `value`"},
      {R"(["a"])", "invalid length 1, expected struct InputOption with 2 elements"},
      {R"(["a","A","x"])", "invalid length 3, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct InputOption"},
  });
  check_value_reads<InputWhen>({
      {R"({})", "missing field `input`"},
      {R"({"input":"m","values":"on"})", R"(invalid type: string "on", expected a sequence)"},
      {"true", "invalid type: boolean `true`, expected struct InputWhen"},
  });
  // The first two elements stop after 9 of 13 values and still read, so the trailing four fields
  // may be left out of an array. The fault therefore comes from the third element, and its text
  // gives no index into the outer array.
  check_value_reads<std::vector<IndicatorInput>>({
      {R"([["a","A","int",1,null,null,null,null,false],["b","B","int",1,null,null,null,null,false],["c"]])",
       "invalid length 1, expected struct IndicatorInput with 13 elements"},
  });

  // Defaults are held as given; what does not fit the type is the catalogue's to judge.
  EXPECT_EQ(round_trip<IndicatorInput>("{" + head + R"(,"type":"number","default":14,"min":1,"inLabel":false,"options":[]})"),
            R"({"key":"k","label":"K","type":"number","default":14,"min":1.0,"max":null,"step":null,"options":[],"inLabel":false})");
  // A string default on a number input and a min of 5 above a max of 1 both survive unchanged.
  // Absent or null `max`, `step` and `options` are written as null, but a null `when` and a false
  // `segmented` are dropped from the output.
  EXPECT_EQ(round_trip<IndicatorInput>(
                "{" + head + R"(,"type":"number","default":"x","min":5,"max":1,"inLabel":false,"when":null,"segmented":false})"),
            R"({"key":"k","label":"K","type":"number","default":"x","min":5.0,"max":1.0,"step":null,"options":null,"inLabel":false})");
  // An enum input without options still reads, and the null `zeroLabel` is not written back.
  EXPECT_EQ(round_trip<IndicatorInput>("{" + head + R"(,"type":"enum","default":14.5,"inLabel":true,"zeroLabel":null})"),
            R"({"key":"k","label":"K","type":"enum","default":14.5,"min":null,"max":null,"step":null,"options":null,"inLabel":true})");
}

TEST(DeclarationRecords, PlotsAndFillsKeepTheirStyles) {
  const std::string plot = R"({"key":"p","label":"P","kind":"line","default":)" + kStyle + "}";
  // Variant names are matched by case and numbers are not taken from strings, so `Line` and "50"
  // fail. In the array form the style is the last of 8 values and is required: 7 values fail,
  // unlike an input's trailing fields.
  check_value_reads<IndicatorPlot>({
      {plot, std::string(kAccepted)},
      {R"({"key":"p","label":"P","default":)" + kStyle + "}", "missing field `kind`"},
      {R"({"key":"p","label":"P","kind":"line","default":{"color":"t3","line":"dash","opacity":1,"visible":true}})",
       "missing field `width`"},
      {R"({"key":"p","label":"P","kind":"Line","default":)" + kStyle + "}",
       "unknown variant `Line`, expected one of `line`, `histogram`, `hline`"},
      {R"({"key":"p","label":"P","kind":3,"default":)" + kStyle + "}", "invalid type: integer `3`, expected string or map"},
      {R"({"key":"p","label":"P","kind":"hline","value":"50","default":)" + kStyle + "}",
       R"(invalid type: string "50", expected f64)"},
      {R"(["p","P","line",null,null,null,null,)" + kStyle + "]", std::string(kAccepted)},
      {R"(["p","P","line",null,null,null,null])", "invalid length 7, expected struct IndicatorPlot with 8 elements"},
      {R"(["p","P","line",null,null,null,null,)" + kStyle + ",1]", "invalid length 9, expected fewer elements in array"},
  });
  // The unknown `extra` key is ignored and does not come back. Optional fields that were absent
  // are written as null, so a reader of the output finds each key.
  EXPECT_EQ(round_trip<IndicatorPlot>(R"({"key":"p","label":"P","kind":"hline","value":50,"extra":1,"default":)" + kStyle + "}"),
            R"({"key":"p","label":"P","kind":"hline","colorBy":null,"value":50.0,"valueInput":null,"shownBy":null,)"
            R"("default":{"color":"t3","downColor":null,"width":1.0,"line":"dash","opacity":1.0,"visible":true}})");
  // JSON has no NaN, so a number that is not finite must be written as null or the output would
  // not parse. The fifth member is the opacity.
  PlotStyle nan_style{"t2", std::nullopt, 1, LineDash::solid, std::numeric_limits<double>::quiet_NaN(), true};
  EXPECT_NE(written(nan_style).find(R"("opacity":null)"), std::string::npos);

  // A field missing inside the nested style is reported by its bare name, with no path to say that
  // it lies under `default`.
  check_value_reads<IndicatorFill>({
      {R"({"key":"f","label":"F","from":"a","to":"b","default":{"color":"mist","opacity":0.1,"visible":true}})",
       std::string(kAccepted)},
      {R"({"key":"f","label":"F","from":"a","to":"b","default":{"color":"mist","opacity":0.1}})", "missing field `visible`"},
      {R"({"key":"f","label":"F","from":"a","default":{"color":"mist","opacity":0.1,"visible":true}})", "missing field `to`"},
  });
}

TEST(DeclarationRecords, DrawnObjects) {
  // Leaves out `time2`, `color` and `label`, which may be absent from the object form; the round
  // trip below writes them as null.
  const std::string line = R"("time1":1000,"price1":100,"price2":100,"width":1,"line":"solid")";
  // The text without both `width` and `extend` reports only `width`, so the first gap in field
  // order wins. The array form is stricter about `label`: 8 of 9 values fail although the object
  // form may omit it.
  check_value_reads<IndicatorLineObject>({
      {"{" + line + R"(,"extend":"none"})", std::string(kAccepted)},
      {R"({"time1":1000,"price1":100,"width":1,"line":"solid","extend":"none"})", "missing field `price2`"},
      {R"({"time1":1000,"price1":100,"price2":100,"line":"solid"})", "missing field `width`"},
      {"{" + line + R"(,"extend":{"right":null}})", std::string(kAccepted)},
      {"{" + line + R"(,"extend":{"right":true}})", "invalid type: boolean `true`, expected unit"},
      {"{" + line + R"(,"extend":"Right"})", "unknown variant `Right`, expected one of `none`, `left`, `right`, `both`"},
      {R"([1000,100,null,100,null,1,"solid","none"])",
       "invalid length 8, expected struct IndicatorLineObject with 9 elements"},
  });
  EXPECT_EQ(round_trip<IndicatorLineObject>("{" + line + R"(,"extend":"none"})"),
            R"({"time1":1000,"price1":100.0,"time2":null,"price2":100.0,"color":null,"width":1.0,"line":"solid",)"
            R"("extend":"none","label":null})");
  check_value_reads<IndicatorLabelObject>({
      {R"({"time":1,"price":1,"text":"x","size":"normal","side":"at"})", std::string(kAccepted)},
  });
  // A label accepts the side `at`, but a text attached to an object has only two sides. With two
  // variants the message reads "`above` or `below`" instead of "one of".
  check_value_reads<ObjectText>({
      {R"({"text":"x","at":"end","side":"at"})", "unknown variant `at`, expected `above` or `below`"},
  });
  check_value_reads<IndicatorBoxObject>({
      {R"({"time1":1,"price1":1,"price2":2,"width":1,"line":"solid","opacity":"0.5","extend":"none"})",
       R"(invalid type: string "0.5", expected f64)"},
  });
  // Absent lists become empty arrays rather than null, so an empty object is a valid record that
  // draws nothing.
  EXPECT_EQ(round_trip<IndicatorObjects>("{}"), R"({"lines":[],"labels":[],"boxes":[]})");
}

TEST(DeclarationRecords, LayerKindsByNameOnly) {
  // The names appear in the order the reader lists them, so adding or moving a layer kind changes
  // this text too.
  const std::string all =
      "expected one of `volume`, `vwap`, `sma`, `ema`, `levels`, `rsi`, `atr`, `volume_profile`, `market_profile`, "
      "`footprint`, `big_trades`, `sessions`, `wma`, `bollinger`, `macd`, `stochastic`, `delta`, `effort`, "
      "`stacked_imbalance`, `opening_range`, `custom`";
  // Names match exactly, with underscores and lower case; no folding of case or hyphens is done,
  // and an index such as 5 is not taken for a variant.
  check_value_reads<LayerKind>({
      {R"("custom")", std::string(kAccepted)},
      {R"("stacked_imbalance")", std::string(kAccepted)},
      {R"("VWAP")", "unknown variant `VWAP`, " + all},
      {R"("Vwap")", "unknown variant `Vwap`, " + all},
      {R"("volume-profile")", "unknown variant `volume-profile`, " + all},
      {"5", "invalid type: integer `5`, expected string or map"},
  });
  EXPECT_EQ(written(LayerKind::stacked_imbalance), R"("stacked_imbalance")");
}

}  // namespace
}  // namespace corvane::protocol
