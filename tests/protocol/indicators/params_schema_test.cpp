// The params schema of a built-in indicator layer, the colour and height rules it
// publishes, and the merge of a params change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/indicators/params_schema.hpp"

namespace corvane::protocol {
namespace {

// A bad literal is reported as a test failure and replaced by a default Value, so the test can go
// on.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Written text, so that 1 and 1.0 read apart.
std::string text_of(const json::Value& v) { return json::print(v); }
// A JSON text in the form the writer gives it.
std::string normalized(std::string_view json_text) { return json::print(parsed(json_text)); }

// Dereferences the declaration directly, so it may be called only for kinds that have one.
json::Value schema_of(LayerKind kind) { return builtin_indicator_spec(kind)->params_schema(); }

// Returns a reference into `v`, not a copy. When `v` is a temporary, the result must be used or
// copied within the same statement.
const json::Value& at(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* here = &v;
  for (std::string_view key : path) {
    here = here->find(key);
    if (!here) {
      // A missing key is reported by name, and the walk ends on a shared null. That null is static
      // so that the returned reference stays valid after the function returns.
      ADD_FAILURE() << "no " << key;
      static const json::Value none;
      return none;
    }
  }
  return *here;
}

// Fills in the colour schema wherever the expected text says COLOR, so the long text is written
// once.
std::string with_color_schemas(std::string text) {
  const std::string color =
      R"({"anyOf":[{"enum":["mist","t1","t2","t3","t4","up","down","brass","teal"]},)"
      R"({"pattern":"^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"}],)"
      R"("description":"A palette swatch (mist, t1, t2, t3, t4, up, down, brass, teal) or a custom #rrggbb / #rrggbbaa colour.",)"
      R"("type":"string"})";
  // Each search starts again from the beginning, and ends only because the inserted text has no
  // upper-case COLOR in it. Adding that word to the schema text would make the loop endless.
  for (std::size_t at = text.find("COLOR"); at != std::string::npos; at = text.find("COLOR")) {
    // 5 is the length of the placeholder "COLOR".
    text.replace(at, 5, color);
  }
  return text;
}

TEST(ParamsSchema, SimpleMovingAverageDocument) {
  // Written in a readable order and layout, since normalized() reprints it before the comparison.
  // Number forms still matter: the length bounds are 1.0 and 500.0 while its default is 20, and
  // the opacity bounds are plain 0 and 1.
  const std::string expected = with_color_schemas(R"({
    "$defs": {
      "FillStyle": {"type": "object", "additionalProperties": false, "properties": {
        "color": COLOR,
        "opacity": {"type": "number", "minimum": 0, "maximum": 1},
        "visible": {"type": "boolean"}}},
      "PlotStyle": {"type": "object", "additionalProperties": false, "properties": {
        "color": COLOR,
        "downColor": COLOR,
        "width": {"type": "number", "minimum": 0.5, "maximum": 4.0},
        "line": {"type": "string", "enum": ["solid", "dash", "dot"]},
        "opacity": {"type": "number", "minimum": 0, "maximum": 1},
        "visible": {"type": "boolean"}}}
    },
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "title": "Simple moving average params",
    "type": "object",
    "additionalProperties": false,
    "properties": {
      "inputs": {
        "type": "object",
        "description": "Input values; omitted inputs keep their defaults (or, in chart.update_layer, their current values).",
        "additionalProperties": false,
        "properties": {
          "length": {"type": "integer", "minimum": 1.0, "maximum": 500.0, "default": 20, "description": "Length"},
          "source": {"type": "string", "enum": ["open", "high", "low", "close", "hl2", "hlc3", "ohlc4"],
                     "default": "close", "description": "Source"}}},
      "style": {
        "type": "object",
        "description": "How each plot and fill is drawn; omitted fields keep their values.",
        "additionalProperties": false,
        "properties": {
          "plots": {"type": "object", "additionalProperties": false,
                    "properties": {"ma": {"$ref": "#/$defs/PlotStyle", "description": "SMA"}}},
          "fills": {"type": "object", "additionalProperties": false, "properties": {}},
          "labels": {
            "type": "object",
            "description": "The labels its lines carry: each line's last value on the price scale; its name, and optionally its value, at its right end.",
            "additionalProperties": false,
            "properties": {
              "priceScale": {"type": "boolean", "default": false,
                             "description": "Each shown line's last value tagged on the price scale."},
              "name": {"type": "boolean", "default": false,
                       "description": "A label at each shown line's right end naming it (the indicator for one line, the plot for several)."},
              "value": {"type": "boolean", "default": false,
                        "description": "The name label also reads the line's value."}}}}}
    }
  })");
  const json::Value document = schema_of(LayerKind::sma);
  EXPECT_EQ(text_of(document), normalized(expected));
  // Checks the raw opening of the printed document without going through normalized(): `$defs`
  // leads, because members are written in sorted order. The 22 characters are exactly the length
  // of the expected text.
  EXPECT_EQ(text_of(document).substr(0, 22), R"({"$defs":{"FillStyle":)");
}

TEST(ParamsSchema, FollowsTheDeclaration) {
  const json::Value rsi = schema_of(LayerKind::rsi);
  // RSI has a pane of its own, so its schema offers a height with the kind's own default. The SMA
  // document above has no such member.
  EXPECT_EQ(text_of(at(rsi, {"properties", "height"})),
            normalized(R"({"type":"number","minimum":0.05,"maximum":0.8,"default":0.16,)"
                    R"("description":"Share of the plot height the indicator's pane takes."})"));
  EXPECT_TRUE(at(rsi, {"properties", "style", "properties", "labels", "properties", "priceScale", "default"}).as_bool());
  EXPECT_EQ(text_of(at(rsi, {"properties", "inputs", "properties", "upper"})),
            normalized(R"({"type":"number","minimum":50.0,"maximum":100.0,"default":70.0,"description":"Upper band"})"));
  EXPECT_EQ(at(rsi, {"properties", "style", "properties", "plots", "properties"}).as_object().size(), 4u);
  // Plots and fills point to a shared definition by `$ref` and add only their own description.
  EXPECT_EQ(text_of(at(rsi, {"properties", "style", "properties", "fills", "properties", "zone"})),
            normalized(R"({"$ref":"#/$defs/FillStyle","description":"Background"})"));
  // These compare values and not printed text, as only the default itself matters here.
  EXPECT_EQ(at(schema_of(LayerKind::volume), {"properties", "height", "default"}), json::Value(0.1));
  EXPECT_EQ(at(schema_of(LayerKind::delta), {"properties", "height", "default"}), json::Value(0.22));

  for (LayerKind profile : {LayerKind::volume_profile, LayerKind::market_profile}) {
    // Copied into a Value, not bound by reference, because the schema it comes from is a temporary
    // that ends with this statement.
    const json::Value length = at(schema_of(profile), {"properties", "inputs", "properties", "length"});
    // The length has no upper limit for these kinds, and the `maximum` member is left out rather
    // than written as null.
    EXPECT_EQ(text_of(length), normalized(R"({"type":"integer","minimum":1.0,"default":5,"description":"Length"})"));
  }
  const json::Value vp = schema_of(LayerKind::volume_profile);
  // A moment may be sent as text or as an integer, so `type` is a list. The empty default stands
  // for no moment chosen.
  EXPECT_EQ(text_of(at(vp, {"properties", "inputs", "properties", "from"})),
            normalized(R"({"type":["string","integer"],"default":"","description":"From"})"));
  // The choices are strings even where they look like numbers, so a client has to send "5" and not
  // 5.
  EXPECT_EQ(text_of(at(vp, {"properties", "inputs", "properties", "rowTicks", "enum"})),
            R"(["auto","1","2","4","5","10","20","25","50","100"])");
  EXPECT_EQ(text_of(at(schema_of(LayerKind::atr), {"properties", "inputs", "properties", "smoothing", "enum"})),
            R"(["rma","sma","ema","wma"])");

  const json::Value footprint = schema_of(LayerKind::footprint);
  // A reference is fine here because `footprint` is a named value that outlives it.
  const json::Value& style = at(footprint, {"properties", "style", "properties"});
  // With nothing to draw as a line there is no `labels` member, yet `plots` and `fills` stay as
  // empty objects that accept no names.
  EXPECT_EQ(text_of(style), normalized(R"({"plots":{"type":"object","additionalProperties":false,"properties":{}},)"
                                    R"("fills":{"type":"object","additionalProperties":false,"properties":{}}})"));
  // Uses find() and not at(), because at() would record a failure for the very absence that is
  // expected.
  EXPECT_EQ(footprint.find("properties")->find("height"), nullptr);
  for (LayerKind no_line : {LayerKind::big_trades, LayerKind::effort, LayerKind::stacked_imbalance}) {
    // The kind's id is printed on failure, as the loop would otherwise not show which kind gained
    // labels.
    EXPECT_EQ(at(schema_of(no_line), {"properties", "style", "properties"}).find("labels"), nullptr) << id(no_line);
  }
  // The histogram comes first; the first line plot still brings the labels.
  EXPECT_FALSE(at(schema_of(LayerKind::volume), {"properties", "style", "properties", "labels"}).is_null());

  const json::Value effort = schema_of(LayerKind::effort);
  // A colour input takes the colour schema's `anyOf` but puts its own description and default in.
  // That is why only `anyOf` is compared with color_value_schema() here, while the plot style's
  // `color` is compared whole.
  const json::Value& buy = at(effort, {"properties", "inputs", "properties", "buyColor"});
  EXPECT_EQ(at(buy, {"description"}).as_string(), "Buy band");
  EXPECT_EQ(at(buy, {"default"}).as_string(), "#26a69a");
  EXPECT_EQ(text_of(at(buy, {"anyOf"})), text_of(at(color_value_schema(), {"anyOf"})));
  EXPECT_EQ(at(effort, {"$defs", "PlotStyle", "properties", "color"}), color_value_schema());
}

TEST(ParamsSchema, ValueSchemaOfEveryInputType) {
  struct Case {
    IndicatorInput input;
    const char* schema;
  };
  // Takes the input by value and returns the changed copy, so a row can be written as one
  // expression.
  auto with = [](IndicatorInput in, std::optional<double> min, std::optional<double> max) {
    in.min = min;
    in.max = max;
    return in;
  };
  // JSON has no way to write NaN or infinity, so a bound with such a value must be left out of the
  // schema.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The bounds 0 and NaN give only `minimum` 0.0, and -inf and 9 give only `maximum` 9.0, written
  // as a float even for an integer input. A null default is written as null, not skipped. The
  // session pattern covers the shape only: "24:00-01:00" matches it, although completing the
  // params refuses those hours.
  const std::vector<Case> cases = {
      {with(IndicatorInput::make("k", "K", InputType::number, 1.5), 0, nan),
       R"({"type":"number","minimum":0.0,"default":1.5,"description":"K"})"},
      {with(IndicatorInput::make("k", "K", InputType::int_, 3), -inf, 9),
       R"({"type":"integer","maximum":9.0,"default":3,"description":"K"})"},
      {IndicatorInput::make("k", "K", InputType::enum_, "a"), R"({"type":"string","enum":[],"default":"a","description":"K"})"},
      {IndicatorInput::make("k", "K", InputType::bool_, true), R"({"type":"boolean","default":true,"description":"K"})"},
      {IndicatorInput::make("k", "K", InputType::session, "07:00-10:00"),
       R"({"type":"string","pattern":"^\\s*\\d{1,2}:\\d{2}\\s*-\\s*\\d{1,2}:\\d{2}\\s*$","default":"07:00-10:00","description":"K"})"},
      {IndicatorInput::make("k", "K", InputType::timezone, "UTC"), R"({"type":"string","default":"UTC","description":"K"})"},
      {IndicatorInput::make("k", "K", InputType::time, nullptr),
       R"({"type":["string","integer"],"default":null,"description":"K"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.input.value_schema()), normalized(c.schema)) << c.schema;

  // Two inputs share the key `k`. A JSON object holds one member per key, and the later
  // declaration replaces the earlier one.
  IndicatorSpec twice;
  twice.title = "Twice";
  twice.inputs = {IndicatorInput::make("k", "First", InputType::bool_, true),
                  IndicatorInput::make("k", "Second", InputType::bool_, false)};
  EXPECT_EQ(at(twice.params_schema(), {"properties", "inputs", "properties", "k", "description"}).as_string(), "Second");
}

TEST(ColorAndHeightRules, RefuseWithTheirMessages) {
  // Hex colours may have 3, 6 or 8 digits in either case.
  for (const char* good : {"#abc", "#AABBCC", "#aabbccdd", "mist", "teal"}) {
    EXPECT_TRUE(check_color_value("color", good)) << good;
  }
  // Four or five digits are refused, as are letters outside a–f. Swatch names must match exactly:
  // a capital or a leading space is enough to fail.
  for (const char* bad : {"#abcd", "#aabbc", "Mist", " mist", "#ggg", "", "#"}) {
    EXPECT_FALSE(check_color_value("color", bad)) << bad;
  }
  EXPECT_EQ(check_color_value("style.plots.ma.color", "red").error(),
            R"(style.plots.ma.color: "red" is not a colour (a swatch: mist, t1, t2, t3, t4, up, down, brass, teal, or #rrggbb))");
  const std::string quoted = check_color_value("inputs.buyColor", "a\"b\\c\nd\te\x01").error();
  EXPECT_TRUE(quoted.starts_with(R"(inputs.buyColor: "a\"b\\c\nd\te\u{1}" is not a colour)")) << quoted;

  // Both ends of the range are allowed, and an accepted height comes back unchanged.
  EXPECT_EQ(check_layer_height(0.05), 0.05);
  EXPECT_EQ(check_layer_height(0.8), 0.8);
  EXPECT_EQ(check_layer_height(0.3), 0.3);
  // NaN needs its own row: it is neither below 0.05 nor above 0.8, so a check that only looked for
  // those two cases would let it through.
  for (double bad : {0.049, 0.81, std::nan(""), std::numeric_limits<double>::infinity(), -0.1}) {
    const auto refused = check_layer_height(bad);
    // ASSERT, because error() on the next line may be read only from a refusal.
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "height must be 0.05–0.8");
  }
}

TEST(MergeParamsPatch, LaysAChangeOverTheParams) {
  struct Case {
    const char* target;
    const char* patch;
    const char* result;
  };
  // Objects are merged member by member, null in the patch removes a member, and everything else,
  // arrays included, replaces the old value whole. A target that is not an object counts as empty
  // when the patch is one: [1,2] with {"a":"b","c":null} gives {"a":"b"}. Nulls inside a newly
  // added object are removed too, leaving {"bb":{}}, but a null already in the target (`e`) stays.
  const std::vector<Case> cases = {
      {R"({"inputs":{"length":20,"source":"close"}})", R"({"inputs":{"length":30}})",
       R"({"inputs":{"length":30,"source":"close"}})"},
      {R"({"inputs":{"length":20},"style":{"plots":{}}})", R"({"style":null})", R"({"inputs":{"length":20}})"},
      {R"({"inputs":{"fields":[1,2,3]}})", R"({"inputs":{"fields":[4]}})", R"({"inputs":{"fields":[4]}})"},
      {R"({"inputs":{"length":20}})", "7", "7"},
      // What RFC 7396 works through.
      {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
      {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
      {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
      {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
      {R"({"a":"foo"})", "null", "null"},
      {R"({"e":null})", R"({"a":1})", R"({"a":1,"e":null})"},
      {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
      {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
      {R"({"a":{"b":1}})", R"({"a":{"c":{"d":null,"e":2}}})", R"({"a":{"b":1,"c":{"e":2}}})"},
      {"null", R"({"a":null})", "{}"},
  };
  for (const Case& c : cases) {
    // The merge changes its first argument in place, so each row parses a target of its own.
    json::Value target = parsed(c.target);
    merge_params_patch(target, parsed(c.patch));
    EXPECT_EQ(text_of(target), normalized(c.result)) << c.target << " + " << c.patch;
  }
}

}  // namespace
}  // namespace corvane::protocol
