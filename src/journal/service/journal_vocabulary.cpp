// The journal's own vocabulary: tags, setups (playbooks), saved filters, the settings and
// the display zone. Each change is stored first and kept in memory only once stored.
#include <algorithm>
#include <mutex>

#include "core/generated_id.hpp"
#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "journal/messages.hpp"
#include "journal/service/journal_service.hpp"
#include "journal/stats/setup_measures.hpp"
#include "journal/trades/setup_rules.hpp"

namespace corvane::journal {

namespace {

constexpr std::size_t kMaxTagName = kMaxTagNameChars;

// Returns std::unexpected rather than a full result, so the same helper serves methods with
// different value types.
std::unexpected<host::ToolErrorInfo> refuse(host::ToolErrorCode code, std::string message) {
  return std::unexpected(host::ToolErrorInfo(code, std::move(message)));
}

std::unexpected<host::ToolErrorInfo> internal(const store::StoreError& error) {
  return refuse(host::ToolErrorCode::internal, error.to_string());
}

}  // namespace

// ---- Tags ----

std::expected<Tag, host::ToolErrorInfo> JournalService::save_tag(const SaveTagInput& input) {
  // The limit applies to the trimmed name and counts characters, not bytes: "é" is one character
  // in two bytes. A name of spaces alone trims to length 0 and is refused.
  const std::string name(core::trim_unicode_space(input.name));
  const std::size_t length = core::utf8_char_count(name);
  if (length == 0 || length > kMaxTagName) return refuse(host::ToolErrorCode::invalid_input, std::string(msg::kTagNameLength));
  Tag tag;
  {
    // Held from the clash check through the store write to the change in memory, so two saves
    // cannot both pass the check with the same name.
    std::unique_lock lock(mutex_);
    auto& tags = state_.tags;
    // Points into the tags, so it must not be used once the list is changed below.
    const Tag* changed = nullptr;
    if (input.id) {
      const auto found = std::find_if(tags.begin(), tags.end(), [&](const Tag& t) { return t.id == *input.id; });
      if (found == tags.end()) return refuse(host::ToolErrorCode::not_found, std::string(msg::kNoSuchTag));
      changed = &*found;
    }
    // The given group wins, then the edited tag's present one, then an empty one.
    const std::string group(core::trim_unicode_space(input.group ? *input.group : changed ? changed->group : std::string()));
    // The edited tag is left out of the comparison, so it can change only its letter case, from
    // "fomo" to "Fomo", without clashing with itself.
    const bool clash = std::any_of(tags.begin(), tags.end(), [&](const Tag& t) {
      return core::equals_ascii_ci(t.name, name) && core::equals_ascii_ci(t.group, group) &&
             (!input.id || t.id != *input.id);
    });
    if (clash) return refuse(host::ToolErrorCode::conflict, msg::tag_exists(name));
    tag.id = input.id ? *input.id : core::new_prefixed_id("tag-");
    tag.name = name;
    tag.group = group;
    // A new tag without a colour takes one by the number of tags so far: with four tags,
    // palette_colour(4).
    tag.color = input.color ? *input.color : changed ? changed->color : palette_colour(tags.size());
    if (auto saved = repo_.save_tag(tag); !saved) return internal(saved.error());
    // Removes the old version of an edited tag and nothing for a new one. The sort then restores
    // the order by group and name that the state promises; it compares bytes, so "Zeta" comes
    // before "alpha".
    std::erase_if(tags, [&](const Tag& t) { return t.id == tag.id; });
    tags.push_back(tag);
    std::stable_sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) {
      if (a.group != b.group) return a.group < b.group;
      return a.name < b.name;
    });
  }
  mark_edited({});
  return tag;
}

std::expected<Changed, host::ToolErrorInfo> JournalService::delete_tag(std::string_view tag_id) {
  auto deleted = repo_.delete_tag(tag_id);
  if (!deleted) return internal(deleted.error());
  if (*deleted == 0) return refuse(host::ToolErrorCode::not_found, msg::no_tag(tag_id));
  // Counts the trades that lost the tag, not the tag itself: deleting one that no trade carried
  // succeeds with 0.
  Changed out;
  {
    std::unique_lock lock(mutex_);
    std::erase_if(state_.tags, [&](const Tag& t) { return t.id == tag_id; });
    for (auto& [trade, tags] : state_.trade_tags)
      if (std::erase(tags, std::string(tag_id)) > 0) ++out.changed;
  }
  mark_edited({});
  return out;
}

// ---- Setups ----

