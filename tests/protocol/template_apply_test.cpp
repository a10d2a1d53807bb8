// Putting a chart template on a chart: which layers go, where the template's stand, their ids.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "protocol/templates.hpp"

namespace corvane::protocol {
namespace {

// The ids are given by hand, so each case decides which numbers are already taken when the
// template's layers get theirs.
ChartState chart_of(std::initializer_list<std::pair<const char*, const char*>> layers) {
  ChartState chart;
  for (auto [id, kind] : layers) chart.layers.push_back(ChartLayer{id, kind, json::Value(), true});
  return chart;
}

std::vector<std::string> ids(const ChartState& chart) {
  std::vector<std::string> out;
  for (const auto& l : chart.layers) out.push_back(l.id);
  return out;
}

// Params are null, so applying the template has to complete them from each kind's defaults.
ChartTemplate template_of(std::initializer_list<const char*> kinds) {
  ChartTemplate t{"t", "T", std::nullopt, {}};
  for (const char* k : kinds) t.layers.push_back(TemplateLayer{k, json::Value(), true});
  return t;
}

// The template's layers go where the old indicators stood, between the levels and sessions layers
// that remain. The replaced layers' ids become free: in the first case ema-1 is handed out again,
// and the second ema gets ema-2.
TEST(ApplyTemplate, IndicatorsGiveWayAsOneBlock) {
  struct Case {
    ChartState chart;
    ChartTemplate tmpl;
    std::vector<std::string> ids;
  } cases[] = {
      {chart_of({{"levels", "levels"}, {"ema-1", "ema"}, {"rsi-1", "rsi"}, {"sessions", "sessions"}}),
       template_of({"ema", "ema"}),
       {"levels", "ema-1", "ema-2", "sessions"}},
      {chart_of({{"levels", "levels"}, {"ema-1", "ema"}, {"rsi-1", "rsi"}, {"levels-2", "levels"}}),
       template_of({"vwap", "macd"}),
       {"levels", "vwap-1", "macd-1", "levels-2"}},
      {chart_of({{"levels", "levels"}}), template_of({"ema"}), {"levels", "ema-1"}},  // none before: at the end
      // A kept layer's id is not taken again.
      {chart_of({{"ema-1", "levels"}}), template_of({"ema"}), {"ema-1", "ema-2"}},
  };
  // The loop variable is a mutable reference because applying a template changes the chart in
  // place.
  for (auto& c : cases) {
    ASSERT_TRUE(apply_template_to_chart(c.chart, c.tmpl, OverlayNamespace::user, std::nullopt));
    EXPECT_EQ(ids(c.chart), c.ids);
  }
}

TEST(ApplyTemplate, RefusalLeavesTheChartAsItWas) {
  ChartState chart = chart_of({{"rsi-1", "rsi"}});
  ChartTemplate tmpl = template_of({"vwap", "ema"});
  tmpl.name = "X";
  // The fault is in the second layer, so a version that added layers one by one would already have
  // put the vwap on the chart when it failed.
  tmpl.layers[1].params = *json::parse(R"({"inputs":{"length":0}})");
  // The comparison at the end needs a full copy, since the call receives the chart itself.
  const ChartState before = chart;
  auto out = apply_template_to_chart(chart, tmpl, OverlayNamespace::user, std::nullopt);
  ASSERT_FALSE(out);
  // Only the start of the message is checked: the template's name, then the layer's kind and the
  // input.
  EXPECT_TRUE(out.error().starts_with("template X: ema params: inputs.length must be")) << out.error();
  EXPECT_EQ(chart, before);
}

TEST(ApplyTemplate, LayersAreTheUsersWithTheAgentsSession) {
  ChartState chart;
  ChartTemplate tmpl = builtin_order_flow_template();
  // A chart type set in the template is carried over to the chart, which the last check confirms.
  tmpl.chart_type = ChartType::bars;
  ASSERT_TRUE(apply_template_to_chart(chart, tmpl, OverlayNamespace::user, core::SessionId("s1")));
  // On an empty chart each kind starts at 1, and the ids follow the order of the template's
  // layers.
  EXPECT_EQ(ids(chart), (std::vector<std::string>{"footprint-1", "volume_profile-1", "big_trades-1", "delta-1"}));
  EXPECT_EQ(chart.layers[0].namespace_, OverlayNamespace::user);
  EXPECT_EQ(chart.layers[0].session_id, core::SessionId("s1"));
  EXPECT_TRUE(chart.layers[0].params.is_object()) << "params completed";
  EXPECT_EQ(chart.chart_type, ChartType::bars);
}

TEST(SaveTemplate, KeepsIndicatorsAndCustomLayersButNotLevels) {
  // The levels layer has valid params and is still left out, because its kind decides.
  const std::vector<TemplateLayer> chart = {{"ema", json::Value(), true},
                                            {"custom", *json::parse(R"({"indicator":"ci_x"})"), true},
                                            {"levels", *json::parse(R"({"group":"concepts"})"), true}};
  const auto kept = template_layers_of_chart(chart, kMaxTemplateLayers);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].kind, "ema");
  EXPECT_EQ(kept[1].kind, "custom");
}

}  // namespace
}  // namespace corvane::protocol
