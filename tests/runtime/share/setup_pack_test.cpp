/*
 * Tests how templates, indicators and workspaces are packed into setups that can leave the desk. A
 * PackContext supplies the account ids to mask and the custom code already loaded, the pack
 * functions turn references to that code into positions in the setup's own list, and `fit_setup`
 * then trims the packed result in place to a byte limit. The helpers build inputs of a chosen
 * size, so that the cases can sit exactly on a limit or one past it.
 */
#include "runtime/share/setup_pack.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::runtime::share {
namespace {

namespace json = core::json;
using json::Value;
using protocol::ChartLayer;
using protocol::LayerKind;

// The version key is written only when one is given, because a reference without a version and one
// to version 1 are looked up as different entries.
Value custom_params(std::string id, std::optional<std::uint32_t> version = std::nullopt) {
  Value v = Value::object();
  v["indicator"] = std::move(id);
  if (version) v["version"] = *version;
  return v;
}

protocol::IndicatorSpec custom_spec(std::string title) {
  protocol::IndicatorSpec spec;
  spec.kind = LayerKind::custom;
  spec.title = std::move(title);
  return spec;
}

// A context that has loaded `n` custom indicators ci_0 … (at no version and at version 1).
PackContext loaded(std::size_t n, std::size_t code_units = 10) {
  PackContext context;
  // This id also stands in the chart titles and the layout name built below, where packing must
  // replace it with "[account]".
  context.account_ids = {"APEX-4471"};
  for (std::size_t i = 0; i < n; ++i) {
    std::string id = "ci_" + std::to_string(i);
    LoadedCustom custom{"Flow " + std::to_string(i), std::string(code_units, 'x'), custom_spec("Flow")};
    // The same code goes in under both keys, so a reference resolves with or without a version.
    context.loaded.emplace(CustomRef{id, std::nullopt}, custom);
    context.loaded.emplace(CustomRef{id, 1}, custom);
  }
  return context;
}

protocol::ChartTemplate template_of(std::vector<protocol::TemplateLayer> layers) {
  return {"t", "Order flow", std::nullopt, std::move(layers)};
}

protocol::ChartState chart(std::string tile, std::vector<ChartLayer> layers = {}) {
  protocol::ChartState c;
  c.tile_id = tile;
  c.title = "Chart APEX-4471";
  // The results are dereferenced unchecked, so these literals must stay ones that parse.
  c.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  c.timeframe = *core::Timeframe::parse("5m");
  c.layers = std::move(layers);
  return c;
}

protocol::Layout layout_of(std::size_t charts) {
  protocol::Layout layout;
  layout.id = "default";
  layout.name = "Desk of APEX-4471";
  for (std::size_t i = 1; i <= charts; ++i) {
    // Padding to two digits makes text order agree with number order. Without it chart-10 would
    // sort before chart-2, and the test could not name the first 24 charts.
    std::string tile = "chart-" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    layout.charts.emplace(tile, chart(tile));
  }
  return layout;
}

// The layer is visible and belongs to the user's namespace. A test that needs an analyst's layer
// changes the namespace afterwards.
ChartLayer layer(std::string id, std::string kind, Value params = Value()) {
  return {std::move(id), std::move(kind), std::move(params), true, protocol::OverlayNamespace::user, std::nullopt};
}

TEST(SetupPacking, CustomIndicatorsTravelOncePerVersionAndAtMostEight) {
  {
    auto context = loaded(9);
    std::vector<protocol::TemplateLayer> layers;
    for (int i = 0; i < 9; ++i) layers.push_back({"custom", custom_params("ci_" + std::to_string(i)), true});
    auto packed = pack_template_setup(context, template_of(layers));
    const auto& t = std::get<TemplateSetup>(packed.setup);
    EXPECT_EQ(t.custom.size(), 8u);
    // The ninth layer goes together with its code, so no layer is left pointing at an entry that
    // does not exist.
    EXPECT_EQ(t.layers.size(), 8u);
    EXPECT_EQ(packed.specs.size(), 8u);
    // References count from 0, so the eighth layer names custom:7.
    EXPECT_EQ(t.layers[7].params.find("indicator")->as_string(), "custom:7");
  }
  struct Case {
    std::string_view what;
    std::vector<std::optional<std::uint32_t>> versions;
    std::size_t entries;
  } cases[] = {
      {"one version twice", {std::nullopt, std::nullopt}, 1},
      {"two versions", {std::nullopt, 1}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto context = loaded(1);
    std::vector<protocol::TemplateLayer> layers;
    for (auto v : c.versions) layers.push_back({"custom", custom_params("ci_0", v), true});
    auto packed = pack_template_setup(context, template_of(layers));
    const auto& t = std::get<TemplateSetup>(packed.setup);
    EXPECT_EQ(t.custom.size(), c.entries);
    ASSERT_EQ(t.layers.size(), 2u);
    // Each version has an entry of its own by now, so the position says it all and the version key
    // is removed.
    for (const auto& l : t.layers) EXPECT_EQ(l.params.find("version"), nullptr);
  }
}

TEST(SetupPacking, CodeOverTheLimitLeavesItsLayersOutAndFailsAlone) {
  // One unit over the limit. An indicator that is nothing but this code cannot be packed, while a
  // template loses only the layer and keeps its rsi.
  auto context = loaded(1, 100'001);
  EXPECT_FALSE(pack_indicator_setup(context, "custom", custom_params("ci_0")).has_value());
  auto packed = pack_template_setup(context, template_of({{"custom", custom_params("ci_0"), true}, {"rsi", Value(), true}}));
  const auto& t = std::get<TemplateSetup>(packed.setup);
  EXPECT_TRUE(t.custom.empty());
  ASSERT_EQ(t.layers.size(), 1u);
  EXPECT_EQ(t.layers[0].kind, LayerKind::rsi);

  auto exact = loaded(1, 100'000);
  EXPECT_TRUE(pack_indicator_setup(exact, "custom", custom_params("ci_0")).has_value());
  // An indicator is always shared visible; unknown kinds and sessions do not pack.
  auto plain = loaded(0);
  EXPECT_FALSE(pack_indicator_setup(plain, "sessions", Value()).has_value());
  EXPECT_FALSE(pack_indicator_setup(plain, "wavelet", Value()).has_value());
  EXPECT_TRUE(std::get<IndicatorSetup>(pack_indicator_setup(plain, "rsi", Value())->setup).layer.visible);
}

TEST(SetupPacking, WorkspacesKeepTheirChartsWithinTheLimitsAndWhatTheDockShows) {
  auto context = loaded(0);
  {
    auto packed = pack_layout_setup(context, layout_of(30));
    const auto& l = std::get<LayoutSetup>(packed.setup);
    // With no dock to say what is shown, the first 24 charts are taken.
    ASSERT_EQ(l.charts.size(), 24u);
    EXPECT_EQ(l.charts.front().tile_id, "chart-01");
    EXPECT_EQ(l.charts.back().tile_id, "chart-24");
    EXPECT_EQ(l.name, "Desk of [account]");
    EXPECT_EQ(l.charts.front().title, "Chart [account]");
    EXPECT_EQ(l.dock, std::nullopt);
  }
  {
    auto layout = layout_of(30);
    // A panel can name its chart by its own id or by the tileId in its params. Picking by the dock
    // comes before the limit of 24, which is why chart-29 is kept. The active chart-03 is in no
    // panel, so it becomes null.
    layout.dock = *json::parse(R"({"panels":{"chart-02":{"id":"chart-02"},"p":{"params":{"tileId":"chart-17"}},
      "q":{"params":{"tileId":"chart-29","layoutId":"default"}}},"secret":"x"})");
    layout.active_chart_id = "chart-03";
    auto packed = pack_layout_setup(context, layout);
    const auto& l = std::get<LayoutSetup>(packed.setup);
    ASSERT_EQ(l.charts.size(), 3u);
    EXPECT_EQ(l.charts[0].tile_id, "chart-02");
    EXPECT_EQ(l.charts[1].tile_id, "chart-17");
    EXPECT_EQ(l.charts[2].tile_id, "chart-29");
    EXPECT_EQ(l.active_chart_id, std::nullopt);
    EXPECT_EQ(l.dock->find("secret"), nullptr);
  }
  {
    auto layout = layout_of(1);
    auto& layers = layout.charts.begin()->second.layers;
    layers.push_back(layer("sessions-1", "sessions"));
    for (int i = 0; i < 40; ++i) layers.push_back(layer("rsi-" + std::to_string(i), "rsi"));
    auto analyst = layer("ema-1", "ema");
    analyst.namespace_ = protocol::OverlayNamespace::agent;
    // The analyst's layer goes to the front, where it would surely be taken if it counted. Were
    // the list cut to 32 before filtering, this layer and the sessions layer would use two places
    // and leave 30 rsi layers.
    layers.insert(layers.begin(), analyst);
    auto packed = pack_layout_setup(context, layout);
    const auto& c = std::get<LayoutSetup>(packed.setup).charts.at(0);
    ASSERT_EQ(c.layers.size(), 32u);
    for (const auto& l : c.layers) EXPECT_EQ(l.kind, LayerKind::rsi);
  }
}

TEST(SetupPacking, FittingDropsCustomsFromTheLastThenTheDock) {
  auto context = loaded(3, 90'000);
  auto layout = layout_of(3);
  int n = 0;
  // Each chart gets a custom of its own, ci_0 to ci_2 in chart order, so a dropped custom shows in
  // exactly one chart.
  for (auto& [tile, c] : layout.charts) c.layers.push_back(layer("custom-1", "custom", custom_params("ci_" + std::to_string(n++))));
  layout.dock = *json::parse(R"({"panels":{"chart-01":{"title":"a"},"chart-02":{},"chart-03":{}}})");
  auto packed = pack_layout_setup(context, layout);
  ASSERT_EQ(setup_customs(packed.setup).size(), 3u);
  // Each code is in the words and in the setup: 2 × 90,000 bytes each.
  auto words = fit_setup(packed, "Desk", 400'000);
  ASSERT_TRUE(words.has_value());
  const auto& l = std::get<LayoutSetup>(packed.setup);
  EXPECT_EQ(l.custom.size(), 2u);
  EXPECT_EQ(packed.specs.size(), 2u);
  // Only the layer that used the dropped code goes. Its chart remains.
  EXPECT_TRUE(l.charts[2].layers.empty());
  EXPECT_EQ(l.charts[1].layers.size(), 1u);
  EXPECT_TRUE(l.dock.has_value());
  EXPECT_EQ(words->code.size(), 2u);

  // The size of the same workspace without customs and without a dock.
  LayoutSetup stripped{1, l.name, std::nullopt, l.charts, std::nullopt, {}};
  for (auto& c : stripped.charts) c.layers.clear();
  const std::size_t bare = measured_setup_size(setup_display(PackedSetup{stripped, {}}), stripped, "Desk");
  // `fit_setup` has already trimmed `packed`, so each further limit needs a fresh pack.
  auto again = pack_layout_setup(context = loaded(3, 90'000), layout);
  // The limit is inclusive: a setup of exactly `bare` bytes fits, once its customs and its dock
  // are gone.
  ASSERT_TRUE(fit_setup(again, "Desk", bare).has_value());
  EXPECT_TRUE(setup_customs(again.setup).empty());
  EXPECT_EQ(std::get<LayoutSetup>(again.setup).dock, std::nullopt);
  auto third = pack_layout_setup(context = loaded(3, 90'000), layout);
  // One byte less fails, because charts are not given up to make room.
  EXPECT_FALSE(fit_setup(third, "Desk", bare - 1).has_value());

  auto one = loaded(1, 90'000);
  auto indicator = pack_indicator_setup(one, "custom", custom_params("ci_0"));
  ASSERT_TRUE(indicator.has_value());
  // The code counts twice, about 180,000 bytes, and it is the indicator itself, so there is
  // nothing to drop. The failed fit leaves it in place.
  EXPECT_FALSE(fit_setup(*indicator, "Flow", 100'000).has_value());
  EXPECT_EQ(setup_customs(indicator->setup).size(), 1u);
}

}  // namespace
}  // namespace corvane::runtime::share
