#pragma once
// FlowBarCache: the hub's shared cache of finished footprint bars, per connection,
// instrument, timeframe and bar open, one bar per row size (ticks a row) a key. Keys
// weigh 52 bytes a cell and 112 a bar (footprint_bar_weight) against a budget of 32 MiB
// and leave least recently used first: a lookup that finds a key counts as a use, so the
// bars charts keep asking for stay. A bar of 161,318 cells or more is not kept, and a
// second bar of a row size a key holds is dropped.
//
// `take_cached_bar` turns a shared bar into the owned bar of an answer at the wanted
// row size.
//
// Threading: safe from any thread; the mutex is held for the map work only, and the
// bars that leave the cache are released after it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/money.hpp"
#include "core/timeframe.hpp"
#include "market/orderflow/footprint_builder.hpp"
#include "market/orderflow/weighted_lru.hpp"

namespace corvane::market {

inline constexpr std::uint64_t kFlowBarCacheBudget = 33'554'432;
inline constexpr std::size_t kFlowBarMaxCells = 161'317;

using SharedFootprint = std::shared_ptr<const CompactFootprint>;

// The bars of one key: (row size, bar) in the order they were added.
struct FlowBarList {
  std::vector<std::pair<std::uint32_t, SharedFootprint>> bars;
};

class FlowBarCache {
 public:
  explicit FlowBarCache(std::uint64_t budget = kFlowBarCacheBudget);

  // The stored bar whose row size is the largest that divides `wanted` (none when none
  // divides it); without `wanted` (or with 0) the largest row size stored.
  std::optional<std::pair<std::uint32_t, SharedFootprint>> get(const std::string& source,
                                                               const std::string& instrument, core::Timeframe tf,
                                                               std::int64_t open, std::optional<std::uint32_t> wanted);
  // Stores `bar` (its open is its `t`) under `rows`.
  void put(const std::string& source, const std::string& instrument, core::Timeframe tf, std::uint32_t rows,
           SharedFootprint bar);

  std::uint64_t total();
  std::size_t size();

 private:
  static FlowBarCacheKey key(const std::string& source, const std::string& instrument, core::Timeframe tf,
                             std::int64_t open);
  std::mutex mutex_;
  WeightedLru<FlowBarCacheKey, FlowBarList, FlowBarCacheKeyHash> lru_;
};

// The answer's own copy of a cached bar: regrouped to tick size x `wanted` when that
// differs from `rows`, else the bar itself (moved out when nobody else holds it).
CompactFootprint take_cached_bar(std::optional<std::uint32_t> wanted, const core::Price& tick_size,
                                 std::uint32_t rows, SharedFootprint bar);

}  // namespace corvane::market
