// A chart layer's params by kind: custom layers (with and without the custom indicator's
// declaration), levels layers, sessions layers, and the published schemas of the two
// records.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/indicators/custom_params.hpp"
#include "protocol/layer_params.hpp"

namespace corvane::protocol {
namespace {

using json::Value;

// The tests compare refusals as whole text, so a change of wording in the protocol fails here
// until this constant follows. The same sentence is expected from CustomLayerParams,
// parse_layer_params and custom_indicator_ref.
constexpr std::string_view kNoIndicator = "params.indicator names the custom indicator (its id in indicators.list)";
constexpr std::string_view kBadVersion = "params.version is a saved version (1, 2, …)";

// Malformed text is recorded as a failure, yet a null Value comes back, so the calling test goes
// on without dereferencing an empty result.
Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// The stored params as compact JSON, or the refusal's message.
std::string outcome(const std::expected<Value, std::string>& r) { return r ? json::print(*r) : r.error(); }

// With no declaration only the shape of the params is checked. Passing one also checks the inputs
// against it and fills in what was left out.
std::string custom(std::string_view params, const IndicatorSpec* declaration = nullptr) {
  return outcome(CustomLayerParams::from_json(parsed(params), declaration));
}

// This goes through the dispatch by kind, which takes no declaration, so custom params get only
// the shape check here.
std::string layer(LayerKind kind, std::string_view params) { return outcome(parse_layer_params(kind, parsed(params))); }

TEST(CustomLayerParams, NameTheIndicatorAndAVersion) {
  struct Row {
    const char* params;
    std::string expected;
  };
  // Type and field errors come from the reader, while a missing or empty indicator and version 0
  // are refused by rules of the record itself. Version 0 fits a u32 and so gets the record's own
  // message; 4294967296 is one past the u32 maximum of 4294967295 and gets the reader's. A null
  // version is left out when written, and object keys print in sorted order whatever order they
  // were sent in.
  const std::vector<Row> rows = {
      {"null", std::string(kNoIndicator)},
      {"{}", std::string(kNoIndicator)},
      {R"({"inputs":{"length":3}})", std::string(kNoIndicator)},
      {R"({"indicator":""})", std::string(kNoIndicator)},
      {"[]", "invalid length 0, expected struct CustomLayerParams with 5 elements"},
      {R"(["ci_a"])", std::string(kNoIndicator)},  // the array form reads, but names no indicator
      {R"({"indicator":5})", "invalid type: integer `5`, expected a string"},
      {R"({"indicator":"ci_a","version":0})", std::string(kBadVersion)},
      {R"({"indicator":"ci_a","version":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"indicator":"ci_a","version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"indicator":"ci_a","version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"indicator":"ci_a","color":"up"})",
       "unknown field `color`, expected one of `indicator`, `version`, `inputs`, `style`, `height`"},
      {R"({"indicator":"ci_a","style":{"plots":{"x":{"width":"wide"}}}})",
       R"(invalid type: string "wide", expected f64)"},
      {R"({"indicator":"ci_a","version":null})", R"({"indicator":"ci_a"})"},
      {R"({"version":3,"indicator":"ci_a","inputs":{"b":1,"a":[2]},"height":0.3})",
       R"({"height":0.3,"indicator":"ci_a","inputs":{"a":[2],"b":1},"version":3})"},
      // Without a declaration the style is kept exactly as sent, null included.
      {R"({"indicator":"ci_a","style":{"plots":{"x":{"width":9}},"fills":null}})",
       R"({"indicator":"ci_a","style":{"fills":null,"plots":{"x":{"width":9}}}})"},
      {R"({"indicator":"ci_a","style":null})", R"({"indicator":"ci_a","style":null})"},
  };
  for (const auto& row : rows) EXPECT_EQ(custom(row.params), row.expected) << row.params;
}

// The declaration is the built-in RSI's with its kind and short name changed, which gives known
// bounds and defaults to check against. The short name is what a refusal about an unknown input
// shows.
TEST(CustomLayerParams, AreCompletedAgainstTheirDeclaration) {
  IndicatorSpec spec = *builtin_indicator_spec(LayerKind::rsi);
  spec.kind = LayerKind::custom;
  spec.short_name = "My RSI";
  // The refusal lists the inputs in the order length, source, upper, lower, while the completed
  // params further down print them sorted by key.
  EXPECT_EQ(custom(R"({"indicator":"ci_a","inputs":{"lenght":3}})", &spec),
            "My RSI has no input lenght (inputs: length, source, upper, lower)");
  // A length of 1 is just below the lower bound of 2 that the copied declaration carries.
  EXPECT_EQ(custom(R"({"indicator":"ci_a","inputs":{"length":1}})", &spec), "inputs.length must be 2–500");
  // Only length is sent. Source, upper and lower come from the declaration's defaults, as do the
  // height of 0.16 and the style, while version 2 passes through unchanged.
  auto done = CustomLayerParams::from_json(parsed(R"({"indicator":"ci_a","version":2,"inputs":{"length":3}})"), &spec);
  // The assertion has to stop the test on a refusal, because the lines after it dereference the
  // result.
  ASSERT_TRUE(done) << done.error();
  // The 3 sent stays an integer in print, whereas the default bounds print as 30.0 and 70.0.
  EXPECT_EQ(json::print(*done->find("inputs")), R"({"length":3,"lower":30.0,"source":"close","upper":70.0})");
  EXPECT_EQ(json::print(*done->find("height")), "0.16");
  EXPECT_EQ(json::print(*done->find("version")), "2");
  EXPECT_TRUE(done->find("style")->find("labels")->find("priceScale")->as_bool());

  // The reference is a pair of indicator id and optional version. A version that was not sent
  // stays empty instead of turning into a number.
  const auto ref = custom_indicator_ref(parsed(R"({"indicator":"ci_abc"})"));
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->first, "ci_abc");
  EXPECT_EQ(ref->second, std::nullopt);
  // The array form is refused here even with an id in it, as are a bare string and null. All three
  // give the same message as an absent indicator.
  for (const char* bad : {"[\"ci_abc\"]", "\"ci_abc\"", "null"}) {
    EXPECT_EQ(custom_indicator_ref(parsed(bad)).error(), kNoIndicator) << bad;
  }
}

// One table covers the kinds with different rules for empty params: levels and custom refuse them
// for lack of a scope or an indicator, sessions refuses even null, and sma fills in defaults.
TEST(LayerParams, ByKind) {
  using K = LayerKind;
  struct Row {
    LayerKind kind;
    const char* params;
    std::string expected;
  };
  // Levels params are written with all four keys, null for those not sent, and an array fills
  // vendor, package, group and fields in that order. A vendor or a group must be present, and an
  // empty vendor counts as present, but a package alone does not. Five elements are one more than
  // the record has. The custom row keeps an undeclared input because no declaration is at hand to
  // refuse it.
  const std::vector<Row> rows = {
      {K::levels, R"({"vendor":"Acme","package":"Classic"})",
       R"({"fields":null,"group":null,"package":"Classic","vendor":"Acme"})"},
      {K::levels, R"({"group":"pd","fields":["high"]})", R"({"fields":["high"],"group":"pd","package":null,"vendor":null})"},
      {K::levels, R"(["Acme","Classic"])", R"({"fields":null,"group":null,"package":"Classic","vendor":"Acme"})"},
      {K::levels, R"({"vendor":""})", R"({"fields":null,"group":null,"package":null,"vendor":""})"},
      {K::levels, R"({"package":"Classic"})", "a levels layer scopes a vendor or a group"},
      {K::levels, "{}", "a levels layer scopes a vendor or a group"},
      {K::levels, "null", "invalid type: null, expected struct LevelsLayerParams"},
      {K::levels, R"({"vendor":"Acme","colour":"up"})",
       "unknown field `colour`, expected one of `vendor`, `package`, `group`, `fields`"},
      {K::levels, R"(["a","b","c",[],"e"])", "invalid length 5, expected fewer elements in array"},
      {K::sessions, "null", "sessions layers take no params yet"},
      {K::sessions, "{}", "sessions layers take no params yet"},
      {K::custom, "{}", std::string(kNoIndicator)},
      {K::custom, R"({"indicator":"ci_a","inputs":{"anything":1}})", R"({"indicator":"ci_a","inputs":{"anything":1}})"},
      {K::sma, R"({"inputs":{"length":0}})", "inputs.length must be 1–500"},
  };
  for (const auto& row : rows) EXPECT_EQ(layer(row.kind, row.params), row.expected) << id(row.kind) << " " << row.params;
  // Null params are accepted for a built-in indicator and completed to its defaults, here length
  // 20 on the close.
  auto sma = parse_layer_params(K::sma, Value());
  ASSERT_TRUE(sma) << sma.error();
  EXPECT_EQ(json::print(*sma->find("inputs")), R"({"length":20,"source":"close"})");
}

TEST(LayerParams, SchemasOfLevelsAndCustomFileTheirRecordsUnderDefs) {
  // The root schema files nested records under $defs and refers to them, unlike the in-place
  // document checked at the end of this test.
  const Value custom_schema = CustomLayerParams::root_schema();
  EXPECT_EQ(custom_schema.find("title")->as_string(), "CustomLayerParams");
  EXPECT_EQ(custom_schema.find("$schema")->as_string(), "https://json-schema.org/draft/2020-12/schema");
  // Closing the schema to other properties matches the reader, which refuses unknown fields such
  // as color.
  EXPECT_FALSE(custom_schema.find("additionalProperties")->as_bool());
  EXPECT_EQ(json::print(*custom_schema.find("required")), R"(["indicator"])");
  // This reference and the one to $defs point into custom_schema, which must stay alive while they
  // are used.
  const Value& props = *custom_schema.find("properties");
  // The schema allows null and gives it as the default, in line with the reader treating a null
  // version as not sent. Its minimum is 0, although from_json refuses 0 by its own rule.
  EXPECT_EQ(json::print(*props.find("version")),
            R"({"default":null,"description":"A saved version to draw; the latest when omitted, so a save shows on the chart at once.",)"
            R"("format":"uint32","minimum":0,"type":["integer","null"]})");
  // A nullable record is written as a choice between a reference and null, whereas a nullable
  // number lists both types in one type array.
  EXPECT_EQ(json::print(*props.find("style")->find("anyOf")),
            R"([{"$ref":"#/$defs/IndicatorStyleParams"},{"type":"null"}])");
  EXPECT_EQ(json::print(*props.find("height")->find("format")), R"("double")");
  EXPECT_TRUE(props.find("inputs")->find("default")->is_null());
  const Value& defs = *custom_schema.find("$defs");
  std::vector<std::string> names;
  for (const auto& [name, _] : defs.as_object()) names.push_back(name);
  // The comparison covers the order as well as the names, so a new nested record must appear at
  // its sorted place in this list.
  EXPECT_EQ(names, (std::vector<std::string>{"FillStyleParams", "IndicatorLabelsParams", "IndicatorStyleParams", "LineDash",
                                             "PlotStyleParams"}));
  EXPECT_EQ(custom_schema.find("description")->as_string(),
            "`params` of a `custom` layer: the custom indicator it draws, then the same `{ inputs, style,\n"
            "height }` as a built-in indicator's, against that indicator's own declaration.");
  EXPECT_EQ(json::print(*defs.find("IndicatorStyleParams")->find("properties")->find("plots")->find("additionalProperties")),
            R"({"$ref":"#/$defs/PlotStyleParams"})");

  const Value levels = LevelsLayerParams::root_schema();
  EXPECT_EQ(levels.find("title")->as_string(), "LevelsLayerParams");
  // No property is required on its own. The rule that a vendor or a group must be given is
  // enforced by the parser and not expressed here.
  EXPECT_EQ(levels.find("required"), nullptr);
  EXPECT_EQ(levels.find("$defs"), nullptr);
  EXPECT_EQ(json::print(*levels.find("properties")->find("fields")),
            R"({"default":null,"description":"Vendor field names shown; every field of the scope when omitted.",)"
            R"("items":{"type":"string"},"type":["array","null"]})");

  // Tool schemas keep writing nested records in place.
  const Value in_place = json::schema_document<CustomLayerParams>(json::Direction::input);
  EXPECT_EQ(in_place.find("$defs"), nullptr);
}

}  // namespace
}  // namespace corvane::protocol
