/*
 * Turns written setup rules and checklist items into the records to keep, and picks a palette
 * colour by position. Each list is walked once in input order, and an id that was written is
 * copied as it stands, with no check for duplicates.
 */
#include "journal/trades/setup_rules.hpp"

#include "core/generated_id.hpp"
#include "core/unicode_space.hpp"

namespace corvane::journal {

std::string palette_colour(std::size_t existing) {
  // The index wraps round the eight colours: 7 existing gives the last one, 8 gives the first
  // again.
  return std::string(kJournalPalette[existing % kJournalPalette.size()]);
}

bool is_rule_category(std::string_view category) {
  return category == "entry" || category == "exit" || category == "risk" || category == "management";
}

std::vector<SetupRule> normalise_setup_rules(const std::vector<SetupRuleInput>& rules) {
  std::vector<SetupRule> out;
  for (const SetupRuleInput& in : rules) {
    const std::string_view text = core::trim_unicode_space(in.text);
    // Skipping before the id is chosen means a blank rule uses up no generated id.
    if (text.empty()) continue;
    SetupRule rule;
    rule.id = in.id ? *in.id : core::new_prefixed_id("rule-");
    rule.text = std::string(text);
    rule.category = in.category && is_rule_category(*in.category) ? *in.category : std::string("entry");
    out.push_back(std::move(rule));
  }
  return out;
}

std::vector<ChecklistItem> normalise_checklist_items(const std::vector<ChecklistItemInput>& items) {
  std::vector<ChecklistItem> out;
  for (const ChecklistItemInput& in : items) {
    const std::string_view text = core::trim_unicode_space(in.text);
    if (text.empty()) continue;
    out.push_back({in.id ? *in.id : core::new_prefixed_id("check-"), std::string(text), in.active.value_or(true)});
  }
  return out;
}

}  // namespace corvane::journal
