// The theme keys in the settings store: a theme change and the saved theme it may save
// into, the chart look key, whole writes of the saved themes, the light and dark slots,
// and the stored shapes brought up to date at load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/settings_fixture.hpp"

namespace corvane::runtime::settings::testing {
namespace {

using host::ToolErrorCode;

const char* const kNightDesk =
    R"({"themes":[{"id":"th_night","name":"Night Desk","theme":{"preset":"nord","surfaces":{"ground":"#101418"}}}]})";

class ThemeSettingsTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    settings_->add_listener([this](std::string_view key, const Value&) { heard_.emplace_back(key); });
  }

  // The refusal's text, after checking that it is invalid_input and that nothing was
  // written.
  std::string refusal(std::string key, std::string_view value) {
    const auto before = heard_.size();
    auto out = set(std::move(key), js(value));
    if (out) return "<accepted>";
    EXPECT_EQ(out.error().code, ToolErrorCode::invalid_input);
    EXPECT_EQ(heard_.size(), before);
    return out.error().message;
  }

  std::vector<std::string> heard_;
};

TEST_F(ThemeSettingsTest, ChangesMergeAndRefusalsNameTheKey) {
  auto light = set("appearance.theme", js(R"({"mode":"light"})"));
  ASSERT_TRUE(light) << light.error().message;
  EXPECT_EQ(light->value, js(R"({"preset":"corvane-light"})"));
  EXPECT_EQ(light->previous, js("{}"));
  EXPECT_EQ(settings_->get("appearance.theme"), js(R"({"preset":"corvane-light"})"));
  EXPECT_EQ(row_text("appearance.theme"), R"({"preset":"corvane-light"})");

  EXPECT_EQ(refusal("appearance.theme", R"({"fonts":{"size":16.5}})"),
            "appearance.theme: fonts.size: 16.5 is outside 10–16 px");
  EXPECT_EQ(refusal("appearance.theme", R"({"reset":1,"mode":2})"), "appearance.theme: reset: expected true");
  // Readable by itself, unreadable on the light theme's panels.
  EXPECT_TRUE(refusal("appearance.theme", R"({"ink":{"t3":"#ffffff"}})")
                  .starts_with("appearance.theme: unreadable text: ink.t3 #ffffff on surfaces.ground #c9dcf0"));
  EXPECT_EQ(refusal("appearance.chartTheme", R"({"preset":"Classic"})"),
            R"(appearance.chartTheme: preset: no preset "Classic" (presets: corvane, classic, terminal, graphite))");
  // The light theme's deep teal targets vanish on a ground of that teal.
  EXPECT_TRUE(refusal("appearance.chartTheme", R"({"palette":{"background":"#00504a"}})")
                  .starts_with("appearance.chartTheme: unreadable order colours on the background #00504a: "));
  EXPECT_EQ(settings_->get("appearance.theme"), js(R"({"preset":"corvane-light"})"));
}

TEST_F(ThemeSettingsTest, AShownSavedThemeTakesTheChanges) {
  ASSERT_TRUE(set("appearance.themes", js(kNightDesk)));
  heard_.clear();
  auto shown = set("appearance.theme", js(R"({"saved":" night desk"})"));
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_EQ(shown->value, js(R"({"saved":"th_night"})"));
  EXPECT_EQ(heard_, std::vector<std::string>{"appearance.theme"});

  heard_.clear();
  auto colour = set("appearance.theme", js(R"({"surfaces":{"ground":"#202428"}})"));
  ASSERT_TRUE(colour) << colour.error().message;
  EXPECT_EQ(heard_, std::vector<std::string>{"appearance.themes"});
  EXPECT_EQ(settings_->get("appearance.theme"), js(R"({"saved":"th_night"})"));
  EXPECT_EQ(settings_->get("appearance.themes"),
            js(R"({"themes":[{"id":"th_night","name":"Night Desk","theme":{"preset":"nord","surfaces":{"ground":"#202428"}}}]})"));
  // The chart look key reads and writes through the saved theme too.
  heard_.clear();
  ASSERT_TRUE(set("appearance.chartTheme", js(R"({"preset":"terminal"})")));
  EXPECT_EQ(heard_, std::vector<std::string>{"appearance.themes"});
  EXPECT_EQ(settings_->get("appearance.chartTheme"), js(R"({"preset":"terminal"})"));

  // Showing it by name with a change: the saved theme is stored first, then the theme.
  ASSERT_TRUE(set("appearance.theme", js(R"({"saved":null})")));
  heard_.clear();
  ASSERT_TRUE(set("appearance.theme", js(R"({"saved":"Night Desk","fonts":{"size":12}})")));
  EXPECT_EQ(heard_, (std::vector<std::string>{"appearance.themes", "appearance.theme"}));
  EXPECT_EQ(settings_->get("appearance.chartTheme"), js(R"({"fonts":{"size":12},"preset":"terminal"})"));
  // {"reset": true} on the chart look key clears the look and the sizes.
  ASSERT_TRUE(set("appearance.chartTheme", js(R"({"reset":true})")));
  EXPECT_EQ(settings_->get("appearance.chartTheme"), js("{}"));
}

TEST_F(ThemeSettingsTest, WholeWritesOfTheSavedThemes) {
  EXPECT_EQ(refusal("appearance.themes", R"({"themes":[{"id":"th_a","name":"A","theme":{}},)"
                                         R"({"id":"th_a","name":"B","theme":{}}]})"),
            "appearance.themes: themes: the id th_a is used twice");
  EXPECT_TRUE(refusal("appearance.themes", R"({"themes":[{"id":"th_a","name":"Grey","theme":{"ink":{"t1":"#222222"}}}]})")
                  .starts_with("appearance.themes: Grey: unreadable text: ink.t1 #222222"));
  EXPECT_TRUE(refusal("appearance.themes", R"({"themes":[{"id":"th_a","name":"A","theme":{"mode":"light"}}]})")
                  .starts_with("appearance.themes: "));
  EXPECT_FALSE(row_text("appearance.themes"));
}

TEST_F(ThemeSettingsTest, LightAndDarkSlots) {
  EXPECT_EQ(refusal("appearance.scheme", R"({"light":{"preset":"corvane"}})"),
            "appearance.scheme: light: Corvane is a dark theme; light themes: Corvane Light (corvane-light), "
            "Solarized Light (solarized-light), Gruvbox Light (gruvbox-light)");
  ASSERT_TRUE(set("appearance.scheme", js(R"({"appearance":"system","light":{"preset":"gruvbox-light"}})")));
  // Clearing a slot leaves its mode's own built-in in its place, for light as for dark.
  auto cleared = set("appearance.scheme", js(R"({"light":null})"));
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_EQ(settings_->get("appearance.scheme"), js(R"({"appearance":"system"})"));
  EXPECT_TRUE(set("appearance.scheme", js(R"({"dark":null})")));
}

TEST_F(ThemeSettingsTest, StoredShapesAreBroughtUpToDateAtLoad) {
  put_row("appearance.theme", R"({"preset":"nord","mode":"light","reset":true,"ink":{"t1":"#eeeeee","t9":"#000"}})");
  put_row("appearance.themes", R"({"themes":[{"id":"th_a","name":"A","theme":{"zzz":1}},{"id":"th_b"}],"x":1})");
  put_row("appearance.upDownColors", R"("green_red")");
  reopen();
  EXPECT_EQ(settings_->get("appearance.theme"), js(R"({"ink":{"t1":"#eeeeee"},"preset":"nord"})"));
  EXPECT_EQ(settings_->get("appearance.themes"), js(R"({"themes":[{"id":"th_a","name":"A","theme":{}}]})"));
  EXPECT_EQ(settings_->get("appearance.upDownColors"), js(R"("jade_coral")"));

  // A scheme whose appearance is no known word is ignored whole; a slot is cleaned.
  put_row("appearance.scheme", R"({"appearance":"sepia","dark":{"preset":"nord"}})");
  reopen();
  EXPECT_EQ(settings_->get("appearance.scheme"), js(R"({"appearance":"dark"})"));
  put_row("appearance.scheme", R"({"appearance":"light","light":{"preset":"gruvbox-light","mode":"x"},"y":2})");
  reopen();
  EXPECT_EQ(settings_->get("appearance.scheme"), js(R"({"appearance":"light","light":{"preset":"gruvbox-light"}})"));
}

}  // namespace
}  // namespace corvane::runtime::settings::testing
