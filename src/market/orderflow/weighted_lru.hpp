#pragma once
// A cache of shared results bounded by an estimate of the bytes they hold,
// evicting the least recently used first. Values are shared, so a reader
// keeps using a result the cache evicts meanwhile. An optional `pinned`
// predicate spares entries from eviction and from the count against the
// budget.
//
// Threading: not synchronised; the owner keeps it behind one lock. Drop the
// displaced values `insert` and `evict` hand back after releasing that lock,
// since freeing a large result can take time.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::market {

template <class K, class V, class Hash = std::hash<K>>
class WeightedLru {
 public:
  using Value = std::shared_ptr<V>;
  using Displaced = std::vector<std::pair<K, Value>>;
  using Pinned = std::function<bool(const V&)>;

  explicit WeightedLru(std::uint64_t budget, Pinned pinned = {}) : budget_(budget), pinned_(std::move(pinned)) {}

  // The value, counted as a use; null when absent.
  Value get(const K& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    bump(it->first, it->second);
    return it->second.value;
  }
  // A use without the value.
  void touch(const K& key) {
    if (auto it = entries_.find(key); it != entries_.end()) bump(it->first, it->second);
  }
  // Stores `value` as the newest entry, then evicts down to the budget (the
  // new entry too when it alone is over). Hands back the entry it replaced,
  // if any, and the evicted ones.
  Displaced insert(K key, Value value, std::uint64_t weight) {
    Displaced out;
    if (auto old = remove(key)) out.emplace_back(key, std::move(old));
    const std::uint64_t tick = ++counter_;
    total_ += weight;
    order_.emplace(tick, key);
    entries_.emplace(std::move(key), Entry{std::move(value), weight, tick});
    auto evicted = evict();
    for (auto& e : evicted) out.push_back(std::move(e));
    return out;
  }
  Value remove(const K& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    Value v = std::move(it->second.value);
    total_ -= it->second.weight;
    order_.erase(it->second.tick);
    entries_.erase(it);
    return v;
  }
  // Evicts the oldest unpinned entries until the counted size is within the
  // budget.
  Displaced evict() {
    Displaced out;
    std::uint64_t counted = counted_size();
    for (auto it = order_.begin(); counted > budget_ && it != order_.end();) {
      auto e = entries_.find(it->second);
      ++it;  // `remove` erases the current position
      if (pinned_ && e->second.value && pinned_(*e->second.value)) continue;
      counted -= e->second.weight;
      K key = e->first;
      Value v = remove(key);
      out.emplace_back(std::move(key), std::move(v));
    }
    return out;
  }

  // The weight counted against the budget: all of it, or what is not pinned.
  std::uint64_t counted_size() const {
    if (!pinned_) return total_;
    std::uint64_t n = 0;
    for (const auto& [k, e] : entries_) {
      if (!(e.value && pinned_(*e.value))) n += e.weight;
    }
    return n;
  }
  std::uint64_t total() const { return total_; }
  std::size_t size() const { return entries_.size(); }
  std::uint64_t budget() const { return budget_; }
  void set_budget(std::uint64_t budget) { budget_ = budget; }

 private:
  struct Entry {
    Value value;
    std::uint64_t weight = 0;
    std::uint64_t tick = 0;
  };
  void bump(const K& key, Entry& e) {
    order_.erase(e.tick);
    e.tick = ++counter_;
    order_.emplace(e.tick, key);
  }

  std::unordered_map<K, Entry, Hash> entries_;
  std::map<std::uint64_t, K> order_;  // oldest use first
  std::uint64_t counter_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t budget_;
  Pinned pinned_;
};

// The key of a cached volume profile: one window of one series.
struct ProfileCacheKey {
  std::string instrument;
  std::string source;
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const ProfileCacheKey&, const ProfileCacheKey&) = default;
};
// The key of the footprint bars cached for one bar of a series.
struct FlowBarCacheKey {
  std::string instrument;
  std::string source;
  std::uint32_t tf_count = 0;
  std::uint8_t tf_unit = 0;
  std::int64_t bar_start = 0;
  friend bool operator==(const FlowBarCacheKey&, const FlowBarCacheKey&) = default;
};
struct ProfileCacheKeyHash {
  std::size_t operator()(const ProfileCacheKey& k) const;
};
struct FlowBarCacheKeyHash {
  std::size_t operator()(const FlowBarCacheKey& k) const;
};

// Estimated bytes of a cached profile and of a bar's cached footprints
// (element counts, not measured allocations).
constexpr std::uint64_t profile_weight(std::uint64_t rows, std::uint64_t periods) {
  return 56 * rows + 24 * periods + 104;
}
constexpr std::uint64_t footprint_bar_weight(std::uint64_t cells) { return 52 * cells + 112; }

}  // namespace corvane::market
