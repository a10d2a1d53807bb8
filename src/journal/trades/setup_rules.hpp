#pragma once
// The written lists of the trader's playbooks and daily checklist made into what is kept:
// blank items dropped, texts trimmed of Unicode white space, a setup rule's category
// defaulted to "entry", a checklist item shown unless written otherwise, and a new
// time-ordered id for every item written without one ("rule-" / "check-" and 32 hex
// digits). Also the palette new tags and setups take their colour from, in turn.
// Pure apart from the process-wide id generator; safe from any thread.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "journal/model/days.hpp"

namespace corvane::journal {

inline constexpr std::array<std::string_view, 8> kJournalPalette{
    "#7f9fbf", "#a597cf", "#9bab78", "#b98f7a", "#6fa8a0", "#c4a46b", "#b07f9a", "#8c96a8",
};

// The colour of a new tag or setup when `existing` of its kind are kept already.
std::string palette_colour(std::size_t existing);

// The four categories a rule may have; any other text (capitals included) is "entry".
bool is_rule_category(std::string_view category);

std::vector<SetupRule> normalise_setup_rules(const std::vector<SetupRuleInput>& rules);
std::vector<ChecklistItem> normalise_checklist_items(const std::vector<ChecklistItemInput>& items);

}  // namespace corvane::journal
