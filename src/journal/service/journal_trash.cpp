// The journal's Trash: hand-logged and imported trades set aside with their fills (marked
// in storage with the trade and the time), listed as they were, brought back under the
// same id, or deleted for good with everything the trader added to them. A connection's
// trades never enter it.
#include <algorithm>
#include <mutex>
#include <set>

#include "journal/messages.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

namespace {

host::ToolErrorInfo internal(const store::StoreError& e) {
  return host::ToolErrorInfo(host::ToolErrorCode::internal, e.to_string());
}

}  // namespace

// Walks every trip of every key. The results point into state_.trades, so the caller must hold
// mutex_ and drop them once the key's trades are rebuilt. The key is written only when a trip is
// found.
const RoundTrip* JournalService::find_trip(std::string_view trade_id, const TradeKey** key) const {
  for (const auto& [k, trips] : state_.trades)
    for (const RoundTrip& t : trips)
      if (t.record.id == trade_id) {
        if (key) *key = &k;
        return &t;
      }
  return nullptr;
}

// The caller holds mutex_ exclusively. The fills are marked in storage first, so a failed write
// returns with memory unchanged.
std::expected<void, host::ToolErrorInfo> JournalService::trash_trade(std::string_view trade_id, core::Timestamp at) {
  const TradeKey* found_key = nullptr;
  const RoundTrip* trip = find_trip(trade_id, &found_key);
  if (!trip)
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::not_found, msg::no_trade(trade_id)));
  if (trip->record.origin == FillOrigin::broker)
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::invalid_input, std::string(msg::kConnectionTrade)));
  // Sorted for the binary search below, and without repeats: {f3, f1, f3} becomes {f1, f3}.
  std::vector<std::string> ids = trip->record.fill_ids;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const std::string id(trade_id);  // the trip goes with the rebuild below
  // Copied because found_key points into state_.trades, which the rebuild changes.
  const TradeKey key = *found_key;
  if (auto marked = repo_.trash_fills(ids, id, at); !marked) return std::unexpected(internal(marked.error()));

  std::vector<JournalFill>& live = state_.fills[key];
  std::vector<JournalFill> stay;
  // Makes the entry if there is none. If the id has one already, the fills join it and the later
  // time replaces the earlier.
  TrashEntry& entry = state_.trash[id];
  entry.trashed_at = at;
  // Fills that stay keep their relative order, so the key's list remains in stored order without
  // another sort.
  for (JournalFill& f : live) {
    if (std::binary_search(ids.begin(), ids.end(), f.fill.id.text()))
      entry.fills.push_back(std::move(f));
    else
      stay.push_back(std::move(f));
  }
  live = std::move(stay);
  // The trips are derived from the fills, so the trade leaves the lists only with this rebuild.
  refresh_key_trades(key);
  return {};
}

std::expected<Changed, host::ToolErrorInfo> JournalService::delete_trade(const IdInput& input) {
  {
    std::unique_lock lock(mutex_);
    const core::Timestamp now = wall_->utc_now();
    if (auto moved = trash_trade(input.id, now); !moved) return std::unexpected(moved.error());
  }
  publish_journal_change("trash", {input.id});
  return Changed{1};
}

std::expected<BulkDeleteOutput, host::ToolErrorInfo> JournalService::bulk_delete(const BulkDeleteInput& input) {
  // One time for the whole batch: its trades tie on trashed_at, and list_trash then orders them by
  // opening time.
  const core::Timestamp now = wall_->utc_now();
  BulkDeleteOutput out;
  std::vector<std::string> moved;
  std::optional<host::ToolErrorInfo> failed;
  {
    std::unique_lock lock(mutex_);
    for (const std::string& id : input.ids) {
      // Looked up here first so that an unknown id or a connection's trade does not end the batch,
      // as it would through trash_trade's errors. For {A, A, B, C} with B from a connection,
      // changed is 2 and skipped is 1.
      const RoundTrip* trip = find_trip(id, nullptr);
      if (!trip) continue;  // unknown, in the Trash already, or named twice
      if (trip->record.origin == FillOrigin::broker) {
        ++out.skipped;
        continue;
      }
      if (auto r = trash_trade(id, now); !r) {
        failed = r.error();
        break;
      }
      ++out.changed;
      moved.push_back(id);
    }
  }
  // The trades moved before a failure did leave the lists: their notice still goes out.
  if (!moved.empty()) publish_journal_change("trash", std::move(moved));
  // The trades moved before the failure stay in the Trash, but the caller gets the error instead
  // of the counts.
  if (failed) return std::unexpected(std::move(*failed));
  return out;
}

