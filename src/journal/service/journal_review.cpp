// The trader's edits of trades: one by one, in bulk, and the chart drawings kept with a
// trade. Memory follows the store: each write is made first and its effect kept only when
// it succeeded.
#include <algorithm>
#include <mutex>

#include "core/json/json.hpp"
#include "journal/messages.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

namespace {

// The limit is on the drawings printed together as one JSON array, 1024 * 1024 bytes; exactly that
// size is still accepted.
constexpr std::size_t kMaxDrawingsBytes = 1'048'576;

std::unexpected<host::ToolErrorInfo> refuse(host::ToolErrorCode code, std::string message) {
  return std::unexpected(host::ToolErrorInfo(code, std::move(message)));
}

// A change has three states: set, clear, or neither, which leaves the field alone. With a rating
// of 4 kept, setting 2 gives 2, clearing gives no rating, and neither leaves 4.
template <class T>
void apply_change(std::optional<T>& field, const json::Change<T>& change) {
  if (change.is_set()) field = change.value;
  if (change.is_clear()) field.reset();
}

// The ids in their first order, each once: what the store keeps of a repeated id.
std::vector<std::string> unique_in_order(const std::vector<std::string>& ids) {
  // The ids b, a, b come out as b, a. Each id is looked up in the output so far, which suits the
  // short lists a trade has.
  std::vector<std::string> out;
  for (const std::string& id : ids)
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  return out;
}

}  // namespace

// Everything is checked before the first write, so a refused input changes nothing. Then meta,
// tags and rule ticks are stored in that order by separate calls, and a failure in a later one
// does not undo the earlier ones. The trade's existence is not checked here: update_trade and
// bulk_update do that before calling.
std::expected<void, host::ToolErrorInfo> JournalService::apply_trade_edit(const UpdateTradeInput& input) {
  const std::string& id = input.id;
  {
    std::shared_lock lock(mutex_);
    if (input.setup_id.is_set()) {
      const auto& setups = state_.setups;
      const bool known = std::any_of(setups.begin(), setups.end(),
                                     [&](const StoredSetup& s) { return s.id == input.setup_id.value; });
      if (!known) return refuse(host::ToolErrorCode::invalid_input, msg::no_setup(input.setup_id.value));
    }
    if (input.tag_ids) {
      for (const std::string& tag : *input.tag_ids) {
        const bool known = std::any_of(state_.tags.begin(), state_.tags.end(), [&](const Tag& t) { return t.id == tag; });
        if (!known) return refuse(host::ToolErrorCode::invalid_input, msg::no_tag(tag));
      }
    }
  }
  // Only a rating being set is checked. Clearing one passes, while setting 0 is refused, which is
  // why bulk_update turns its 0 into a clear.
  if (input.rating.is_set() && (input.rating.value < 1 || input.rating.value > 5))
    return refuse(host::ToolErrorCode::invalid_input, std::string(msg::kRatingRange));

  std::optional<host::ToolErrorInfo> failure;
  {
    std::unique_lock lock(mutex_);
    // The edit is made on a copy, starting from an empty meta when none is kept. If the save
    // fails, the copy is dropped and memory still matches the store.
    TradeMeta meta;
    if (const auto kept = state_.trade_meta.find(id); kept != state_.trade_meta.end()) meta = kept->second;
    if (input.notes.is_set()) meta.notes = input.notes.value;
    // Notes are a plain text and not an optional field, so clearing them means emptying the text
    // and apply_change does not fit.
    if (input.notes.is_clear()) meta.notes.clear();
    apply_change(meta.setup_id, input.setup_id);
    apply_change(meta.rating, input.rating);
    if (input.reviewed) meta.reviewed = *input.reviewed;
    apply_change(meta.emotion, input.emotion);
    apply_change(meta.exit_reason, input.exit_reason);
    apply_change(meta.stop_price, input.stop_price);
    apply_change(meta.target_price, input.target_price);
    // Stored on every call, so that after any edit the trade has a stored meta.
    if (auto saved = repo_.save_trade_meta(id, meta); !saved)
      return refuse(host::ToolErrorCode::internal, saved.error().to_string());
    state_.trade_meta.insert_or_assign(id, std::move(meta));

    // No list leaves the tags alone, while an empty list takes them all off. The list given
    // replaces the kept one as a whole.
    if (input.tag_ids) {
      std::vector<std::string> tags = unique_in_order(*input.tag_ids);
      if (auto saved = repo_.set_trade_tags(id, tags); !saved) {
        // The failure is noted instead of returned, because the meta is already stored and the
        // change still has to be published once the lock is released.
        failure = host::ToolErrorInfo(host::ToolErrorCode::internal, saved.error().to_string());
      } else {
        state_.trade_tags.insert_or_assign(id, std::move(tags));
      }
    }
    if (!failure && input.rules) {
      // Ticks are stored one by one, each kept in memory right after its write. If the second of
      // three fails, the first stays in both places and the third is not tried.
      for (const RuleTick& tick : *input.rules) {
        if (auto saved = repo_.set_rule_check(id, tick.rule_id, tick.followed); !saved) {
          failure = host::ToolErrorInfo(host::ToolErrorCode::internal, saved.error().to_string());
          break;
        }
        state_.rule_ticks[id][tick.rule_id] = tick.followed;
      }
    }
    // The cached state is dropped here because the failure path returns without reaching
    // mark_edited.
    if (failure) state_.cached.reset();
  }
  // The meta (and what else was stored) changed in the store: readers are told before
  // the failure is answered.
  if (failure) {
    publish_journal_change("edit", {id});
    return std::unexpected(std::move(*failure));
  }
  mark_edited({id});
  return {};
}

