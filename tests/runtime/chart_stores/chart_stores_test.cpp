// The setting-backed chart stores: their documents' defaults, schemas and load clean-up,
// the template lookups, the preset resolution, and the VWAP reading of chart.levels.
#include <gtest/gtest.h>

#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/layer_params.hpp"
#include "runtime/chart_stores/chart_store_documents.hpp"
#include "runtime/chart_stores/chart_stores.hpp"
#include "runtime/settings/settings_migrations.hpp"
#include "runtime/settings/vwap_level_choice.hpp"
#include "runtime/settings_fixture.hpp"

namespace corvane::runtime::chart_stores {
namespace {

using settings::testing::js;
using settings::testing::run_sync;
using settings::testing::SettingsTest;

// Parses template JSON into the typed document that find_template takes, so the lookup cases below
// can be written as stored JSON.
protocol::ChartTemplates templates_of(std::string_view text) { return protocol::ChartTemplates::from_json(js(text)); }

// The three templates collide on purpose. The first and third share a name, and the ids of the
// second and third differ only in case. "standard" would match the first template by name, yet the
// third is expected, so the whole list is tried by id before names are considered. Ids compare
// exactly, names trimmed and without case.
TEST(ChartTemplateLookup, ById_ThenByName) {
  const auto doc = templates_of(R"({"templates":[
      {"id":"scalp","name":"Standard"},{"id":"Standard","name":"Other"},{"id":"standard","name":"Standard"}]})");
  struct Case {
    const char* reference;
    const char* id;  // nullptr: not found
  } cases[] = {
      {"standard", "standard"},  // by id, though an earlier template bears the name
      {"Standard", "Standard"},  // an id wins over any name
      {" STANDARD ", "scalp"},   // by name: trimmed, any case, the first
      {"other", "Standard"},
      {"nope", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto found = find_template(doc, c.reference);
    // A case with no id takes the failure branch. The ASSERT in each branch stops the test before
    // found is read on the wrong side, since error() is undefined while a value is held.
    if (c.id == nullptr) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().code, host::ToolErrorCode::not_found);
      // The reference is written out in the message rather than taken from the case, so a second
      // not-found case would need its own expected text.
      EXPECT_EQ(found.error().message, "no template nope; chart.list_templates lists them");
    } else {
      ASSERT_TRUE(found) << found.error().message;
      EXPECT_EQ(found->id, c.id);
    }
  }
}

// A free name is returned trimmed but otherwise as given. A taken one gets a suffix counted from
// 2, and taken names compare without case: " Standard " with "Standard" and "STANDARD (2)" taken
// gives "Standard (3)". The base is shortened to make room for the suffix, so 48 letters become 44
// plus the four of " (2)".
TEST(ChartTemplateNames, UniqueNameCountsUpAndCuts) {
  // The parentheses matter: with braces this would be a list of two characters instead of 48
  // copies of one.
  const std::string base48(48, 'a');
  struct Case {
    std::string base;
    std::vector<std::string> taken;
    // The limit counts characters, not bytes. With limit 6, "ééé" gives "éé (2)": two letters and
    // four for the suffix make six characters, though they take eight bytes. The suffix itself is
    // not cut, so with limit 3 the result " (2)" is four characters long.
    std::size_t limit;
    std::string name;
  } cases[] = {
      {"Standard", {"standard"}, 48, "Standard (2)"},
      {" Standard ", {"Standard", "STANDARD (2)"}, 48, "Standard (3)"},
      {"Standard", {}, 48, "Standard"},
      {base48, {}, 48, base48},
      {base48, {base48}, 48, std::string(44, 'a') + " (2)"},
      // Cut at a character boundary: "é" is two bytes.
      {"ééé", {"ééé"}, 6, "éé (2)"},
      {"Desk", {"desk"}, 3, "Des"},  // the base alone is cut to the limit too
      {"Desk", {"des"}, 3, " (2)"},  // a limit below the suffix leaves no base
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(unique_name(c.base, c.taken, c.limit), c.name);
  }
}

