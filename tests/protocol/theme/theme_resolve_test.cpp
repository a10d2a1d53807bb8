// Resolving a theme value into the colour of every key, the font sizes and the mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "support/json_reads.hpp"
#include "protocol/theme/resolve.hpp"

namespace corvane::protocol {
namespace {

namespace json = core::json;

using corvane::testing::js;

// The parsed JSON is a temporary that is gone once this returns. The result's builtin pointer
// stays usable because it points into the built-in table.
ResolvedTheme resolve(std::string_view text, std::string_view up_down = "") { return resolve_theme(js(text), up_down); }

// The expectation guards against a misspelt key in a test, which could otherwise pass for a key
// without a colour and read as "none".
std::string color(const ResolvedTheme& r, std::string_view key) {
  EXPECT_TRUE(color_key_index(key)) << key;
  auto c = r.color(key);
  return c ? format_color(*c) : "none";
}

// Bit i of the set stands for the key at position i of color_keys(), so the names come out in
// table order, whatever order the theme listed them in. The views point into that table.
std::vector<std::string_view> keys_of(const std::bitset<kColorKeyCount>& set) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < kColorKeyCount; ++i)
    if (set.test(i)) out.push_back(color_keys()[i].name);
  return out;
}

// The last text wraps a valid theme in an array, and it is still not searched for a preset.
TEST(ResolveTheme, AnythingButAThemeObjectIsCorvane) {
  for (std::string_view text : {"{}", "null", "5", "\"nord\"", "[{\"preset\":\"nord\"}]"}) {
    SCOPED_TRACE(text);
    const ResolvedTheme r = resolve(text);
    EXPECT_EQ(r.builtin->id, "corvane");
    EXPECT_EQ(r.chart_look->id, "corvane");
    EXPECT_EQ(color(r, "surfaces.scrim"), "#05080bb3");  // 0.7 × 255 = 178.5 rounds up
    EXPECT_EQ(color(r, "surfaces.shadow"), "#05080bb8");
    EXPECT_EQ(color(r, "lines.line2"), "#e8eef31f");
    EXPECT_EQ(color(r, "canvas.gridHorizontal"), "#e8eef308");
    EXPECT_EQ(color(r, "canvas.gridVertical"), "#e8eef300");  // transparent, yet a colour
    EXPECT_EQ(color(r, "drawings.handles"), "none");
    EXPECT_EQ(color(r, "palette.background"), "#05080b");
    EXPECT_EQ(r.font("size"), 11.5);
    EXPECT_EQ(r.font("priceSize"), 12);
    EXPECT_FALSE(r.light);
    // Two sets are kept apart: user_keys marks what the theme value itself sets, while set_keys
    // also takes in what a built-in sets. Plain defaults belong to neither.
    EXPECT_TRUE(r.user_keys.none());
    EXPECT_TRUE(r.set_keys.none());
  }
}

TEST(ResolveTheme, BuiltinColoursFlowIntoTheChart) {
  const ResolvedTheme r = resolve(R"({"preset":"nord"})");
  EXPECT_EQ(color(r, "palette.background"), "#2e3440");
  EXPECT_EQ(color(r, "lastPrice.line"), "#eceff48c");  // palette.text × 0.55
  std::vector<std::string_view> nord;
  for (const ColorSetting& s : find_builtin_theme("nord")->colors) nord.push_back(s.key);
  // The comparison is ordered, so nord's settings must also be listed in the key table's order.
  // Derived keys such as lastPrice.line stay out of the set unless nord lists them.
  EXPECT_EQ(keys_of(r.set_keys), nord);
  EXPECT_TRUE(r.user_keys.none());
  EXPECT_FALSE(r.light);
}

// Precedence for chart keys: a chosen look goes over the built-in. With classic the background is
// #131722, and without it #dbe8f5.
TEST(ResolveTheme, ChartLookBeatsTheBuiltinsOwnChartColour) {
  const ResolvedTheme r = resolve(R"({"preset":"corvane-light","chartPreset":"classic"})");
  EXPECT_EQ(color(r, "palette.background"), "#131722");
  EXPECT_EQ(color(r, "surfaces.ground"), "#c9dcf0");
  // The look's dark chart background does not make the theme dark. The mode follows the app's
  // colours, which the look leaves alone.
  EXPECT_TRUE(r.light);
  EXPECT_EQ(color(resolve(R"({"preset":"corvane-light"})"), "palette.background"), "#dbe8f5");
}

// Names are matched exactly, so a capital or a leading space is enough to miss. A miss falls back
// to corvane without an error, because resolving has to give a usable theme for whatever is
// stored.
TEST(ResolveTheme, UnknownNamesFallBack) {
  for (std::string_view text : {R"({"preset":"Nord"})", R"({"preset":5})", R"({"preset":" nord"})"})
    EXPECT_EQ(resolve(text).builtin->id, "corvane") << text;
  EXPECT_EQ(resolve(R"({"chartPreset":"dark"})").chart_look->id, "corvane");
  EXPECT_EQ(resolve(R"({"chartPreset":"terminal"})").chart_look->id, "terminal");
}

