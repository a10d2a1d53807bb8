/*
 * Holds footprint bars under a weight budget and hands them out as shared pointers. A put builds a
 * new list from the held one and inserts that, so a list fetched by get does not change while it
 * is read after the lock is gone. Callers pair get with take_cached_bar: the row size that get
 * returns tells the second step whether regrouping is needed.
 */
#include "market/orderflow/flow_bar_cache.hpp"

namespace corvane::market {

namespace {

std::uint64_t list_weight(const FlowBarList& list) {
  std::uint64_t w = 0;
  for (const auto& [rows, bar] : list.bars) w += footprint_bar_weight(bar->cells.size());
  return w;
}

}  // namespace

FlowBarCache::FlowBarCache(std::uint64_t budget) : lru_(budget) {}

FlowBarCacheKey FlowBarCache::key(const std::string& source, const std::string& instrument, core::Timeframe tf,
                                  std::int64_t open) {
  return FlowBarCacheKey{instrument, source, tf.count, static_cast<std::uint8_t>(tf.unit), open};
}

std::optional<std::pair<std::uint32_t, SharedFootprint>> FlowBarCache::get(const std::string& source,
                                                                           const std::string& instrument,
                                                                           core::Timeframe tf, std::int64_t open,
                                                                           std::optional<std::uint32_t> wanted) {
  std::shared_ptr<FlowBarList> list;
  {
    std::lock_guard lock(mutex_);
    list = lru_.get(key(source, instrument, tf, open));
  }
  if (!list) return std::nullopt;
  const std::pair<std::uint32_t, SharedFootprint>* best = nullptr;
  for (const auto& pair : list->bars) {
    const auto r = pair.first;
    // With wanted 12 and rows 1, 5 and 6 stored, 5 is passed over and 6 beats 1. The test for 0
    // has to come before the remainder, which would otherwise divide by zero.
    if (wanted && *wanted != 0 && (r == 0 || *wanted % r != 0)) continue;
    if (!best || r > best->first) best = &pair;
  }
  if (!best) return std::nullopt;
  return *best;
}

void FlowBarCache::put(const std::string& source, const std::string& instrument, core::Timeframe tf,
                       std::uint32_t rows, SharedFootprint bar) {
  if (!bar || bar->cells.size() > kFlowBarMaxCells) return;
  auto k = key(source, instrument, tf, bar->t.ns);
  decltype(lru_)::Displaced displaced;
  {
    std::lock_guard lock(mutex_);
    auto list = std::make_shared<FlowBarList>();
    if (auto held = lru_.get(k)) {
      for (const auto& pair : held->bars)
        if (pair.first == rows) return;  // the first bar of a row size stays
      list->bars = held->bars;
    }
    list->bars.emplace_back(rows, std::move(bar));
    const auto weight = list_weight(*list);
    displaced = lru_.insert(std::move(k), std::move(list), weight);
  }
  // `displaced` (and with it any bar nobody else holds) goes here, after the lock.
}

std::uint64_t FlowBarCache::total() {
  std::lock_guard lock(mutex_);
  return lru_.total();
}

std::size_t FlowBarCache::size() {
  std::lock_guard lock(mutex_);
  return lru_.size();
}

CompactFootprint take_cached_bar(std::optional<std::uint32_t> wanted, const core::Price& tick_size,
                                 std::uint32_t rows, SharedFootprint bar) {
  if (wanted && *wanted != rows) {
    // A tick of 0.25 and wanted 4 give rows of 1.00. If the product overflows, the height falls
    // back to one tick; wanted 0 gives a zero height, which regroup answers with an unchanged
    // copy.
    const core::Price height = core::ExactDecimal(static_cast<std::int64_t>(*wanted)).checked_mul(tick_size)
                                   .value_or(tick_size);
    return bar->regroup(height);
  }
  // A caller has to move its pointer in, since a reference it keeps makes the count 2 and forces
  // the copy below.
  if (bar.use_count() == 1) {
    // Nobody else can reach it: the cache does not hold it and no other call has it.
    return std::move(const_cast<CompactFootprint&>(*bar));
  }
  return *bar;
}

}  // namespace corvane::market
