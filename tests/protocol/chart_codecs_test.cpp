// The stored and wire forms of the chart model, the chart and layout tool inputs and the
// layout documents, key for key: which keys each writes and in what order, null against
// omitted, the array forms and their lengths, unknown and repeated keys, the exact
// refusal texts, and a layout body as the layout service writes it read back unchanged.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "protocol/chart.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/drawings.hpp"
#include "protocol/layer_kinds.hpp"
#include "protocol/layout.hpp"
#include "protocol/layout_tools.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::check_reads;
using corvane::testing::kAccepted;
using corvane::testing::read;
using corvane::testing::refusal;
using corvane::testing::written;

// Stands in the expected column for a body that must be accepted, so one table can mix accepted
// and refused bodies.
const std::string kOk(kAccepted);

// The chart every row starts from: eight keys, nothing optional set.
constexpr std::string_view kEightKeys =
    R"({"tileId":"chart-1","title":"Chart 1","instrument":"NQZ6.CME","timeframe":"1m","layers":[],)"
    R"("annotations":[],"viewport":null,"linkGroup":null})";

// The eight-key chart with `member` ("key":value) put before its closing brace.
std::string chart_with(std::string_view member) {
  // The member goes in as raw text and no existing key is removed. Naming a key the chart already
  // has therefore makes a repeated key, which the `title` row below relies on. To change a value,
  // use `chart_setting`.
  std::string text(kEightKeys);
  text.insert(text.size() - 1, "," + std::string(member));
  return text;
}

std::string chart_without(std::string_view key) {
  // Goes through a parsed value, so the remaining keys come out sorted and not in stored order.
  // That is fine for reading, but the result is no use as expected written text.
  auto v = corvane::testing::js(kEightKeys);
  v.as_object().erase(key);
  return json::to_text(v);
}

// The eight-key chart with `key` given another value.
std::string chart_setting(std::string_view key, std::string_view value) {
  // The old key has to be removed before the new one is added, or the body would be refused for a
  // duplicate field. `value` is raw JSON, so a string must bring its own quotes.
  std::string text = chart_without(key);
  text.insert(text.size() - 1, ",\"" + std::string(key) + "\":" + std::string(value));
  return text;
}

constexpr std::string_view kViewport = R"({"from":1,"to":2,"priceMin":null,"priceMax":null,"bars":null,"reportedAt":3})";
// `source` has to stay the first key: later tests replace the 7 characters at offset 10, which are
// exactly `"layer"` with its quotes.
constexpr std::string_view kProfile =
    R"({"source":"layer","id":"vp-1","label":"Fri","from":1,"to":2,"poc":null,"vah":null,"val":null,)"
    R"("volume":1200.0,"delta":-3.5,"partial":false})";

// ---- ChartState ----

TEST(ChartStateCodec, TheEightKeyChartAndWhatReadsAsAbsent) {
  // The text must come back byte for byte, which shows that an unset viewport and link group are
  // written as null while the other optional members are left out.
  const auto c = read<ChartState>(kEightKeys);
  EXPECT_EQ(written(c), kEightKeys);
  // Each member here leaves the chart unchanged: three nulls that count as absent, one unknown key
  // with nested content, and `tileID`, which differs from `tileId` in case and so is just another
  // unknown key.
  for (auto member : {R"("printBars":null)", R"("chartType":null)", R"("hours":null)", R"("later":{"deep":[1,{"x":2}]})",
                      R"("tileID":"chart-9")"})
    EXPECT_EQ(read<ChartState>(chart_with(member)), c) << member;
  // Unknown keys are skipped on reading and not kept, so a chart that is read and written again
  // loses them.
  EXPECT_EQ(written(read<ChartState>(chart_with(R"("later":1)"))), kEightKeys);

  // A null is refused for the two lists, though it counts as absent for `printBars`, `chartType`
  // and `hours`. A known key given twice is refused too, and a fault in the nested viewport
  // refuses the whole chart with the viewport's own message.
  check_reads<ChartState>({
      {chart_with(R"("drawings":null)"), "invalid type: null, expected a sequence"},
      {chart_with(R"("drawingsFrom":null)"), "invalid type: null, expected a sequence"},
      {chart_without("annotations"), "missing field `annotations`"},
      {chart_without("layers"), "missing field `layers`"},
      {R"({"tileId":"chart-1","instrument":"NQZ6.CME","timeframe":"1m","annotations":[]})", "missing field `title`"},
      {chart_with(R"("hours":"RTH")"), "unknown variant `RTH`, expected `eth` or `rth`"},
      {chart_with(R"("chartType":"candle")"), "unknown variant `candle`, expected one of `candles`, `bars`, `line`, `none`"},
      {chart_with(R"("title":"again")"), "duplicate field `title`"},
      {R"({"tileID":"chart-1","title":"Chart 1","instrument":"NQZ6.CME","timeframe":"1m","layers":[],"annotations":[]})",
       "missing field `tileId`"},
      {chart_setting("viewport", R"({"from":1,"to":2})"), "missing field `reportedAt`"},
  });
  EXPECT_EQ(read<ChartState>(chart_with(R"("hours":{"rth":null})")).hours, ChartHours::rth);
  // `none` is a chart type in its own right, not the lack of one, so it has to be written back.
  // Dropping it would turn the chart into one with no type chosen.
  const auto none = read<ChartState>(chart_with(R"("chartType":"none")"));
  EXPECT_EQ(none.chart_type, ChartType::none);
  EXPECT_EQ(written(none), chart_with(R"("chartType":"none")"));
  // An invalid instrument refuses with the instrument parse's own words.
  const auto bad = refusal<ChartState>(chart_setting("instrument", R"("NQ..CME")"));
  // Comes before the comparison because, if both reads accepted the bad instrument, their results
  // would be equal and the next check would pass.
  EXPECT_NE(bad, kOk);
  EXPECT_EQ(bad, refusal<core::InstrumentId>(R"("NQ..CME")"));
}

