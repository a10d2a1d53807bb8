/*
 * Declares how the day journal, checklist, tags and setups read from and write to JSON. Each
 * json_decl overload builds one record on its first call and returns that same object afterwards.
 * Input records refuse unknown keys and mark as defaulted what a caller may leave out; the output
 * and stored shapes carry neither mark. A modifier such as defaulted or min_length belongs to the
 * field just before it, while any_of_keys and refuse_unknown concern the whole record.
 */
#include "journal/model/days.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

const json::Record& json_decl(json::Tag<ChecklistState>) {
  using C = ChecklistState;
  static const json::Record r =
      json::record<C>("ChecklistState", "An item of the daily checklist as ticked on a day.")
          .field("id", &C::id, "Item id.")
          .field("text", &C::text, "Its text.")
          .field("checked", &C::checked, "Ticked.");
  return r;
}

// `startedAt`, `updatedAt`, `prev` and `next` are optional members but not defaulted fields: their
// keys are written even without a value, so a day nobody has started keeps the same shape.
const json::Record& json_decl(json::Tag<DayEntry>) {
  using D = DayEntry;
  static const json::Record r =
      json::record<D>("DayEntry", "`journal.get_day` / `journal.save_day` output.")
          .field("date", &D::date, "The date.")
          .field("content", &D::content, "The entry (Markdown).")
          .field("startedAt", &D::started_at, "When the trader started the day's journal.")
          .field("updatedAt", &D::updated_at, "Last saved.")
          .field("checklist", &D::checklist, "The checklist.")
          .field("trades", &D::trades, "The day's trades (by trade date), oldest first.")
          .field("stats", &D::stats, "The day measured.")
          .field("attachments", &D::attachments, "Files.")
          .field("prev", &D::prev, "The trading day before (with trades or an entry).")
          .field("next", &D::next, "The one after.");
  return r;
}

const json::Record& json_decl(json::Tag<GetDayInput>) {
  static const json::Record r = json::record<GetDayInput>("GetDayInput", "`journal.get_day` input.")
                                    .field("date", &GetDayInput::date, "The date (`YYYY-MM-DD`).")
                                    .refuse_unknown();
  return r;
}

// `ruleId` holds a checklist item's id, the `id` of a ChecklistState, and not that of a SetupRule.
// The key is what callers send, so renaming it breaks them.
const json::Record& json_decl(json::Tag<DayCheck>) {
  static const json::Record r = json::record<DayCheck>("DayCheck", "One checklist item ticked or not.")
                                    .field("ruleId", &DayCheck::rule_id, "The checklist item's id.")
                                    .field("checked", &DayCheck::checked, "Ticked.")
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<SaveDayInput>) {
  using I = SaveDayInput;
  // Only the date is required. The optional members keep a key left out apart from an empty value:
  // without `content` the member holds nothing, while `"content": ""` asks for the entry to be
  // replaced by empty text. `checks` tells absent from [] in the same way.
  static const json::Record r = json::record<I>("SaveDayInput", "`journal.save_day` input.")
                                    .field("date", &I::date, "The date.")
                                    .field("content", &I::content, "The entry (Markdown; replaces it).").defaulted()
                                    .field("start", &I::start, "Start the day's journal now.").defaulted()
                                    .field("checks", &I::checks, "Checklist items ticked or not.").defaulted()
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChecklistItem>) {
  using C = ChecklistItem;
  static const json::Record r = json::record<C>("ChecklistItem", "An item of the daily checklist.")
                                    .field("id", &C::id, "Id.")
                                    .field("text", &C::text, "Text.")
                                    .field("active", &C::active, "Shown on new days.");
  return r;
}

// `id` and `active` are optional here but plain in ChecklistItem, so that a save can tell a new
// item from a kept one, and `active` left out from false; a plain bool would lose that difference.
const json::Record& json_decl(json::Tag<ChecklistItemInput>) {
  using C = ChecklistItemInput;
  static const json::Record r = json::record<C>("ChecklistItemInput", "One checklist item as written.")
                                    .field("id", &C::id, "Id (kept items).").defaulted()
                                    .field("text", &C::text, "Text.")
                                    .field("active", &C::active, "Shown on days (default true).").defaulted()
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<SaveChecklistInput>) {
  // The array stands for the whole checklist and its order is the order of the items, so sending
  // one changed item alone describes a checklist of one. To reword an item, send it with its id
  // among all the others.
  static const json::Record r =
      json::record<SaveChecklistInput>("SaveChecklistInput",
                                       "`journal.save_checklist` input: the whole checklist, in order.")
          .field("items", &SaveChecklistInput::items, "Items (ids of items kept; new ones without).")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChecklistOutput>) {
  static const json::Record r = json::record<ChecklistOutput>("ChecklistOutput", "`journal.save_checklist` output.")
                                    .field("items", &ChecklistOutput::items, "The checklist.");
  return r;
}

