// The theme vocabulary: colour texts, contrast, the key tables and the built-in lookups.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <fmt/format.h>

#include "protocol/colors.hpp"
#include "protocol/theme/builtin_themes.hpp"
#include "protocol/theme/color_keys.hpp"
#include "protocol/theme/resolve.hpp"
#include "protocol/theme/rgba.hpp"

namespace corvane::protocol {
namespace {

// Sends a text through the parser and back, so each row checks both the reading and the canonical
// form: lower case, long digits, and alpha written only when the colour is not opaque.
std::string written(std::string_view text) {
  auto c = parse_color(text);
  return c ? format_color(*c) : "refused";
}

TEST(ThemeColors, ParseAndWrite) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // Three, four, six or eight digits are accepted, and in the short forms each digit is doubled:
  // #1238 becomes 11, 22, 33 with alpha 88. An alpha of ff is dropped on writing. Trimming works
  // on the ends alone, so the space inside "# abc" is refused.
  for (const Case& c : std::initializer_list<Case>{
           {" #ABC ", "#aabbcc"},
           {"\u00a0#abc\t", "#aabbcc"},  // Unicode white space is trimmed too
           {"#0000", "#00000000"},
           {"#1238", "#11223388"},
           {"#A1B2C3", "#a1b2c3"},
           {"#102030ff", "#102030"},
           {"#10203040", "#10203040"},
           {"#12345", "refused"},
           {"abc", "refused"},
           {"#ggg", "refused"},
           {"", "refused"},
           {"#", "refused"},
           {"#1234567", "refused"},
           {"#123456789", "refused"},
           {"# abc", "refused"},
       }) {
    EXPECT_EQ(written(c.text), c.written) << '"' << c.text << '"';
  }
  // Checks the numbers behind the text: A doubled is AA, or 170. The next line shows that a fully
  // transparent black is a real colour and not a refusal.
  EXPECT_EQ(parse_color(" #ABC "), (Rgba{170, 187, 204, 255}));
  EXPECT_EQ(parse_color("#0000"), (Rgba{0, 0, 0, 0}));
}

// The theme rule trims and takes four digits; the drawing rule takes palette swatches and
// nothing else.
TEST(ThemeColors, ThemeAndDrawingRulesDiffer) {
  struct Case {
    std::string_view text;
    bool theme;
    bool drawing;
  };
  // Hex digits may be in either case under both rules, but swatch names are exact, so "teal" is a
  // drawing colour and "Teal" is not.
  for (const Case& c : std::initializer_list<Case>{{"teal", false, true},
                                                  {"t4", false, true},
                                                  {"#A1b2C3", true, true},
                                                  {"Teal", false, false},
                                                  {"#abcd", true, false},
                                                  {" #abc", true, false},
                                                  {"", false, false}}) {
    EXPECT_EQ(parse_color(c.text).has_value(), c.theme) << '"' << c.text << '"';
    EXPECT_EQ(is_color_value(c.text), c.drawing) << '"' << c.text << '"';
  }
}

TEST(ThemeColors, Contrast) {
  const Rgba white{255, 255, 255, 255};
  const Rgba black{0, 0, 0, 255};
  // The largest ratio there is: (1 + 0.05) / (0 + 0.05) = 21. Swapping two opaque colours gives
  // the same result, since the lighter one goes on top of the fraction.
  EXPECT_DOUBLE_EQ(contrast_ratio(white, black), 21);
  EXPECT_DOUBLE_EQ(contrast_ratio(black, white), 21);
  // A colour with alpha 0 leaves just the ground showing, and a ground against itself has ratio 1,
  // whatever the colour's own red, green and blue say.
  for (Rgba ground : {white, black, Rgba{10, 200, 30, 0}})
    for (Rgba clear : {Rgba{255, 255, 255, 0}, Rgba{224, 82, 63, 0}})
      EXPECT_DOUBLE_EQ(contrast_ratio(clear, ground), 1);
  // The ground's alpha plays no part; the colour is laid over the ground by its own alpha
  // (3/255 of white over #010101 is 3.98, which rounds to 4).
  EXPECT_DOUBLE_EQ(contrast_ratio(white, Rgba{0, 0, 0, 0}), 21);
  // White at 128/255 over black lands exactly on the grey 128, so the two ratios must agree.
  EXPECT_DOUBLE_EQ(contrast_ratio(Rgba{255, 255, 255, 128}, black), contrast_ratio(Rgba{128, 128, 128, 255}, black));
  EXPECT_DOUBLE_EQ(contrast_ratio(Rgba{255, 255, 255, 3}, Rgba{1, 1, 1, 255}),
                   contrast_ratio(Rgba{4, 4, 4, 255}, Rgba{1, 1, 1, 255}));
  // This is the default up colour. It is legible on the dark theme's ground but weak on white,
  // which shows the ratio depends on the ground it is measured against.
  EXPECT_EQ(fmt::format("{:.1f}", contrast_ratio(*parse_color("#2fd3b4"), white)), "1.9");
}

// The rounding mode decides real output: 178.5 goes up to 179, or b3, the alpha the resolved
// surfaces.scrim carries. Factors outside 0 to 1 are clamped to the byte's range and do not wrap
// around.
TEST(ThemeColors, AlphaScalingRoundsHalfAwayAndClamps) {
  const Rgba c{1, 2, 3, 255};
  EXPECT_EQ(scale_alpha(c, 0.7).a, 179);  // 178.5
  EXPECT_EQ(scale_alpha(c, 0.72).a, 184);
  EXPECT_EQ(scale_alpha(c, 1.5).a, 255);
  EXPECT_EQ(scale_alpha(c, -1).a, 0);
  EXPECT_EQ(scale_alpha(Rgba{1, 2, 3, 128}, 0.55).a, 70);  // 70.4
  // The whole colour is compared here to show that scaling leaves red, green and blue untouched.
  EXPECT_EQ(scale_alpha(c, 0.5), (Rgba{1, 2, 3, 128}));   // 127.5
}

// Checks the structure that the rest of the theme code leans on: unique names, positions that
// match the index lookup, usable defaults and contiguous groups. A key added in the wrong place
// fails here.
TEST(ThemeTables, KeysGroupsAndReferences) {
  ASSERT_EQ(app_color_keys().size(), 44u);
  ASSERT_EQ(chart_color_keys().size(), 56u);
  const auto keys = color_keys();
  std::set<std::string_view> names;
  std::vector<std::string_view> groups;  // in order of first appearance
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const ColorKey& k = keys[i];
    EXPECT_TRUE(names.insert(k.name).second) << k.name << " twice";
    // A group is noted whenever it differs from the one before. If a key strayed from its group,
    // the group would be noted twice and the comparison with color_groups() would fail.
    if (groups.empty() || groups.back() != k.group()) groups.push_back(k.group());
    // The lookup must give back the position in this table, since the bit sets of a resolved theme
    // are indexed by it.
    EXPECT_EQ(color_key_index(k.name), i);
    switch (k.fallback.kind) {
      case ColorDefault::Kind::fixed: EXPECT_TRUE(parse_color(k.fallback.text)) << k.name; break;
      case ColorDefault::Kind::reference: {
        auto r = color_key_index(k.fallback.text);
        ASSERT_TRUE(r) << k.name << " refers to " << k.fallback.text;
        // A reference has to point to an earlier key. That rules out cycles, and it means one pass
        // in table order finds each referenced colour already settled.
        EXPECT_LT(*r, i) << k.name << " refers to a later key";
        // A factor from 0 to 1 can only keep or lower the alpha of the colour referred to.
        EXPECT_GE(k.fallback.factor, 0) << k.name;
        EXPECT_LE(k.fallback.factor, 1) << k.name;
        break;
      }
      // A key without a default resolves to no colour, which readers must handle, so
      // drawings.handles is the single one allowed.
      case ColorDefault::Kind::none: EXPECT_EQ(k.name, "drawings.handles"); break;
    }
  }
  // Each group's keys sit together, and the groups come in the listed order.
  EXPECT_EQ(groups, std::vector<std::string_view>(color_groups().begin(), color_groups().end()));
  EXPECT_EQ(app_color_groups().size(), 7u);
  // A group name with a bare dot has the shape of a key but must not be found as one.
  for (std::string_view g : app_color_groups()) EXPECT_EQ(find_color_key(fmt::format("{}.", g)), nullptr);
  // color_keys_by_name() holds positions into keys, ordered by name. Comparing neighbours strictly
  // checks the sorting and would also catch a position listed twice.
  for (std::size_t i = 1; i < keys.size(); ++i)
    EXPECT_LT(keys[color_keys_by_name()[i - 1]].name, keys[color_keys_by_name()[i]].name);
}