// An id is the name in lower case with each run of other characters turned into one hyphen and
// none left at the ends: "Order flow (NQ), 5m" gives "order-flow-nq-5m". A name with nothing
// usable falls back to "template". The cut at 40 characters comes before the number is added, so
// the numbered form of the long name has 42.
TEST(ChartTemplateNames, UniqueTemplateIds) {
  const auto ids = [](std::initializer_list<const char*> list) {
    std::vector<protocol::ChartTemplate> out;
    // The templates differ by id alone. All share the name "x", as the expected results depend on
    // the ids in use.
    for (const char* id : list) out.push_back(protocol::ChartTemplate{id, "x", std::nullopt, {}});
    return out;
  };
  const std::string long_name = "A very long template name that goes on past forty characters";
  struct Case {
    std::string name;
    std::vector<protocol::ChartTemplate> existing;
    std::string id;
  } cases[] = {
      {"Scalping desk", {}, "scalping-desk"},
      {"Scalping desk", ids({"scalping-desk"}), "scalping-desk-2"},
      {"Scalping desk", ids({"scalping-desk", "scalping-desk-2"}), "scalping-desk-3"},
      {"Scalping desk", ids({"scalping-desk", "scalping-desk-3"}), "scalping-desk-2"},  // the first free number
      {"!!! ééé", {}, "template"},
      {"+++", ids({"template"}), "template-2"},
      {"Order flow (NQ), 5m", {}, "order-flow-nq-5m"},
      {"Scalp", ids({"Scalp"}), "scalp"},  // ids compare with their case
      {long_name, {}, "a-very-long-template-name-that-goes-on-p"},
      {long_name, ids({"a-very-long-template-name-that-goes-on-p"}), "a-very-long-template-name-that-goes-on-p-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first existing id equal to the candidate starts the numbering at 2, and gaps are filled:
    // with "scalping-desk" and "scalping-desk-3" in use the answer is "scalping-desk-2".
    EXPECT_EQ(protocol::unique_template_id(c.name, c.existing), c.id);
  }
}

// Pins the document a user has before anything is stored: one template, no default chosen, and two
// layers in a fixed order.
TEST(ChartTemplateDocument, DefaultHoldsCompleteVolumeAndVwap) {
  const Value doc = chart_templates_default();
  EXPECT_FALSE(doc.find("defaultId"));
  // This reference and the ones taken from it point into doc, which has to stay alive and
  // unchanged until the end of the test.
  const auto& list = doc.find("templates")->as_array();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(*list[0].find("id"), Value("standard"));
  EXPECT_EQ(*list[0].find("name"), Value("Standard"));
  const auto& layers = list[0].find("layers")->as_array();
  // The size is asserted rather than expected because the loop indexes both layers without a
  // further check.
  ASSERT_EQ(layers.size(), 2u);
  // Index 0 has to be volume and index 1 vwap, so swapping the two in the default document fails
  // here.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto kind = i == 0 ? protocol::LayerKind::volume : protocol::LayerKind::vwap;
    EXPECT_EQ(*layers[i].find("kind"), Value(protocol::id(kind)));
    EXPECT_EQ(*layers[i].find("visible"), Value(true));
    // The expected params are what the parser yields for an empty Value, so a changed default of
    // either kind is followed here without editing this test. The check below then makes sure that
    // both sides are not equally incomplete.
    EXPECT_EQ(*layers[i].find("params"), *protocol::parse_layer_params(kind, Value()));
    EXPECT_TRUE(layers[i].find("params")->find("inputs")) << "params are complete";
  }
}

// A layer is dropped when its kind is a string that templates do not take, which covers "levels"
// as well as a made-up kind. Entries of a wrong shape stay, leaving them for the schema to judge:
// of the six layers, "levels" and "hologram" go, while the one without a kind, the number 7 and
// the numeric kind remain. Members beside the templates list are kept.
TEST(ChartTemplateDocument, UnknownLayerKindsAreDroppedAtLoad) {
  const Value stored = js(R"({"templates":[{"id":"a","name":"A","layers":[
      {"kind":"levels"},{"kind":"ema","params":{}},{"kind":"hologram"},{"params":{}},7,{"kind":3}]}],"other":1})");
  EXPECT_EQ(drop_unknown_template_layers(stored),
            js(R"({"templates":[{"id":"a","name":"A","layers":[{"kind":"ema","params":{}},{"params":{}},7,{"kind":3}]}],
                   "other":1})"));
  // A document whose outer shape is wrong comes back as it was: no object at all, templates that
  // are no array, a template that is no object, or layers that are no array.
  for (const char* unchanged : {"null", "[1]", R"({"templates":"x"})", R"({"templates":[1,{"layers":{}}]})"})
    EXPECT_EQ(drop_unknown_template_layers(js(unchanged)), js(unchanged)) << unchanged;
}