std::expected<Changed, host::ToolErrorInfo> JournalService::restore_trade(const IdInput& input) {
  TrashEntry entry;
  {
    std::unique_lock lock(mutex_);
    auto it = state_.trash.find(input.id);
    if (it == state_.trash.end())
      return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::not_found, msg::not_in_trash(input.id)));
    // Taking the entry out under the lock means that a second restore of the same id, arriving
    // meanwhile, finds nothing and is answered with not_found.
    entry = std::move(it->second);
    state_.trash.erase(it);
  }
  if (auto restored = repo_.restore_trade(input.id); !restored) {
    // A failed call leaves the Trash as it was, its first deletion time included.
    std::unique_lock lock(mutex_);
    state_.trash.insert_or_assign(input.id, std::move(entry));
    return std::unexpected(internal(restored.error()));
  }
  // The entry holds only fills, so the trade is built from them anew. Its notes, tags and rule
  // ticks are kept by trade id outside the entry; purge_trash is what erases them.
  record_fills(std::move(entry.fills));
  publish_journal_change("trash", {input.id});
  return Changed{1};
}

TrashOutput JournalService::list_trash() {
  TrashOutput out;
  std::shared_lock lock(mutex_);
  for (const auto& [id, entry] : state_.trash) {
    if (entry.fills.empty()) continue;
    // A copy, since a shared lock allows no change to the state. It needs sorting because an entry
    // can gather fills from more than one deletion.
    std::vector<JournalFill> fills = entry.fills;
    sort_fills(fills);
    const core::InstrumentId& instrument = fills.front().fill.instrument;
    const core::ContractSpec spec = journal_spec_for(state_.specs, instrument);
    const std::vector<RoundTrip> trips = build_trades(fills, spec);
    if (trips.empty()) continue;
    auto trip = std::find_if(trips.begin(), trips.end(), [&](const RoundTrip& t) { return t.record.id == id; });
    // The fills may no longer build a trip with the entry's id; the first trip then stands for it.
    if (trip == trips.end()) trip = trips.begin();
    const TradeKey key{fills.front().fill.account_id.text(), instrument.str()};
    out.trades.push_back(TrashedTrade{measure_in_book(state_, key, *trip, spec), entry.trashed_at});
  }
  std::stable_sort(out.trades.begin(), out.trades.end(), [](const TrashedTrade& a, const TrashedTrade& b) {
    // Latest deletion first, then latest opened; full ties stay in id order, as the map gave them.
    if (a.trashed_at != b.trashed_at) return a.trashed_at > b.trashed_at;
    return a.trade.opened_at > b.trade.opened_at;
  });
  return out;
}

std::expected<Changed, host::ToolErrorInfo> JournalService::purge_trash(const PurgeTrashInput& input) {
  std::vector<std::string> ids;
  {
    std::unique_lock lock(mutex_);
    // No list means the whole Trash, while an empty list means nothing. Ids not in the Trash are
    // passed over, so a live trade cannot be purged: {A, A, X} with only A in the Trash purges A
    // and answers 1.
    if (!input.ids) {
      for (const auto& [id, entry] : state_.trash) ids.push_back(id);
    } else {
      // An id named twice is deleted, and counted, once.
      std::set<std::string_view> seen;
      for (const std::string& id : *input.ids)
        if (state_.trash.contains(id) && seen.insert(id).second) ids.push_back(id);
    }
    // Nothing to purge: neither the store is called nor a notice sent.
    if (ids.empty()) return Changed{0};
    if (auto purged = repo_.purge_trash(ids); !purged) return std::unexpected(internal(purged.error()));
    for (const std::string& id : ids) {
      state_.trash.erase(id);
      if (auto m = state_.trade_meta.find(id); m != state_.trade_meta.end()) state_.trade_meta.erase(m);
      state_.trade_tags.erase(id);
      state_.rule_ticks.erase(id);
      state_.attachment_counts.erase(id);
    }
  }
  publish_journal_change("trash", {});
  return Changed{static_cast<std::uint32_t>(ids.size())};
}

}  // namespace corvane::journal
