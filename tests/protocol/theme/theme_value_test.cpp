// The theme value: how a change merges, the saved theme it may show, and the readability
// check.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "support/json_reads.hpp"
#include "protocol/theme/theme_value.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::js;

// The stored value as text, or the refusal.
std::string applied(std::string_view base, std::string_view change) {
  // Both arguments are JSON text parsed here. On success the merged value is printed again, with
  // its keys in alphabetical order, so every expected text below must list its members sorted,
  // whatever order the change used.
  auto out = apply_theme_change(js(base), js(change));
  return out ? json::print(*out) : "refused: " + out.error();
}

// This is the tail of the refusal given when mode asks for a light theme and the current one has
// none. It stands apart because the Nord row appends it to its own opening words.
const char* const kLight = "light themes: Corvane Light (corvane-light), Solarized Light (solarized-light), "
                           "Gruvbox Light (gruvbox-light)";

// Each row is one base, one change and the full outcome. Some rows break two things at once to pin
// which check speaks first: {"reset":1,"mode":2} complains about reset, and {"zzz":1,"accents":5}
// complains about accents, so a bad group is reported before an unknown field.
TEST(ApplyThemeChange, InCheckOrder) {
  struct Case {
    // A stored base that is not an object counts as empty: base 5 with an ink change gives just
    // that ink. A change that is not an object is refused instead, as the last row shows.
    std::string_view base;
    std::string_view change;
    // Either the stored value as printed JSON or "refused: " followed by the exact message, so a
    // reworded message must be changed here too.
    std::string expected;
  };
  // This text serves as base and as expected result, so its keys are already in printed order. It
  // has a preset, a colour and a font size, which shows what each kind of change keeps or drops.
  const std::string own = R"({"fonts":{"size":12},"preset":"nord","surfaces":{"ground":"#101418"}})";
  // The default theme is stored as absence: choosing corvane, null or reset all give {}. A new
  // preset or a real switch of mode drops the old overrides, so solarized-dark with its own ground
  // becomes plain solarized-light, while mode dark on a theme that is already dark changes
  // nothing. A new chartPreset drops palette but leaves ink and fonts. Colours are trimmed,
  // lowercased and widened (" #ABC " becomes #aabbcc), and a full ff alpha is cut off. Removing
  // the last member of a group removes the group.
  for (const Case& c : std::initializer_list<Case>{
           {own, "{}", own},
           {own, R"({"reset":false})", own},
           {own, R"({"mode":null})", own},
           {own, R"({"preset":"corvane"})", "{}"},
           {own, R"({"preset":null})", "{}"},
           {own, R"({"reset":true})", "{}"},
           {own, R"({"preset":"gruvbox-dark","reset":true})", R"({"preset":"gruvbox-dark"})"},
           {"{}", R"({"mode":"light"})", R"({"preset":"corvane-light"})"},
           {R"({"preset":"solarized-dark","surfaces":{"ground":"#101418"}})", R"({"mode":"light"})",
            R"({"preset":"solarized-light"})"},
           {own, R"({"mode":"dark"})", own},
           {own, R"({"mode":"light"})", std::string("refused: mode: Nord has no light version; ") + kLight},
           {"{}", R"({"preset":"solarized-dark","mode":"light"})", R"({"preset":"solarized-light"})"},
           {R"({"chartPreset":"classic","palette":{"up":"#00ff00"},"ink":{"t1":"#ffffff"},"fonts":{"size":12}})",
            R"({"chartPreset":"terminal"})",
            R"({"chartPreset":"terminal","fonts":{"size":12},"ink":{"t1":"#ffffff"}})"},
           {R"({"chartPreset":"classic","palette":{"up":"#00ff00"},"ink":{"t1":"#ffffff"}})",
            R"({"chartPreset":"corvane"})", R"({"ink":{"t1":"#ffffff"}})"},
           {R"({"chartPreset":"classic","palette":{"up":"#00ff00"}})", R"({"chartPreset":null})", "{}"},
           {"{}", R"({"surfaces":{"ground":" #ABC "}})", R"({"surfaces":{"ground":"#aabbcc"}})"},
           {"{}", R"({"surfaces":{"ground":"#00000080"}})", R"({"surfaces":{"ground":"#00000080"}})"},
           {"{}", R"({"surfaces":{"ground":"#000000ff"}})", R"({"surfaces":{"ground":"#000000"}})"},
           {"{}", R"({"surfaces":{"ground":"red"}})",
            R"(refused: surfaces.ground: "red" is not a colour (#rrggbb, or #rrggbbaa with alpha))"},
           {"{}", R"({"surfaces":{"ground":5}})",
            R"(refused: surfaces.ground: expected a colour such as "#2fd3b4", or null)"},
           {R"({"levels":{"custom":"#101010"}})", R"({"levels":{"custom":null}})", "{}"},
           {R"({"fonts":{"size":12}})", R"({"fonts":{"size":null}})", "{}"},
           {"{}", R"({"fonts":{"size":16}})", R"({"fonts":{"size":16}})"},
           {"{}", R"({"fonts":{"size":16.5}})", "refused: fonts.size: 16.5 is outside 10–16 px"},
           {"{}", R"({"fonts":{"size":20}})", "refused: fonts.size: 20 is outside 10–16 px"},
           {"{}", R"({"fonts":{"weight":1}})", "refused: fonts: unknown key weight (known: size, priceSize)"},
           {"{}", R"({"fonts":{"size":"12"}})", "refused: fonts.size: expected a number of px, or null"},
           {"{}", R"({"fonts":12})", R"(refused: fonts: expected {"size": px, "priceSize": px}, or null)"},
           {"{}", R"({"reset":1,"mode":2})", "refused: reset: expected true"},
           {"{}", R"({"mode":2})", R"(refused: mode: expected "dark" or "light")"},
           {"{}", R"({"mode":"sepia"})", R"(refused: mode: "sepia" is not dark or light)"},
           {"{}", R"({"zzz":1,"accents":5})", "refused: accents: expected an object of colours, or null"},
           {"{}", R"({"surfaces":{"Ground":"#000"}})",
            "refused: surfaces: unknown key Ground (known: ground, panel, raise, hover, menu, selection, scrim, shadow)"},
           {"{}", R"({"preset":5})", "refused: preset: expected a built-in theme's id"},
           {"{}", R"({"preset":"Nord"})",
            R"(refused: preset: no built-in theme "Nord" (built-ins: corvane, corvane-light, solarized-dark, )"
            R"(solarized-light, night-owl, nord, gruvbox-dark, gruvbox-light))"},
           {"{}", R"({"chartPreset":"dark"})",
            R"(refused: chartPreset: no chart look "dark" (looks: corvane, classic, terminal, graphite))"},
           {"{}", R"({"saved":"x"})",
            "refused: unknown field saved (known: preset, reset, mode, chartPreset, surfaces, ink, lines, accents, "
            "semantics, card, categorical, palette, canvas, axis, crosshair, lastPrice, candles, volume, levels, "
            "orders, profile, footprint, delta, bigTrades, drawings, fonts)"},
           {"5", R"({"ink":{"t1":"#fff"}})", R"({"ink":{"t1":"#ffffff"}})"},
           {"{}", "[]",
            R"(refused: expected an object such as {"preset": "solarized-light"} or {"surfaces": {"ground": "#101418"}})"},
       }) {
    // The base and the change are streamed so that a failing row identifies itself, since the rows
    // have no names.
    EXPECT_EQ(applied(c.base, c.change), c.expected) << c.base << " + " << c.change;
  }
}

// A theme with one saved theme ("Night Desk", shown or not) to change.
struct SavedFixture {
  std::string id = "th_0123456789abcdef0123456789abcdef";
  // The id in this list must equal the one in shown. If they differ, shown points at nothing and
  // the tests would take the path for a deleted theme.
  json::Value themes = js(R"({"themes":[{"id":"th_0123456789abcdef0123456789abcdef","name":"Night Desk",)"
                          R"("theme":{"preset":"nord","surfaces":{"ground":"#101418"}}}]})");
  // The shown value holds only a reference. Its colours live in themes, which is why a colour
  // change made while it is shown has to be written there.
  json::Value shown = js(R"({"saved":"th_0123456789abcdef0123456789abcdef"})");

  // A setting change can touch two stored values, the theme and the list of saved themes. Both
  // outcomes go into one line of text, so each test also proves what was left alone. Nothing is
  // written back to the fixture, so every call starts from the same state unless the test assigns
  // f.themes itself.
  std::string change(const json::Value& theme, std::string_view text) {
    auto out = apply_theme_setting_change(theme, themes, js(text));
    if (!out) return "refused: " + out.error();
    // An unset half of the result means that stored value needs no write, and it prints as "kept".
    return "theme " + (out->theme ? json::print(*out->theme) : std::string("kept")) + " themes " +
           (out->themes ? json::print(*out->themes) : std::string("kept"));
  }
};

// Naming, editing, leaving and losing a saved theme are covered in turn. The first argument is the
// stored theme, so js("{}") means no saved theme is shown when the change arrives.
TEST(ApplyThemeSettingChange, SavedThemes) {
  SavedFixture f;
  // The stored reference is always the id, even when the change gave a name. Two expectations
  // below share this prefix.
  const std::string shown = R"(theme {"saved":"th_0123456789abcdef0123456789abcdef"})";
  // By name, in another case and with spaces: shows it by id and changes nothing else.
  EXPECT_EQ(f.change(js("{}"), R"({"saved":"  night DESK "})"), shown + " themes kept");
  // The refusal lists what could have been meant, each as its name followed by its id in brackets.
  EXPECT_EQ(f.change(js("{}"), R"({"saved":"Day"})"),
            R"(refused: saved: no saved theme "Day" (Night Desk (th_0123456789abcdef0123456789abcdef)))");
  // The type is checked before any lookup. Null is a legal value with its own meaning, tested
  // further down.
  EXPECT_EQ(f.change(js("{}"), R"({"saved":5})"), "refused: saved: expected a saved theme's id or name, or null");
  // While it is shown, a colour change saves into it.
  EXPECT_EQ(f.change(f.shown, R"({"surfaces":{"ground":"#202428"}})"),
            R"(theme kept themes {"themes":[{"id":"th_0123456789abcdef0123456789abcdef","name":"Night Desk",)"
            R"("theme":{"preset":"nord","surfaces":{"ground":"#202428"}}}]})");
  // {"saved": null} keeps its colours as the theme's own.
  EXPECT_EQ(f.change(f.shown, R"({"saved":null})"),
            R"(theme {"preset":"nord","surfaces":{"ground":"#101418"}} themes kept)");
  // A new base while it is shown leaves it and shows an unsaved theme made from it.
  EXPECT_EQ(f.change(f.shown, R"({"preset":"gruvbox-dark"})"), R"(theme {"preset":"gruvbox-dark"} themes kept)");
  // Showing it with a change in the same call writes the change into it.
  EXPECT_EQ(f.change(js("{}"), R"({"saved":"Night Desk","fonts":{"size":12}})"),
            shown + R"( themes {"themes":[{"id":"th_0123456789abcdef0123456789abcdef","name":"Night Desk",)"
                    R"("theme":{"fonts":{"size":12},"preset":"nord","surfaces":{"ground":"#101418"}}}]})");
  // No saved themes at all.
  f.themes = js("{}");
  // With no list to offer, the message says so instead of printing empty brackets. A themes value
  // without a "themes" member counts as an empty list.
  EXPECT_EQ(f.change(js("{}"), R"({"saved":"x"})"), R"(refused: saved: no saved theme "x" (none saved yet))");
  // A saved id whose theme was deleted: the value's own members show.
  EXPECT_EQ(f.change(js(R"({"saved":"th_gone","ink":{"t2":"#999999"}})"), R"({"ink":{"t1":"#ffffff"}})"),
            R"(theme {"ink":{"t1":"#ffffff","t2":"#999999"}} themes kept)");
  // The refusal is word for word the one apply_theme_change gives for a change that is not an
  // object.
  EXPECT_EQ(f.change(js("{}"), "7"),
            R"(refused: expected an object such as {"preset": "solarized-light"} or {"surfaces": {"ground": "#101418"}})");
}

// Reading is stricter than changing: a change may name a saved theme loosely, but a stored value
// is matched by id alone.
TEST(ThemeInForce, FollowsSavedByIdOnly) {
  SavedFixture f;
  // The reference is resolved to the saved theme's own body, so the value carries no "saved"
  // member.
  auto in_force = theme_in_force(f.shown, f.themes);
  EXPECT_EQ(in_force.value, js(R"({"preset":"nord","surfaces":{"ground":"#101418"}})"));
  // An ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(in_force.saved);
  EXPECT_EQ(in_force.saved->name, "Night Desk");
  // A name in the stored value matches no id, so the value's own members are used with the "saved"
  // member removed, leaving only the preset.
  auto by_name = theme_in_force(js(R"({"saved":"Night Desk","preset":"nord"})"), f.themes);
  EXPECT_FALSE(by_name.saved);
  EXPECT_EQ(by_name.value, js(R"({"preset":"nord"})"));
  // A stored theme that is not an object reads as an empty one.
  EXPECT_EQ(theme_in_force(js("[1]"), f.themes).value, js("{}"));
}

// Success has no text of its own, so it becomes "ok" and both outcomes can be compared as strings.
std::string contrast(std::string_view value, std::string_view up_down = "") {
  auto ok = check_theme_contrast(js(value), up_down);
  return ok ? "ok" : ok.error();
}

TEST(CheckThemeContrast, Messages) {
  // Every built-in theme must pass its own check, because the text refusal recommends starting
  // from one. Each base is printed and parsed again since the helper takes text.
  for (const BuiltinTheme& b : builtin_themes())
    EXPECT_EQ(contrast(json::print(theme_base_for(b.id))), "ok") << b.id;
  EXPECT_EQ(contrast("{}", "jade_coral"), "ok");

  // The messages are compared as a fixed start, the failing pairs and a fixed end. The start
  // includes #ffffff, so it fits only the cases with a white background.
  const std::string orders_prefix = "unreadable order colours on the background #ffffff: ";
  const std::string orders_suffix =
      ". Orders must keep at least 3:1 against the background so a stop, a target or a position never disappears; "
      R"(change those colours in the same change (e.g. {"orders": {"stop": "#…"}}) or pick another background)";
  const std::string text_suffix =
      ". Text must keep at least 4.5:1 on every surface it sits on; change those colours in the same change, or start "
      "from a built-in theme (preset: corvane, corvane-light, solarized-dark, solarized-light, night-owl, nord, "
      "gruvbox-dark, gruvbox-light)";
  // Only orders.target fails on white: the other order colours are set dark.
  EXPECT_EQ(contrast(R"({"palette":{"background":"#ffffff"},"orders":{"position":"#000","working":"#000",)"
                     R"("stop":"#000","draft":"#000"}})"),
            orders_prefix + "orders.target #2fd3b4 (1.9:1)" + orders_suffix);
  // Text pairs go text key first, then surface: t1 on the panel comes before t3 on it.
  const std::string text = contrast(R"({"surfaces":{"panel":"#ffffff"},"ink":{"t3":"#c0c0c0"}})");
  // White under the default light ink also fails for other pairs, so only the start of the list is
  // pinned, not its length.
  EXPECT_TRUE(text.starts_with("unreadable text: ink.t1 #e8eef3 on surfaces.panel #ffffff (1.2:1), ")) << text;
  // The comma on each side proves that t3 sits inside the list, after t1. The grey has a relative
  // luminance of about 0.527, so its ratio to white is 1.05 / 0.577, or 1.8.
  EXPECT_NE(text.find(", ink.t3 #c0c0c0 on surfaces.panel #ffffff (1.8:1), "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(text_suffix)) << text;
  // Both at once: the order message, "; ", then the text message.
  const std::string both = contrast(R"({"palette":{"background":"#ffffff"},"surfaces":{"panel":"#ffffff"}})");
  EXPECT_TRUE(both.starts_with(orders_prefix)) << both;
  // The first message keeps its whole advice before the join, so each half still reads as a
  // complete refusal.
  EXPECT_NE(both.find(orders_suffix + "; unreadable text: "), std::string::npos) << both;
  EXPECT_TRUE(both.ends_with(text_suffix)) << both;
  // A translucent background is laid over the ground before the orders are measured:
  // over the default dark ground this white at 1/255 is still dark, so nothing fails.
  EXPECT_EQ(contrast(R"({"palette":{"background":"#ffffff01"}})"), "ok");
  // Black at 1/255 over a white ground leaves 255 × 254/255 = 254 in each channel, which is the
  // #fefefe in the message. The reported colour is therefore the blended one, not the one that was
  // set.
  EXPECT_TRUE(contrast(R"({"surfaces":{"ground":"#ffffff"},"palette":{"background":"#00000001"}})")
                  .starts_with("unreadable order colours on the background #fefefe: "));
  // This check does not rely on the value having gone through apply_theme_change, so it reports
  // bad colours itself. The value is quoted as JSON: a string keeps its quotes and the number
  // below has none.
  EXPECT_EQ(contrast(R"({"ink":{"t1":"black"}})"), R"(ink.t1: "black" is not a colour (#rrggbb or #rrggbbaa))");
  EXPECT_EQ(contrast(R"({"ink":{"t1":5}})"), "ink.t1: 5 is not a colour (#rrggbb or #rrggbbaa)");
  EXPECT_EQ(contrast(R"({"ink":"#000"})"), "ok");  // not a group object: passed over
}

TEST(ThemeSchemas, DescribeEveryKeyWithCorvanesColour) {
  const json::Value props = theme_schema_properties();
  // Each find in such a chain must succeed for the next one to be called. Only the last result is
  // checked before it is used.
  const json::Value* ground = props.find("surfaces")->find("properties")->find("ground");
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(*ground->find("default"), json::Value("#05080b"));
  EXPECT_EQ(*ground->find("description"),
            json::Value("Ground: Behind everything: the stage, the gaps between panels, the window, and the chart "
                        "unless the chart sets its own."));
  // Same colour as the ground with an alpha of b3, about 70%: a default keeps its alpha digits
  // when it is not opaque.
  EXPECT_EQ(*props.find("surfaces")->find("properties")->find("scrim")->find("default"), json::Value("#05080bb3"));
  // The key is described but carries no default at all, so a reader of the schema must allow for
  // the member being absent.
  EXPECT_EQ(props.find("drawings")->find("properties")->find("handles")->find("default"), nullptr);
  // A new colour group has to raise this count. The change-only members reset and mode, and saved,
  // are not among the 24.
  EXPECT_EQ(props.as_object().size(), 24u);  // preset, chartPreset, 21 groups, fonts
  // The setting's schema adds the members that act on the stored theme. The schema of a theme
  // object alone must not offer saved, which the last check pins.
  const json::Value setting = theme_setting_schema();
  for (const char* extra : {"saved", "reset", "mode"})
    EXPECT_NE(setting.find("properties")->find(extra), nullptr) << extra;
  EXPECT_EQ(theme_object_schema().find("properties")->find("saved"), nullptr);
}

}  // namespace
}  // namespace corvane::protocol