// The old list of layer names becomes one template that is also made the default. Entries that are
// neither volume nor vwap are skipped, non-strings included, so ["vwap", 3, "rsi"] leaves a single
// vwap layer.
TEST(ChartTemplateDocument, NewChartLayersChooseVolumeAndVwap) {
  auto vwap = templates_from_new_chart_layers(js(R"(["vwap", 3, "rsi"])"));
  ASSERT_TRUE(vwap);
  EXPECT_EQ(*vwap->find("defaultId"), Value("standard"));
  const auto& layers = vwap->find("templates")->as_array()[0].find("layers")->as_array();
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(*layers[0].find("kind"), Value("vwap"));
  // With no usable name left, or with a value that is no list, there is no document at all instead
  // of a template without layers.
  for (const char* none : {R"(["rsi"])", "[]", R"("vwap")", "null"})
    EXPECT_FALSE(templates_from_new_chart_layers(js(none))) << none;
}

// A template of n layers named `name`, as settings.set gets it.
Value templates_value(std::size_t layers, std::string name = "Scalp", std::string kind = "ema") {
  // Each layer carries a kind and no params. The 32-layer case is accepted in this form, so the
  // schema does not ask for params.
  Value layer = Value::object();
  layer["kind"] = kind;
  Value t = Value::object();
  t["id"] = "scalp";
  t["name"] = std::move(name);
  t["layers"] = Value::array();
  // push_back gets the same layer each time and copies it, so one object serves for all n entries.
  for (std::size_t i = 0; i < layers; ++i) t["layers"].push_back(layer);
  Value doc = Value::object();
  doc["templates"] = Value::array();
  doc["templates"].push_back(std::move(t));
  return doc;
}

// Builds n ema presets with distinct ids p0, p1 and so on but one shared name. The 200-preset case
// therefore also shows that the schema accepts repeated names.
Value presets_value(std::size_t n, std::string name = "Fast") {
  Value doc = Value::object();
  doc["presets"] = Value::array();
  for (std::size_t i = 0; i < n; ++i) {
    Value p = Value::object();
    p["id"] = "p" + std::to_string(i);
    p["name"] = name;
    p["indicator"] = "ema";
    p["params"] = Value::object();
    doc["presets"].push_back(std::move(p));
  }
  return doc;
}

// The limits are tested in pairs where possible, the last accepted value beside the first refused
// one: 32 and 33 layers, 48 and 49 characters, 200 and 201 presets. A levels layer is refused on
// write here, while the load clean-up drops it silently.
TEST_F(SettingsTest, SchemasRefuseWhatTheDocumentsCannotHold) {
  struct Case {
    const char* what;
    const char* key;
    Value value;
    bool ok;
  } cases[] = {
      {"32 layers", "chart.templates", templates_value(32), true},
      {"33 layers", "chart.templates", templates_value(33), false},
      {"a levels layer", "chart.templates", templates_value(1, "Scalp", "levels"), false},
      {"a 48-character name", "chart.templates", templates_value(1, std::string(48, 'n')), true},
      {"a 49-character name", "chart.templates", templates_value(1, std::string(49, 'n')), false},
      {"a chart type outside its words", "chart.templates",
       js(R"({"templates":[{"id":"a","name":"A","chartType":"renko"}]})"), false},
      {"a layer without a kind", "chart.templates", js(R"({"templates":[{"id":"a","name":"A","layers":[{}]}]})"),
       false},
      {"200 presets", "chart.indicatorPresets", presets_value(200), true},
      {"201 presets", "chart.indicatorPresets", presets_value(201), false},
      {"a 49-character preset name", "chart.indicatorPresets", presets_value(1, std::string(49, 'n')), false},
      {"an empty preset id", "chart.indicatorPresets",
       js(R"({"presets":[{"id":"","name":"A","indicator":"ema","params":{}}]})"), false},
      {"a default that is no object", "chart.indicatorPresets", js(R"({"defaults":{"ema":3}})"), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = set(c.key, c.value);
    // The message is printed on a mismatch, and error() is read just when the write failed, since
    // it may not be called on a success.
    EXPECT_EQ(out.has_value(), c.ok) << (out ? "" : out.error().message);
    if (!out) {
      EXPECT_EQ(out.error().code, host::ToolErrorCode::invalid_input);
      // The refusal begins with the setting's key, so the caller can tell which document was at
      // fault. The rest of the text belongs to the schema check and is left open.
      EXPECT_TRUE(out.error().message.starts_with(std::string(c.key) + ": ")) << out.error().message;
    }
  }
}

// The rows are put in place directly because set would refuse a levels layer. That makes the load
// path, with its clean-up before the schema check, the thing under test.
TEST_F(SettingsTest, StoredTemplatesLoadWithoutUnknownLayers) {
  put_row("chart.templates",
          R"({"templates":[{"id":"a","name":"A","layers":[{"kind":"levels"},{"kind":"ema"},{"kind":"hologram"}]}]})");
  // Settings are read from the rows when they open, so each put_row needs a reopen before its
  // effect can be seen.
  reopen();
  auto stored = settings_->get_stored("chart.templates");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, js(R"({"templates":[{"id":"a","name":"A","layers":[{"kind":"ema"}]}]})"));
  // A layer without a kind stays through the clean-up and then fails the schema: the row
  // is not loaded.
  put_row("chart.templates", R"({"templates":[{"id":"a","name":"A","layers":[{"params":{}}]}]})");
  // This replaces the good row of the first half, so an empty answer below cannot come from a row
  // that was absent.
  reopen();
  EXPECT_FALSE(settings_->get_stored("chart.templates"));
}

