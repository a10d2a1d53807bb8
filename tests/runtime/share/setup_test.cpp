/*
 * Tests reading a portable setup from JSON and writing it back. `read_setup` takes the kind that
 * the link claims and the parsed value, and gives either a typed setup or the reason for refusing
 * it; the `reason` helpers reduce that to one string, so that tables of cases can compare it. One
 * table holds refusals and one holds accepted forms, each with values right at a limit. The
 * remaining cases cover what reading silently removes, and a round trip through the writer.
 */
#include "runtime/share/setup.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::runtime::share {
namespace {

namespace json = core::json;
using json::Value;

// A literal that does not parse fails the test with its text and yields a null value, so the
// caller goes on without touching an empty result. ASSERT_TRUE could not be used here, since it
// needs a function that returns void.
Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value();
}

// The reason read_setup gives, or "read".
std::string reason_of(std::string_view kind, const Value& setup) {
  auto read = read_setup(kind, setup);
  return read ? "read" : read.error();
}
std::string reason(std::string_view kind, std::string_view text) { return reason_of(kind, parse(text)); }

std::string customs(std::size_t n) {
  std::string out = "[";
  // The comma goes before every entry but the first. For two entries the names are C0 and C1, so a
  // name's number is also the position that "custom:N" refers to.
  for (std::size_t i = 0; i < n; ++i) out += std::string(i ? "," : "") + R"({"name":"C)" + std::to_string(i) + R"(","code":"x"})";
  return out + "]";
}

// Both arguments are pasted in as JSON text without escaping, so they must be valid JSON
// themselves.
std::string indicator_with(std::string_view params, std::string_view custom = "[]") {
  return std::string(R"({"kind":"indicator","v":1,"layer":{"kind":"custom","visible":true,"params":)") +
         std::string(params) + "},\"custom\":" + std::string(custom) + "}";
}

// The layer is a plain rsi that refers to no custom, so the length of the code is the one thing
// that varies. The code is set on the value directly and never passes through the parser.
Value with_code(std::string code) {
  Value v = parse(R"({"kind":"indicator","v":1,"layer":{"kind":"rsi","visible":true,"params":null},"custom":[]})");
  Value custom = Value::object();
  custom["name"] = "Big";
  custom["code"] = std::move(code);
  v["custom"].push_back(std::move(custom));
  return v;
}