TEST(ResolveTheme, OwnColours) {
  const ResolvedTheme black_ink = resolve(R"({"ink":{"t1":"#000"}})");
  // The short form is expanded on output, and palette.text follows ink.t1 by reference. Only
  // ink.t1 counts as the user's key, as the set below shows.
  EXPECT_EQ(color(black_ink, "palette.text"), "#000000");
  EXPECT_TRUE(black_ink.light);  // black text is darker than the default ground
  EXPECT_EQ(keys_of(black_ink.user_keys), std::vector<std::string_view>{"ink.t1"});

  const ResolvedTheme plain = resolve("{}");
  // One bad entry per text: not a hex colour, an unknown key, a group that is no object, a null, a
  // group name in the wrong case, and a number. Each is skipped, and the result must equal the
  // plain theme in its colours, user keys and mode.
  for (std::string_view text : {R"({"ink":{"t1":"black"}})", R"({"ink":{"t9":"#000"}})", R"({"ink":"#000"})",
                                R"({"ink":{"t1":null}})", R"({"Ink":{"t1":"#000"}})", R"({"ink":{"t1":7}})"}) {
    const ResolvedTheme r = resolve(text);
    EXPECT_EQ(r.colors, plain.colors) << text;
    EXPECT_TRUE(r.user_keys.none()) << text;
    EXPECT_FALSE(r.light) << text;
  }

  const ResolvedTheme red = resolve(R"({"palette":{"text":"#ff000080"}})");
  EXPECT_EQ(color(red, "palette.text"), "#ff000080");
  EXPECT_EQ(color(red, "lastPrice.line"), "#ff000046");  // 0.55 × 128 = 70.4
  // An own colour over a built-in and under a look: the value wins over both.
  const ResolvedTheme over = resolve(R"({"preset":"nord","chartPreset":"terminal","palette":{"background":"#123"}})");
  EXPECT_EQ(color(over, "palette.background"), "#112233");
  // The user set just the background, so the text still comes from terminal, which in turn goes
  // over nord.
  EXPECT_EQ(color(over, "palette.text"), "#e8e8e8");
}

// The pair changes the default up and down colours, and keys that refer to them follow, with their
// own alpha where they have one: profile.buy is the same green at 3d.
TEST(ResolveTheme, UpDownPairReplacesOnlyTheDefaults) {
  const ResolvedTheme jade = resolve("{}", "jade_coral");
  for (std::string_view key : {"semantics.up", "palette.up", "candles.upBody", "volume.up"})
    EXPECT_EQ(color(jade, key), "#5fc79c") << key;
  EXPECT_EQ(color(jade, "semantics.down"), "#ec7b78");
  EXPECT_EQ(color(jade, "profile.buy"), "#5fc79c3d");
  // Choosing a pair does not mark keys as set. It swaps a default and is not part of the theme.
  EXPECT_TRUE(jade.set_keys.none());

  // Nord brings its own up and down colours, so the pair has no effect on it. A colour in the
  // theme value wins over the pair in the same way.
  EXPECT_EQ(resolve(R"({"preset":"nord"})", "jade_coral").colors, resolve(R"({"preset":"nord"})").colors);
  EXPECT_EQ(color(resolve(R"({"semantics":{"up":"#00ff00"}})", "jade_coral"), "semantics.up"), "#00ff00");
  // An empty, unknown or wrongly cased name leaves the defaults, and so does "corvane", since that
  // pair is the default one.
  for (std::string_view pair : {"", "nope", "Jade_coral", "corvane"}) {
    const ResolvedTheme r = resolve("{}", pair);
    EXPECT_EQ(color(r, "semantics.up"), "#2fd3b4") << pair;
    EXPECT_EQ(color(r, "semantics.down"), "#e0523f") << pair;
  }
}

TEST(ResolveTheme, FontsInBoundsOnly) {
  struct Case {
    std::string_view value;
    double size;
    double price_size;
  };
  // A size out of bounds falls back to the default and is not clamped: 20 gives 11.5, not the
  // upper bound. The bound 10 is itself accepted while 9.99 is not. Fractions are kept, numbers in
  // strings are not converted, and the two fonts are judged separately, so setting one leaves the
  // other at its default.
  for (const Case& c : std::initializer_list<Case>{{R"({"fonts":{"size":16}})", 16, 12},
                                                  {R"({"fonts":{"size":10,"priceSize":18}})", 10, 18},
                                                  {R"({"fonts":{"size":20}})", 11.5, 12},
                                                  {R"({"fonts":{"size":9.99}})", 11.5, 12},
                                                  {R"({"fonts":{"size":-12}})", 11.5, 12},
                                                  {R"({"fonts":{"size":"12"}})", 11.5, 12},
                                                  {R"({"fonts":{"size":null}})", 11.5, 12},
                                                  {R"({"fonts":{"priceSize":11}})", 11.5, 11},
                                                  {R"({"fonts":{"priceSize":12.75}})", 11.5, 12.75},
                                                  {R"({"fonts":[16]})", 11.5, 12}}) {
    const ResolvedTheme r = resolve(c.value);
    EXPECT_EQ(r.font("size"), c.size) << c.value;
    EXPECT_EQ(r.font("priceSize"), c.price_size) << c.value;
  }
}

}  // namespace
}  // namespace corvane::protocol