// The move reads newChartLayers from ui.preferences and writes chart.templates. The first half has
// a choice that maps to a layer, the second has none.
TEST_F(SettingsTest, NewChartLayersMoveAsTheDefaultTemplate) {
  put_row("ui.preferences", R"({"newChartLayers":["vwap"]})");
  reopen();
  // The move is a coroutine. run_sync drives it to its end, so the stored document can be read on
  // the next line.
  run_sync(settings::move_new_chart_layers(*settings_));
  // If the move stored nothing, value_or supplies an empty Value and the checks below fail
  // plainly, without a read of an empty optional.
  auto doc = protocol::ChartTemplates::from_json(settings_->get_stored("chart.templates").value_or(Value()));
  EXPECT_EQ(doc.default_id, "standard");
  ASSERT_EQ(doc.templates.size(), 1u);
  ASSERT_EQ(doc.templates[0].layers.size(), 1u);
  EXPECT_EQ(doc.templates[0].layers[0].kind, "vwap");

  put_row("ui.preferences", R"({"newChartLayers":["rsi"]})");
  put_row("chart.templates", "null");  // unreadable: as if never stored
  reopen();
  run_sync(settings::move_new_chart_layers(*settings_));
  // get_stored tells whether a document was saved, while get falls back to the default. Both are
  // checked: "rsi" maps to no layer, so nothing is written and readers still see the standard
  // template.
  EXPECT_FALSE(settings_->get_stored("chart.templates"));
  EXPECT_EQ(settings_->get("chart.templates"), chart_templates_default());
}

// Custom indicators as the indicators service answers them: ci_a at versions 1 and 2
// (version 1 declares ema's inputs, version 2 rsi's), ci_broken a store failure, any
// other id unknown. Records every version asked.
class FakeCustomSpecs final : public CustomIndicatorSpecs {
 public:
  // The id comes by value, so the coroutine's frame owns it and no caller's string has to outlive
  // the wait.
  boost::asio::awaitable<std::expected<protocol::IndicatorSpec, host::ToolErrorInfo>> spec(
      std::string id, std::optional<std::uint32_t> version) const override {
    // The request is recorded before the refusals below, so asked also holds those that end in an
    // error.
    asked.emplace_back(id, version);
    if (id == "ci_broken")
      co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, "indicator storage: disk I/O error"));
    if (id != "ci_a")
      co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::not_found,
                                                    "no custom indicator " + id + "; indicators.list lists them"));
    // Versions above 2 are refused. A request without a version passes and is answered as the
    // latest one.
    if (version && *version > 2)
      co_return std::unexpected(
          host::ToolErrorInfo(host::ToolErrorCode::not_found, id + " has no version " + std::to_string(*version)));
    // An empty optional does not equal 1, so no version gives rsi just as version 2 does. The kind
    // of the answer thus tells a test which version was served.
    co_return *protocol::builtin_indicator_spec(version == 1u ? protocol::LayerKind::ema : protocol::LayerKind::rsi);
  }
  // Mutable because spec is const in the interface but has to append here. Tests read back() to
  // see the latest request.
  mutable std::vector<std::pair<std::string, std::optional<std::uint32_t>>> asked;
};

// Adds a preset store on top of the settings fixture. The store is built at the first store()
// call, so a test that wants custom indicators sets source_ before that.
class PresetStoreTest : public SettingsTest {
 protected:
  // The store under test, with the custom-indicator source `source_` (none: absent).
  IndicatorPresetStore& store() {
    // source_ is handed over once, at construction. Assigning it after the first call would not
    // reach the store already built.
    if (!store_) store_ = std::make_shared<IndicatorPresetStore>(settings_, nullptr, source_);
    return *store_;
  }
  std::shared_ptr<FakeCustomSpecs> source_;
  std::shared_ptr<IndicatorPresetStore> store_;
  static protocol::IndicatorSpec spec(protocol::LayerKind kind) { return *protocol::builtin_indicator_spec(kind); }
  // Saves a single input and lets fit_preset_params fill in the rest from the declaration. The
  // result is a complete set of params that differs from the factory one in length, which is how
  // later tests tell one source of params from another.
  static Value params_with_length(const protocol::IndicatorSpec& s, int length) {
    Value saved = js(R"({"inputs":{}})");
    saved["inputs"]["length"] = length;
    return protocol::fit_preset_params(s, saved);
  }
};

