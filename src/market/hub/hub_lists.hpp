#pragma once
// Small list routines of the hub's answers: the extent of each saved day, and
// the union of the timeframes connections offer.
//
// Threading: pure functions, safe from any thread.
#include <cstdint>
#include <span>
#include <vector>

#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

// What a saved day reaches: from its first covered start to its last covered
// end, with its print count.
struct DayExtent {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::uint64_t prints = 0;
  core::CalendarDate trade_date;
  friend bool operator==(const DayExtent&, const DayExtent&) = default;
};

// The extents of the days that have covered spans, in the order given.
std::vector<DayExtent> day_extents(std::span<const store::DayCoverage> days);

// Appends to `list` each timeframe of `more` it does not hold yet, keeping
// the order of first appearance.
void merge_timeframes(std::vector<core::Timeframe>& list, std::vector<core::Timeframe> more);

}  // namespace corvane::market