TEST(ChartStateCodec, ArrayFormLengths) {
  // Nine elements end with `linkGroup`, and the four positions after it may be left off. With four
  // or five elements, `layers` at index 5 is the first one missing that has no default, so both
  // report 5.
  check_reads<ChartState>({
      // The first missing required position is counted: printBars may be left off.
      {R"(["chart-1","Chart 1","NQZ6.CME","1m"])", "invalid length 5, expected struct ChartState with 13 elements"},
      {R"(["chart-1","Chart 1","NQZ6.CME","1m",null])", "invalid length 5, expected struct ChartState with 13 elements"},
      {R"(["chart-1","Chart 1","NQZ6.CME","1m",null,[],[],null,null])", kOk},
      {R"(["chart-1","Chart 1","NQZ6.CME","1m",null,[],[],null,null,"line","rth",[],["chart-2"]])", kOk},
  });
  // The null in fifth place stands for an unset `printBars`, so the nine elements must equal the
  // eight-key object.
  const auto nine = read<ChartState>(R"(["chart-1","Chart 1","NQZ6.CME","1m",null,[],[],null,null])");
  EXPECT_EQ(nine, read<ChartState>(kEightKeys));
}

TEST(ChartStateCodec, PrintBarsAndViewportNumbers) {
  // The input gives `size` before `kind` and puts `printBars` last. The writer uses its own order
  // for both: `kind` first, and the member between `timeframe` and `layers`.
  const auto bars = read<ChartState>(chart_with(R"("printBars":{"size":500,"kind":"tick"})"));
  ASSERT_TRUE(bars.print_bars);
  EXPECT_NE(written(bars).find(R"("timeframe":"1m","printBars":{"kind":"tick","size":500},"layers")"), std::string::npos);
  // The size has the range of u32: -1 and 4294967296 lie just outside it at either end. `kind` has
  // no default, so a size alone is refused.
  check_reads<ChartState>({
      {chart_with(R"("printBars":{"kind":"tick","size":-1})"), "invalid value: integer `-1`, expected u32"},
      {chart_with(R"("printBars":{"kind":"tick","size":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
      {chart_with(R"("printBars":{"size":5})"), "missing field `kind`"},
  });

  // Includes `reportedAt`, which a viewport requires, so that `bars` alone decides whether a row
  // is accepted.
  auto viewport = [](std::string_view bars) {
    return chart_setting("viewport", R"({"from":1,"to":2,"bars":)" + std::string(bars) + R"(,"reportedAt":3})");
  };
  // Both ends of the u32 range, 0 and 4294967295, are accepted. `2.0` is refused for being written
  // as a floating point number, although its value is whole.
  check_reads<ChartState>({
      {viewport("0"), kOk},
      {viewport("4294967295"), kOk},
      {viewport("-1"), "invalid value: integer `-1`, expected u32"},
      {viewport("4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {viewport("2.0"), "invalid type: floating point `2.0`, expected u32"},
  });
}

// ---- Viewport and RenderedProfile ----

TEST(ViewportCodec, SixKeysAndWhatIsWrittenOnlyWhenSet) {
  const auto v = read<Viewport>(kViewport);
  EXPECT_EQ(written(v), kViewport);
  // Appends the member after `reportedAt`, which is also where the writer puts it, so the same
  // text can serve as input and as expected output.
  auto with = [](std::string_view member) {
    std::string t(kViewport);
    t.insert(t.size() - 1, "," + std::string(member));
    return t;
  };
  // An empty `short` is still written, because the writer looks at whether the text is set and not
  // at its length.
  for (auto member : {R"("follows":true)", R"("short":"")", R"("answers":"vr-1")"})
    EXPECT_EQ(written(read<Viewport>(with(member))), with(member)) << member;
  // `follows` is a plain flag written only when true, so an explicit false disappears and the
  // six-key form comes back.
  EXPECT_EQ(written(read<Viewport>(with(R"("follows":false)"))), kViewport);
  // The key `short` is held in `short_of`, since `short` is a reserved word in C++. A null leaves
  // it empty.
  EXPECT_FALSE(read<Viewport>(with(R"("short":null)")).short_of);
  // Six elements reach `reportedAt` at index 5, and the four after it may be left off. `follows`
  // refuses null because it is a plain boolean, unlike `short`.
  check_reads<Viewport>({
      {R"([1,2,null,null,null,3])", kOk},
      {R"([1,2,null,null,null])", "invalid length 5, expected struct Viewport with 10 elements"},
      {with(R"("follows":null)"), "invalid type: null, expected a boolean"},
  });

  // The three price keys are left out and the volume is an integer, so writing it back shows both
  // effects: absent prices become nulls, and a floating point field is written with a decimal
  // point.
  const auto p = read<RenderedProfile>(R"({"source":"layer","id":"vp-1","label":"Fri","from":1,"to":2,"volume":1200,"delta":-3.5,"partial":false})");
  EXPECT_EQ(written(p), kProfile);  // 1200 as 1200.0; the prices null
  // Replaces only the word after `"source":`, to show that a one-key map holding null names the
  // same source.
  EXPECT_EQ(read<RenderedProfile>(std::string(kProfile).replace(10, 7, R"({"layer":null})")).source,
            RenderedProfileSource::layer);
  // The volume must be a JSON number; text is refused, although an anchor's price may be given as
  // text. `partial` has no default and must be present.
  check_reads<RenderedProfile>({
      {std::string(kProfile).replace(10, 7, R"("study")"), "unknown variant `study`, expected `layer`"},
      {std::string(kProfile).replace(10, 7, R"({"layer":1})"), "invalid type: integer `1`, expected unit"},
      {R"({"source":"layer","id":"vp-1","label":"Fri","from":1,"to":2,"volume":1,"delta":0})", "missing field `partial`"},
      {R"({"source":"layer","id":"vp-1","label":"Fri","from":1,"to":2,"volume":"1","delta":0,"partial":true})",
       "invalid type: string \"1\", expected f64"},
  });
}

// ---- ChartLayer, Annotation, AnchorPoint ----

TEST(OverlayCodec, LayersAnnotationsAndAnchors) {
  // Both members are optional in the object form, but the array form needs both places, so `[1]`
  // is refused and a null has to stand for a missing price.
  check_reads<AnchorPoint>({{"{}", kOk},
                            {R"({"t":null,"price":null})", kOk},
                            {"[1]", "invalid length 1, expected struct AnchorPoint with 2 elements"},
                            {R"([1,"21350.25"])", kOk}});
  // A price is read from text as well as from a number, but it is written as a number, so the
  // quotes do not survive a round trip.
  EXPECT_EQ(written(read<AnchorPoint>(R"({"price":"21350.25"})")), R"({"t":null,"price":21350.25})");
  EXPECT_EQ(written(read<AnchorPoint>("{}")), R"({"t":null,"price":null})");
  EXPECT_TRUE(read<AnchorPoint>(R"({"t":"2026-12-16T15:00:00Z"})").t);
  // A bare date means midnight UTC, so it must equal the same day written out in full.
  EXPECT_EQ(read<AnchorPoint>(R"(["2026-12-16",null])").t, read<AnchorPoint>(R"({"t":"2026-12-16T00:00:00Z"})").t);
  // The two spellings of a price must compare equal once read, or the same point could look
  // changed.
  EXPECT_EQ(read<AnchorPoint>(R"({"price":"5000.25"})"), read<AnchorPoint>(R"({"price":5000.25})"));

  constexpr std::string_view kLayer = R"({"id":"l1","kind":"heatmap","params":null,"visible":true,"namespace":"user"})";
  const auto layer = read<ChartLayer>(kLayer);
  // `params` is required but may hold null, and that null is kept as a JSON value. Leaving the key
  // out is refused further down.
  EXPECT_TRUE(layer.params.is_null());
  EXPECT_EQ(written(layer), R"({"id":"l1","kind":"heatmap","params":null,"visible":true,"namespace":"user","sessionId":null})");
  // The parameters are held as a free JSON object whose keys are sorted, so `color` comes before
  // `period` whatever the input order was.
  EXPECT_EQ(written(read<ChartLayer>(R"({"id":"l1","kind":"sma","params":{"period":9,"color":"mist"},"visible":true,"namespace":"agent"})")),
            R"({"id":"l1","kind":"sma","params":{"color":"mist","period":9},"visible":true,"namespace":"agent","sessionId":null})");
  // `sessionId` may be left out of the object, and is then written as null, but its place in the
  // array form must be filled: five elements are refused and six accepted.
  check_reads<ChartLayer>({
      {R"({"id":"l1","kind":"sma","params":{},"namespace":"user"})", "missing field `visible`"},
      {R"({"id":"l1","kind":"sma","params":{},"visible":true})", "missing field `namespace`"},
      {R"({"id":"l1","kind":"sma","visible":true,"namespace":"user"})", "missing field `params`"},
      {R"({"id":"l1","kind":"sma","params":{},"visible":true,"namespace":"ai"})", "unknown variant `ai`, expected `user` or `agent`"},
      {R"({"id":"l1","kind":"sma","params":{},"visible":true,"namespace":{"agent":null}})", kOk},
      {R"(["l1","sma",{},true,"user",null])", kOk},
      {R"(["l1","sma",{},true,"user"])", "invalid length 5, expected struct ChartLayer with 6 elements"},
  });

  constexpr std::string_view kHline =
      R"({"id":"a1","kind":"hline","namespace":"agent","points":[{"price":1},{"price":2},{"price":3}],"createdAt":5})";
  EXPECT_EQ(read<Annotation>(kHline).points.size(), 3u);  // read as stored, whatever the kind takes
  // Whole prices are written without a decimal point, unlike the volume of a profile. Each point
  // gains a null `t`, and the unset members of the annotation are written as null too.
  EXPECT_EQ(written(read<Annotation>(kHline)),
            R"({"id":"a1","kind":"hline","namespace":"agent","sessionId":null,"instrument":null,"label":null,"note":null,)"
            R"("points":[{"t":null,"price":1},{"t":null,"price":2},{"t":null,"price":3}],"style":null,"createdAt":5})");
  // Repeating the known key `label` is refused, while repeating the unknown key `later` is not,
  // since unknown members are skipped. The last row takes its text from the instrument parser, so
  // it follows any change in that wording.
  check_reads<Annotation>({
      {R"({"id":"a1","kind":"box","namespace":"user","points":[{"t":1}],"createdAt":5})", kOk},
      {R"({"id":"a1","kind":"Box","namespace":"user","points":[],"createdAt":5})",
       "unknown variant `Box`, expected one of `box`, `arrow`, `zone`, `marker`, `hline`, `text`"},
      {R"({"id":"a1","namespace":"user","createdAt":5})", "missing field `kind`"},
      {R"({"id":"a1","kind":"box","namespace":"user","label":"x","label":"y","points":[],"createdAt":5})",
       "duplicate field `label`"},
      {R"({"id":"a1","kind":"box","namespace":"user","later":1,"later":2,"points":[],"createdAt":5})", kOk},
      {R"(["a1","box","user",null,null,null,null,[],null])", "invalid length 9, expected struct Annotation with 10 elements"},
      {R"(["a1","box","user",null,null,null,null,[],null,5])", kOk},
      {R"({"id":"a1","kind":"box","namespace":"user","instrument":"NQ..CME","points":[],"createdAt":5})",
       refusal<core::InstrumentId>(R"("NQ..CME")")},
  });
  // `style` is free JSON and not a set of known fields, so a repeated key inside it is accepted
  // and the later value wins: `dash` ends as 2.
  const auto styled =
      read<Annotation>(R"({"id":"a1","kind":"box","namespace":"user","points":[],"style":{"dash":1,"dash":2},"createdAt":5})");
  EXPECT_EQ(json::to_text(*styled.style), R"({"dash":2})");
}

// ---- chart tool inputs ----

TEST(ChartToolInputCodec, KeysLengthsAndTheTargetPair) {
  // The tile and the layout are both optional. This is why inputs that begin with this pair report
  // their first missing array element at index 2.
  check_reads<ChartTarget>({{"{}", kOk}, {"[]", kOk}, {"[null,null]", kOk}});
  // The stored chart calls this value `timeframe`, but the tool calls it `tf`, and the stored name
  // is refused as unknown. Giving `printBars` does not make `tf` optional.
  check_reads<ChartSetTimeframeInput>({
      {R"({"timeframe":"5m"})", "unknown field `timeframe`, expected one of `tileId`, `layoutId`, `tf`, `printBars`"},
      {R"({"tf":5})", "invalid type: integer `5`, expected a string"},
      {R"({"printBars":{"kind":"tick","size":5}})", "missing field `tf`"},
      {R"({"tileid":"chart-1","tf":"5m"})", "unknown field `tileid`, expected one of `tileId`, `layoutId`, `tf`, `printBars`"},
  });
  check_reads<ChartSetChartTypeInput>(
      {{R"({"chartType":"candle"})", "unknown variant `candle`, expected one of `candles`, `bars`, `line`, `none`"}});
  // The list must be present but may be empty. A single id has to be wrapped in an array, and each
  // element must be a string.
  check_reads<ChartSetDrawingSourcesInput>({
      {R"({"from":[]})", kOk},
      {R"({"from":null})", "invalid type: null, expected a sequence"},
      {R"({"from":"chart-2"})", "invalid type: string \"chart-2\", expected a sequence"},
      {R"({"from":["chart-2",3]})", "invalid type: integer `3`, expected a string"},
  });
  // Here the tile id is required, unlike the optional target pair of the other chart inputs, so a
  // complete viewport on its own is refused.
  check_reads<ChartReportViewportInput>(
      {{R"({"viewport":{"from":1,"to":2,"reportedAt":3}})", "missing field `tileId`"}});
  check_reads<ChartSetSymbolInput>({
      // The target pair may be left off; the instrument is the first missing element.
      {"[]", "invalid length 2, expected struct ChartSetSymbolInput with 3 elements"},
      {R"([null,null,"ES",1])", "trailing characters"},
  });
  check_reads<LayerKindsInput>({
      {R"({"limit":4294967295})", kOk},
      {R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
  });
  // After the optional pair come `kind` at index 2 and `points` at index 3. An empty array
  // therefore reports 2, and one that stops after the kind reports 3.
  check_reads<ChartAnnotateInput>({
      {"[]", "invalid length 2, expected struct ChartAnnotateInput with 7 elements"},
      {R"([null,null,"hline"])", "invalid length 3, expected struct ChartAnnotateInput with 7 elements"},
  });
  // The struct has five fields, and a sixth element stops the text reader.
  check_reads<ChartUpdateLayerInput>({{R"([null,null,"l1",{"inputs":{}},true])", kOk},
                                      {R"([null,null,"l1",null,null,1])", "trailing characters"}});
  // A null for the required chart type is refused by the text reader with "expected value"; it
  // does not count as a missing field.
  check_reads<ChartSetChartTypeInput>({{"[null,null]", "invalid length 2, expected struct ChartSetChartTypeInput with 3 elements"},
                                       {R"({"chartType":null})", "expected value"}});
  check_reads<ChartSetHoursInput>({{"[null,null]", "invalid length 2, expected struct ChartSetHoursInput with 3 elements"}});
  // `tf` at index 2 is required and `printBars` after it may be left off, so three elements are
  // enough even though the message speaks of four.
  check_reads<ChartSetTimeframeInput>({{R"([null,null,"5m"])", kOk},
                                       {"[null,null]", "invalid length 2, expected struct ChartSetTimeframeInput with 4 elements"}});
  check_reads<ChartClearAnnotationsInput>({{"[]", kOk}, {R"([null,null,"user","S1"])", kOk}});
  check_reads<LayerKindsInput>({{"[]", kOk}, {R"([null,null,"vol",2,true])", kOk}});
  // `tileId` refuses null, while `layoutId` beside it accepts one. The last row nests the array
  // form of a viewport inside the array form of the input.
  check_reads<ChartReportViewportInput>({
      {R"({"tileId":null,"viewport":{"from":1,"to":2,"reportedAt":3}})", "invalid type: null, expected a string"},
      {R"(["chart-1",null])", "invalid length 2, expected struct ChartReportViewportInput with 3 elements"},
      {R"(["chart-1",null,[1,2,null,null,null,3]])", kOk},
  });
  // The first position has no default, so an empty array reports 0. With the tile id given, the
  // optional `layoutId` at index 1 is passed over and the missing viewport at index 2 is reported.
  check_reads<ChartReportViewportInput>({{"[]", "invalid length 0, expected struct ChartReportViewportInput with 3 elements"},
                                         {R"(["chart-1"])", "invalid length 2, expected struct ChartReportViewportInput with 3 elements"},
                                         {R"({"tileId":"chart-1"})", "missing field `viewport`"}});
  // Too many elements: text stops at the first one too many, a parsed value counts them.
  for (auto [text, count] : std::vector<std::pair<std::string_view, int>>{
           {R"([null,null,"ES",1])", 4}, {R"([null,null,"l1",null,null,1])", 6}}) {
    // Each text belongs to one of the two inputs, and the check passes when either reports the
    // leftover element. The expected count below decides which of them the parsed value is read
    // as.
    EXPECT_EQ(refusal<ChartSetSymbolInput>(text) == "trailing characters" ||
                  refusal<ChartUpdateLayerInput>(text) == "trailing characters",
              true)
        << text;
    const std::string expected = fmt::format("invalid length {}, expected fewer elements in array", count);
    if (count == 4) EXPECT_EQ(corvane::testing::value_refusal<ChartSetSymbolInput>(text), expected);
    else EXPECT_EQ(corvane::testing::value_refusal<ChartUpdateLayerInput>(text), expected);
  }
  check_reads<ChartUpdateLayerInput>({{R"({"layerId":"l1","visible":"true"})", "invalid type: string \"true\", expected a boolean"},
                                      {R"({"layerid":"l1"})", "unknown field `layerid`, expected one of `tileId`, `layoutId`, `layerId`, `params`, `visible`"}});
  // Points are required but may be an empty list, even for a kind that needs a price: the reader
  // checks the form only. Each point must itself be an object or an array.
  check_reads<ChartAnnotateInput>({{R"({"kind":"hline","points":[]})", kOk},
                                   {R"({"kind":"hline"})", "missing field `points`"},
                                   {"{}", "missing field `kind`"},
                                   {R"({"kind":"hline","points":[1]})", "invalid type: integer `1`, expected struct AnchorPoint"},
                                   {R"({"kind":"hline","points":{}})", "invalid type: map, expected a sequence"}});
  check_reads<ChartClearAnnotationsInput>({{R"({"namespace":{"agent":null}})", kOk},
                                           {R"({"namespace":"users"})", "unknown variant `users`, expected `user` or `agent`"}});
  check_reads<LayerKindsInput>({{R"({"kind":"profile"})", kOk},
                                {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
                                {R"({"limit":2.5})", "invalid type: floating point `2.5`, expected u32"}});
  // `params` accepts any JSON, including a plain string. A null reads as not given, unlike in a
  // stored layer, where the null is kept.
  check_reads<ChartAddLayerInput>({{R"({"kind":"sma","params":"x"})", kOk}, {R"({"kind":"sma","params":null})", kOk}});
  EXPECT_FALSE(read<ChartAddLayerInput>(R"({"kind":"sma","params":null})").params);
  check_reads<ChartRemoveLayerInput>({{"[null,null]", "invalid length 2, expected struct ChartRemoveLayerInput with 3 elements"}});
  // Only `kind` is needed after the target pair; `params` and `id` may be left off, and a sixth
  // element is one too many.
  check_reads<ChartAddLayerInput>({{R"([null,null,"sma"])", kOk},
                                   {R"([null,null,"sma",null,"mine",1])", "trailing characters"}});
  // A tool input refuses a key with the wrong case, whereas a stored chart skips one. A caller who
  // mistypes a target is told so, and the layer is not added to some other chart.
  check_reads<ChartAddLayerInput>({{R"({"layoutID":"x","kind":"sma"})",
                                    "unknown field `layoutID`, expected one of `tileId`, `layoutId`, `kind`, `params`, `id`"}});
}

// ---- layout inputs and documents ----

constexpr std::string_view kLayoutBody =
    R"({"id":"default","name":"Day","revision":1,"updatedAt":5,"activeChartId":null,"dock":null,"charts":{},"trade":null})";

TEST(LayoutCodec, BodiesReadAndWriteKeyForKey) {
  const auto l = read<Layout>(kLayoutBody);
  EXPECT_EQ(written(l), kLayoutBody);
  // `dock` may be null but the key must be there, while `activeChartId` and `trade` may be left
  // out altogether. The revision must be a whole number from 0 up, and `charts` has to be a map
  // even when it is empty.
  check_reads<Layout>({
      {R"({"id":"default","name":"Day","revision":1,"updatedAt":5,"charts":{}})", "missing field `dock`"},
      {R"({"id":"default","name":"Day","revision":1,"updatedAt":5,"dock":null,"charts":{}})", kOk},
      {R"({"id":"d","name":"a","name":"b","revision":1,"updatedAt":5,"dock":null,"charts":{}})", "duplicate field `name`"},
      {R"({"id":"d","name":"a","revision":-1,"updatedAt":5,"dock":null,"charts":{}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":"d","name":"a","revision":1.5,"updatedAt":5,"dock":null,"charts":{}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"d","name":"a","revision":1,"updatedAt":5,"dock":null,"charts":[]})", "invalid type: sequence, expected a map"},
  });
  // Without trade, unsaved and activeChartId: null, false, none; an unknown key is gone after a write.
  EXPECT_EQ(written(read<Layout>(R"({"later":[1],"id":"default","name":"Day","revision":1,"updatedAt":5,"dock":null,"charts":{}})")),
            kLayoutBody);
  // The dock is kept as free JSON. Its keys are sorted at each level, so the nested `z` and `y`
  // change places as well as the outer `b` and `a`.
  EXPECT_EQ(written(read<Layout>(R"({"id":"d","name":"a","revision":1,"updatedAt":5,"dock":{"b":1,"a":{"z":1,"y":2}},"charts":{}})")),
            R"({"id":"d","name":"a","revision":1,"updatedAt":5,"activeChartId":null,"dock":{"a":{"y":2,"z":1},"b":1},"charts":{},"trade":null})");
  std::string grouped(kEightKeys);
  // The 16 characters are `"linkGroup":null`. Giving the first copy a group and leaving the second
  // without one shows which of them is kept.
  grouped.replace(grouped.find(R"("linkGroup":null)"), 16, R"("linkGroup":"1")");
  // Repeated keys in the chart map are accepted, unlike a repeated field of the layout such as
  // `name`.
  auto twice = read<Layout>(R"({"id":"d","name":"a","revision":1,"updatedAt":5,"dock":null,"charts":{"chart-1":)" +
                            grouped + R"(,"chart-1":)" + std::string(kEightKeys) + "}}");
  // Stops the test if the map is not as expected, before the lookup by tile id on the next line.
  ASSERT_EQ(twice.charts.size(), 1u);
  EXPECT_FALSE(twice.charts.at("chart-1").link_group);  // the later chart
  // Tile ids in byte order: an upper-case id before a lower-case one.
  std::string upper(kEightKeys), lower(kEightKeys);
  // The first `chart-1` in the text is the value of `tileId`; the title is spelled `Chart 1` and
  // does not match.
  upper.replace(upper.find("chart-1"), 7, "B");
  lower.replace(lower.find("chart-1"), 7, "a");
  // The input lists `a` first, so the order in the output cannot come from the input. In byte
  // order `B` (0x42) comes before `a` (0x61).
  const auto ordered = written(read<Layout>(R"({"id":"d","name":"a","revision":1,"updatedAt":5,"dock":null,"charts":{"a":)" +
                                            lower + R"(,"B":)" + upper + "}}"));
  // The colon in the search text makes it match the map key and not the same id as the value of
  // `tileId`.
  EXPECT_LT(ordered.find(R"("B":)"), ordered.find(R"("a":)"));
  // A chart's viewport without reportedAt refuses the whole body.
  EXPECT_EQ(refusal<Layout>(R"({"id":"d","name":"a","revision":1,"updatedAt":5,"dock":null,"charts":{"chart-1":)" +
                            chart_setting("viewport", R"({"from":1,"to":2})") + "}}"),
            "missing field `reportedAt`");
  // The flag is written after `trade`, and only when it is true; the unchanged body above has no
  // such key.
  auto unsaved = l;
  unsaved.unsaved = true;
  EXPECT_EQ(written(unsaved), std::string(kLayoutBody).insert(kLayoutBody.size() - 1, R"(,"unsaved":true)"));
}

TEST(LayoutCodec, LayoutToolInputs) {
  check_reads<LayoutListInput>({{"{}", kOk},
                                {"[]", kOk},
                                {R"({"layoutId":"default"})", "unknown field `layoutId`, there are no fields"},
                                {"null", "invalid type: null, expected struct LayoutListInput"}});
  // Deleting has no default target: the id is required and null is refused. The get input below
  // accepts an empty object, an empty array and a null id.
  check_reads<LayoutDeleteInput>({{"[]", "invalid length 0, expected struct LayoutDeleteInput with 1 element"},
                                  {"{}", "missing field `layoutId`"},
                                  {"[null]", "invalid type: null, expected a string"}});
  check_reads<LayoutGetInput>({{R"(["a","b"])", "trailing characters"}, {R"(["a"])", kOk}, {"[]", kOk}, {R"({"layoutId":null})", kOk}});
  // A parsed value knows its full length and reports 2, where the text reader above stops at the
  // second element.
  EXPECT_EQ(corvane::testing::value_refusal<LayoutGetInput>(R"(["a","b"])"), "invalid length 2, expected fewer elements in array");
  check_reads<LayoutDeleteInput>({{R"({"layoutId":null})", "invalid type: null, expected a string"}});
  // An expected revision of 0 is a set value and must not be confused with none being given.
  EXPECT_EQ(read<LayoutSaveInput>(R"({"expectedRevision":0})").expected_revision, 0u);
  // In this input a null dock or null charts means not given, while an empty chart map counts as
  // given. A save can therefore tell "no charts sent" from "an empty set of charts".
  EXPECT_FALSE(read<LayoutSaveInput>(R"({"dock":null})").dock);
  EXPECT_FALSE(read<LayoutSaveInput>(R"({"charts":null})").charts);
  EXPECT_TRUE(read<LayoutSaveInput>(R"({"charts":{}})").charts);
  // In the array form the second place is the expected revision, held as u64: negative numbers,
  // fractions and text are refused. The dock accepts any JSON value, even a string.
  check_reads<LayoutSaveInput>({
      {R"({"dock":null})", kOk},
      {R"({"dock":{}})", kOk},
      {R"({"dock":"x"})", kOk},
      {"[null,7]", kOk},
      {"[null,-1]", "invalid value: integer `-1`, expected u64"},
      {"[null,7.5]", "invalid type: floating point `7.5`, expected u64"},
      {R"({"expectedRevision":0})", kOk},
      {R"({"expectedRevision":"3"})", "invalid type: string \"3\", expected u64"},
      {R"({"expectedRevision":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"expectedRevision":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"charts":{}})", kOk},
      {R"({"charts":[]})", "invalid type: sequence, expected a map"},
      {R"({"layout":1})",
       "unknown field `layout`, expected one of `layoutId`, `expectedRevision`, `name`, `dock`, `activeChartId`, "
       "`charts`, `trade`"},
  });
  // A chart nested in an input skips what it does not know.
  check_reads<LayoutSaveInput>({{std::string(R"({"charts":{"chart-1":)") + chart_with(R"("later":1)") + "}}", kOk}});
}

// ---- what the desk reads ----

TEST(DeskForms, NeverChangedLayoutsOmittedCountsAndLabels) {
  // Only three fields are set, so the rest shows the defaults. An unset update time is written as
  // 0 and not as null.
  Layout never;
  never.id = "default";
  never.name = "Day";
  never.revision = 1;
  EXPECT_EQ(written(never),
            R"({"id":"default","name":"Day","revision":1,"updatedAt":0,"activeChartId":null,"dock":null,"charts":{},)"
            R"("trade":null})");

  // A default label has real values, such as size 12 and centred text. The label input after it
  // writes nulls for the same settings, so unset can be told apart from a choice that equals the
  // default.
  EXPECT_EQ(written(DrawingLabel{}),
            R"({"text":"","size":12,"bold":false,"italic":false,"align":"center","position":"above",)"
            R"("showPrice":false,"showLevels":true})");
  EXPECT_EQ(written(DrawingLabelInput{}),
            R"({"text":null,"color":null,"size":null,"bold":null,"italic":null,"align":null,"position":null,)"
            R"("showPrice":null,"showLevels":null})");
  DrawingStyleInput style;
  // JSON has no form for infinity, so both writers must give null; anything else would make the
  // output unreadable. The text writer keeps declared order, while the value tree sorts its keys,
  // so `extend` moves ahead of `line`.
  style.width = std::numeric_limits<double>::infinity();
  EXPECT_EQ(written(style), R"({"color":null,"width":null,"line":null,"extend":null})");
  EXPECT_EQ(json::print(json::to_value(style)), R"({"color":null,"extend":null,"line":null,"width":null})");

  LayerKindsOutput out;
  EXPECT_EQ(written(out), R"({"kinds":[]})");
  // The count is left out while it is zero and appears once something has been omitted, so its
  // absence means that the list is complete.
  out.omitted = 3;
  EXPECT_EQ(written(out), R"({"kinds":[],"omitted":3})");
}

}  // namespace
}  // namespace corvane::protocol