// With nothing stored, the list still has both members, empty, and no layer kind gets starting
// params.
TEST_F(PresetStoreTest, DefaultDocumentListsNothing) {
  EXPECT_EQ(store().list().serialize(), js(R"({"presets":[],"defaults":{}})"));
  // The loop walks the enumerators by number up to and including custom. A kind numbered after
  // custom would not be visited.
  for (int k = 0; k <= static_cast<int>(protocol::LayerKind::custom); ++k)
    EXPECT_FALSE(run_sync(store().new_layer_params(static_cast<protocol::LayerKind>(k), std::nullopt))) << k;
}

// Each indicator has one preset and one default, so narrowing has something to drop from both
// lists. The indicator is an identifier and compares with its case, unlike preset names: "EMA"
// finds nothing and is no error.
TEST_F(PresetStoreTest, NarrowingComparesExactly) {
  ASSERT_TRUE(set("chart.indicatorPresets", js(R"({"presets":[
      {"id":"fast","name":"Fast","indicator":"ema","params":{}},
      {"id":"slow","name":"Slow","indicator":"rsi","params":{}}],
      "defaults":{"ema":{"inputs":{}},"rsi":{}}})")));
  const auto ema = store().list("ema");
  ASSERT_EQ(ema.presets.size(), 1u);
  EXPECT_EQ(ema.presets[0].id, "fast");
  EXPECT_EQ(ema.defaults.size(), 1u);
  const auto upper = store().list("EMA");
  EXPECT_TRUE(upper.presets.empty());
  EXPECT_TRUE(upper.defaults.empty());
}

// source_ stays unset here, so an id with the ci_ prefix meets a store without custom indicators.
// That refusal is retryable, since it speaks of the service and not of the input, while the other
// three would fail again in the same way.
TEST_F(PresetStoreTest, IndicatorSpecRefusals) {
  struct Case {
    const char* indicator;
    host::ToolErrorCode code;
    const char* message;
    bool retryable;
  } cases[] = {
      {"levels", host::ToolErrorCode::invalid_input, "levels takes no presets", false},
      {"custom", host::ToolErrorCode::invalid_input,
       "custom is not an indicator: a built-in's kind (ema) or a custom indicator's id (ci_…)", false},
      {"EMA", host::ToolErrorCode::invalid_input,
       "EMA is not an indicator: a built-in's kind (ema) or a custom indicator's id (ci_…)", false},
      {"ci_x1", host::ToolErrorCode::unavailable, "custom indicators are not available here", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.indicator);
    auto out = run_sync(store().indicator_spec(c.indicator));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, c.code);
    EXPECT_EQ(out.error().message, c.message);
    EXPECT_EQ(out.error().retryable, c.retryable);
  }
  EXPECT_TRUE(run_sync(store().indicator_spec("ema")));
  // The levels refusal reaches settings_to_keep; a layer and params together are refused
  // before any chart is looked at (this store has no layout service).
  auto levels = run_sync(store().settings_to_keep(std::nullopt, std::nullopt, std::nullopt, "levels", std::nullopt));
  ASSERT_FALSE(levels);
  EXPECT_EQ(levels.error().message, "levels takes no presets");
  // The third argument is the layer, the fourth the indicator and the fifth the params. A layer
  // brings its own settings, so params beside it would leave two sources to choose from.
  auto both = run_sync(store().settings_to_keep(std::nullopt, std::nullopt, "ema-1", std::nullopt, js("{}")));
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message, "give a layer (its settings are kept) or params, not both");
  // Without a layer the indicator has to be named, as nothing else says what the settings belong
  // to.
  auto neither = run_sync(store().settings_to_keep(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error().message, "give the indicator layer (layer_id) or the indicator and its params");
  // A length of 0 is outside what ema declares. The prefix names the indicator, and the rest is
  // the params check's own text, so the prefix alone is compared.
  auto bad = run_sync(
      store().settings_to_keep(std::nullopt, std::nullopt, std::nullopt, "ema", js(R"({"inputs":{"length":0}})")));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("ema params: ")) << bad.error().message;
}