// A misspelt key or malformed colour in these tables would be skipped when a theme is resolved, as
// it is for user values, so the tables are checked here entry by entry.
TEST(ThemeTables, BuiltinsAndLooksSetKnownKeysAndKeepTheirModes) {
  std::set<std::string_view> ids;
  for (const BuiltinTheme& b : builtin_themes()) {
    EXPECT_TRUE(ids.insert(b.id).second) << b.id;
    std::set<std::string_view> set;
    for (const ColorSetting& s : b.colors) {
      EXPECT_NE(find_color_key(s.key), nullptr) << b.id << " sets " << s.key;
      EXPECT_TRUE(parse_color(s.color)) << b.id << " " << s.key;
      EXPECT_TRUE(set.insert(s.key).second) << b.id << " sets " << s.key << " twice";
    }
    const ResolvedTheme r = resolve_theme(core::json::Value(core::json::Object{{"preset", b.id}}), "");
    // Compares addresses, not contents: the resolved theme must point at the table's own entry.
    EXPECT_EQ(r.builtin, &b);
    // The declared mode and the mode worked out from the colours are separate facts. Editing a
    // built-in's ground or ink can make them disagree.
    EXPECT_EQ(r.mode(), b.mode) << b.id;
  }
  EXPECT_EQ(builtin_themes().size(), 8u);
  // The first built-in sets no colours because the key table's defaults already are that theme.
  // The first chart look is empty in the same way, leaving the chart to the app theme.
  EXPECT_TRUE(builtin_themes().front().colors.empty());
  ASSERT_EQ(chart_looks().size(), 4u);
  EXPECT_TRUE(chart_looks().front().colors.empty());
  for (const ChartLook& look : chart_looks()) {
    for (const ColorSetting& s : look.colors) {
      auto i = color_key_index(s.key);
      ASSERT_TRUE(i) << look.id << " sets " << s.key;
      // App keys fill the first kAppColorKeyCount positions, so an index at or above that count is
      // a chart key. A look that set an app key would recolour the interface around the chart.
      EXPECT_GE(*i, kAppColorKeyCount) << look.id << " sets an app key " << s.key;
      EXPECT_TRUE(parse_color(s.color)) << look.id << " " << s.key;
    }
  }
}

