#pragma once
// The answers of the footprint and delta tools: the footprint bars with their stacked
// imbalances, and the delta rows with their cumulative delta. Written from their
// declarations in the key order listed; read back by the same declarations.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/market.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "market/io/compact_rows.hpp"
#include "market/io/trade_records.hpp"
#include "market/orderflow/footprint_builder.hpp"

namespace corvane::market {

// The side of an imbalance: buyers lifting offers, or sellers hitting bids.
enum class ImbalanceSide : std::uint8_t { buy, sell };

// Three or more adjacent imbalanced rows of one side in one bar.
struct StackedImbalance {
  core::Timestamp t;  // the bar's open
  ImbalanceSide side = ImbalanceSide::buy;
  core::Price low;   // the lowest row's floor
  core::Price high;  // the highest row's floor
  std::uint32_t rows = 0;
  friend bool operator==(const StackedImbalance&, const StackedImbalance&) = default;
};

struct FootprintOutput {
  core::InstrumentId instrument;
  core::Timeframe tf;
  std::uint32_t price_decimals = 0;
  core::Price row;
  std::vector<CompactFootprint> bars;
  bool truncated = false;
  std::vector<PrintGap> gaps;
  bool filling = false;
  PrintsLoaded loaded;
  std::optional<core::Timestamp> first_open;
  double imbalance_ratio = 0;
  double imbalance_min_volume = 0;
  double imbalance_min_difference = 0;
  bool imbalance_include_zero = false;
  std::vector<StackedImbalance> stacked_imbalances;
  bool last_bar_open = false;
  std::string provider;
  friend bool operator==(const FootprintOutput&, const FootprintOutput&) = default;
};

// Where the rows' buy and sell split came from.
enum class DeltaBasis : std::uint8_t { bars, prints, mixed };

struct DeltaOutput {
  core::InstrumentId instrument;
  core::Timeframe tf;
  DeltaReset reset = DeltaReset::session;
  std::vector<std::string> columns;
  std::vector<CompactDeltaBar> bars;
  std::uint32_t missing = 0;
  std::uint32_t missing_before = 0;
  std::optional<DeltaBasis> basis;
  bool last_bar_open = false;
  std::optional<core::AggressorSource> aggressor_source;
  std::vector<PrintGap> gaps;
  bool filling = false;
  std::string provider;
  friend bool operator==(const DeltaOutput&, const DeltaOutput&) = default;
};

// The column names of a delta row, in order.
std::vector<std::string> delta_columns();

const core::json::Enum& json_decl(core::json::Tag<ImbalanceSide>);
const core::json::Record& json_decl(core::json::Tag<StackedImbalance>);
const core::json::Record& json_decl(core::json::Tag<FootprintOutput>);
const core::json::Enum& json_decl(core::json::Tag<DeltaBasis>);
const core::json::Record& json_decl(core::json::Tag<DeltaOutput>);

}  // namespace corvane::market
