/*
 * Finds what changed between two versions of one book side, matching levels by normalised price.
 * depth_side_delta indexes the old side, keeps the new levels that depth_level_changed reports,
 * then adds a size-0 row for each old price the new side lacks. Both look-ups rest on PriceValue
 * giving equal prices one form.
 */
#include "market/hub/depth_delta.hpp"

#include <functional>
#include <unordered_set>

namespace corvane::market {

PriceValue::PriceValue(const core::ExactDecimal& price)
    : magnitude(price.magnitude()), scale(static_cast<std::uint8_t>(price.scale())), negative(price.negative()) {
  // 4500.250, held as 4500250 at scale 3, becomes 450025 at scale 2; a whole 100 keeps its zeros,
  // since scale 0 ends the loop.
  while (scale > 0 && magnitude % 10 == 0) {
    magnitude /= 10;
    --scale;
  }
  if (magnitude == 0) negative = false;  // -0 is 0
}

std::size_t PriceValueHash::operator()(const PriceValue& price) const {
  const auto lo = static_cast<std::uint64_t>(price.magnitude);
  const auto hi = static_cast<std::uint64_t>(price.magnitude >> 64);
  std::size_t h = std::hash<std::uint64_t>{}(lo);
  h ^= std::hash<std::uint64_t>{}(hi) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ (static_cast<std::size_t>(price.scale) << 1) ^ static_cast<std::size_t>(price.negative);
}

DepthSideIndex index_depth_side(const std::vector<BookLevel>& side) {
  DepthSideIndex index;
  index.reserve(side.size());
  // The index points into `side`, which must outlive it unchanged; of two levels at one price the
  // first counts.
  for (const auto& level : side) index.try_emplace(PriceValue(level.price), &level);
  return index;
}

bool depth_level_changed(const DepthSideIndex& previous, const BookLevel& level) {
  const auto it = previous.find(PriceValue(level.price));
  if (it == previous.end()) return true;
  const BookLevel& old = *it->second;
  if (old.size != level.size) return true;
  return old.orders != level.orders;
}

std::vector<DepthRow> depth_side_delta(const std::vector<BookLevel>& previous, const std::vector<BookLevel>& now) {
  const auto index = index_depth_side(previous);
  std::vector<DepthRow> rows;
  for (const auto& level : now)
    if (depth_level_changed(index, level)) rows.push_back(level);
  std::unordered_set<PriceValue, PriceValueHash> prices;
  prices.reserve(now.size());
  for (const auto& level : now) prices.insert(PriceValue(level.price));
  for (const auto& level : previous)
    if (!prices.contains(PriceValue(level.price))) rows.push_back(DepthRow{level.price, core::Qty{}, std::nullopt});
  return rows;
}

}  // namespace corvane::market
