// The written rules of a setup and items of the daily checklist made into what is kept:
// blank items dropped whatever their id, Unicode white space trimmed, categories
// defaulted, new ids of the one form and in order; and the palette taken in turn.
#include <gtest/gtest.h>

#include "journal/trades/setup_rules.hpp"

namespace corvane::journal {
namespace {

// Checks how typed rules and checklist items become stored ones, and the colour given to an index.
// A new id is the prefix followed by 32 lower-case hex digits, which is_new_id tests by length and
// alphabet because the digits cannot be known beforehand. Ids that came with the input are
// compared exactly instead. New ids must also rise in input order, so sorting by id keeps the
// order of the list.
bool is_new_id(const std::string& id, std::string_view prefix) {
  if (id.size() != prefix.size() + 32 || !id.starts_with(prefix)) return false;
  return id.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

TEST(SetupRules, RulesAreTrimmedDefaultedAndGivenIds) {
  struct Case {
    const char* what;
    SetupRuleInput in;
    bool kept;
    std::string text;
    std::string category;
    std::optional<std::string> id;  // none: a new one
  };
  // Trimming touches the text only; an id keeps its blanks, since a changed id would no longer
  // match what was stored under it. Categories are compared with case, so Risk is as unknown as
  // sizing, and both fall back to entry like an empty or absent one.
  const std::vector<Case> cases = {
      {"blank with an id is dropped", {"rule-kept", "   ", "risk"}, false, "", "", std::nullopt},
      {"spaces, tab, line feed, no-break and ideographic spaces trimmed",
       {std::nullopt, "  \tWait for the pullback \n\u00a0\u3000", std::nullopt}, true, "Wait for the pullback", "entry",
       std::nullopt},
      {"only white space of other kinds is dropped", {std::nullopt, "\u3000\r\n", "exit"}, false, "", "", std::nullopt},
      {"a capitalised category becomes entry", {std::nullopt, "Size", "Risk"}, true, "Size", "entry", std::nullopt},
      {"another word becomes entry", {std::nullopt, "Size", "sizing"}, true, "Size", "entry", std::nullopt},
      {"an empty category becomes entry", {std::nullopt, "Size", ""}, true, "Size", "entry", std::nullopt},
      {"management is kept", {std::nullopt, "Trail", "management"}, true, "Trail", "management", std::nullopt},
      {"an id is kept as given, untrimmed", {" rule-x ", "Exit at target", "exit"}, true, "Exit at target", "exit",
       " rule-x "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = normalise_setup_rules({c.in});
    ASSERT_EQ(out.size(), c.kept ? 1u : 0u);
    // A dropped rule leaves out empty, so there is no element to look at.
    if (!c.kept) continue;
    EXPECT_EQ(out[0].text, c.text);
    EXPECT_EQ(out[0].category, c.category);
    if (c.id) {
      EXPECT_EQ(out[0].id, *c.id);
    } else {
      EXPECT_TRUE(is_new_id(out[0].id, "rule-")) << out[0].id;
      EXPECT_EQ(out[0].id.size(), 37u);
    }
  }
}

TEST(SetupRules, NewIdsInOneCallDifferAndSortInOrder) {
  std::vector<SetupRuleInput> in(20, SetupRuleInput{std::nullopt, "Rule", std::nullopt});
  // A blank rule in the middle, 21 in and 20 out: its id must vanish with it and not pass to a
  // neighbour, and the new ids must go on rising across the gap.
  in.insert(in.begin() + 3, SetupRuleInput{"rule-kept", "  ", std::nullopt});
  const auto out = normalise_setup_rules(in);
  ASSERT_EQ(out.size(), 20u);
  // Strictly less for each neighbouring pair also proves that no two of the 20 ids are equal.
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1].id, out[i].id);
  for (const SetupRule& r : out) EXPECT_NE(r.id, "rule-kept");
  EXPECT_TRUE(normalise_setup_rules({}).empty());
}

TEST(SetupRules, ChecklistItems) {
  const auto out = normalise_checklist_items({{std::nullopt, " Sleep well ", std::nullopt},
                                              {"check-old", "\t", true},
                                              {"check-kept", "News", false},
                                              {std::nullopt, "Levels", true}});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].text, "Sleep well");
  EXPECT_TRUE(out[0].active);  // without `active`: shown
  EXPECT_TRUE(is_new_id(out[0].id, "check-"));
  EXPECT_EQ(out[0].id.size(), 38u);
  EXPECT_EQ(out[1], (ChecklistItem{"check-kept", "News", false}));
  // The kept id between them does not disturb the order of the two new ones.
  EXPECT_LT(out[0].id, out[2].id);
  EXPECT_TRUE(normalise_checklist_items({}).empty());
}

TEST(SetupRules, ThePaletteRepeatsEveryEight) {
  EXPECT_EQ(palette_colour(0), "#7f9fbf");
  EXPECT_EQ(palette_colour(1), "#a597cf");
  EXPECT_EQ(palette_colour(2), "#9bab78");
  EXPECT_EQ(palette_colour(3), "#b98f7a");
  EXPECT_EQ(palette_colour(7), "#8c96a8");
  // Index 8 wraps round to the colour of index 0, while 7 is still the last of its own.
  EXPECT_EQ(palette_colour(8), "#7f9fbf");
}

}  // namespace
}  // namespace corvane::journal