TEST_F(PresetStoreTest, CustomIndicatorsComeFromTheSource) {
  // Has to come before the first store() call, which passes the source on.
  source_ = std::make_shared<FakeCustomSpecs>();
  struct Case {
    const char* indicator;
    std::optional<std::uint32_t> version;
    std::optional<host::ToolErrorCode> code;  // none: the spec answers
    const char* message;
  } cases[] = {
      {"ci_a", std::nullopt, std::nullopt, ""},
      {"ci_a", 1, std::nullopt, ""},
      {"ci_zz", std::nullopt, host::ToolErrorCode::not_found, "no custom indicator ci_zz; indicators.list lists them"},
      {"ci_a", 9, host::ToolErrorCode::not_found, "ci_a has no version 9"},
      {"ci_broken", std::nullopt, host::ToolErrorCode::internal, "indicator storage: disk I/O error"},
  };
  for (const auto& c : cases) {
    // A case without a version shows as v0 in the trace.
    SCOPED_TRACE(std::string(c.indicator) + " v" + std::to_string(c.version.value_or(0)));
    auto out = run_sync(store().indicator_spec(c.indicator, c.version));
    if (!c.code) {
      ASSERT_TRUE(out) << out.error().message;
      // The fake answers ema for version 1 and rsi otherwise, so the kind proves that the version
      // reached the source unchanged.
      EXPECT_EQ(out->kind, c.version == 1u ? protocol::LayerKind::ema : protocol::LayerKind::rsi);
      continue;
    }
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, *c.code);
    EXPECT_EQ(out.error().message, c.message);
    // Errors of the source come through with their code and message, and none is retryable, in
    // contrast to the refusal given when there is no source.
    EXPECT_FALSE(out.error().retryable);
  }

  // A preset of ci_a is completed from its latest declaration; params it does not declare
  // are refused with the indicator's name.
  auto kept = run_sync(store().settings_to_keep(std::nullopt, std::nullopt, std::nullopt, "ci_a",
                                                js(R"({"inputs":{"length":9}})")));
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->indicator, "ci_a");
  EXPECT_EQ(kept->params["inputs"]["length"], js("9"));
  // No version was passed on, so the source was asked for the latest declaration when the settings
  // were kept.
  EXPECT_EQ(source_->asked.back(), (std::pair<std::string, std::optional<std::uint32_t>>{"ci_a", std::nullopt}));
  auto refused = run_sync(store().settings_to_keep(std::nullopt, std::nullopt, std::nullopt, "ci_a",
                                                   js(R"({"inputs":{"length":0}})")));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("ci_a params: ")) << refused.error().message;
  // The lookup of the indicator fails before there are params to complete, so its not_found is
  // what the caller sees.
  auto unknown = run_sync(store().settings_to_keep(std::nullopt, std::nullopt, std::nullopt, "ci_zz", std::nullopt));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, host::ToolErrorCode::not_found);

  // A new custom layer starts from ci_a's saved default, read against the version it shows.
  const auto ema = spec(protocol::LayerKind::ema);
  Value doc = js(R"({"presets":[],"defaults":{}})");
  // The default is stored under the custom indicator's own id and not under the kind "custom". It
  // is built from ema because that is what the fake declares for version 1, the version the layer
  // asks for below.
  doc["defaults"]["ci_a"] = params_with_length(ema, 33);
  ASSERT_TRUE(set("chart.indicatorPresets", doc));
  auto fresh = run_sync(store().new_layer_params(protocol::LayerKind::custom, js(R"({"indicator":"ci_a","version":1})")));
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)["inputs"]["length"], js("33"));
  // The indicator given by the caller is kept beside the saved inputs, so the new layer still says
  // what it shows.
  EXPECT_EQ((*fresh)["indicator"], js(R"("ci_a")"));
  EXPECT_EQ(source_->asked.back(), (std::pair<std::string, std::optional<std::uint32_t>>{"ci_a", 1u}));
  // A failed lookup ends as no value rather than as an error, unlike in settings_to_keep.
  EXPECT_FALSE(run_sync(store().new_layer_params(protocol::LayerKind::custom, js(R"({"indicator":"ci_a","version":9})"))))
      << "an unknown version gives no default";
}