// A unit may be several bytes long, such as an emoji in UTF-8, which the fill constructor of
// std::string cannot repeat.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Cases with two faults show which check comes first: version 2 with nine customs is refused for
// the customs. The custom references show two different reasons. "custom:3" is well formed, but
// three customs are numbered 0 to 2, so it names code that is not there; "custom:-1", "custom:"
// and "ci_0a" do not have the form at all.
TEST(PortableSetupRead, RefusesWhatTheChecksRefuseInTheirOrder) {
  // This would read as a layout. It is refused because the link says template, and the reason
  // names the link's kind first.
  const std::string layout_in_order =
      R"({"kind":"layout","v":1,"name":"Desk","activeChartId":null,"charts":[],"dock":null,"custom":[]})";
  // Code length is counted in UTF-16 units, not in characters or bytes. An astral character takes
  // two, so 50,001 of them make 100,002 and pass the limit of 100,000.
  struct Case {
    std::string_view what;
    // The strings are computed while the table is built, so every read has happened before the
    // loop starts. The trace below names the case for a wrong reason, but not for a literal that
    // fails to parse.
    std::string got;
    std::string_view want;  // the whole reason, or the part that names the fault
  } cases[] = {
      {"kinds differ, link kind first", reason("template", layout_in_order), "a template link holds a layout"},
      {"nine customs", reason("indicator", indicator_with(R"({"indicator":"custom:0"})", customs(9))),
       "too many custom indicators"},
      {"blank name", reason("indicator", indicator_with(R"({"indicator":"custom:0"})", R"([{"name":" ","code":"x"}])")),
       "a custom indicator needs a name"},
      {"code one unit too long", reason_of("indicator", with_code(repeat("a", 100'001))),
       "a custom indicator's code is missing or too long"},
      {"50,001 astral characters", reason_of("indicator", with_code(repeat("\U0001F600", 50'001))),
       "a custom indicator's code is missing or too long"},
      {"v 2 after the customs", reason("indicator", R"({"kind":"indicator","v":2,"layer":{"kind":"rsi","visible":true,"params":null},"custom":[]})"),
       "a indicator setup of an unknown version"},
      {"v 2 with too many customs",
       reason("indicator", R"({"kind":"indicator","v":2,"layer":{"kind":"rsi","visible":true,"params":null},"custom":)" +
                               customs(9) + "}"),
       "too many custom indicators"},
      {"custom:3 of three", reason("indicator", indicator_with(R"({"indicator":"custom:3"})", customs(3))),
       "a custom indicator names code the link does not bring"},
      {"custom:-1", reason("indicator", indicator_with(R"({"indicator":"custom:-1"})", customs(3))),
       "a custom indicator names its code"},
      {"custom: alone", reason("indicator", indicator_with(R"({"indicator":"custom:"})", customs(3))),
       "a custom indicator names its code"},
      {"a desk's custom id", reason("indicator", indicator_with(R"({"indicator":"ci_0a"})", customs(1))),
       "a custom indicator names its code"},
      {"version kept", reason("indicator", indicator_with(R"({"indicator":"custom:0","version":2})", customs(1))),
       "a custom indicator names code the link does not bring"},
      {"sessions in a template",
       reason("template", R"({"kind":"template","v":1,"name":"T","chartType":null,"layers":[{"kind":"sessions","visible":true,"params":null}],"custom":[]})"),
       "sessions is not an indicator"},
      {"blank template name",
       reason("template", R"({"kind":"template","v":1,"name":"  ","chartType":null,"layers":[],"custom":[]})"),
       "a template needs a name"},
      {"33 template layers",
       reason("template", R"({"kind":"template","v":1,"name":"T","chartType":null,"custom":[],"layers":[)" +
                              repeat(R"({"kind":"rsi","visible":true,"params":null},)", 32) +
                              R"({"kind":"rsi","visible":true,"params":null}]})"),
       "too many indicators"},
      {"a repeated tile id",
       reason("layout", R"({"kind":"layout","v":1,"name":"D","activeChartId":null,"dock":null,"custom":[],"charts":[
         {"tileId":"chart-1","title":null,"instrument":"NQZ6.CME","timeframe":"5m","chartType":null,"hours":null,"linkGroup":null,"layers":[]},
         {"tileId":"chart-1","title":null,"instrument":"ESZ6.CME","timeframe":"5m","chartType":null,"hours":null,"linkGroup":null,"layers":[]}]})"),
       "chart-1 is not a chart tile id"},
      {"a tile id with a space",
       reason("layout", R"({"kind":"layout","v":1,"name":"D","activeChartId":null,"dock":null,"custom":[],"charts":[
         {"tileId":"chart 1","title":null,"instrument":"NQZ6.CME","timeframe":"5m","chartType":null,"hours":null,"linkGroup":null,"layers":[]}]})"),
       "chart 1 is not a chart tile id"},
      {"an instrument that does not parse",
       reason("layout", R"({"kind":"layout","v":1,"name":"D","activeChartId":null,"dock":null,"custom":[],"charts":[
         {"tileId":"c","title":null,"instrument":"a.b.c","timeframe":"5m","chartType":null,"hours":null,"linkGroup":null,"layers":[]}]})"),
       "invalid instrument id"},
      {"blank workspace name",
       reason("layout", R"({"kind":"layout","v":1,"name":" ","activeChartId":null,"charts":[],"dock":null,"custom":[]})"),
       "a workspace needs a name"},
      // The record's own forms.
      {"v 4,294,967,296", reason("indicator", R"({"kind":"indicator","v":4294967296,"layer":{"kind":"rsi","visible":true,"params":null},"custom":[]})"),
       "u32"},
      {"v -1", reason("indicator", R"({"kind":"indicator","v":-1,"layer":{"kind":"rsi","visible":true,"params":null},"custom":[]})"), "u32"},
      {"v 1.0", reason("indicator", R"({"kind":"indicator","v":1.0,"layer":{"kind":"rsi","visible":true,"params":null},"custom":[]})"), "u32"},
      {"an extra key", reason("indicator", R"({"kind":"indicator","v":1,"name":"x","layer":{"kind":"rsi","visible":true,"params":null},"custom":[]})"),
       "unknown field `name`, expected one of `v`, `layer`, `custom`"},
      {"no custom", reason("template", R"({"kind":"template","v":1,"name":"T","chartType":null,"layers":[]})"),
       "missing field `custom`"},
      {"an empty chartType object",
       reason("template", R"({"kind":"template","v":1,"name":"T","chartType":{},"layers":[],"custom":[]})"),
       "map with a single key"},
      {"Bars with a capital",
       reason("template", R"({"kind":"template","v":1,"name":"T","chartType":"Bars","layers":[],"custom":[]})"),
       "unknown variant `Bars`"},
      {"the input's word", reason("indicator", R"({"kind":"custom_indicator","id":"ci_1"})"),
       "unknown variant `custom_indicator`"},
      {"a layout array too short", reason("layout", R"(["layout",1,"D"])"),
       "invalid length 2, expected struct variant PortableSetup::Layout with 6 elements"},
      {"a template array too long", reason("template", R"(["template",1,"T",null,[],[],[]])"),
       "invalid length 6, expected 5 elements in sequence"},
      {"a template array without its null", reason("template", R"(["template",1,"T",[],[]])"), "string or map"},
  };
  // The version must be an unsigned 32-bit integer in form as well as in value: 4,294,967,296 is
  // one too large, and 1.0 is refused for being written as a fraction. A repeated tile id gets the
  // same reason as a malformed one, reported for the id that repeats.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the array form the first element is the kind and is not counted, so `["layout",1,"D"]`
    // has length 2. Fields go by position: in the template array without its null, the empty
    // layers list lands where the chart type belongs, hence "string or map".
    EXPECT_NE(c.got.find(c.want), std::string::npos) << c.got;
  }
}

