/*
 * Checks how settings and shared setups turn into the words a reader sees. The first test runs
 * single colours and input values through a table; the second works upwards from an indicator's
 * name and plot lines to whole templates, workspaces and lone indicators passed to setup_display.
 * The second test shares one spec, `many`, between its blocks, so their order matters: it needs
 * 120 plots to reach the line cap, is then cut to two, and is passed on in that state for the
 * custom indicator.
 */
#include "runtime/share/setup_words.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"

namespace corvane::runtime::share {
namespace {

namespace json = core::json;
using json::Value;
using protocol::IndicatorInput;
using protocol::InputType;

// Malformed text fails the running test but still returns a default Value, so the caller goes on
// without dereferencing an empty result.
Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value();
}

// Short hex doubles each digit and lowers it, so "#ABC" gives "#aabbcc"; eight digits lose the
// last two, while four digits pass through untouched. Colour names are case-sensitive: "up"
// resolves, "Up" comes back as it was. For a bool input the text "true" counts as Off, since it is
// not the JSON value true, and text given to a number input is shown with its quotes.
TEST(SetupWords, ColoursAndValues) {
  struct Case {
    std::string got;
    std::string_view want;
  } cases[] = {
      {colour_words("#ABC"), "#aabbcc"},
      {colour_words("#11223344"), "#112233"},
      {colour_words("#1234"), "#1234"},
      {colour_words("#8ED1FC"), "#8ed1fc"},
      {colour_words("up"), "#2fd3b4"},
      {colour_words("t1"), "#e8eef3"},
      {colour_words("teal"), "#0071a9"},
      {colour_words("Up"), "Up"},
      {colour_words("rgb(1,2,3)"), "rgb(1,2,3)"},
      {setting_value_words(IndicatorInput::make("s", "Source", InputType::source, "x"), Value("hlc3")), "HLC3"},
      {setting_value_words(IndicatorInput::make("s", "Source", InputType::source, "x"), Value("close")), "Close"},
      {setting_value_words(IndicatorInput::make("s", "Source", InputType::source, "x"), Value(3)), ""},
      {setting_value_words(IndicatorInput::make("b", "Show", InputType::bool_, false), Value(true)), "On"},
      {setting_value_words(IndicatorInput::make("b", "Show", InputType::bool_, false), Value("true")), "Off"},
      {setting_value_words(IndicatorInput::make("n", "Length", InputType::int_, 14), Value(14)), "14"},
      {setting_value_words(IndicatorInput::make("n", "Mult", InputType::number, 1), Value(0.5)), "0.5"},
      {setting_value_words(IndicatorInput::make("n", "Mult", InputType::number, 1), Value("x")), "\"x\""},
      {setting_value_words(IndicatorInput::select("m", "Mode", {{"sma", "Simple"}, {"ema", "Exponential"}}), Value("ema")),
       "Exponential"},
      {setting_value_words(IndicatorInput::make("c", "Colour", InputType::color, "#fff"), Value("#FFF")), "#ffffff"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SetupWords, NamesLinesAndCounts) {
  auto rsi = protocol::builtin_indicator_spec(protocol::LayerKind::rsi);
  ASSERT_TRUE(rsi.has_value());
  EXPECT_EQ(indicator_name(*rsi, parse(R"({"inputs":{"length":14}})")), "RSI 14");

  protocol::IndicatorSpec many;
  many.title = "Many";
  for (int i = 0; i < 120; ++i)
    many.plots.push_back(protocol::IndicatorPlot::make("p" + std::to_string(i), "P", protocol::PlotKind::line,
                                                       protocol::PlotStyle{.color = "#ABC"}));
  // An empty layer value overrides nothing, so the colour comes from the plot's own style.
  auto lines = indicator_lines(many, Value());
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[0].value, "#aabbcc");
  // A plot hidden in the layer's style says nothing.
  EXPECT_EQ(indicator_lines(many, parse(R"({"style":{"plots":{"p0":{"visible":false}}}})"))[0].label, "P");
  // With two plots left the whole list can be compared: p0 drops out as hidden, and p1 takes "up"
  // from the layer instead of its own "#ABC".
  many.plots.resize(2);
  EXPECT_EQ(indicator_lines(many, parse(R"({"style":{"plots":{"p0":{"visible":false},"p1":{"color":"up"}}}})")),
            (std::vector<SetupLine>{{"P", "#2fd3b4"}}));

  const PortableLayer rsi_layer{protocol::LayerKind::rsi, true, Value()};
  // Repeats one layer as many times as asked, which exercises the singular and plural wording.
  auto about = [&](std::size_t layers) {
    return setup_display({TemplateSetup{1, "T", std::nullopt, std::vector<PortableLayer>(layers, rsi_layer), {}}, {}});
  };
  EXPECT_EQ(about(1).about, "Chart template \u00b7 1 indicator");
  EXPECT_EQ(about(2).about, "Chart template \u00b7 2 indicators");
  EXPECT_TRUE(about(2).lines.empty());
  // Equal layers are not merged; each one becomes a part of its own.
  EXPECT_EQ(about(2).parts.size(), 2u);

  PortableChart chart{"chart-1", std::nullopt, "NQZ6.CME", *core::Timeframe::parse("5m"), protocol::ChartType::bars,
                      protocol::ChartHours::rth, std::nullopt, {rsi_layer}};
  // A copy with its optional facts removed, to show what a chart says when it knows little.
  PortableChart odd = chart;
  odd.instrument = "a.b.c";
  odd.chart_type.reset();
  odd.hours.reset();
  odd.layers.clear();
  auto desk = setup_display({LayoutSetup{1, "Desk", std::nullopt, {chart, odd}, std::nullopt, {{"C", "code"}}}, {}});
  EXPECT_EQ(desk.about, "Workspace \u00b7 2 charts");
  ASSERT_EQ(desk.parts.size(), 2u);
  // "NQZ6.CME" loses its suffix here, while the two-dotted "a.b.c" below is kept whole.
  EXPECT_EQ(desk.parts[0].name, "NQZ6 \u00b7 5m");
  EXPECT_EQ(desk.parts[0].lines,
            (std::vector<SetupLine>{{"Chart type", "Bars"}, {"Hours", "Regular hours"}, {"Indicators", "RSI 14"}}));
  EXPECT_EQ(desk.parts[1].name, "a.b.c \u00b7 5m");
  // Absent type, absent hours and an empty layer list each leave their line out, with no blank
  // line in its place.
  EXPECT_TRUE(desk.parts[1].lines.empty());
  EXPECT_EQ(desk.code, (std::vector<SetupCode>{{"C", "code"}}));

  auto custom = setup_display({IndicatorSetup{1, {protocol::LayerKind::custom, true, parse(R"({"indicator":"custom:0"})")},
                                              {{"My flow", "x"}}},
                               {many}});
  // The name comes from the entry carried in the setup, not from "Many", the title of the spec
  // passed beside it.
  EXPECT_EQ(custom.name, "My flow");
  EXPECT_EQ(custom.about, "Custom indicator");
  auto plain = setup_display({IndicatorSetup{1, rsi_layer, {}}, {}});
  EXPECT_EQ(plain.about, "Indicator");
  // The same layer reads "RSI 14" in the chart's indicator line above, but a setup of one
  // indicator is named without its length.
  EXPECT_EQ(plain.name, "RSI");
}

}  // namespace
}  // namespace corvane::runtime::share
