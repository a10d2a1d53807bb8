// The chart look setting, the light and dark slots, and the appearance tools' records.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "support/json_reads.hpp"
#include "protocol/theme/chart_theme.hpp"
#include "protocol/theme/theme_records.hpp"
#include "protocol/theme/theme_scheme.hpp"
#include "protocol/theme/theme_value.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::js;

// Goes from the stored theme to the chart tool's own value. The app's preset, ink group and saved
// reference are dropped, and chartPreset is renamed preset, so "classic" appears in the result
// where "nord" stood in the input.
TEST(ChartTheme, DerivedValue) {
  EXPECT_EQ(chart_theme_value(js(R"({"preset":"nord","chartPreset":"classic","ink":{"t1":"#ffffff"},)"
                                 R"("palette":{"up":"#00ff00"},"fonts":{"size":12},"saved":"x"})")),
            js(R"({"fonts":{"size":12},"palette":{"up":"#00ff00"},"preset":"classic"})"));
  // A stored value that is not an object reads as an empty chart setting, the same as an empty
  // theme, and not as an error.
  EXPECT_EQ(chart_theme_value(js("5")), js("{}"));
  EXPECT_EQ(chart_theme_value(js("{}")), js("{}"));
}

// The reverse direction: what the chart tool writes is turned into a change to the stored theme.
// Here preset becomes chartPreset, so that a chart look does not replace the app's own preset.
TEST(ChartTheme, WrittenValueAsAThemeChange) {
  struct Case {
    std::string_view written;
    std::string expected;
  };
  // A reset is spelled as nulls for chartPreset and fonts, and a field given beside it wins over
  // its null: the second row keeps size 12. A false reset changes nothing. The row with both a bad
  // reset and the unknown field aaa fixes which fault is reported: reset. The list names Case
  // because bare braces have no type to deduce.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"reset":true})", R"({"chartPreset":null,"fonts":null})"},
           {R"({"reset":true,"fonts":{"size":12}})", R"({"chartPreset":null,"fonts":{"size":12}})"},
           {R"({"reset":false})", "{}"},
           {R"({"preset":"terminal","canvas":{"border":"#222"}})", R"({"canvas":{"border":"#222"},"chartPreset":"terminal"})"},
           {R"({"preset":null})", R"({"chartPreset":null})"},
           {R"({"preset":"Classic"})",
            R"(refused: preset: no preset "Classic" (presets: corvane, classic, terminal, graphite))"},
           {R"({"preset":1})", "refused: preset: expected a preset's id"},
           {R"({"surfaces":{}})",
            "refused: unknown field surfaces (known: preset, reset, palette, canvas, axis, crosshair, lastPrice, "
            "candles, volume, levels, orders, profile, footprint, delta, bigTrades, drawings, fonts)"},
           {R"({"reset":"yes","aaa":1})", "refused: reset: expected true"},
           {"[]", R"(refused: expected an object such as {"palette": {"background": "#101418"}})"},
       }) {
    auto change = chart_theme_change(js(c.written));
    // Success and refusal are folded into one text, so a row expecting a change also fails, with
    // the message shown, when the change is refused.
    EXPECT_EQ(change ? json::print(*change) : "refused: " + change.error(), c.expected) << c.written;
  }
}

TEST(ChartTheme, Output) {
  // The second argument is the up/down colour pair; an empty name picks none, so the defaults
  // stand.
  const ChartThemeOutput out = chart_theme_output(js("{}"), "");
  EXPECT_EQ(out.preset, "corvane");
  EXPECT_EQ(out.colors.size(), 56u);
  // The key is present but holds no colour: at() would throw for a missing key. Clients see it as
  // a JSON null, checked below on the written form.
  EXPECT_EQ(out.colors.at("drawings.handles"), std::nullopt);
  EXPECT_EQ(out.colors.at("palette.background"), "#05080b");
  EXPECT_TRUE(out.overridden.empty());
  EXPECT_EQ(out.presets.size(), 4u);
  EXPECT_EQ(out.value, js("{}"));
  const json::Value written = json::to_value(out);
  EXPECT_EQ(out.fonts, (std::map<std::string, double>{{"priceSize", 12}, {"size", 11.5}}));
  EXPECT_EQ(*written.find("colors")->find("drawings.handles"), json::Value());
  // The first look is shown to users under a label that differs from its id, so neither text can
  // stand in for the other.
  EXPECT_EQ(*written.find("presets")->as_array().front().find("label"), json::Value("App theme"));

  const ChartThemeOutput red = chart_theme_output(js(R"({"palette":{"text":"#ff0000"}})"), "");
  // Overridden names the key the user set and not those that follow it. lastPrice.line changes
  // too, because it is palette.text at 0.55 alpha: 0.55 × 255 = 140.25, which rounds to 140, or
  // 8c.
  EXPECT_EQ(red.overridden, std::vector<std::string>{"palette.text"});
  EXPECT_EQ(red.colors.at("lastPrice.line"), "#ff00008c");
  const ChartThemeOutput app = chart_theme_output(js(R"({"ink":{"t1":"#ff0000"}})"), "");
  // An ink colour reaches palette.text through its default, but ink.t1 is an app key, so the chart
  // output reports no override although a chart colour has changed.
  EXPECT_TRUE(app.overridden.empty());
  EXPECT_EQ(app.colors.at("palette.text"), "#ff0000");
}

TEST(ChartTheme, SchemaTakesTheThemesGroups) {
  const json::Value s = chart_theme_schema();
  const json::Value& props = *s.find("properties");
  EXPECT_EQ(props.as_object().size(), 17u);  // preset, reset, 14 chart groups, fonts
  // App groups such as surfaces are kept out of the chart tool's schema, which matches the refusal
  // of that field in chart_theme_change.
  EXPECT_EQ(props.find("surfaces"), nullptr);
  // The palette schema must equal the full theme's, so a key added to the group has to show up in
  // both tools.
  EXPECT_EQ(*props.find("palette"), *theme_schema_properties().find("palette"));
}

// Runs the check with no up/down pair and gives "ok" or the error text, so a table row can hold
// either outcome as one string.
std::string scheme(std::string_view change, std::string_view themes = "{}") {
  auto ok = check_theme_scheme(js(change), js(themes), "");
  return ok ? "ok" : ok.error();
}

// Each slot takes a theme of its own mode, and a refusal starts with the slot's name and lists the
// built-ins that would fit. The two lists follow the built-in table's order, so adding or moving a
// built-in changes these texts.
TEST(ThemeScheme, Check) {
  const std::string light = "Corvane Light (corvane-light), Solarized Light (solarized-light), Gruvbox Light (gruvbox-light)";
  const std::string dark =
      "Corvane (corvane), Solarized Dark (solarized-dark), Night Owl (night-owl), Nord (nord), Gruvbox Dark (gruvbox-dark)";
  // The saved theme has no mode field. It counts as light because its gruvbox-light preset
  // resolves to light colours.
  const std::string saved = R"({"themes":[{"id":"th_l","name":"Paper","theme":{"preset":"gruvbox-light"}}]})";
  struct Case {
    std::string_view change;
    std::string_view themes;
    std::string expected;
  };
  // Saved themes are found by id, so "Paper" is refused although a theme has that name. When both
  // slots are wrong the dark one is reported, even though light is written first. A null slot and
  // a value that is not an object leave nothing to check and pass.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"appearance":"system"})", "{}", "ok"},
           {"5", "{}", "ok"},
           {R"({"light":{"preset":"nord"}})", "{}", "light: Nord is a dark theme; light themes: " + light},
           {R"({"light":{"preset":"corvane"}})", "{}", "light: Corvane is a dark theme; light themes: " + light},
           {R"({"dark":{"saved":"th_x"}})", "{}", R"(dark: saved: no saved theme "th_x" (none saved yet))"},
           {R"({"dark":{"saved":"Paper"}})", saved, R"(dark: saved: no saved theme "Paper" (Paper (th_l)))"},
           {R"({"dark":{"saved":"th_l"}})", saved, "dark: that saved theme is a light theme; dark themes: " + dark},
           {R"({"light":{"saved":"th_l"}})", saved, "ok"},
           {R"({"dark":null})", "{}", "ok"},
           {R"({"light":null})", "{}", "ok"},  // clears the slot: Corvane Light stands for it
           {R"({"light":{"preset":"solarized-light"}})", "{}", "ok"},
           {R"({"light":{"preset":"nord"},"dark":{"preset":"gruvbox-light"}})", "{}",
            "dark: Gruvbox Light is a light theme; dark themes: " + dark},
           {R"({"dark":{"ink":{"t1":"black"}}})", "{}", R"(dark: ink.t1: "black" is not a colour (#rrggbb or #rrggbbaa))"},
       }) {
    EXPECT_EQ(scheme(c.change, c.themes), c.expected) << c.change;
  }
  // #333333 is a well-formed colour, so this refusal comes from the readability check and not from
  // parsing. Only the start of the message is compared, which leaves its remaining wording free.
  const std::string unreadable = scheme(R"({"dark":{"ink":{"t3":"#333333"}}})");
  EXPECT_TRUE(unreadable.starts_with("dark: unreadable text: ink.t3 #333333")) << unreadable;
}

TEST(ThemeScheme, CleanAndSchema) {
  // Cleaning removes fields without judging values: "sepia" and the number 7 stay for the check to
  // deal with. Inside a slot, mode and reset go, and ink goes as a whole because its one key, t9,
  // is unknown and would leave an empty group.
  EXPECT_EQ(clean_theme_scheme(js(R"({"appearance":"sepia","other":1,"light":{"preset":"nord","mode":"light",)"
                                  R"("reset":true,"ink":{"t9":"#000"}},"dark":7})")),
            js(R"({"appearance":"sepia","dark":7,"light":{"preset":"nord"}})"));
  // A value that is not an object comes back unchanged here, whereas chart_theme_value turns one
  // into an empty object.
  EXPECT_EQ(clean_theme_scheme(js("[]")), js("[]"));
  const json::Value s = theme_scheme_schema();
  EXPECT_EQ(*s.find("properties")->find("light")->find("description"),
            json::Value("The theme shown in light mode, stored as appearance.theme stores one; Corvane's own light "
                        "built-in when unset."));
  // A slot may name a saved theme as well as a built-in, so the schema has to offer the field that
  // the check reads.
  EXPECT_NE(s.find("properties")->find("dark")->find("properties")->find("saved"), nullptr);
}

// Covers both ends: empty settings, where each field shows its default, and a stored reference to
// a saved theme, which has to be looked up in the second argument.
TEST(ThemeRecords, OutputFromTheStoredSettings) {
  const ThemeOutput plain = theme_output(js("{}"), js("{}"), "");
  const json::Value written = json::to_value(plain);
  EXPECT_EQ(*written.find("preset"), json::Value("corvane"));
  EXPECT_EQ(*written.find("saved"), json::Value());
  EXPECT_EQ(*written.find("mode"), json::Value("dark"));
  EXPECT_EQ(*written.find("chartPreset"), json::Value("corvane"));
  EXPECT_EQ(*written.find("overridden"), js("[]"));
  EXPECT_EQ(plain.fonts, (std::map<std::string, double>{{"priceSize", 12}, {"size", 11.5}}));
  EXPECT_EQ(*written.find("value"), js("{}"));
  EXPECT_EQ(*written.find("savedThemes"), js("[]"));
  // The 44 app keys and the 56 chart keys together, including drawings.handles, which is written
  // as null and still counts.
  EXPECT_EQ(written.find("colors")->as_object().size(), 100u);
  EXPECT_EQ(*written.find("colors")->find("drawings.handles"), json::Value());
  EXPECT_EQ(written.find("builtIns")->as_array().size(), 8u);
  // Pins the second built-in whole, so its place in the list, its wording and the family that ties
  // it to its dark partner are all part of the contract.
  EXPECT_EQ(written.find("builtIns")->as_array()[1],
            js(R"({"id":"corvane-light","label":"Corvane Light","mode":"light","family":"corvane","about":)"
               R"("Deep blue paper and blue-black ink. Brand blue leads, deep teal for up, Corvane's red deepened for down."})"));
  EXPECT_EQ(written.find("chartPresets")->as_array().size(), 4u);

  // A saved theme shown: its own value, its info and its own colours; a dark built-in with
  // a ground lighter than its ink is listed as light.
  const json::Value themes = js(R"({"themes":[{"id":"th_a","name":"Chalk","theme":{"preset":"nord",)"
                                R"("surfaces":{"ground":"#ffffff"},"ink":{"t1":"#000000"}}}]})");
  const ThemeOutput shown = theme_output(js(R"({"saved":"th_a"})"), themes, "");
  // An assertion that stops the test, since the next lines dereference the saved info.
  ASSERT_TRUE(shown.saved);
  // The info keeps "nord" as the preset but says light: the mode is worked out from the resolved
  // ground and ink, not copied from the built-in.
  EXPECT_EQ(*shown.saved, (ThemeSavedInfo{"th_a", "Chalk", ThemeMode::light, "nord"}));
  EXPECT_EQ(shown.saved_themes, std::vector<ThemeSavedInfo>{*shown.saved});
  // The value returned is the saved theme's content, not the stored reference to its id.
  EXPECT_EQ(shown.value, *themes.find("themes")->as_array()[0].find("theme"));
  // Unlike the chart output, this one reports app keys as overrides too.
  EXPECT_EQ(shown.overridden, (std::vector<std::string>{"surfaces.ground", "ink.t1"}));
  EXPECT_EQ(shown.mode, ThemeMode::light);
}

// Reading is strict about unknown fields and lenient about absent optional ones: from and theme
// may be left out, and are written back as nulls.
TEST(ThemeRecords, InputsReadAndWriteBack) {
  auto save = json::from_text<ThemeSaveInput>(R"({"name":"Night"})");
  ASSERT_TRUE(save);
  EXPECT_EQ(json::to_text(*save), R"({"name":"Night","from":null,"theme":null})");
  EXPECT_FALSE(json::from_text<ThemeSaveInput>(R"({"name":"Night","colour":1})"));
  EXPECT_FALSE(json::from_text<ThemeGetInput>(R"({"x":1})"));
  EXPECT_TRUE(json::from_text<ThemeGetInput>("{}"));
  EXPECT_EQ(json::to_text(ThemeRenameInput{"th_a", "Dusk"}), R"({"id":"th_a","name":"Dusk"})");
  EXPECT_EQ(json::to_text(ThemeDeleteInput{"th_a"}), R"({"id":"th_a"})");
  // The nested theme makes this text long, so only its start is compared, and a failure prints the
  // first 120 characters.
  const std::string out = json::to_text(ThemeSavedOutput{"th_a", "Dusk", true, theme_output(js("{}"), js("{}"), "")});
  EXPECT_TRUE(out.starts_with(R"({"id":"th_a","name":"Dusk","replaced":true,"theme":{"preset":"corvane","saved":null,)"))
      << out.substr(0, 120);
}

}  // namespace
}  // namespace corvane::protocol