TEST(PortableSetupRead, ReadsTheFormsItAccepts) {
  // The kind may stand anywhere in an object but comes first in an array. A layout may omit
  // activeChartId and dock, while a missing `custom` is refused in the table above.
  struct Case {
    std::string_view what;
    std::string_view kind;
    std::string text;
  } cases[] = {
      {"kind in the middle", "indicator", R"({"v":1,"kind":"indicator","layer":{"kind":"rsi","visible":true,"params":null},"custom":[]})"},
      {"custom:+1 names the second", "indicator", indicator_with(R"({"indicator":"custom:+1"})", customs(2))},
      {"chartType one-key object", "template", R"({"kind":"template","v":1,"name":"T","chartType":{"bars":null},"layers":[],"custom":[]})"},
      {"chartType one-key empty object", "template", R"({"kind":"template","v":1,"name":"T","chartType":{"bars":{}},"layers":[],"custom":[]})"},
      {"template array", "template", R"(["template",1,"T",null,[],[]])"},
      {"layout without its optional keys", "layout", R"({"kind":"layout","v":1,"name":"D","charts":[],"custom":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // These reads run inside the loop, so the trace covers parse failures as well.
    EXPECT_EQ(reason(c.kind, c.text), "read");
  }
  // Exactly 100,000 units are accepted, both as plain letters and as 50,000 astral characters. The
  // latter take 200,000 bytes in UTF-8, which shows that bytes are not what is counted.
  EXPECT_EQ(reason_of("indicator", with_code(repeat("a", 100'000))), "read");
  EXPECT_EQ(reason_of("indicator", with_code(repeat("\U0001F600", 50'000))), "read");
  // A version this build does not know reads as a record and is refused by the check only.
  auto big = json::from_text<PortableSetup>(
      R"({"kind":"indicator","v":4294967295,"layer":{"kind":"rsi","visible":true,"params":null},"custom":[]})");
  ASSERT_TRUE(big.has_value());
  // This is the largest value the field can hold. `from_text` only builds the record, so the
  // version check of `read_setup` does not apply.
  EXPECT_EQ(std::get<IndicatorSetup>(*big).v, 4294967295u);

  auto plus = read_setup("indicator", parse(indicator_with(R"({"indicator":"custom:+1"})", customs(2))));
  ASSERT_TRUE(plus.has_value());
  // The plus sign is accepted in the number, and 1 means the second entry because positions count
  // from 0.
  EXPECT_EQ(std::get<IndicatorSetup>(*plus).layer.custom_number(), 1u);
  auto bars = read_setup("template", parse(R"({"kind":"template","v":1,"name":" T ","chartType":{"bars":null},"layers":[],"custom":[]})"));
  ASSERT_TRUE(bars.has_value());
  // A one-key object gives the same chart type as the plain string would.
  EXPECT_EQ(std::get<TemplateSetup>(*bars).chart_type, protocol::ChartType::bars);
  // Names are trimmed on reading, which is also why a name of blanks counts as missing.
  EXPECT_EQ(std::get<TemplateSetup>(*bars).name, "T");
}

// Cleaning removes the smallest part that does not fit and keeps what surrounds it. In the last
// case the branch node carries an object as its data and goes as a whole, yet the grid keeps its
// orientation. The tab group loses its textual `collapsed` and the number among its panel ids, but
// stays itself.
TEST(PortableSetupRead, NullsAnUnknownActiveChartAndCutsTheDockToItsAllowList) {
  auto read = read_setup("layout", parse(R"({"kind":"layout","v":1,"name":"Desk","activeChartId":"chart-9",
    "charts":[{"tileId":"chart-1","title":null,"instrument":"NQZ6.CME","timeframe":"5m","chartType":"candles","hours":"rth","linkGroup":null,"layers":[]}],
    "dock":{"grid":{"root":{"type":"leaf","data":{"id":"g1","views":["p1",3],"secret":1},"size":2},"width":10,"extra":1},
            "panels":{"p1":{"id":"p1","params":{"tileId":"chart-1","layoutId":"default","token":"x"},"pinned":"yes"}},
            "floatingGroups":["lost",{"unknown":1}],"theme":"dark"},
    "custom":[]})"));
  ASSERT_TRUE(read.has_value()) << read.error();
  const auto& layout = std::get<LayoutSetup>(*read);
  // The one chart is chart-1, so chart-9 points at nothing. That is not a reason to refuse the
  // setup; the field becomes null.
  EXPECT_EQ(layout.active_chart_id, std::nullopt);
  ASSERT_TRUE(layout.dock.has_value());
  // The number 3 goes from the views, and keys such as `secret`, `token` and `theme` go at
  // whatever depth they stand. In floatingGroups the string is dropped, while the object of
  // unknown keys stays as an empty one.
  EXPECT_EQ(*layout.dock, parse(R"({"grid":{"root":{"type":"leaf","data":{"id":"g1","views":["p1"]},"size":2},"width":10},
    "panels":{"p1":{"id":"p1","params":{"tileId":"chart-1","layoutId":"default"}}},"floatingGroups":[{}]})"));

  // When no allowed key is left the result is no dock at all, not an empty object. A value that is
  // not an object ends the same way.
  EXPECT_EQ(pick_dock(parse(R"({"theme":"dark"})"), {}), std::nullopt);
  EXPECT_EQ(pick_dock(parse("[]"), {}), std::nullopt);
  // A node whose data has not its form is left out; a tab group keeps only its own keys.
  EXPECT_EQ(pick_dock(parse(R"({"grid":{"root":{"type":"branch","data":{"id":"g"}},"orientation":"HORIZONTAL"},
      "edgeGroups":{"top":{"group":{"tabGroups":[{"id":"t","collapsed":"true","panelIds":["a",1]}]},"size":1.5}}})"), {}),
            parse(R"({"grid":{"orientation":"HORIZONTAL"},"edgeGroups":{"top":{"group":{"tabGroups":[{"id":"t","panelIds":["a"]}]},"size":1.5}}})"));
}

TEST(PortableSetupWrite, WritesEveryFieldAndReadsBack) {
  PortableSetup setup = LayoutSetup{1, "Desk", std::nullopt, {}, std::nullopt, {}};
  const Value written = setup_to_json(setup);
  // The keys come out in alphabetical order, unlike those of the conversation page. Unset fields
  // are written as null and not left out, and `kind` is added from the alternative the variant
  // holds, as LayoutSetup has no such field.
  EXPECT_EQ(json::to_text(written), R"({"activeChartId":null,"charts":[],"custom":[],"dock":null,"kind":"layout","name":"Desk","v":1})");
  auto back = read_setup("layout", written);
  ASSERT_TRUE(back.has_value());
  // Comparing the whole variant checks the alternative as well as its fields.
  EXPECT_EQ(*back, setup);
}

}  // namespace
}  // namespace corvane::runtime::share
