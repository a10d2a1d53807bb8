#pragma once
// The trader's daily journal: a day with its entry, checklist, trades and files; the
// daily checklist itself; tags; setups (playbooks) with their rules. Inputs refuse keys
// they do not have; outputs write every key. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/change.hpp"
#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "journal/model/bucket.hpp"
#include "journal/model/edits.hpp"
#include "journal/model/stats.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

struct ChecklistState {
  std::string id;
  std::string text;
  bool checked = false;
  friend bool operator==(const ChecklistState&, const ChecklistState&) = default;
};

struct DayEntry {
  core::CalendarDate date;
  std::string content;
  std::optional<core::Timestamp> started_at;
  std::optional<core::Timestamp> updated_at;
  std::vector<ChecklistState> checklist;
  std::vector<JournalTrade> trades;
  Bucket stats;
  std::vector<AttachmentInfo> attachments;
  std::optional<core::CalendarDate> prev;
  std::optional<core::CalendarDate> next;
  friend bool operator==(const DayEntry&, const DayEntry&) = default;
};

struct GetDayInput {
  core::CalendarDate date;
  friend bool operator==(const GetDayInput&, const GetDayInput&) = default;
};

// One checklist item ticked or not on a day.
struct DayCheck {
  std::string rule_id;  // the checklist item's id
  bool checked = false;
  friend bool operator==(const DayCheck&, const DayCheck&) = default;
};

struct SaveDayInput {
  core::CalendarDate date;
  std::optional<std::string> content;
  std::optional<bool> start;
  std::optional<std::vector<DayCheck>> checks;
  friend bool operator==(const SaveDayInput&, const SaveDayInput&) = default;
};

struct ChecklistItem {
  std::string id;
  std::string text;
  bool active = true;
  friend bool operator==(const ChecklistItem&, const ChecklistItem&) = default;
};

struct ChecklistItemInput {
  std::optional<std::string> id;
  std::string text;
  std::optional<bool> active;
  friend bool operator==(const ChecklistItemInput&, const ChecklistItemInput&) = default;
};

struct SaveChecklistInput {
  std::vector<ChecklistItemInput> items;
  friend bool operator==(const SaveChecklistInput&, const SaveChecklistInput&) = default;
};

struct ChecklistOutput {
  std::vector<ChecklistItem> items;
  friend bool operator==(const ChecklistOutput&, const ChecklistOutput&) = default;
};

struct Tag {
  std::string id;
  std::string name;
  std::string color;
  std::string group;  // empty without a group
  std::uint32_t uses = 0;
  double net = 0;
  friend bool operator==(const Tag&, const Tag&) = default;
};

// The longest tag name, in characters.
inline constexpr std::size_t kMaxTagNameChars = 50;

struct SaveTagInput {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> group;
  friend bool operator==(const SaveTagInput&, const SaveTagInput&) = default;
};

// A rule as stored with its setup: all three required, unknown keys skipped.
struct SetupRule {
  std::string id;
  std::string text;
  std::string category;
  friend bool operator==(const SetupRule&, const SetupRule&) = default;
};

struct Setup {
  std::string id;
  std::string name;
  std::string description;
  std::string color;
  std::string entry_criteria;
  std::string exit_rules;
  std::vector<SetupRule> rules;
  bool active = true;
  std::optional<std::string> study_id;
  core::Timestamp created_at;
  Bucket stats;
  std::vector<RuleAdherence> adherence;
  friend bool operator==(const Setup&, const Setup&) = default;
};

struct SetupRuleInput {
  std::optional<std::string> id;
  std::string text;
  std::optional<std::string> category;  // any text; the save applies the default
  friend bool operator==(const SetupRuleInput&, const SetupRuleInput&) = default;
};

// Absent fields keep the setup's values; `study_id` alone tells absent (keep) from null
// (unlink).
struct SaveSetupInput {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> color;
  std::optional<std::string> entry_criteria;
  std::optional<std::string> exit_rules;
  std::optional<std::vector<SetupRuleInput>> rules;
  std::optional<bool> active;
  json::Change<std::string> study_id;
  friend bool operator==(const SaveSetupInput&, const SaveSetupInput&) = default;
};

const json::Record& json_decl(json::Tag<ChecklistState>);
const json::Record& json_decl(json::Tag<DayEntry>);
const json::Record& json_decl(json::Tag<GetDayInput>);
const json::Record& json_decl(json::Tag<DayCheck>);
const json::Record& json_decl(json::Tag<SaveDayInput>);
const json::Record& json_decl(json::Tag<ChecklistItem>);
const json::Record& json_decl(json::Tag<ChecklistItemInput>);
const json::Record& json_decl(json::Tag<SaveChecklistInput>);
const json::Record& json_decl(json::Tag<ChecklistOutput>);
const json::Record& json_decl(json::Tag<Tag>);
const json::Record& json_decl(json::Tag<SaveTagInput>);
const json::Record& json_decl(json::Tag<SetupRule>);
const json::Record& json_decl(json::Tag<Setup>);
const json::Record& json_decl(json::Tag<SetupRuleInput>);
const json::Record& json_decl(json::Tag<SaveSetupInput>);

}  // namespace corvane::journal
