#include "market/hub/depth_delta.hpp"

#include <functional>
#include <unordered_set>

namespace corvane::market {

std::size_t PriceValueHash::operator()(const core::ExactDecimal& price) const {
  // Equal values hash alike whatever their scale: trailing zeros go first.
  const auto n = price.normalized();
  const auto magnitude = n.magnitude();
  std::size_t h = std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(magnitude));
  h ^= std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(magnitude >> 64)) + 0x9e3779b97f4a7c15ULL + (h << 6) +
       (h >> 2);
  h ^= (static_cast<std::size_t>(n.scale()) << 1) | (n.negative() && magnitude != 0 ? 1u : 0u);
  return h;
}

DepthSideIndex index_depth_side(const std::vector<BookLevel>& side) {
  DepthSideIndex index;
  index.reserve(side.size());
  for (const auto& level : side) index.try_emplace(level.price, &level);
  return index;
}

bool depth_level_changed(const DepthSideIndex& previous, const BookLevel& level) {
  const auto it = previous.find(level.price);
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
  std::unordered_set<core::ExactDecimal, PriceValueHash> prices;
  prices.reserve(now.size());
  for (const auto& level : now) prices.insert(level.price);
  for (const auto& level : previous)
    if (!prices.contains(level.price)) rows.push_back(DepthRow{level.price, core::Qty{}, std::nullopt});
  return rows;
}

}  // namespace corvane::market