std::expected<Setup, host::ToolErrorInfo> JournalService::save_setup(const SaveSetupInput& input) {
  StoredSetup setup;
  {
    std::unique_lock lock(mutex_);
    auto& setups = state_.setups;
    bool is_new = true;
    if (input.id) {
      const auto found = std::find_if(setups.begin(), setups.end(), [&](const StoredSetup& s) { return s.id == *input.id; });
      if (found == setups.end()) return refuse(host::ToolErrorCode::not_found, msg::no_setup(*input.id));
      // Edits a copy, so a refusal or a failed write further down leaves the kept setup as it was.
      // Fields the input leaves out keep their present values.
      setup = *found;
      is_new = false;
    } else {
      setup.id = core::new_prefixed_id("setup-");
      setup.created_at = wall_->utc_now();
    }
    SetupBody& body = setup.body;
    if (input.name) body.name = std::string(core::trim_unicode_space(*input.name));
    // Checked after the merge: an edit that sends no name passes on the kept one, while a new
    // setup without a name, or any blank name, is refused.
    if (body.name.empty()) return refuse(host::ToolErrorCode::invalid_input, std::string(msg::kSetupNeedsName));
    if (input.description) body.description = *input.description;
    if (input.color) body.color = *input.color;
    if (!input.color && is_new) body.color = palette_colour(setups.size());
    if (input.entry_criteria) body.entry_criteria = *input.entry_criteria;
    if (input.exit_rules) body.exit_rules = *input.exit_rules;
    if (input.active) body.active = *input.active;
    // Three cases: set replaces the study, clear removes it, and neither leaves it alone.
    if (input.study_id.is_set()) body.study_id = input.study_id.value;
    if (input.study_id.is_clear()) body.study_id.reset();
    if (input.rules) body.rules = normalise_setup_rules(*input.rules);
    if (auto saved = repo_.save_setup(setup.id, body); !saved) return internal(saved.error());
    const auto kept = std::find_if(setups.begin(), setups.end(), [&](const StoredSetup& s) { return s.id == setup.id; });
    if (kept != setups.end()) {
      // Replaced in place, so an edited setup keeps its position; a new one goes to the end. Both
      // keep the list in creation order.
      kept->body = body;
    } else {
      setups.push_back(setup);
    }
  }
  mark_edited({});
  // Must outlive the bucket's computation, because own holds pointers into this list.
  const TradeList trades = journal_trades();
  TradeRefs own;
  for (const JournalTrade& t : *trades)
    if (t.setup_id && *t.setup_id == setup.id) own.push_back(&t);
  return setup_of(setup, Bucket::from_trades(setup.id, setup.body.name, own));
}

std::expected<Changed, host::ToolErrorInfo> JournalService::delete_setup(std::string_view setup_id) {
  auto deleted = repo_.delete_setup(setup_id);
  if (!deleted) return internal(deleted.error());
  if (*deleted == 0) return refuse(host::ToolErrorCode::not_found, msg::no_setup(setup_id));
  // Copies of the changed records, so that the store writes below run without the lock. Their
  // number is also the answer: how many trades lost the setup.
  std::vector<std::pair<std::string, TradeMeta>> work;
  {
    std::unique_lock lock(mutex_);
    std::erase_if(state_.setups, [&](const StoredSetup& s) { return s.id == setup_id; });
    for (auto& [trade, meta] : state_.trade_meta) {
      if (!meta.setup_id || *meta.setup_id != setup_id) continue;
      meta.setup_id.reset();
      work.emplace_back(trade, meta);
    }
  }
  for (const auto& [trade, meta] : work) {
    if (auto saved = repo_.save_trade_meta(trade, meta); !saved) {
      // The setup is gone from the store and from memory already: readers are told
      // before the failure is answered.
      mark_edited({});
      return internal(saved.error());
    }
  }
  mark_edited({});
  return Changed{static_cast<std::uint32_t>(work.size())};
}

// ---- Saved filters ----

std::expected<SavedFilter, host::ToolErrorInfo> JournalService::save_filter(const SaveFilterInput& input) {
  SavedFilter filter;
  filter.name = std::string(core::trim_unicode_space(input.name));
  if (filter.name.empty()) return refuse(host::ToolErrorCode::invalid_input, std::string(msg::kFilterNeedsName));
  // A given id is used as it is, without checking that such a filter exists.
  filter.id = input.id ? *input.id : core::new_prefixed_id("filter-");
  if (input.is_default) {
    filter.is_default = *input.is_default;
  } else {
    // When the input says nothing about the default, the stored filter's flag is carried over, so
    // renaming the default filter does not unset it. A new filter matches none and gets false.
    auto saved = repo_.list_filters();
    if (!saved) return internal(saved.error());
    filter.is_default = std::any_of(saved->begin(), saved->end(),
                                    [&](const SavedFilter& f) { return f.id == filter.id && f.is_default; });
  }
  filter.filter = input.filter;
  if (auto saved = repo_.save_filter(filter); !saved) return internal(saved.error());
  publish_journal_change("edit", {});
  return filter;
}

std::expected<Changed, host::ToolErrorInfo> JournalService::delete_filter(std::string_view filter_id) {
  auto deleted = repo_.delete_filter(filter_id);
  if (!deleted) return internal(deleted.error());
  publish_journal_change("edit", {});
  // An unknown id is no error here, unlike with tags and setups: the answer is simply the store's
  // count, 0.
  return Changed{static_cast<std::uint32_t>(*deleted)};
}

// ---- Settings and the display zone ----

std::expected<JournalSettings, host::ToolErrorInfo> JournalService::set_settings(const SetSettingsInput& input) {
  JournalSettings current;
  {
    std::shared_lock lock(mutex_);
    current = state_.settings;
  }
  // Validated against a copy of the present settings and stored before memory changes, so a
  // refusal or failed write leaves the old settings in force.
  auto next = validate_settings_update(current, input);
  if (!next) return refuse(host::ToolErrorCode::invalid_input, std::move(next.error()));
  if (auto saved = repo_.save_settings(*next); !saved) return internal(saved.error());
  {
    std::unique_lock lock(mutex_);
    state_.settings = *next;
    // The keys are collected first because refresh_key_trades changes the trades being walked. The
    // new settings are already in place when the rebuild starts.
    std::vector<TradeKey> keys;
    for (const auto& [key, trips] : state_.trades) keys.push_back(key);
    for (const TradeKey& key : keys) refresh_key_trades(key);
  }
  mark_edited({});
  return std::move(*next);
}

void JournalService::set_time_zone(const core::ExchangeTz& zone) {
  // Zones are compared by name; setting the same one again marks nothing as edited.
  if (zone_.get().name() == zone.name()) return;
  zone_.set(zone);
  mark_edited({});
}

}  // namespace corvane::journal
