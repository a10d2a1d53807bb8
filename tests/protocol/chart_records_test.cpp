// The chart model, the chart and layout tool records and the layout documents: which
// chart a tool acts on, what a stored chart and layout write and leave out, what the
// tool inputs take and refuse, the schema shapes callers rely on, and the move of old
// user hline annotations into drawings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/schema.hpp"
#include "protocol/chart.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/drawing_templates.hpp"
#include "protocol/indicator_objects.hpp"
#include "protocol/layout.hpp"
#include "protocol/layout_tools.hpp"
#include "protocol/trade_panel.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::check_reads;
using corvane::testing::kAccepted;
using corvane::testing::read;
using corvane::testing::refusal_both;
using corvane::testing::written;

// Second column of the check_reads tables below: this value for text that must be accepted,
// otherwise the refusal message the reader is expected to give.
const std::string kOk(kAccepted);

// Wraps the text in quotes and runs it through the JSON reader, so a test id is parsed the way a
// document's id is. Nothing is escaped, so the text must not hold a quote or a backslash. A bad id
// records a failure without stopping the test, and a default id is returned so the caller can go
// on.
core::InstrumentId instrument(std::string_view text) {
  auto id = json::from_text<core::InstrumentId>("\"" + std::string(text) + "\"");
  EXPECT_TRUE(id) << text;
  return id ? *id : core::InstrumentId{};
}

// Sets just the three fields the tests vary or print. Everything else keeps its member default,
// and the expected texts below depend on those defaults: timeframe 1m, no layers, no viewport, no
// link group.
ChartState chart(std::string tile_id) {
  ChartState c;
  c.tile_id = tile_id;
  c.title = "Chart";
  c.instrument = instrument("NQZ6.CME");
  return c;
}

// The active id is not checked against the tiles, which lets a test build a layout whose active
// chart no longer exists.
Layout layout_with(std::vector<std::string> tiles, std::optional<std::string> active) {
  Layout l;
  l.id = "default";
  l.name = "Day";
  l.active_chart_id = std::move(active);
  // Each chart is stored under its own tile id, so the map key and the chart's tileId agree.
  for (auto& t : tiles) l.charts.emplace(t, chart(t));
  return l;
}

// ---- Layout::find_chart ----

