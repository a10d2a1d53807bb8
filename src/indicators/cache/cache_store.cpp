/*
 * Keeps cached frames in a hash map beside an ordered map from use stamp to key, so a walk of the
 * second meets the least recently used entry first. A slot's tick is its key in order_ and its
 * size is its share of total_, so these must change together. Inserts and size updates record the
 * size first and then evict.
 */
#include "indicators/cache/cache_store.hpp"

#include <functional>

namespace corvane::indicators {

std::size_t FrameKeyHash::operator()(const FrameKey& k) const {
  std::size_t h = seed ^ std::hash<std::string>{}(k.instrument);
  auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  if (const auto* tf = std::get_if<core::Timeframe>(&k.bars)) {
    // The tag 0 or 1 goes in ahead of the fields, so a timeframe and a print-bar size with equal
    // numbers are mixed as different sequences.
    mix(0);
    mix(tf->count);
    mix(static_cast<std::uint64_t>(tf->unit));
  } else {
    const auto& pb = std::get<core::PrintBars>(k.bars);
    mix(1);
    mix(static_cast<std::uint64_t>(pb.kind));
    mix(pb.size);
  }
  mix(k.session);
  return h;
}

CacheStore::CacheStore(std::uint64_t budget, std::size_t hash_seed)
    : entries_(16, FrameKeyHash{hash_seed}), budget_(budget) {}

EntryPtr CacheStore::lookup(const FrameKey& key) {
  if (entries_.empty()) return nullptr;
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // The old stamp must go before it is overwritten, or order_ would keep the key at its former
  // place too.
  order_.erase(it->second.tick);
  it->second.tick = ++tick_;
  order_.emplace(it->second.tick, key);
  return it->second.entry;
}

EntryPtr CacheStore::remove(const FrameKey& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  EntryPtr e = std::move(it->second.entry);
  order_.erase(it->second.tick);
  total_ -= it->second.size;
  entries_.erase(it);
  return e;
}

Evicted CacheStore::insert(const FrameKey& key, EntryPtr entry) {
  Evicted out;
  if (EntryPtr old = remove(key)) out.emplace_back(key, std::move(old));
  Slot slot{std::move(entry), 0, ++tick_};
  slot.size = slot.entry->size.load(std::memory_order_relaxed);
  total_ += slot.size;
  order_.emplace(slot.tick, key);
  entries_.emplace(key, std::move(slot));
  Evicted more = evict_over_budget();
  for (auto& p : more) out.push_back(std::move(p));
  return out;
}

Evicted CacheStore::update_size(const FrameKey& key) {
  if (auto it = entries_.find(key); it != entries_.end()) {
    const std::uint64_t now = it->second.entry->size.load(std::memory_order_relaxed);
    total_ = total_ - it->second.size + now;
    it->second.size = now;
  }
  return evict_over_budget();
}

Evicted CacheStore::evict_over_budget() {
  Evicted out;
  // With a budget of 100, an entry of 80 in use and idle ones of 60 and 30 hold 90, so nothing
  // goes.
  std::uint64_t held = 0;
  for (const auto& [_, slot] : entries_)
    if (!in_use(slot.entry)) held += slot.size;
  if (held <= budget_) return out;
  // The keys are copied because remove erases from order_, which would break a walk over it.
  std::vector<FrameKey> keys;
  keys.reserve(order_.size());
  for (const auto& [_, k] : order_) keys.push_back(k);
  for (const auto& k : keys) {
    if (held <= budget_) break;
    auto it = entries_.find(k);
    if (it == entries_.end() || in_use(it->second.entry)) continue;
    held -= it->second.size;
    EntryPtr e = remove(k);
    out.emplace_back(k, std::move(e));
  }
  return out;
}

}  // namespace corvane::indicators
