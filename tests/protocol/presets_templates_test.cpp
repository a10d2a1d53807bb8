// Indicator presets and chart templates: their records as stored documents hold them, the
// indicator ids, and the params a preset or template keeps of a layer. Also the JSON form
// of a layer-kind entry.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/layer_kinds.hpp"
#include "protocol/presets.hpp"
#include "protocol/templates.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::accepted_both;
using corvane::testing::check_reads;
using corvane::testing::kAccepted;
using corvane::testing::refusal_both;
using corvane::testing::written;
using json::Value;

// A parse failure is reported, but a null Value is returned so that the test can carry on.
Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

TEST(TemplateRecords, ReadAsStoredDocumentsHoldThem) {
  // Only the kind is given: params become null, visible becomes true, and the unknown key is
  // skipped rather than refused.
  const auto layer = accepted_both<TemplateLayer>(R"({"kind":"ema","extra":1})");
  EXPECT_EQ(layer, (TemplateLayer{"ema", json::Value(), true}));
  // The array form fills kind, params and visible in that order.
  EXPECT_EQ(accepted_both<TemplateLayer>(R"(["rsi",{"inputs":{}},false])"),
            (TemplateLayer{"rsi", json::Value(json::Object{{"inputs", json::Value::object()}}), false}));
  // A kind this build does not know still reads.
  EXPECT_EQ(accepted_both<TemplateLayer>(R"({"kind":"heatmap"})").kind, "heatmap");

  // Id and name are enough. When written again, an absent chart type leaves no key, but an empty
  // layer list is still written as [].
  const auto bare = accepted_both<ChartTemplate>(R"({"id":"scalp","name":"Scalp"})");
  EXPECT_EQ(bare.chart_type, std::nullopt);
  EXPECT_TRUE(bare.layers.empty());
  EXPECT_EQ(written(bare), R"({"id":"scalp","name":"Scalp","layers":[]})");
  EXPECT_EQ(accepted_both<ChartTemplate>(R"(["a","A"])").id, "a");

  // A null chart type is accepted like an absent one. Layers differ: they may be absent, but the
  // refusal below shows that null does not stand for an empty list.
  check_reads<ChartTemplate>({
      {R"({"id":"a","name":"A","chartType":"bars","layers":[{"kind":"sma","params":null,"visible":true}]})", std::string(kAccepted)},
      {R"({"id":"a","name":"A","chartType":null})", std::string(kAccepted)},
  });
  EXPECT_EQ(refusal_both<ChartTemplate>(R"({"id":"a","name":"A","layers":null})"),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(refusal_both<ChartTemplate>(R"({"id":"a"})"), "missing field `name`");
  // An array may stop early only once the required fields are filled. ["a","A"] reads, while ["a"]
  // lacks the name.
  EXPECT_EQ(refusal_both<ChartTemplate>(R"(["a"])"), "invalid length 1, expected struct ChartTemplate with 4 elements");
  // One element too many: each input words the overrun its own way.
  EXPECT_FALSE(json::from_text<ChartTemplate>(R"(["a","A",null,[],5])"));
  EXPECT_FALSE(json::from_value<ChartTemplate>(parsed(R"(["a","A",null,[],5])")));
  EXPECT_EQ(refusal_both<ChartTemplate>(R"("scalp")"), R"(invalid type: string "scalp", expected struct ChartTemplate)");
  EXPECT_EQ(refusal_both<TemplateLayer>("7"), "invalid type: integer `7`, expected struct TemplateLayer");
  EXPECT_EQ(refusal_both<TemplateLayer>("[]"), "invalid length 0, expected struct TemplateLayer with 3 elements");
  // The chart type is a closed set of words, whereas a layer's kind is kept as free text and
  // checked only when the template is used.
  EXPECT_EQ(refusal_both<ChartTemplate>(R"({"id":"a","name":"A","chartType":"area"})"),
            "unknown variant `area`, expected one of `candles`, `bars`, `line`, `none`");

  // Inside a layer, null params and a false visible are both written out. Only the template's
  // chart type is dropped when empty.
  const ChartTemplate full{"s", "S", ChartType::line, {TemplateLayer{"vwap", json::Value(), false}}};
  EXPECT_EQ(written(full),
            R"({"id":"s","name":"S","chartType":"line","layers":[{"kind":"vwap","params":null,"visible":false}]})");
}

TEST(PresetRecords, NeedEveryFieldAndSkipOthers) {
  // The unknown note is skipped on reading and therefore gone from the written form.
  const auto preset = accepted_both<IndicatorPreset>(
      R"({"id":"fast-ema","name":"Fast","indicator":"ema","params":{"inputs":{"length":9}},"note":"x"})");
  EXPECT_EQ(preset.indicator, "ema");
  EXPECT_EQ(written(preset), R"({"id":"fast-ema","name":"Fast","indicator":"ema","params":{"inputs":{"length":9}}})");
  // Params must be present but may be null, so a null in the fourth place reads while a missing
  // params key is refused.
  EXPECT_EQ(accepted_both<IndicatorPreset>(R"(["p","P","ci_x",null])").params, json::Value());
  EXPECT_EQ(refusal_both<IndicatorPreset>(R"({"id":"p","name":"P","indicator":"ema"})"), "missing field `params`");
}

TEST(LayerKindEntryRecord, WritesRequiresAlwaysAndFullFieldsOnlyWhenSet) {
  // With the optional fields unset, requires is still written as null while the others leave no
  // key at all.
  LayerKindEntry entry{LayerKind::sessions, "Sessions", "Shading of trading sessions.", false, std::nullopt,
                       std::nullopt, std::nullopt};
  EXPECT_EQ(written(entry),
            R"({"kind":"sessions","title":"Sessions","description":"Shading of trading sessions.","drawn":false,"requires":null})");
  // Setting two of the fields adds paramsSchema and replaces the null of requires. The fields
  // still unset stay out of the text.
  entry.requires_data = LayerRequirement::footprint;
  entry.params_schema = json::Value(json::Object{{"type", "object"}});
  EXPECT_EQ(written(entry),
            R"({"kind":"sessions","title":"Sessions","description":"Shading of trading sessions.","drawn":false,)"
            R"("requires":"footprint","paramsSchema":{"type":"object"}})");
}

TEST(Presets, IndicatorIds) {
  struct Row {
    const char* text;
    std::optional<LayerKind> kind;
  };
  // A built-in id must match exactly, case included. The prefix ci_ alone makes an id a custom
  // one, even with nothing after it, but ci without the underscore does not. The words custom,
  // levels and sessions are layer kinds, yet none of them is an indicator id.
  const std::vector<Row> rows = {
      {"ema", LayerKind::ema}, {"big_trades", LayerKind::big_trades}, {"custom", std::nullopt},
      {"levels", std::nullopt}, {"sessions", std::nullopt},       {"ci", std::nullopt},
      {"ci_", LayerKind::custom}, {"ci_x", LayerKind::custom},    {"CI_x", std::nullopt},
      {"EMA", std::nullopt},    {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(IndicatorPreset::indicator_kind(row.text), row.kind) << row.text;

  struct LayerRow {
    const char* kind;
    const char* params;
    std::optional<std::string> id;
  };
  // A built-in layer's id is its kind, while a custom layer's comes from params.indicator. That
  // text is taken as it stands, so "anything" passes without the ci_ prefix. An empty, non-string
  // or missing indicator gives no id, as does a kind that is not an indicator.
  const std::vector<LayerRow> layers = {
      {"ema", "null", "ema"},
      {"custom", R"({"indicator":"ci_x"})", "ci_x"},
      {"custom", R"({"indicator":"anything"})", "anything"},
      {"custom", R"({"indicator":""})", std::nullopt},
      {"custom", R"({"indicator":5})", std::nullopt},
      {"custom", "{}", std::nullopt},
      {"levels", R"({"vendor":"Acme"})", std::nullopt},
      {"sessions", "null", std::nullopt},
      {"heatmap", "null", std::nullopt},
  };
  for (const auto& l : layers) EXPECT_EQ(layer_indicator_id(l.kind, parsed(l.params)), l.id) << l.kind << " " << l.params;
}

// A preset stores inputs and style completed from the declaration, and no height, since height
// belongs to the layer it is applied to.
TEST(Presets, KeepInputsAndStyleComplete) {
  const auto rsi = *builtin_indicator_spec(LayerKind::rsi);
  // Height and visible are dropped without a refusal, and the saved length of 9 replaces the
  // default of 14.
  auto kept = preset_params_of(rsi, parsed(R"({"inputs":{"length":9},"height":0.3,"visible":false})"));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->find("height"), nullptr);
  // The two keys left are inputs and style.
  EXPECT_EQ(kept->as_object().size(), 2u);
  EXPECT_EQ(json::print(*kept->find("inputs")->find("length")), "9");
  // Null params give the full defaults, which the next test uses as its baseline.
  auto from_null = preset_params_of(rsi, Value());
  ASSERT_TRUE(from_null);
  EXPECT_EQ(json::print(*from_null->find("inputs")), R"({"length":14,"lower":30.0,"source":"close","upper":70.0})");
  EXPECT_NE(from_null->find("style")->find("plots")->find("rsi"), nullptr);
  // Making a preset refuses an input out of bounds. Fitting a saved one, below, replaces it with
  // the default instead.
  EXPECT_EQ(preset_params_of(rsi, parsed(R"({"inputs":{"length":1}})")).error(), "inputs.length must be 2–500");
}

// Fitting returns a plain Value and no error, so a preset saved under an earlier declaration can
// still be used.
TEST(Presets, FitToTheDeclarationAsItIsNow) {
  const auto rsi = *builtin_indicator_spec(LayerKind::rsi);
  const auto defaults = *preset_params_of(rsi, Value());
  // A saved input the declaration still takes stays; a removed one, or one now out of
  // bounds, goes back to its default, and so do styles for plots it no longer has.
  const Value fitted = fit_preset_params(
      rsi, parsed(R"({"inputs":{"length":9,"smoothing":"ema","upper":120},)"
                  R"("style":{"plots":{"rsi":{"width":2},"old":{"width":2},"upperBand":{"width":9}},"fills":{"zone":{"opacity":0.5}},)"
                  R"("labels":{"name":true}}})"));
  // Length 9 is in bounds and stays. Smoothing is not declared and goes, and an upper of 120 is
  // out of bounds and returns to 70.0. Lower and source were not saved and take their defaults.
  EXPECT_EQ(json::print(*fitted.find("inputs")), R"({"length":9,"lower":30.0,"source":"close","upper":70.0})");
  EXPECT_EQ(json::print(*fitted.find("style")->find("plots")->find("rsi")->find("width")), "2.0");
  // A width of 9 is refused, so this plot returns to its default style. Comparing with the
  // defaults rather than with literal values keeps the test valid if that style changes.
  EXPECT_EQ(*fitted.find("style")->find("plots")->find("upperBand"), *defaults.find("style")->find("plots")->find("upperBand"));
  EXPECT_EQ(json::print(*fitted.find("style")->find("fills")->find("zone")->find("opacity")), "0.5");
  EXPECT_TRUE(fitted.find("style")->find("labels")->find("name")->as_bool());
  EXPECT_EQ(fitted.find("height"), nullptr);
  // Saved params of the wrong shape, at the top or inside inputs and style, count as nothing
  // saved.
  for (const char* saved : {"null", "[1]", R"("x")", R"({"inputs":5,"style":[]})"}) {
    EXPECT_EQ(fit_preset_params(rsi, parsed(saved)), defaults) << saved;
  }
  // Labels a declaration without lines cannot take are dropped.
  const auto footprint = *builtin_indicator_spec(LayerKind::footprint);
  EXPECT_EQ(fit_preset_params(footprint, parsed(R"({"style":{"labels":{}}})")), *preset_params_of(footprint, Value()));
}

TEST(Templates, HoldIndicatorLayersChecked) {
  // Custom layers qualify along with the built-in indicators. The test is on the exact word, so
  // "EMA" does not qualify, and neither does an unknown kind.
  for (const char* kind : {"ema", "custom", "volume", "big_trades"}) EXPECT_TRUE(is_templatable_kind(kind)) << kind;
  for (const char* kind : {"levels", "sessions", "heatmap", "EMA", ""}) EXPECT_FALSE(is_templatable_kind(kind)) << kind;

  struct Row {
    const char* kind;
    const char* params;
    std::string expected;  // the checked params' `height`, or the refusal
  };
  // A kind that cannot be held is refused before its params matter. Errors in the params are
  // prefixed with the layer's kind, so that a template of many layers shows which one is at fault.
  // Volume completes to a height of 0.1, while sma has none to show.
  const std::vector<Row> rows = {
      {"sessions", "null", "sessions is not an indicator a template can hold"},
      {"levels", R"({"vendor":"Acme"})", "levels is not an indicator a template can hold"},
      {"heatmap", "{}", "heatmap is not an indicator a template can hold"},
      {"custom", "{}", "custom params: params.indicator names the custom indicator (its id in indicators.list)"},
      {"sma", R"({"inputs":{"length":0}})", "sma params: inputs.length must be 1–500"},
      {"volume", "null", "0.1"},
      {"sma", "null", "null"},
  };
  for (const auto& row : rows) {
    auto r = check_template_layer(TemplateLayer{row.kind, parsed(row.params), true});
    // A missing height is printed as null, which lets one string column cover heights and refusals
    // alike.
    const std::string got = r ? json::print(r->find("height") ? *r->find("height") : Value()) : r.error();
    EXPECT_EQ(got, row.expected) << row.kind << " " << row.params;
  }
  // Without the custom indicator's declaration at hand, the params pass the shape check but are
  // not completed: no inputs, style or height are added.
  auto custom = check_template_layer(TemplateLayer{"custom", parsed(R"({"indicator":"ci_x","version":2})"), true});
  ASSERT_TRUE(custom) << custom.error();
  EXPECT_EQ(json::print(*custom), R"({"indicator":"ci_x","version":2})");
}

TEST(Templates, FromAChartKeepTheFirstTemplatableLayers) {
  // The levels and sessions layers are skipped and use up no places, so the sma layer becomes the
  // first one kept.
  std::vector<TemplateLayer> chart = {{"levels", parsed(R"({"vendor":"Acme"})"), true},
                                      {"sessions", Value(), true},
                                      {"sma", parsed(R"({"inputs":{"length":0}})"), false}};
  // Even steps add rsi and odd ones ema, with lengths from 2 to 41. Starting at 2 satisfies the
  // rsi minimum, and giving each layer its own length shows which ones were kept. The doubled
  // braces are how fmt writes a literal brace.
  for (int i = 0; i < 40; ++i) chart.push_back({i % 2 ? "ema" : "rsi", parsed(fmt::format(R"({{"inputs":{{"length":{}}}}})", i + 2)), true});
  const auto layers = template_layers_of_chart(chart, kMaxTemplateLayers);
  // There are 41 candidates, the sma and these 40, and the limit cuts them to 32. The assertion
  // must stop the test on a shorter list because index 31 is read below.
  ASSERT_EQ(layers.size(), 32u);
  // Refused params enter as they are; checking the template reports them later.
  EXPECT_EQ(layers[0], (TemplateLayer{"sma", parsed(R"({"inputs":{"length":0}})"), false}));
  EXPECT_EQ(layers[1].kind, "rsi");
  // The height shows that accepted params were completed. A template keeps it, although a preset
  // drops it.
  EXPECT_EQ(json::print(*layers[1].params.find("height")), "0.16");
  // The sma stands at index 0, so index 31 holds the layer added at step 30, whose length is 30 +
  // 2 = 32.
  EXPECT_EQ(json::print(*layers[31].params.find("inputs")->find("length")), "32");
  // A limit of 0 yields an empty list rather than meaning no limit.
  EXPECT_TRUE(template_layers_of_chart(chart, 0).empty());
}

}  // namespace
}  // namespace corvane::protocol