TEST(FindChart, PicksTheNamedTheActiveOrTheFirstChart) {
  // An empty `asked` means the caller named no chart; an empty `found` means the lookup must
  // return null.
  struct Row {
    const char* what;
    std::vector<std::string> tiles;
    std::optional<std::string> active;
    std::optional<std::string> asked;
    std::optional<std::string> found;
  };
  // The fallback to the first chart applies only when no name is asked for. With active chart-9
  // missing from {chart-2, chart-3}, asking for nothing gives chart-2, while asking for chart-9 by
  // name gives nothing, so a tool given a wrong name cannot act on some other chart.
  const std::vector<Row> rows = {
      // Tile ids order byte by byte: chart-10 before chart-2.
      {"first by byte order", {"chart-2", "chart-10"}, std::nullopt, std::nullopt, "chart-10"},
      {"active", {"chart-1", "chart-2"}, "chart-2", std::nullopt, "chart-2"},
      {"stale active falls back", {"chart-2", "chart-3"}, "chart-9", std::nullopt, "chart-2"},
      {"stale active asked by name", {"chart-2", "chart-3"}, "chart-9", "chart-9", std::nullopt},
      {"named wins over active", {"chart-1", "chart-2"}, "chart-2", "chart-1", "chart-1"},
      {"unknown name has no fallback", {"chart-1"}, "chart-1", "chart-7", std::nullopt},
      {"name compared exactly", {"chart-1"}, std::nullopt, "Chart-1", std::nullopt},
      {"no charts", {}, "chart-1", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    Layout l = layout_with(row.tiles, row.active);
    std::optional<std::string_view> asked;
    // The view points into the row's own string, which outlives both lookups.
    if (row.asked) asked = *row.asked;
    // as_const selects the const overload; the plain call further down selects the other one.
    const ChartState* found = std::as_const(l).find_chart(asked);
    // A null result becomes an empty optional, so a missing chart is compared with the row instead
    // of being dereferenced.
    EXPECT_EQ(found ? std::optional<std::string>(found->tile_id) : std::nullopt, row.found) << row.what;
    // This compares addresses, so an equal copy of the chart would not pass.
    EXPECT_EQ(l.find_chart(asked), found) << row.what;  // the same chart through both overloads
  }
}

// ---- Chart model: what a chart writes ----

TEST(ChartStateJson, UnsetOptionalKeysAreLeftOutOrNull) {
  // Absence is written in two ways. viewport and linkGroup stay as explicit nulls, while
  // printBars, drawings, chartType, hours and drawingsFrom disappear from the text altogether. The
  // whole-text comparison fixes the key order as well.
  ChartState c = chart("chart-1");
  EXPECT_EQ(written(c), R"({"tileId":"chart-1","title":"Chart","instrument":"NQZ6.CME","timeframe":"1m","layers":[],)"
                        R"("annotations":[],"viewport":null,"linkGroup":null})");
  // A stored chart reads back as it was written.
  EXPECT_EQ(read<ChartState>(written(c)), c);

  // Print bars do not replace the timeframe: both are written, with printBars directly after it.
  c.print_bars = core::PrintBars{core::PrintBarsKind::tick, 500};
  c.chart_type = ChartType::none;  // a type of its own, not absence
  c.hours = ChartHours::rth;
  c.link_group = "2";
  c.drawings_from = {"chart-2"};
  const std::string text = written(c);
  EXPECT_EQ(text, R"({"tileId":"chart-1","title":"Chart","instrument":"NQZ6.CME","timeframe":"1m",)"
                  R"("printBars":{"kind":"tick","size":500},"layers":[],"annotations":[],"viewport":null,)"
                  R"("linkGroup":"2","chartType":"none","hours":"rth","drawingsFrom":["chart-2"]})");
  EXPECT_EQ(read<ChartState>(text), c);
  // Variant names are matched by case, so `RTH` is refused although `rth` is what the writer
  // produces.
  EXPECT_EQ(refusal_both<ChartState>(
                R"({"tileId":"c","title":"C","instrument":"NQZ6.CME","timeframe":"1m","layers":[],"annotations":[],)"
                R"("hours":"RTH"})"),
            "unknown variant `RTH`, expected `eth` or `rth`");
}

TEST(ChartStateJson, ViewportWritesFollowsAndProfilesOnlyWhenSet) {
  // With only the required times set, the price range and bars are still written as nulls, but
  // follows, short and profiles are left out.
  Viewport v;
  v.from = core::Timestamp{1};
  v.to = core::Timestamp{2};
  v.reported_at = core::Timestamp{3};
  EXPECT_EQ(written(v), R"({"from":1,"to":2,"priceMin":null,"priceMax":null,"bars":null,"reportedAt":3})");

  v.follows = true;
  // The member is written under the key `short`, which is a C++ keyword and so cannot be the
  // member's name.
  v.short_of = "";  // an empty reason is still a reason
  v.bars = 120;
  // Only five members are set; source, from, to, the three price levels and partial show their
  // defaults in the expected text. Volume is a floating point value, so 1200 is written as 1200.0,
  // whereas the bars count stays 120.
  RenderedProfile p;
  p.id = "vp1";
  p.label = "Fri";
  p.volume = 1200;
  p.delta = -35.5;
  v.profiles = {p};
  const std::string text = written(v);
  EXPECT_EQ(
      text,
      R"({"from":1,"to":2,"priceMin":null,"priceMax":null,"bars":120,"reportedAt":3,"follows":true,"short":"",)"
      R"("profiles":[{"source":"layer","id":"vp1","label":"Fri","from":0,"to":0,"poc":null,"vah":null,"val":null,)"
      R"("volume":1200.0,"delta":-35.5,"partial":false}]})");
  EXPECT_EQ(read<Viewport>(text), v);
  // 4294967296 is 2^32, one past the largest u32. In the array form values fill the fields in
  // declaration order and reportedAt is the sixth: five values stop short of it and are refused,
  // six are enough because the fields after it may be left off.
  check_reads<Viewport>({
      {R"({"from":1,"to":2,"reportedAt":3})", kOk},
      {R"({"from":1,"to":2})", "missing field `reportedAt`"},
      {R"({"from":1,"to":2,"reportedAt":3,"bars":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"([1,2,null,null,null])", "invalid length 5, expected struct Viewport with 10 elements"},
      {R"([1,2,null,null,null,3])", kOk},
  });
}

TEST(ChartStateJson, LayersAndAnnotationsKeepTheirOwnersAndFreeJson) {
  // Compared text to text after one read and write, so the free-form params, the key order and the
  // session id must all survive unchanged.
  const std::string layer =
      R"({"id":"l1","kind":"heatmap","params":{"period":9},"visible":false,"namespace":"agent","sessionId":"S15"})";
  const auto l = read<ChartLayer>(layer);
  EXPECT_EQ(l.kind, "heatmap");  // a kind of another build still reads
  EXPECT_EQ(written(l), layer);
  // params may hold any JSON, null included, but the key itself must be present. The namespace is
  // a closed set, unlike the kind.
  check_reads<ChartLayer>({
      {R"({"id":"l1","kind":"ema","params":null,"visible":true,"namespace":"user"})", kOk},
      {R"({"id":"l1","kind":"ema","visible":true,"namespace":"user"})", "missing field `params`"},
      {R"({"id":"l1","kind":"ema","params":{},"visible":true,"namespace":"ai"})",
       "unknown variant `ai`, expected `user` or `agent`"},
  });

  // The explicit nulls must come back as nulls and not vanish. Prices keep their plain form: 21010
  // returns as 21010, not 21010.0.
  const std::string annotation =
      R"({"id":"a1","kind":"zone","namespace":"agent","sessionId":null,"instrument":null,"label":"touch zone",)"
      R"("note":null,"points":[{"t":null,"price":21000.25},{"t":null,"price":21010}],"style":null,"createdAt":5})";
  EXPECT_EQ(written(read<Annotation>(annotation)), annotation);
  // The annotation kind is a closed, case-sensitive set, in contrast to the layer kind, which is
  // kept as free text.
  check_reads<Annotation>({
      {R"({"id":"a","kind":"Box","namespace":"user","points":[],"createdAt":1})",
       "unknown variant `Box`, expected one of `box`, `arrow`, `zone`, `marker`, `hline`, `text`"},
      {R"({"id":"a","kind":"box","namespace":"user","points":[]})", "missing field `createdAt`"},
  });
}

// ---- Old horizontal lines ----

Annotation hline(std::string id, std::vector<AnchorPoint> points, OverlayNamespace owner = OverlayNamespace::user,
                 AnnotationKind kind = AnnotationKind::hline) {
  // The defaults describe a line that qualifies for the move. Label and note are filled in so that
  // a test can show they are dropped, and the creation time is 42 so that it can be recognised in
  // the resulting drawing.
  Annotation a;
  a.id = std::move(id);
  a.kind = kind;
  a.namespace_ = owner;
  a.points = std::move(points);
  a.label = "kept as a label";
  a.note = "and a note";
  a.created_at = core::Timestamp{42};
  return a;
}

// The price is given as JSON number text and read by the price reader, so the test value does not
// pass through a double literal. The point has no time.
AnchorPoint at_price(const char* price) { return AnchorPoint{std::nullopt, read<core::Price>(price)}; }

TEST(OldHlines, UserLinesMoveIntoDrawingsInOrder) {
  ChartState c = chart("chart-1");
  // A drawing already on the chart shows that moved lines are appended after it and do not replace
  // it.
  Drawing existing;
  existing.id = "dr_old";
  c.drawings = {existing};
  Annotation a = hline("u_hline_a", {at_price("21000.25")});
  // Owner and id prefix both qualify here; the box kind alone keeps this one an annotation.
  Annotation b = hline("u_hline_b", {at_price("1"), at_price("2")}, OverlayNamespace::user, AnnotationKind::box);
  // The prefix appears twice in this id, and the line carries its own instrument, which must win
  // over the chart's.
  Annotation cc = hline("u_hline_u_hline_c", {at_price("21010")});
  cc.instrument = instrument("ESZ6.CME");
  c.annotations = {a, b, cc};

  // True reports that something moved. The size checks are ASSERTs because the indexing after them
  // would run past the end if a line had been lost.
  ASSERT_TRUE(c.move_old_hlines());
  ASSERT_EQ(c.annotations.size(), 1u);
  EXPECT_EQ(c.annotations[0].id, "u_hline_b");
  // One existing drawing plus the two moved lines, a and c, in the order they had among the
  // annotations.
  ASSERT_EQ(c.drawings.size(), 3u);
  EXPECT_EQ(c.drawings[0].id, "dr_old");
  // The whole moved drawing: one price-only anchor, the plain mist look, the owner kept,
  // the chart's instrument when the annotation had none, label and note not carried.
  EXPECT_EQ(written(c.drawings[1]),
            R"({"id":"dr_a","kind":"horizontal_line","instrument":"NQZ6.CME","points":[{"t":null,"price":21000.25}],)"
            R"("style":{"color":"mist","width":1.0,"line":"solid","extend":"none"},"locked":false,"namespace":"user",)"
            R"("sessionId":null,"createdAt":42})");
  EXPECT_EQ(c.drawings[2].id, "dr_c");  // every leading prefix removed
  EXPECT_EQ(c.drawings[2].instrument, instrument("ESZ6.CME"));

  // The snapshot shows that a run returning false also leaves the chart untouched, including the
  // box annotation that stayed behind.
  const ChartState after = c;
  EXPECT_FALSE(c.move_old_hlines());  // a second run finds nothing
  EXPECT_EQ(c, after);
}

TEST(OldHlines, WhatStaysAnAnnotation) {
  core::Timestamp t{7};
  // An empty drawing_id means the conversion must return nothing, so the annotation stays where it
  // is.
  struct Row {
    const char* what;
    Annotation annotation;
    std::optional<std::string> drawing_id;
  };
  // A line converts only if it is a user hline, its id starts with the full `u_hline_`, and its
  // first point has a price. A price on the second point does not help. The id after the prefix
  // may be empty: `u_hline_` gives `dr_`.
  const std::vector<Row> rows = {
      {"agent hline", hline("u_hline_1", {at_price("1")}, OverlayNamespace::agent), std::nullopt},
      {"zone", hline("u_hline_1", {at_price("1"), at_price("2")}, OverlayNamespace::user, AnnotationKind::zone),
       std::nullopt},
      {"prefix without its underscore", hline("u_hline1", {at_price("1")}), std::nullopt},
      {"no points", hline("u_hline_1", {}), std::nullopt},
      {"first point has only a time", hline("u_hline_1", {AnchorPoint{t, std::nullopt}, at_price("1")}), std::nullopt},
      {"the prefix alone", hline("u_hline_", {at_price("1")}), "dr_"},
      {"a first point with time and price", hline("u_hline_x", {AnchorPoint{t, read<core::Price>("3")}}), "dr_x"},
  };
  for (const auto& row : rows) {
    // The instrument argument is the fallback for annotations without one, which is the case in
    // all these rows.
    auto d = old_hline_to_drawing(row.annotation, instrument("NQZ6.CME"));
    EXPECT_EQ(d ? std::optional<std::string>(d->id) : std::nullopt, row.drawing_id) << row.what;
    if (d) {
      // The anchor keeps the price and drops any time, as in the last row, where the point has
      // both. Reading points[0] is valid here because an annotation without points must give no
      // drawing.
      EXPECT_EQ(d->points, (std::vector<AnchorPoint>{AnchorPoint{std::nullopt, row.annotation.points[0].price}}));
    }
  }
}

// ---- Tool inputs ----

TEST(ChartToolInputs, ReadOrRefuse) {
  // Both target fields are optional, and null counts as not given. A misspelt key is refused
  // instead of ignored; otherwise `tileID` would leave the target empty and the call would quietly
  // fall to the default chart.
  check_reads<ChartTarget>({{"{}", kOk},
                            {"[]", kOk},
                            {R"({"tileId":null,"layoutId":"research"})", kOk},
                            {R"({"tileID":"chart-1"})", "unknown field `tileID`, expected `tileId` or `layoutId`"}});
  check_reads<TradeGetPanelInput>({{"{}", kOk}});
  check_reads<ChartSetTimeframeInput>({
      {R"({"tf":"5m"})", kOk},
      {R"({"tf":"5m","printBars":{"kind":"range","size":10}})", kOk},
      {R"({"timeframe":"5m"})", "unknown field `timeframe`, expected one of `tileId`, `layoutId`, `tf`, `printBars`"},
  });
  // A viewport report must name its chart, with no fallback to the active one. Unknown keys are
  // tolerated inside the viewport, though the tool inputs above refuse them at their top level.
  check_reads<ChartReportViewportInput>({
      {R"({"viewport":{"from":1,"to":2,"reportedAt":3}})", "missing field `tileId`"},
      {R"({"tileId":"chart-1","viewport":{"from":1,"to":2,"reportedAt":3,"later":1}})", kOk},
  });
  check_reads<ChartSetChartTypeInput>({
      {R"({"chartType":"area"})", "unknown variant `area`, expected one of `candles`, `bars`, `line`, `none`"},
  });
  // Adding a layer takes only the kinds listed here, so `heatmap` is refused although a stored
  // ChartLayer of that kind still reads.
  check_reads<ChartAddLayerInput>({
      {R"({"kind":"vwap","params":{"inputs":{}}})", kOk},
      {R"({"kind":"heatmap"})",
       "unknown variant `heatmap`, expected one of `volume`, `vwap`, `sma`, `ema`, `levels`, `rsi`, `atr`, "
       "`volume_profile`, `market_profile`, `footprint`, `big_trades`, `sessions`, `wma`, `bollinger`, `macd`, "
       "`stochastic`, `delta`, `effort`, `stacked_imbalance`, `opening_range`, `custom`"},
  });
  check_reads<ChartUpdateLayerInput>({{R"({"layerId":"l1","params":null})", kOk}, {"{}", "missing field `layerId`"}});
  // The list must be given but may be empty, which keeps "no sources" apart from a forgotten
  // argument.
  check_reads<ChartSetDrawingSourcesInput>({{R"({"from":[]})", kOk}, {"{}", "missing field `from`"}});
  check_reads<ChartAnnotateInput>({{R"({"kind":"hline","points":[{"price":21000}]})", kOk}});

  const auto update = read<ChartUpdateLayerInput>(R"({"layerId":"l1","params":null})");
  EXPECT_FALSE(update.params.has_value());  // no patch: the tool refuses the call as changing nothing
  EXPECT_FALSE(update.visible.has_value());
  const auto clear = read<ChartClearAnnotationsInput>(R"({"sessionId":"S15"})");
  EXPECT_FALSE(clear.namespace_.has_value());  // the tool's default: agent
  EXPECT_EQ(clear.session_id, "S15");
  // The array form, in declaration order.
  const auto sym = read<ChartSetSymbolInput>(R"([null,"research","ES"])");
  // The leading null fills the tileId slot, so `research` lands in layoutId and `ES` in
  // instrument. Reordering the members would change what such an array means. The instrument stays
  // plain text at this stage, so `ES` without a contract month is accepted.
  EXPECT_EQ(sym.layout_id, "research");
  EXPECT_EQ(sym.instrument, "ES");
}

TEST(LayoutToolInputs, ReadOrRefuse) {
  // An input without fields still has to be an object or an empty array: null is refused, and so
  // is any element in the array.
  check_reads<LayoutListInput>({
      {"{}", kOk},
      {"[]", kOk},
      {R"({"layoutId":"default"})", "unknown field `layoutId`, there are no fields"},
      {"[1]", "trailing characters"},
      {"null", "invalid type: null, expected struct LayoutListInput"},
  });
  // Deleting needs an explicit layout id, while getting a layout accepts an empty input.
  check_reads<LayoutDeleteInput>({{"{}", "missing field `layoutId`"}, {R"({"layoutId":"research"})", kOk}});
  check_reads<LayoutGetInput>({{"{}", kOk}});
  check_reads<WorkspaceDocumentInput>({{"{}", kOk}});
  check_reads<WorkspaceCreateInput>({
      {"{}", kOk},
      {R"({"show":null})", kOk},
      {R"({"title":"x"})", "unknown field `title`, expected one of `name`, `instrument`, `timeframe`, `show`"},
  });
  check_reads<WorkspaceDuplicateInput>({{"{}", kOk}});
  // The revision must be a non-negative JSON integer; a quoted number is not converted. Charts
  // inside a save are read as complete chart states, so one with only a tileId is refused and
  // cannot act as a partial patch.
  check_reads<LayoutSaveInput>({
      {"{}", kOk},
      {R"({"expectedRevision":7})", kOk},
      {R"({"expectedRevision":"7"})", R"(invalid type: string "7", expected u64)"},
      {R"({"expectedRevision":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"charts":{"chart-1":{"tileId":"chart-1"}}})", "missing field `title`"},
  });
  // Equality with a default input shows that null and a missing key end up the same.
  EXPECT_EQ(read<WorkspaceCreateInput>(R"({"show":null})"), WorkspaceCreateInput{});
  // A dock or trade given as null is not given: a save never clears either.
  EXPECT_EQ(read<LayoutSaveInput>(R"({"dock":null,"trade":null})"), LayoutSaveInput{});
}

// ---- Outputs ----

TEST(ChartToolOutputs, LeaveOutWhatIsAbsent) {
  ChartSetViewportOutput out;
  out.layout_id = "default";
  out.revision = 4;
  out.request.id = "op-4";
  out.request.op = DockOp::viewport;
  out.request.tile_id = "chart-1";
  // The request's own text is spliced into the expected output, so this check covers the wrapper's
  // keys and order and does not depend on how a request is written.
  const std::string request = written(out.request);
  EXPECT_EQ(written(out), R"({"layoutId":"default","revision":4,"request":)" + request + "}");

  // The omitted count shows up only once it is set, so a complete list carries no such key.
  LayerKindsOutput kinds;
  EXPECT_EQ(written(kinds), R"({"kinds":[]})");
  kinds.omitted = 3;
  EXPECT_EQ(written(kinds), R"({"kinds":[],"omitted":3})");

  RemovedOutput removed{2, 9};
  EXPECT_EQ(written(removed), R"({"removed":2,"revision":9})");
  // Only the tail is compared, as the chart's text is covered above. An empty pulled list is still
  // written, unlike the chart's empty drawingsFrom.
  ChartStateOutput state{"default", 3, chart("chart-1"), {}};
  EXPECT_TRUE(written(state).ends_with(R"(,"pulled":[]})"));
}

TEST(ChartToolOutputs, LayerKindOfferHoldsTheEntryKeysThenItsOwn) {
  LayerKindOffer offer;
  // The entry's keys are written at the top level, not nested under `entry`. The two empty
  // optionals at its end, paramsSchema and indicator, leave no key in the text.
  offer.entry = LayerKindEntry{
      LayerKind::footprint, "Footprint", "Bid and ask volume per price.", true, LayerRequirement::footprint,
      std::nullopt,         std::nullopt};
  offer.reason = "the connection sends no footprint data";
  EXPECT_EQ(written(offer),
            R"({"kind":"footprint","title":"Footprint","description":"Bid and ask volume per price.","drawn":true,)"
            R"("requires":"footprint","available":false,"reason":"the connection sends no footprint data"})");

  // The schema must be flattened in the same way: seven entry properties plus available and reason
  // make nine. Required lists seven, because paramsSchema and indicator can be absent from the
  // output.
  auto s = json::schema_document<LayerKindOffer>(json::Direction::output);
  const auto& props = s["properties"].as_object();
  EXPECT_EQ(props.size(), 9u);
  for (std::string_view key : {"paramsSchema", "indicator", "available", "reason"})
    EXPECT_TRUE(props.contains(key)) << key;
  EXPECT_EQ(json::print(s["required"]), R"(["kind","title","description","drawn","requires","available","reason"])");
}

// ---- Layout documents ----

TEST(LayoutJson, UnsavedOnlyWhenTrueAndTheWritingSchemaRequiresTheRest) {
  // Every key is written except unsaved, which appears last and only when true. Dock and trade are
  // written as null when empty.
  Layout l = layout_with({"chart-1"}, "chart-1");
  l.revision = 3;
  l.updated_at = core::Timestamp{9};
  const std::string text = written(l);
  EXPECT_EQ(text, R"({"id":"default","name":"Day","revision":3,"updatedAt":9,"activeChartId":"chart-1","dock":null,)"
                  R"("charts":{"chart-1":)" +
                      written(l.charts.at("chart-1")) + R"(},"trade":null})");
  EXPECT_EQ(read<Layout>(text), l);
  l.unsaved = true;
  EXPECT_TRUE(written(l).ends_with(R"("trade":null,"unsaved":true})"));

  // A dock of null is accepted but a missing dock is not, while trade and activeChartId may be
  // missing.
  check_reads<Layout>({
      {R"({"id":"a","name":"A","revision":1,"updatedAt":1,"charts":{}})", "missing field `dock`"},
      {R"({"id":"a","name":"A","revision":1,"updatedAt":1,"dock":null,"charts":{}})", kOk},
  });
  // The dock is free-form JSON here, so an arbitrary object is accepted. The missing trade reads
  // as a JSON null, not as an error.
  const auto bare = read<Layout>(R"({"id":"a","name":"A","revision":1,"updatedAt":1,"dock":{"x":1},"charts":{}})");
  EXPECT_TRUE(bare.trade.is_null());
  EXPECT_FALSE(bare.unsaved);
  EXPECT_FALSE(bare.active_chart_id);

  // The two directions differ on purpose: the output schema requires activeChartId and trade
  // because the writer puts them in each time, and the input schema drops both because a reader
  // can do without them.
  auto out = json::schema_document<Layout>(json::Direction::output);
  EXPECT_EQ(json::print(out["required"]),
            R"(["id","name","revision","updatedAt","activeChartId","dock","charts","trade"])");
  // An absent unsaved is the normal output, so the output schema gives it no default, whereas
  // trade has a default of null.
  EXPECT_FALSE(out["properties"]["unsaved"].as_object().contains("default"));
  EXPECT_EQ(json::print(out["properties"]["trade"]["default"]), "null");
  auto in = json::schema_document<Layout>(json::Direction::input);
  EXPECT_EQ(json::print(in["required"]), R"(["id","name","revision","updatedAt","dock","charts"])");
}

TEST(LayoutJson, SummaryAlwaysWritesItsFlags) {
  // The tiles are given as chart-2, chart-10, but the summary lists them in the layout's byte
  // order, chart-10 first. The time was not set, so updatedAt is 0.
  Layout l = layout_with({"chart-2", "chart-10"}, std::nullopt);
  l.revision = 5;
  const auto s = LayoutSummary::of(l, false);
  // Both flags are written even when false, in contrast to the full layout's unsaved, yet both may
  // be missing on reading.
  EXPECT_EQ(written(s),
            R"({"id":"default","name":"Day","revision":5,"updatedAt":0,"charts":[)"
            R"({"tileId":"chart-10","instrument":"NQZ6.CME","timeframe":"1m"},)"
            R"({"tileId":"chart-2","instrument":"NQZ6.CME","timeframe":"1m"}],"unsaved":false,"recovered":false})");
  const auto back = read<LayoutSummary>(R"({"id":"a","name":"A","revision":1,"updatedAt":1,"charts":[]})");
  EXPECT_FALSE(back.unsaved);
  EXPECT_FALSE(back.recovered);
  auto out = json::schema_document<LayoutSummary>(json::Direction::output);
  EXPECT_EQ(json::print(out["properties"]["recovered"]["default"]), "false");
}

// ---- Small protocol values written and read ----

TEST(ProtocolValues, WritersKeepTheirKeysAndOrder) {
  // The last two members are the label and the levels; left empty, they add no key to the text.
  DrawingTemplate t{"session-level",
                    "Session level",
                    DrawingKind::horizontal_line,
                    DrawingStyle::default_for(DrawingKind::horizontal_line),
                    std::nullopt,
                    std::nullopt};
  EXPECT_EQ(written(t), R"({"id":"session-level","name":"Session level","kind":"horizontal_line",)"
                        R"("style":{"color":"mist","width":1.0,"line":"solid","extend":"none"}})");
  const auto four = read<DrawingTemplate>(written(t));
  EXPECT_FALSE(four.label || four.levels);
  // Changing the kind does not touch the style, so the text below still shows the look taken from
  // the horizontal line default.
  t.kind = DrawingKind::fib_retracement;
  // An engaged label is written in full even though all its values are defaults; what matters is
  // that it is set, not what it holds.
  t.label = DrawingLabel{};
  t.levels = std::vector<double>{0.5, 0.618};
  EXPECT_EQ(written(t),
            R"({"id":"session-level","name":"Session level","kind":"fib_retracement",)"
            R"("style":{"color":"mist","width":1.0,"line":"solid","extend":"none"},)"
            R"("label":{"text":"","size":12,"bold":false,"italic":false,"align":"center","position":"above",)"
            R"("showPrice":false,"showLevels":true},"levels":[0.5,0.618]})");
  EXPECT_EQ(read<DrawingTemplate>(written(t)), t);

  // Unlike the template's label and levels, unset parts of a leg are written as nulls, so its
  // three keys are present even when only `on` is set.
  OcoLegInput leg;
  leg.on = true;
  EXPECT_EQ(written(leg), R"({"on":true,"unit":null,"value":null})");
  EXPECT_EQ(written(std::optional<OcoLegInput>{}), "null");
  EXPECT_EQ(written(std::optional<OcoUnit>{}), "null");
  EXPECT_EQ(written(OcoUnit::pct), R"("pct")");
  EXPECT_EQ(written(LabelSide::below), R"("below")");
}

TEST(ProtocolValues, OptionalReaders) {
  // The bounds are tested on both sides: 4294967295 is the largest u32 and one more is refused. A
  // whole number out of range is an invalid value, but 1.5 is an invalid type and is not rounded.
  check_reads<std::optional<std::uint32_t>>({
      {"4294967295", kOk},
      {"null", kOk},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"1.5", "invalid type: floating point `1.5`, expected u32"},
  });
  EXPECT_EQ(read<std::optional<std::uint32_t>>("null"), std::nullopt);
  // null means no type was given, while `none` reads as a type in its own right.
  check_reads<std::optional<ChartType>>({
      {"null", kOk},
      {R"("none")", kOk},
      {R"("area")", "unknown variant `area`, expected one of `candles`, `bars`, `line`, `none`"},
  });
  // An integer is accepted where a double is expected, so 1 can stand beside 0.5; a quoted number
  // is not. The string list below is just as strict the other way and refuses a bare 1.
  check_reads<std::optional<std::vector<double>>>(
      {{"null", kOk}, {"[0.5,1]", kOk}, {R"(["0.5"])", R"(invalid type: string "0.5", expected f64)"}});
  check_reads<std::optional<std::vector<std::string>>>(
      {{"null", kOk}, {"[1]", "invalid type: integer `1`, expected a string"}});
  // Text and size are enough for a label; the writer's other keys, such as align and showPrice,
  // may be left out.
  check_reads<std::optional<DrawingLabel>>({{"null", kOk}, {R"({"text":"x","size":12})", kOk}});
}

}  // namespace
}  // namespace corvane::protocol
