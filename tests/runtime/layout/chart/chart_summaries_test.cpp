// The one-line summaries of the chart, chart-template, drawing-template and preset tools:
// which field of the answer fills which place, plural nouns for every count, a drawing
// kind's "_" read as a space, and the counts taken over what the answer holds.
#include <gtest/gtest.h>

#include "host/tool.hpp"
#include "runtime/chart_stores/chart_store_summaries.hpp"
#include "runtime/layout/chart/chart_summaries.hpp"
#include "runtime/layout/chart/chart_view_handlers.hpp"

namespace corvane::runtime {
namespace {

using protocol::DrawingKind;

// Builds a chart whose layers and annotations are default entries, since the summaries under test
// read only how many there are. The instrument and timeframe texts are dereferenced without a
// check, so a new case must pass texts that parse, such as "NQZ6.CME" and "1m".
protocol::ChartState chart(std::string title, const char* instrument, const char* tf, std::size_t layers,
                           std::size_t annotations = 0) {
  protocol::ChartState c;
  c.tile_id = "chart-1";
  c.title = std::move(title);
  c.instrument = *core::InstrumentId::from_str(instrument);
  c.timeframe = *core::Timeframe::parse(tf);
  c.layers.resize(layers);
  c.annotations.resize(annotations);
  return c;
}

// One chart goes through three forms that order the same fields differently: title first,
// instrument first, or title and layer count alone. The case with one layer pins "1 layers",
// because the noun does not bend to the count.
TEST(ChartSummaries, ChartFormsDescribeTheChartAfterTheCall) {
  struct Case {
    protocol::ChartState chart;
    const char* layers_form;
    const char* state_form;
    const char* title_form;
  } cases[] = {
      {chart("Chart 1", "NQZ6.CME", "1m", 3), "Chart 1 · NQZ6.CME 1m · 3 layers", "NQZ6.CME · 1m · Chart 1 · 3 layers",
       "Chart 1 · 3 layers"},
      {chart("Chart 1", "NQZ6.CME", "1m", 1), "Chart 1 · NQZ6.CME 1m · 1 layers", "NQZ6.CME · 1m · Chart 1 · 1 layers",
       "Chart 1 · 1 layers"},
      {chart("Daily", "ESZ6.CME", "2D", 0), "Daily · ESZ6.CME 2D · 0 layers", "ESZ6.CME · 2D · Daily · 0 layers",
       "Daily · 0 layers"},
      // An empty title leaves its place empty, separators and all.
      {chart("", "NQZ6.CME", "5m", 2), " · NQZ6.CME 5m · 2 layers", "NQZ6.CME · 5m ·  · 2 layers", " · 2 layers"},
  };
  for (const auto& c : cases) {
    // The chart is handed over directly, without a layout service, so a failure here points at the
    // wording and not at the handlers.
    EXPECT_EQ(layout::chart_layers_summary(c.chart), c.layers_form);
    EXPECT_EQ(layout::chart_state_summary(c.chart), c.state_form);
    EXPECT_EQ(layout::chart_title_layers_summary(c.chart), c.title_form);
  }
  // Print bars leave the timeframe field as the chart holds it.
  auto printed = chart("Chart 1", "NQZ6.CME", "1m", 3);
  // Setting print bars while the timeframe stays "1m" shows that the line reads the timeframe
  // field: the expected text is the same as for the plain chart with three layers.
  printed.print_bars = core::PrintBars{};
  EXPECT_EQ(layout::chart_layers_summary(printed), "Chart 1 · NQZ6.CME 1m · 3 layers");
}

// Layers and annotations are given separately so that the two counts can be told apart: three
// layers with one annotation must read "1 annotations". An untitled chart keeps the words "on "
// with nothing after them.
TEST(ChartSummaries, AnnotationsCountEveryAnnotationOfTheChart) {
  EXPECT_EQ(layout::annotations_summary(chart("Chart 1", "NQZ6.CME", "1m", 3, 3)), "3 annotations on Chart 1");
  EXPECT_EQ(layout::annotations_summary(chart("Chart 1", "NQZ6.CME", "1m", 3, 1)), "1 annotations on Chart 1");
  EXPECT_EQ(layout::annotations_summary(chart("", "NQZ6.CME", "1m", 0, 0)), "0 annotations on ");
}

TEST(ChartSummaries, RemovalAndCatalogueCounts) {
  // The 9 is the answer's other field and must not show up in the line; only the first number, the
  // count removed, does.
  EXPECT_EQ(layout::removed_summary({0, 9}), "removed 0");
  EXPECT_EQ(layout::removed_summary({1, 9}), "removed 1");

  // Makes one offer for each flag, so the list length is the total and the true flags are the
  // available ones. The omitted count is set apart from the list, as a limited answer would carry
  // it.
  auto offers = [](std::initializer_list<bool> available, std::uint32_t omitted) {
    protocol::LayerKindsOutput out;
    for (bool a : available) out.kinds.push_back(protocol::LayerKindOffer{{}, a, std::nullopt});
    out.omitted = omitted;
    return out;
  };
  // The kinds the limit left out count in neither number.
  EXPECT_EQ(layout::layer_kinds_summary(offers({true, false, true, false, true}, 12)), "3 of 5 kinds available");
  EXPECT_EQ(layout::layer_kinds_summary(offers({}, 0)), "0 of 0 kinds available");
}

// The window's viewport reports leave no line at all, not an empty one.
static_assert(!host::detail::HasSummary<layout::ReportViewportHandler>);
// The counterpart of the assertion above: the same trait has to be true for a handler with a
// summary, otherwise a trait that is false for every handler would pass the first check unnoticed.
static_assert(host::detail::HasSummary<layout::GetStateHandler>);

// Covers kinds with and without an underscore: "trend_line" becomes "trend line", while "ray" and
// "text" come through unchanged.
TEST(ChartSummaries, DrawingKindsReadWithSpaces) {
  struct Case {
    DrawingKind kind;
    const char* words;
  } cases[] = {
      {DrawingKind::trend_line, "trend line"},       {DrawingKind::ray, "ray"},
      {DrawingKind::horizontal_line, "horizontal line"}, {DrawingKind::fib_retracement, "fib retracement"},
      {DrawingKind::price_range, "price range"},     {DrawingKind::text, "text"},
  };
  for (const auto& c : cases) EXPECT_EQ(layout::drawing_kind_words(c.kind), c.words);
}

// The id is the same for every template made here, which does no harm because the expected lines
// show the name and kind, not the id.
protocol::DrawingTemplate drawing_template(std::string name, DrawingKind kind) {
  protocol::DrawingTemplate t;
  t.id = "t1";
  t.name = std::move(name);
  t.kind = kind;
  return t;
}

TEST(ChartSummaries, DrawingTemplateForms) {
  using chart_stores::drawing_template_saved_summary;
  // The flags after the template choose the verb: with both false the line starts with "saved",
  // with both true it starts with "replaced". The kind goes through the same spacing as in the
  // drawing lines.
  EXPECT_EQ(drawing_template_saved_summary({drawing_template("Blue", DrawingKind::horizontal_line), false, false}),
            "saved Blue · horizontal line");
  EXPECT_EQ(drawing_template_saved_summary({drawing_template("Blue", DrawingKind::horizontal_line), true, true}),
            "replaced Blue · horizontal line");
  EXPECT_EQ(drawing_template_saved_summary({drawing_template("Gold", DrawingKind::fib_retracement), false, false}),
            "saved Gold · fib retracement");

  // The layout id and instrument are filled in as well, yet the line takes only the drawing's kind
  // and id and the tile id.
  protocol::ChartDrawingOutput applied;
  applied.layout_id = "default";
  applied.tile_id = "chart-1";
  applied.drawing.id = "dr_7";
  applied.drawing.kind = DrawingKind::horizontal_line;
  applied.drawing.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  EXPECT_EQ(chart_stores::drawing_template_applied_summary(applied), "horizontal line dr_7 on chart-1");

  protocol::DrawingTemplates doc;
  EXPECT_EQ(chart_stores::drawing_templates_summary(doc), "0 drawing templates");
  doc.templates.push_back(drawing_template("Blue", DrawingKind::ray));
  EXPECT_EQ(chart_stores::drawing_templates_summary(doc), "1 drawing templates");

  // The kind comes from the answer itself, so the line can still name it when there is no
  // template; the place of the template name then reads "built-in".
  EXPECT_EQ(chart_stores::drawing_default_summary({DrawingKind::rectangle, std::nullopt}),
            "new rectangle drawings: built-in");
  EXPECT_EQ(chart_stores::drawing_default_summary({DrawingKind::trend_line, drawing_template("Blue", DrawingKind::trend_line)}),
            "new trend line drawings: Blue");
}

protocol::ChartTemplate chart_template(std::string id, std::string name, std::size_t layers) {
  protocol::ChartTemplate t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.layers.resize(layers);
  return t;
}

// The default is stored as an id but shown by name, so the summary has to look it up among the
// templates: id "b" in a list of three gives "default B".
TEST(ChartSummaries, ChartTemplateForms) {
  struct Case {
    std::vector<protocol::ChartTemplate> templates;
    std::optional<std::string> default_id;
    const char* line;
  } cases[] = {
      {{chart_template("standard", "Standard", 2)}, "standard", "1 templates · default Standard"},
      {{}, std::nullopt, "0 templates · no default"},
      {{chart_template("standard", "Standard", 2)}, std::nullopt, "1 templates · no default"},
      // A default that names no template reads as none.
      {{chart_template("standard", "Standard", 2)}, "gone", "1 templates · no default"},
      {{chart_template("a", "A", 1), chart_template("b", "B", 1), chart_template("c", "C", 1)}, "b",
       "3 templates · default B"},
  };
  // The loop builds the document from each case, with the templates first and the default id
  // second.
  for (const auto& c : cases)
    EXPECT_EQ(chart_stores::template_list_summary(protocol::ChartTemplates{c.templates, c.default_id}), c.line);

  // The template's layers are counted here under the word "indicators". The optional id at the
  // end, empty in one case and "momentum" in the other, leaves no trace in the line.
  EXPECT_EQ(chart_stores::template_saved_summary({chart_template("momentum", "Momentum", 2), false, std::nullopt}),
            "saved Momentum · 2 indicators");
  EXPECT_EQ(chart_stores::template_saved_summary({chart_template("momentum", "Momentum", 1), true, "momentum"}),
            "replaced Momentum · 1 indicators");
}

TEST(ChartSummaries, PresetForms) {
  protocol::IndicatorPresets doc;
  EXPECT_EQ(chart_stores::presets_summary(doc), "0 presets · 0 defaults");
  doc.presets.push_back(protocol::IndicatorPreset{"fast", "Fast", "ema", core::json::Value::object()});
  // Presets and defaults are counted apart: "sma" has a default but no preset, so one preset and
  // two defaults are expected. The keys differ because a second emplace under the same key would
  // add nothing.
  doc.defaults.emplace("ema", core::json::Value::object());
  doc.defaults.emplace("sma", core::json::Value::object());
  EXPECT_EQ(chart_stores::presets_summary(doc), "1 presets · 2 defaults");

  // The flag beside the preset switches "saved" to "replaced"; the text after the dot is the
  // preset's indicator, not its id.
  EXPECT_EQ(chart_stores::preset_saved_summary({doc.presets[0], false}), "saved Fast · ema");
  EXPECT_EQ(chart_stores::preset_saved_summary({doc.presets[0], true}), "replaced Fast · ema");
}

}  // namespace
}  // namespace corvane::runtime
