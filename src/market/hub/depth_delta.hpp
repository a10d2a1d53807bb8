#pragma once
// The rows of one book side that a "market.depth" delta carries: levels that are new
// or changed since the side last published, in the new side's order, then the
// prices that left it with size 0, in the old side's order. Prices match by value
// (4500.25 is 4500.250), through a hash index, so a delta costs time in proportion
// to the two sides' lengths.
//
// Threading: pure functions over values the caller owns.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/decimal.hpp"
#include "market/provider.hpp"

namespace corvane::market {

// One row of a side in a depth event: the level's price and size, written as
// numbers, and its order count when the feed gives one.
using DepthRow = BookLevel;

// A price as its value: trailing fractional zeros dropped, so equal values of
// different scales are one key.
struct PriceValue {
  core::uint128 magnitude = 0;
  std::uint8_t scale = 0;
  bool negative = false;
  explicit PriceValue(const core::ExactDecimal& price);
  friend bool operator==(const PriceValue&, const PriceValue&) = default;
};
struct PriceValueHash {
  std::size_t operator()(const PriceValue& price) const;
};
// The previous side by price.
using DepthSideIndex = std::unordered_map<PriceValue, const BookLevel*, PriceValueHash>;

DepthSideIndex index_depth_side(const std::vector<BookLevel>& side);
// Whether `level` is new or differs from the level of its price in `previous`: in
// size by value, or in its order count (present, absent or another number).
bool depth_level_changed(const DepthSideIndex& previous, const BookLevel& level);
std::vector<DepthRow> depth_side_delta(const std::vector<BookLevel>& previous, const std::vector<BookLevel>& now);

}  // namespace corvane::market
