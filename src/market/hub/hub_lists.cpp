/*
 * Condenses saved-day coverage to plain extents and unites timeframe lists by linear search.
 */
#include "market/hub/hub_lists.hpp"

#include <algorithm>

namespace corvane::market {

std::vector<DayExtent> day_extents(std::span<const store::DayCoverage> days) {
  std::vector<DayExtent> out;
  for (const auto& d : days) {
    // front() and back() need at least one span, and give the day's reach only when spans are in
    // time order.
    if (d.spans.empty()) continue;
    out.push_back(DayExtent{d.spans.front().first, d.spans.back().second, d.prints, d.date});
  }
  return out;
}

void merge_timeframes(std::vector<core::Timeframe>& list, std::vector<core::Timeframe> more) {
  for (const auto& tf : more) {
    const bool held = std::any_of(list.begin(), list.end(), [&](const core::Timeframe& t) {
      return t.count == tf.count && t.unit == tf.unit;
    });
    if (!held) list.push_back(tf);
  }
}

}  // namespace corvane::market