// Four sets of params that differ in length show which source answered: the factory values, a
// preset at 9, the saved default at 20 and a preset named "default" at 30.
TEST_F(PresetStoreTest, ResolvePresetParams) {
  const auto ema = spec(protocol::LayerKind::ema);
  // Fitting an empty object leaves the declared values alone, which is what "factory" has to
  // resolve to.
  const Value factory = protocol::fit_preset_params(ema, Value::object());
  const Value nine = params_with_length(ema, 9);
  const Value twenty = params_with_length(ema, 20);
  const Value thirty = params_with_length(ema, 30);
  // Builds the document of one case. The fast preset is in each of them, and the flags add a
  // preset named "default" and a saved default for ema.
  const auto doc = [&](bool named_default, bool saved_default) {
    Value d = Value::object();
    d["presets"] = Value::array();
    Value fast = Value::object();
    fast["id"] = "fast";
    fast["name"] = "Fast";
    fast["indicator"] = "ema";
    fast["params"] = nine;
    d["presets"].push_back(fast);
    if (named_default) {
      // Copied from fast and then given its own id, name and params. The id is "mine", so the
      // reference "default" can reach it by name alone.
      Value p = fast;
      p["id"] = "mine";
      p["name"] = "default";
      p["params"] = thirty;
      d["presets"].push_back(p);
    }
    d["defaults"] = Value::object();
    if (saved_default) d["defaults"]["ema"] = twenty;
    return protocol::IndicatorPresets::from_json(d);
  };
  struct Case {
    const char* what;
    const char* reference;
    bool named_default;
    bool saved_default;
    // Points at the locals above, which outlive the cases.
    const Value* params;  // nullptr: not found
  } cases[] = {
      {"by id", "fast", false, false, &nine},
      {"by name", " FAST ", false, false, &nine},
      {"factory, any case and blanks", " Factory ", false, true, &factory},
      {"default with none saved", "default", false, false, &factory},
      {"default with one saved", "DEFAULT", false, true, &twenty},
      {"a preset named default wins", "default", true, true, &thirty},
      {"unknown", "slow", false, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Presets are tried before the two reserved words: with both flags set, "default" gives 30 and
    // not 20. Without such a preset it gives the saved 20, or the factory params when none is
    // saved. "factory" passes over a saved default.
    auto out = resolve_preset_params(doc(c.named_default, c.saved_default), "ema", ema, c.reference);
    if (c.params == nullptr) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().code, host::ToolErrorCode::not_found);
      EXPECT_EQ(out.error().message, "ema has no preset slow; chart.list_indicator_presets lists them");
    } else {
      ASSERT_TRUE(out) << out.error().message;
      EXPECT_EQ(*out, *c.params);
    }
  }
}

// A new layer starts from the saved default of its kind, and what the caller gives is laid over
// it.
TEST_F(PresetStoreTest, NewLayerParamsMergeOverTheSavedDefault) {
  const auto ema = spec(protocol::LayerKind::ema);
  Value saved = params_with_length(ema, 21);
  Value doc = js(R"({"presets":[],"defaults":{}})");
  doc["defaults"]["ema"] = saved;
  ASSERT_TRUE(set("chart.indicatorPresets", doc));

  auto plain = run_sync(store().new_layer_params(protocol::LayerKind::ema, std::nullopt));
  ASSERT_TRUE(plain);
  // With nothing given, the saved params come back whole.
  EXPECT_EQ(*plain, saved);
  EXPECT_FALSE(run_sync(store().new_layer_params(protocol::LayerKind::sma, std::nullopt))) << "no default for sma";

  // What the caller gives wins key by key; a null removes the saved value.
  auto merged = run_sync(
      store().new_layer_params(protocol::LayerKind::ema, js(R"({"inputs":{"length":50},"style":null,"height":90})")));
  ASSERT_TRUE(merged);
  // The expectation starts from the saved params, so inputs other than length must survive. The
  // merge therefore goes into nested objects instead of replacing inputs as a whole.
  Value want = saved;
  want["inputs"]["length"] = 50;
  want.as_object().erase("style");
  want["height"] = 90;
  EXPECT_EQ(*merged, want);
}

