#pragma once
// The store of the series cache: entries by key with the size last recorded for each and a
// stamp of last use, and the eviction that drops idle entries, least recently used first,
// while the idle ones together exceed the budget. An entry anybody besides the store holds
// is in use: it neither counts nor goes.
// Entries that leave the store are handed back so the caller drops them after releasing the
// cache's mutex. Not thread-safe: the cache's mutex is held around every call.
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "indicators/cache/frame_entry.hpp"
#include "indicators/cache/frame_key.hpp"

namespace corvane::indicators {

using EntryPtr = std::shared_ptr<FrameEntry>;
using Evicted = std::vector<std::pair<FrameKey, EntryPtr>>;

class CacheStore {
 public:
  CacheStore(std::uint64_t budget, std::size_t hash_seed);

  // The entry of `key`, restamped as the most recent; none when absent.
  EntryPtr lookup(const FrameKey& key);
  // Stores `entry` under `key` with its current size: a displaced entry first, then what the
  // eviction removed.
  Evicted insert(const FrameKey& key, EntryPtr entry);
  EntryPtr remove(const FrameKey& key);
  // Records the entry's current size (not a use), then evicts whether or not the key is here.
  Evicted update_size(const FrameKey& key);
  Evicted evict_over_budget();

  // Every stored entry that satisfies `pred`, in no particular order.
  template <class Pred>
  std::vector<EntryPtr> entries_where(Pred pred) const {
    std::vector<EntryPtr> out;
    for (const auto& [k, slot] : entries_)
      if (pred(k)) out.push_back(slot.entry);
    return out;
  }

  std::uint64_t total() const { return total_; }
  std::size_t count() const { return entries_.size(); }
  std::uint64_t budget() const { return budget_; }

 private:
  struct Slot {
    EntryPtr entry;
    std::uint64_t size = 0;
    std::uint64_t tick = 0;
  };
  static bool in_use(const EntryPtr& e) { return e.use_count() > 1; }

  std::unordered_map<FrameKey, Slot, FrameKeyHash> entries_;
  std::map<std::uint64_t, FrameKey> order_;
  std::uint64_t budget_;
  std::uint64_t total_ = 0;
  std::uint64_t tick_ = 0;
};

}  // namespace corvane::indicators