// The answer is read from the trade list after the edit, so it shows the trade with its changes
// applied.
std::expected<JournalTrade, host::ToolErrorInfo> JournalService::update_trade(const UpdateTradeInput& input) {
  if (!trade_exists(input.id)) return refuse(host::ToolErrorCode::not_found, msg::no_trade(input.id));
  if (auto applied = apply_trade_edit(input); !applied) return std::unexpected(std::move(applied.error()));
  const TradeList trades = journal_trades();
  const auto found = std::find_if(trades->begin(), trades->end(), [&](const JournalTrade& t) { return t.id == input.id; });
  // The lock is not held between the edit and this lookup, so the trade can be gone by now even
  // though the edit was stored.
  if (found == trades->end()) return refuse(host::ToolErrorCode::not_found, msg::no_trade(input.id));
  return *found;
}

// Ids without a trade are skipped and not counted: with A, an unknown id and B, two edits are
// counted. The first edit that fails ends the call with its error, and the edits made before it
// stay stored.
std::expected<Changed, host::ToolErrorInfo> JournalService::bulk_update(const BulkUpdateInput& input) {
  Changed out;
  for (const std::string& id : input.ids) {
    if (!trade_exists(id)) continue;
    UpdateTradeInput edit;
    edit.id = id;
    edit.reviewed = input.reviewed;
    if (input.rating) {
      // A rating of 0 means "take the rating off"; other values are passed on and meet the range
      // check of the single edit.
      edit.rating = *input.rating == 0 ? json::Change<std::uint8_t>::clear() : json::Change<std::uint8_t>::set(*input.rating);
    }
    if (input.setup_id) {
      // An empty setup id likewise takes the setup off the trade.
      edit.setup_id = input.setup_id->empty() ? json::Change<std::string>::clear()
                                              : json::Change<std::string>::set(*input.setup_id);
    }
    if (input.add_tags || input.remove_tags) {
      // A single edit replaces the whole tag list, so the new list is worked out from the kept
      // one. With a, b kept, adding c, a and removing b gives a, c.
      std::vector<std::string> tags;
      {
        std::shared_lock lock(mutex_);
        if (const auto kept = state_.trade_tags.find(id); kept != state_.trade_tags.end()) tags = kept->second;
      }
      for (const std::string& tag : input.add_tags.value_or(std::vector<std::string>{}))
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
      // Removal runs after adding, so a tag named in both lists ends up removed.
      if (input.remove_tags) {
        const auto& removed = *input.remove_tags;
        std::erase_if(tags, [&](const std::string& t) { return std::find(removed.begin(), removed.end(), t) != removed.end(); });
      }
      edit.tag_ids = std::move(tags);
    }
    // The rebuilt trade is not needed here: each edit is announced by itself.
    if (auto applied = apply_trade_edit(edit); !applied) return std::unexpected(std::move(applied.error()));
    ++out.changed;
  }
  return out;
}

// The drawings go to the store only, with no copy in the state, so neither the lock nor the cached
// state is touched.
std::expected<Changed, host::ToolErrorInfo> JournalService::save_trade_drawings(const SaveTradeDrawingsInput& input) {
  if (!trade_exists(input.trade_id)) return refuse(host::ToolErrorCode::not_found, msg::no_trade(input.trade_id));
  const json::Value array(json::Value::Array(input.drawings.begin(), input.drawings.end()));
  // The size is taken from the printed text, as the number of drawings says little about how much
  // room they need.
  if (json::print(array).size() > kMaxDrawingsBytes)
    return refuse(host::ToolErrorCode::invalid_input, std::string(msg::kDrawingsTooLarge));
  if (auto saved = repo_.save_trade_drawings(input.trade_id, input.drawings); !saved)
    return refuse(host::ToolErrorCode::internal, saved.error().to_string());
  publish_journal_change("drawings", {input.trade_id});
  return Changed{1};
}

}  // namespace corvane::journal