// The outer Tag is the JSON marker template, the inner one the journal's own struct. `uses` counts
// trades while `net` covers closed ones: a tag on three trades, one still open, shows 3 uses and
// the net of two.
const json::Record& json_decl(json::Tag<Tag>) {
  static const json::Record r = json::record<Tag>("Tag")
                                    .field("id", &Tag::id, "Id.")
                                    .field("name", &Tag::name, "Name.")
                                    .field("color", &Tag::color, "Colour.")
                                    .field("group", &Tag::group, "Group (`Mistake`), or empty.")
                                    .field("uses", &Tag::uses, "Trades carrying it.")
                                    .field("net", &Tag::net, "Net P&L of its closed trades.");
  return r;
}

const json::Record& json_decl(json::Tag<SaveTagInput>) {
  using I = SaveTagInput;
  // Both length limits stand right after `name` and so bind to it: a name of 1 to 50 characters
  // passes, one of 51 does not. Placed after `color`, they would limit the colour instead.
  static const json::Record r = json::record<I>("SaveTagInput", "`journal.save_tag` input.")
                                    .field("id", &I::id, "Id of the tag to change (new without).").defaulted()
                                    .field("name", &I::name, "Name.")
                                    .min_length(1)
                                    .max_length(kMaxTagNameChars)
                                    .field("color", &I::color, "Colour (`#rrggbb`).").defaulted()
                                    .field("group", &I::group, "Group (`Mistake`).").defaulted()
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<SetupRule>) {
  static const json::Record r = json::record<SetupRule>("SetupRule")
                                    .field("id", &SetupRule::id, "Id.")
                                    .field("text", &SetupRule::text, "Text.")
                                    .field("category", &SetupRule::category, "`entry`, `exit`, `risk` or `management`.");
  return r;
}

const json::Record& json_decl(json::Tag<Setup>) {
  using S = Setup;
  static const json::Record r =
      json::record<S>("Setup", "A setup (a playbook): what it is, how it is entered and exited, and its rules.")
          .field("id", &S::id, "Id.")
          .field("name", &S::name, "Name.")
          .field("description", &S::description, "What it is.")
          .field("color", &S::color, "Colour.")
          .field("entryCriteria", &S::entry_criteria, "When to enter.")
          .field("exitRules", &S::exit_rules, "How to exit.")
          .field("rules", &S::rules, "Rules checked per trade.")
          .field("active", &S::active, "Shown for new trades.")
          .field("studyId", &S::study_id,
                 "The Research study it trades (`research.get_study`): set when the analyst traded one, or\n"
                 "when its trades were studied in Research.")
          .field("createdAt", &S::created_at, "Created.")
          .field("stats", &S::stats, "Its closed trades measured.")
          .field("adherence", &S::adherence, "Per rule: trades where it was followed, over trades of the setup.");
  return r;
}

// `category` reads as any text, and the default its description names is not set here: the member
// stays without a value when the key is absent, which leaves the choice to the save.
const json::Record& json_decl(json::Tag<SetupRuleInput>) {
  using I = SetupRuleInput;
  static const json::Record r =
      json::record<I>("SetupRuleInput", "A rule as written in `journal.save_setup`.")
          .field("id", &I::id, "Id of a rule kept (new without).").defaulted()
          .field("text", &I::text, "Text.")
          .field("category", &I::category, "`entry`, `exit`, `risk` or `management` (default `entry`).").defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<SaveSetupInput>) {
  using I = SaveSetupInput;
  // `id` and `name` are each defaulted, so any_of_keys is what demands one of them:
  // `{"name":"Gap"}` passes as a new setup, `{"id":"s1","active":false}` as a change, and
  // `{"color":"#112233"}` alone is refused. A name that is sent needs at least one character.
  // `rules` left out keeps the rules, while [] replaces them with none; a rule must come back with
  // its id to keep its ticks.
  static const json::Record r =
      json::record<I>("SaveSetupInput", "`journal.save_setup` input. Absent fields stay as they are.")
          .field("id", &I::id, "Id of the setup to change (new without).").defaulted()
          .field("name", &I::name, "Name.").defaulted().min_length(1)
          .field("description", &I::description, "What it is.").defaulted()
          .field("color", &I::color, "Colour.").defaulted()
          .field("entryCriteria", &I::entry_criteria, "When to enter.").defaulted()
          .field("exitRules", &I::exit_rules, "How to exit.").defaulted()
          .field("rules", &I::rules, "The rules (replaces them; ticks of rules kept by id stay).").defaulted()
          .field("active", &I::active, "Active.").defaulted()
          .field("studyId", &I::study_id, "The Research study it trades; null unlinks it.").defaulted()
          .any_of_keys({{"id"}, {"name"}})
          .refuse_unknown();
  return r;
}

}  // namespace corvane::journal
