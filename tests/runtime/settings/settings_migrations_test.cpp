// Start-up moves of settings kept by older builds.
#include <gtest/gtest.h>

#include "runtime/settings/settings_migrations.hpp"
#include "runtime/settings_fixture.hpp"

namespace corvane::runtime::settings::testing {
namespace {

// Checks the moves that bring old chart settings into their current form. The parameterized cases
// call migrate_chart_levels directly, where an empty result means there is nothing to write. The
// other tests put a raw row, reopen so that settings_ loads it, run the move to its end with
// run_sync, and then look at what is stored. Values that are already current must come through
// untouched.
struct LevelCase {
  const char* stored;
  const char* moved;  // nullptr: nothing to write
};
// gtest finds this by argument-dependent lookup and shows the stored text when a case fails, in
// place of raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.stored; }

class LevelKeys : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelKeys, RewritesOntoLevelKeys) {
  auto out = migrate_chart_levels(js(GetParam().stored));
  if (GetParam().moved == nullptr) {
    EXPECT_FALSE(out);
  } else {
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, js(GetParam().moved));
  }
}

// The last case shows the rules together: pdl and pdc take the longer keys, gamma_flip and the
// gamma source are dropped, sources stays as an empty object, and vwap passes through. A member
// that is not an object, such as "levels":"pdh", is kept while the other one is still rewritten.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelKeys,
    ::testing::Values(
        // Not an object, or an object with neither member: left alone.
        LevelCase{"null", nullptr}, LevelCase{R"(["pdh"])", nullptr}, LevelCase{R"({"vwap":{"on":true}})", nullptr},
        // Already current.
        LevelCase{R"({"sources":{"corvane.concepts":true},"levels":{"corvane.concepts.pdh":{"on":true}}})", nullptr},
        LevelCase{R"({"levels":{"pdh":{"on":false}}})", R"({"levels":{"corvane.concepts.pdh":{"on":false}}})"},
        // In levels the old key's value wins; in sources the new key's.
        LevelCase{R"({"levels":{"pdh":"A","corvane.concepts.pdh":"B"}})", R"({"levels":{"corvane.concepts.pdh":"A"}})"},
        LevelCase{R"({"sources":{"prior":false,"corvane.concepts":true}})", R"({"sources":{"corvane.concepts":true}})"},
        // Keys compare whole: a vendor's key ending in a gamma name stays.
        LevelCase{R"({"levels":{"zero_gamma":{"on":true},"acme.classic.zero_gamma":{"on":true}}})",
                  R"({"levels":{"acme.classic.zero_gamma":{"on":true}}})"},
        LevelCase{R"({"levels":"pdh","sources":{"prior":true,"gamma":true,"acme.classic":false}})",
                  R"({"levels":"pdh","sources":{"corvane.concepts":true,"acme.classic":false}})"},
        LevelCase{R"({"levels":{"pdl":1,"pdc":2,"gamma_flip":3},"sources":{"gamma":true},"vwap":4})",
                  R"({"levels":{"corvane.concepts.pdl":1,"corvane.concepts.pdc":2},"sources":{},"vwap":4})"}));

TEST_F(SettingsTest, NewChartLayersBecomeTheStandardTemplate) {
  put_row("ui.preferences", R"({"newChartLayers":["vwap","volume"],"panelOpen":true})");
  reopen();
  run_sync(move_new_chart_layers(*settings_));
  auto templates = settings_->get_stored("chart.templates");
  ASSERT_TRUE(templates);
  // The stored list of kinds has become the layers of the first template.
  const Value& layers = *templates->find("templates")->as_array()[0].find("layers");
  ASSERT_EQ(layers.as_array().size(), 2u);
  EXPECT_EQ(*layers.as_array()[0].find("kind"), Value("volume"));  // in the built-in kinds' order
  EXPECT_EQ(*layers.as_array()[1].find("kind"), Value("vwap"));
  // Only the moved member leaves the preferences; panelOpen must survive.
  EXPECT_EQ(settings_->get_stored("ui.preferences"), js(R"({"panelOpen":true})"));
  // A second run finds nothing to do.
  run_sync(move_new_chart_layers(*settings_));
  EXPECT_EQ(settings_->get_stored("ui.preferences"), js(R"({"panelOpen":true})"));
}

TEST_F(SettingsTest, NewChartLayersKeepStoredTemplates) {
  put_row("ui.preferences", R"({"newChartLayers":["vwap"]})");
  put_row("chart.templates", R"({"templates":[]})");
  reopen();
  run_sync(move_new_chart_layers(*settings_));
  // A stored value wins even when its list is empty, so the user's own templates are never
  // replaced. The old member is removed anyway, which leaves {} below.
  EXPECT_EQ(settings_->get_stored("chart.templates"), js(R"({"templates":[]})"));
  EXPECT_EQ(settings_->get_stored("ui.preferences"), js("{}"));
}

TEST_F(SettingsTest, CurrentLevelKeysAreNotWrittenAgain) {
  put_row("chart.levels", R"({"levels":{"corvane.concepts.pdh":{"on":true}}})");
  reopen();
  run_sync(move_level_keys(*settings_));
  // The row was put with the stamp 1. A write would change it, so the same stamp shows that the
  // move skipped the write.
  EXPECT_EQ(updated_at("chart.levels"), 1);
}

TEST_F(SettingsTest, LevelKeysMoveThroughTheStore) {
  put_row("chart.levels", R"({"sources":{"prior":false},"levels":{"pdh":{"on":true}}})");
  reopen();
  run_sync(move_level_keys(*settings_));
  // Compares the exact row text: prior and pdh have their new keys with their values kept, and
  // levels now comes before sources although the row was put the other way round.
  EXPECT_EQ(row_text("chart.levels"),
            R"({"levels":{"corvane.concepts.pdh":{"on":true}},"sources":{"corvane.concepts":false}})");
}

}  // namespace
}  // namespace corvane::runtime::settings::testing
