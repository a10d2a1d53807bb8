#pragma once
// Imbalances of footprint bars, compared diagonally: buyers at a row against sellers
// one row below, sellers at a row against buyers one row above; and their stacks,
// three or more adjacent imbalanced rows of one side in one bar. The footprint tool
// reports them and the alerts use the same functions on their own bars.
//
// Pure functions, safe from any thread.
#include <cstdint>
#include <span>
#include <vector>

#include "core/money.hpp"
#include "market/io/flow_records.hpp"
#include "market/orderflow/footprint_builder.hpp"

namespace corvane::market {

// The settings as a caller gives them (floats, checked by the caller).
struct ImbalanceParams {
  double ratio = 3;
  double min_volume = 5;
  double min_difference = 0;
  bool include_zero = false;
};

// The settings as exact decimals, the form the test compares with.
struct ImbalanceRule {
  core::ExactDecimal ratio;
  core::ExactDecimal min_volume;
  core::ExactDecimal min_difference;
  bool include_zero = false;
  // Ratio as given (3 when it does not convert); the minimums not below 0 (5 and 0
  // when they do not convert).
  static ImbalanceRule from(const ImbalanceParams& params);
};

struct ImbalancedRow {
  core::Price price;
  ImbalanceSide side = ImbalanceSide::buy;
  friend bool operator==(const ImbalancedRow&, const ImbalancedRow&) = default;
};

struct ImbalanceStack {
  core::Price low;
  core::Price high;
  std::uint32_t rows = 0;
  ImbalanceSide side = ImbalanceSide::buy;
  friend bool operator==(const ImbalanceStack&, const ImbalanceStack&) = default;
};

inline constexpr std::uint32_t kMinStackRows = 3;

// Whether `a` (the imbalanced side) dominates `b` (the side it is compared with).
bool is_imbalance(const core::ExactDecimal& a, const core::ExactDecimal& b, const ImbalanceRule& rule);
// Ascending price, buy before sell at one price. The lowest row is never tested for
// buying nor the highest for selling; a row between the two without a cell counts as 0.
std::vector<ImbalancedRow> imbalanced_rows(const CompactFootprint& bar, const ImbalanceRule& rule);
// Runs of adjacent rows of one side with at least `min_rows` (0 counts as 1), sorted by
// low price (buy first at an equal low).
std::vector<ImbalanceStack> stack_imbalances(const CompactFootprint& bar, std::span<const ImbalancedRow> rows,
                                             std::uint32_t min_rows = kMinStackRows);
// Every bar's stacks (three rows or more), oldest bar first.
std::vector<StackedImbalance> stacked_imbalances(std::span<const CompactFootprint> bars,
                                                 const ImbalanceParams& params);

}  // namespace corvane::market
