// The layer-kind registry: one entry per kind, its compact form and its search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/layer_kinds.hpp"

namespace corvane::protocol {
namespace {

TEST(LayerKindRegistry, HasOneEntryPerKindMatchingTheDeclarations) {
  // The entries are used by position below, so their order is part of what this test fixes.
  const auto entries = layer_kind_entries();
  // ASSERT, because fixed positions up to 8 are read later and must exist.
  ASSERT_EQ(entries.size(), 21u);
  int declared = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // An entry's index has to equal its kind's enum value. Moving a kind in the enum or in the
    // table alone breaks this.
    const auto kind = static_cast<LayerKind>(i);
    EXPECT_EQ(e.kind, kind);
    // The quick yes/no answer and the declaration lookup must agree for each kind, and the next
    // line holds the entry itself to the same answer.
    EXPECT_EQ(has_indicator_declaration(kind), builtin_indicator_spec(kind).has_value()) << id(kind);
    EXPECT_EQ(e.indicator.has_value(), has_indicator_declaration(kind)) << id(kind);
    // A schema is required even of kinds without a declaration. ASSERT guards the dereference two
    // lines down.
    ASSERT_TRUE(e.params_schema) << id(kind);
    if (e.indicator) {
      EXPECT_EQ(*e.params_schema, e.indicator->params_schema()) << id(kind);
      ++declared;
    }
    EXPECT_FALSE(e.title.empty());
  }
  // 18 of the 21 kinds carry a declaration. Adding a kind means updating this count, the total
  // above, or both.
  EXPECT_EQ(declared, 18);
  EXPECT_EQ(entries[1].title, "VWAP");
  EXPECT_EQ(entries[8].title, "Market profile (TPO)");
  EXPECT_EQ(entries[7].requires_data, LayerRequirement::footprint);
  EXPECT_EQ(entries[0].requires_data, std::nullopt);

  const auto sessions = layer_kind_entry(LayerKind::sessions);
  // Compares the full text, which fixes the member order as well. An absent requirement is written
  // as null, while an absent indicator is not written at all.
  EXPECT_EQ(json::to_text(sessions),
            R"({"kind":"sessions","title":"Sessions","description":"Shading of trading sessions.","drawn":false,)"
            R"("requires":null,"paramsSchema":{"type":"object"}})");
  // A custom layer is drawn but has no built-in declaration, because each script brings its own.
  // Its schema therefore describes the layer's params in general.
  const auto custom = layer_kind_entry(LayerKind::custom);
  EXPECT_TRUE(custom.drawn);
  EXPECT_EQ(custom.indicator, std::nullopt);
  EXPECT_EQ(custom.params_schema->find("title")->as_string(), "CustomLayerParams");
  EXPECT_NE(custom.params_schema->find("$defs")->find("IndicatorStyleParams"), nullptr);
  EXPECT_EQ(custom.description,
            "A custom indicator written in JavaScript (the user's or the analyst's), computed by the runtime's script "
            "engine over the chart's bars: params.indicator is its id from indicators.list, params.version pins a saved "
            "version (the latest when omitted, so saves show at once); params.inputs and params.style follow its own "
            "declaration (indicators.get), like a built-in indicator's.");
  EXPECT_EQ(layer_kind_entry(LayerKind::levels).params_schema->find("title")->as_string(), "LevelsLayerParams");
}

TEST(LayerKindRegistry, CompactEntriesKeepTheFirstSentence) {
  // Compacts a fresh entry each time, so the full one stays available for comparison.
  const auto compact = [](LayerKind kind) { return LayerKindEntry::compact(layer_kind_entry(kind)); };
  const auto volume = compact(LayerKind::volume);
  // A description of one sentence comes through whole. The dot in "inputs.maLength" does not end
  // it.
  EXPECT_EQ(volume.description, layer_kind_entry(LayerKind::volume).description);
  EXPECT_EQ(volume.description,
            "Volume histogram in its own pane, coloured by bar direction, with an optional average (inputs.maLength).");
  // The cut must not fall after "e.g.", even though a space follows the dot.
  EXPECT_EQ(compact(LayerKind::levels).description,
            "Price levels from intelligence providers (vendor/package, e.g. Acme · Classic) or computed concepts (group "
            "pd: prior-day high/low/close), optionally limited to some fields.");
  const std::string vwap = compact(LayerKind::vwap).description;
  // The dots in "band1..3" and "mult1..3" do not end the sentence either; it runs on to the stop
  // after the bracket.
  EXPECT_TRUE(vwap.ends_with("(inputs.band1..3 on/off, inputs.mult1..3).")) << vwap;
  EXPECT_TRUE(vwap.starts_with("VWAP measured from every print of its period")) << vwap;
  EXPECT_EQ(compact(LayerKind::effort).description,
            "Absorption bands on the price: a bar qualifies when its delta is strongly one-sided "
            "(inputs.minDeltaPercent to inputs.maxDeltaPercent of its volume) but price barely moved "
            "(inputs.maxDeltaPerTick) and the bar formed within inputs.maxBarSeconds; consecutive qualifying bars arm a "
            "band over the streak's range (the middle inputs.keepPercent after inputs.fullRangeBars) that projects "
            "inputs.extendBars bars, ending where price trades back into it.");
  // The compact form leaves out the two large members, the schema and the declaration, but still
  // writes `requires` when it is null.
  EXPECT_EQ(json::to_text(compact(LayerKind::footprint)).find("paramsSchema"), std::string::npos);
  EXPECT_EQ(json::to_text(compact(LayerKind::footprint)).find("\"indicator\""), std::string::npos);
  EXPECT_NE(json::to_text(compact(LayerKind::sma)).find("\"requires\":null"), std::string::npos);
}

TEST(LayerKindRegistry, SearchMatchesIdsAndTitles) {
  // Collects ids in registry order, so the expected lists must follow that order.
  const auto matching = [](std::string_view text) {
    std::vector<std::string> ids;
    for (const auto& e : layer_kind_entries()) {
      if (LayerKindEntry::matches_search(e, text)) ids.emplace_back(id(e.kind));
    }
    return ids;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(matching("profile"), (Ids{"volume_profile", "market_profile"}));
  // Blanks around the search are ignored, and a hyphen matches the underscore of the id.
  EXPECT_EQ(matching(" big-trades "), (Ids{"big_trades"}));
  // Case is ignored, and descriptions are not searched: the one for `effort` mentions delta, yet
  // it is not found.
  EXPECT_EQ(matching("Delta"), (Ids{"delta"}));
  // The id has no "cvd" in it, so this match comes from the title.
  EXPECT_EQ(matching("CVD"), (Ids{"delta"}));
  EXPECT_EQ(matching("tpo"), (Ids{"market_profile"}));
  // A no-break space counts as blank too. The search is then empty, and an empty search matches
  // all 21 kinds.
  EXPECT_EQ(matching("\u00a0 \t").size(), 21u);
  EXPECT_EQ(matching("").size(), 21u);
  EXPECT_TRUE(matching("heatmap").empty());
}

}  // namespace
}  // namespace corvane::protocol