// The first half covers the templates and their narrowing by kind, the second the styles inside
// chart.drawingTools, which share that document with other tool settings.
TEST_F(SettingsTest, DrawingTemplateStoreReads) {
  DrawingTemplateStore store(settings_, nullptr);
  EXPECT_TRUE(store.drawing_templates().templates.empty());
  EXPECT_FALSE(store.drawing_tool_styles()) << "nothing stored: the empty object";
  ASSERT_TRUE(set("chart.drawingTemplates", js(R"({"templates":[
      {"id":"blue","name":"Blue","kind":"trend_line","style":{"color":"#3366ff","width":2,"line":"dash"}},
      {"id":"lvl","name":"Level","kind":"horizontal_line","style":{"color":"up","width":1,"line":"solid"}}]})")));
  EXPECT_EQ(store.drawing_templates().templates.size(), 2u);
  // No ray template is stored, so narrowing gives an empty list and not an error.
  auto rays = store.drawing_templates(protocol::DrawingKind::ray);
  EXPECT_TRUE(rays.templates.empty());
  auto lines = store.drawing_templates(protocol::DrawingKind::horizontal_line);
  ASSERT_EQ(lines.templates.size(), 1u);
  EXPECT_EQ(lines.templates[0].id, "lvl");

  ASSERT_TRUE(set("chart.drawingTools", js(R"({"magnet":true})")));
  // A stored document without a styles member still counts as having no styles. An empty styles
  // object, set next, is returned as such, so the two states stay distinct.
  EXPECT_FALSE(store.drawing_tool_styles());
  ASSERT_TRUE(set("chart.drawingTools", js(R"({"styles":{}})")));
  EXPECT_EQ(store.drawing_tool_styles(), js("{}"));

  // A kind's new-drawings look: the other members and kinds stay; clearing drops one key.
  ASSERT_TRUE(set("chart.drawingTools", js(R"({"toolbarFolded":true,"styles":{"ray":{"color":"up","width":1,"line":"solid"}}})")));
  // The look is written for rectangle while ray already has one, to show that the neighbour is
  // left alone.
  const Value look = js(R"({"color":"teal","width":2,"line":"dot","extend":"none"})");
  ASSERT_TRUE(run_sync(store.write_new_drawings_look(protocol::DrawingKind::rectangle, look, core::Origin::user())));
  // magnet was set two writes earlier and is still there, so set merges by member and the look's
  // own write keeps the rest of the document.
  EXPECT_EQ(settings_->get("chart.drawingTools"),
            js(R"({"magnet":true,"toolbarFolded":true,"styles":{"ray":{"color":"up","width":1,"line":"solid"},
                   "rectangle":{"color":"teal","width":2,"line":"dot","extend":"none"}}})"));
  // Passing no look clears the kind. The ray key goes away entirely and rectangle stays.
  ASSERT_TRUE(run_sync(store.write_new_drawings_look(protocol::DrawingKind::ray, std::nullopt, core::Origin::user())));
  EXPECT_EQ(store.drawing_tool_styles(), js(R"({"rectangle":{"color":"teal","width":2,"line":"dot","extend":"none"}})"));
}

// The expected values are, in order, the colour, whether VWAP was switched off, and whether its
// bands were on. A false in either sources.vwap or levels.vwap.on is enough to switch it off, even
// if the other says true. Values of a wrong type are ignored one by one: a levels.vwap that is a
// string does not stop vwapBands from being read. Hex colours need 3, 6 or 8 digits and keep their
// case.
TEST(VwapLevelChoice, ReadsOnlyTheVwapChoices) {
  using settings::read_vwap_level_choice;
  using settings::VwapLevelChoice;
  struct Case {
    // A null pointer stands for a setting that was not stored, which differs from a stored value
    // of a wrong shape, though both give the empty choice.
    const char* stored;  // nullptr: nothing stored
    VwapLevelChoice want;
  } cases[] = {
      {nullptr, {}},
      {"[1]", {}},
      {"7", {}},
      {R"({"sources":{"vwap":false},"levels":{"vwap":{"on":true}}})", {std::nullopt, true, false}},
      {R"({"levels":{"vwap":{"on":false}}})", {std::nullopt, true, false}},
      {R"({"sources":{"vwap":0},"levels":{"vwap":{"on":"false"}}})", {}},
      {R"({"levels":{"vwap":{"color":"mist"}}})", {}},
      {R"({"levels":{"vwap":{"color":"teal"}}})", {"teal", false, false}},
      {R"({"levels":{"vwap":{"color":"#AbC"}}})", {"#AbC", false, false}},
      {R"({"levels":{"vwap":{"color":"#a1b2c3"}}})", {"#a1b2c3", false, false}},
      {R"({"levels":{"vwap":{"color":"#a1b2c3d4"}}})", {"#a1b2c3d4", false, false}},
      {R"({"levels":{"vwap":{"color":"#a1b2c"}}})", {}},
      {R"({"levels":{"vwap":{"color":"#a1b2cg"}}})", {}},
      {R"({"levels":{"vwap":{"color":"purple"}}})", {}},
      {R"({"levels":{"vwap":{"color":1}}})", {}},
      {R"({"levels":{"vwap":"teal"},"vwapBands":true})", {std::nullopt, false, true}},
      {R"({"vwapBands":"true"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "nothing");
    // Stays empty for the first case, as js needs text to parse.
    std::optional<Value> stored;
    if (c.stored) stored = js(c.stored);
    EXPECT_EQ(read_vwap_level_choice(stored), c.want);
  }
}

}  // namespace
}  // namespace corvane::runtime::chart_stores