TEST(ThemeTables, BuiltinInMode) {
  struct Case {
    std::string_view from;
    std::optional<ThemeMode> mode;
    std::string_view to;
  };
  // Without a mode, or with the mode the theme already has, the same theme comes back, so
  // night-owl passes for dark although it has no light partner. Otherwise the partner from the
  // same family is given, in either direction.
  for (const Case& c : std::initializer_list<Case>{{"night-owl", ThemeMode::dark, "night-owl"},
                                                  {"gruvbox-light", ThemeMode::dark, "gruvbox-dark"},
                                                  {"gruvbox-dark", ThemeMode::light, "gruvbox-light"},
                                                  {"solarized-dark", ThemeMode::light, "solarized-light"},
                                                  {"corvane-light", std::nullopt, "corvane-light"},
                                                  {"corvane", ThemeMode::light, "corvane-light"},
                                                  {"corvane-light", ThemeMode::dark, "corvane"}}) {
    auto got = builtin_in_mode(*find_builtin_theme(c.from), c.mode);
    ASSERT_TRUE(got) << c.from << ": " << got.error();
    EXPECT_EQ((*got)->id, c.to) << c.from;
  }
  const std::string light_list =
      "light themes: Corvane Light (corvane-light), Solarized Light (solarized-light), Gruvbox Light (gruvbox-light)";
  // A theme without a partner is refused by name and not replaced by some other light theme. The
  // message lists the choices so the caller can pick one.
  EXPECT_EQ(builtin_in_mode(*find_builtin_theme("nord"), ThemeMode::light).error(),
            "mode: Nord has no light version; " + light_list);
  EXPECT_EQ(builtin_in_mode(*find_builtin_theme("night-owl"), ThemeMode::light).error(),
            "mode: Night Owl has no light version; " + light_list);
}

TEST(ThemeTables, LookupsAreExact) {
  EXPECT_EQ(find_builtin_theme("Nord"), nullptr);
  EXPECT_EQ(find_builtin_theme(" nord"), nullptr);
  EXPECT_EQ(find_builtin_theme("nord")->label, "Nord");
  // Compares addresses again: the lookup gives the entry of the chart table itself, and
  // palette.background is the first chart key.
  EXPECT_EQ(find_color_key("palette.background"), &chart_color_keys().front());
  EXPECT_EQ(find_color_key("surfaces.Ground"), nullptr);
  EXPECT_EQ(find_color_key("surfaces.ground")->label, "Ground");
  EXPECT_EQ(find_chart_look("Classic"), nullptr);
  EXPECT_EQ(find_chart_look("graphite")->label, "Graphite");
  // The empty name finds no pair, which is how callers say that none is chosen.
  EXPECT_EQ(find_up_down_colors(""), nullptr);
  EXPECT_EQ(find_up_down_colors("jade_coral")->down, "#ec7b78");
  EXPECT_EQ(find_theme_font("priceSize")->max_px, 18);
}

// Older names for the pairs are mapped to current ones. A value that is already current passes
// through, so migrating twice does no harm.
TEST(ThemeTables, MigrateUpDownColors) {
  using core::json::Value;
  struct Case {
    Value stored;
    Value migrated;
  };
  // Matching is exact, so "Green_red" is left alone. Numbers and null also come back unchanged
  // rather than being replaced by a default.
  for (const Case& c : std::initializer_list<Case>{{Value("green_red"), Value("jade_coral")},
                                                  {Value("blue_red"), Value("corvane")},
                                                  {Value("jade_coral"), Value("jade_coral")},
                                                  {Value("Green_red"), Value("Green_red")},
                                                  {Value(3), Value(3)},
                                                  {Value(), Value()}}) {
    EXPECT_EQ(migrate_up_down_colors(c.stored), c.migrated);
  }
}

}  // namespace
}  // namespace corvane::protocol
