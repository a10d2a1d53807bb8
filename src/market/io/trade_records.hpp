#pragma once
// Inputs of the order-flow tools (the tape, print bars, footprint, delta, volume
// profile, big trades) and the small records every order-flow answer shares: the gap
// list, how much of the sessions to load an answer holds, the size filter and the
// big-trade size. Read and written as the records of quote_records.hpp are.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/market.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "market/io/quote_records.hpp"
#include "market/market_params.hpp"

namespace corvane::market {

// The word `auto`: Corvane picks the size.
enum class AutoSize : std::uint8_t { automatic };
// At least this size, or `auto`, the big-trade size of the moment.
using MinSize = std::variant<AutoSize, core::Qty>;

// Session time with no saved or recorded prints: nothing in it is known.
struct PrintGap {
  core::Timestamp from;
  core::Timestamp to;
  friend bool operator==(const PrintGap&, const PrintGap&) = default;
};

// How much of the sessions a study loads an answer holds.
struct PrintsLoaded {
  std::uint32_t sessions = 0;
  std::uint32_t held = 0;
  bool refused = false;
  friend bool operator==(const PrintsLoaded&, const PrintsLoaded&) = default;
};

// The big-trade size of one instrument now.
struct BigTradeThreshold {
  core::Qty size;
  core::Qty floor;
  std::uint64_t orders = 0;
  std::uint32_t sessions = 0;
  friend bool operator==(const BigTradeThreshold&, const BigTradeThreshold&) = default;
};

struct GetTradesInput {
  std::string instrument;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<std::uint32_t> limit;
  std::optional<MinSize> min_size;
  std::optional<bool> aggregate;
  friend bool operator==(const GetTradesInput&, const GetTradesInput&) = default;
};

struct TradesOutput {
  core::InstrumentId instrument;
  std::uint32_t price_decimals = 0;
  std::vector<std::string> columns;
  std::vector<CompactTrade> trades;
  bool aggregated = false;
  std::vector<std::uint32_t> prints;  // per row, when aggregated
  std::vector<double> last;           // per row, when aggregated
  std::optional<BigTradeThreshold> threshold;
  std::optional<core::AggressorSource> aggressor_source;
  std::vector<PrintGap> gaps;
  bool filling = false;
  bool truncated = false;
  std::string provider;
  friend bool operator==(const TradesOutput&, const TradesOutput&) = default;
};

// The column names of a print row, in order.
std::vector<std::string> trade_columns();

struct PrintBarsOutput {
  core::InstrumentId instrument;
  core::PrintBars bars;
  std::uint32_t price_decimals = 0;
  std::vector<std::string> columns;
  std::vector<CompactBar> candles;
  bool last_bar_open = false;
  std::vector<PrintGap> gaps;
  bool filling = false;
  friend bool operator==(const PrintBarsOutput&, const PrintBarsOutput&) = default;
};

struct GetPrintBarsInput {
  std::string instrument;
  core::PrintBars bars;
  std::optional<std::uint32_t> sessions;
  friend bool operator==(const GetPrintBarsInput&, const GetPrintBarsInput&) = default;
};

struct GetFootprintInput {
  std::string instrument;
  core::Timeframe tf;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> row_ticks;
  std::optional<std::uint32_t> days_to_load;
  std::optional<double> imbalance_ratio;
  std::optional<double> imbalance_min_volume;
  std::optional<double> imbalance_min_difference;
  std::optional<bool> imbalance_include_zero;
  friend bool operator==(const GetFootprintInput&, const GetFootprintInput&) = default;
};

// Where cumulative delta starts again.
enum class DeltaReset : std::uint8_t { session, none };

struct GetDeltaInput {
  std::string instrument;
  core::Timeframe tf;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<std::uint32_t> limit;
  std::optional<DeltaReset> reset;
  friend bool operator==(const GetDeltaInput&, const GetDeltaInput&) = default;
};

// Which span a volume profile covers.
enum class ProfileMode : std::uint8_t { session, day, week, month, range, composite };
// The span each profile of a period mode covers, and the unit a composite merges.
enum class ProfilePeriod : std::uint8_t { session, day, week, month };

struct GetVolumeProfileInput {
  std::string instrument;
  std::optional<ProfileMode> mode;
  std::optional<ProfilePeriod> period;
  std::optional<std::uint32_t> count;
  std::optional<std::uint32_t> sessions;  // the older name of `count`
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<SessionFilter> session;
  std::optional<std::uint32_t> tpo_minutes;
  std::optional<std::uint32_t> row_ticks;
  std::optional<std::uint32_t> max_rows;
  std::optional<double> value_area_percent;
  std::optional<std::uint32_t> days_to_load;
  friend bool operator==(const GetVolumeProfileInput&, const GetVolumeProfileInput&) = default;
};

struct GetBigTradesInput {
  std::string instrument;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<std::vector<BigTradeTier>> tiers;
  std::optional<core::Qty> min_size;
  std::optional<core::Qty> max_size;
  std::optional<bool> join_orders;
  std::optional<bool> reach_limit;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> days_to_load;
  friend bool operator==(const GetBigTradesInput&, const GetBigTradesInput&) = default;
};

const core::json::Enum& json_decl(core::json::Tag<AutoSize>);
const core::json::Untagged& json_decl(core::json::Tag<MinSize>);
const core::json::Record& json_decl(core::json::Tag<PrintGap>);
const core::json::Record& json_decl(core::json::Tag<PrintsLoaded>);
const core::json::Record& json_decl(core::json::Tag<BigTradeThreshold>);
const core::json::Record& json_decl(core::json::Tag<GetTradesInput>);
const core::json::Record& json_decl(core::json::Tag<GetPrintBarsInput>);
const core::json::Record& json_decl(core::json::Tag<TradesOutput>);
const core::json::Record& json_decl(core::json::Tag<PrintBarsOutput>);
const core::json::Record& json_decl(core::json::Tag<GetFootprintInput>);
const core::json::Enum& json_decl(core::json::Tag<DeltaReset>);
const core::json::Record& json_decl(core::json::Tag<GetDeltaInput>);
const core::json::Enum& json_decl(core::json::Tag<ProfileMode>);
const core::json::Enum& json_decl(core::json::Tag<ProfilePeriod>);
const core::json::Record& json_decl(core::json::Tag<GetVolumeProfileInput>);
const core::json::Record& json_decl(core::json::Tag<GetBigTradesInput>);

}  // namespace corvane::market
