#pragma once
// What a backtest of one fill case produces: its round trips (`Trade`, each ended for an
// `ExitReason`), its equity curve (`EquityPoint`, one per bar) and what a set of trips
// measured (`Metrics`).
//
// Units: money is a 64-bit float in the currency of the instrument's tick value (price
// difference × contracts × point value, the point value being tick value ÷ tick size);
// prices are floats in the instrument's price units; times are signed 64-bit integer
// nanoseconds since the Unix epoch, always a bar's open time, read back only from JSON
// integers (never a text or a number with a fraction or exponent); fractions are ratios,
// never percentages; an interval is [low, high].
//
// JSON: objects holding every key (a missing value, or a number that is not finite, as
// null) or arrays of the fields in declaration order, where only the defaulted fields at
// the end may be left off. Unknown keys are skipped. The records hold what the backtester
// gives them; reading checks kinds, never meanings. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <utility>

#include "core/json/fwd.hpp"

namespace corvane::research {

// [low, high] of a 95% interval, or [first, second] of a pair.
using Interval = std::pair<double, double>;

enum class ExitReason : std::uint8_t {
  signal,       // the strategy's target position changed: out at that bar's open
  stop,         // the bracket's stop
  target,       // the bracket's target
  end_of_data,  // still open after the last bar: out at its close
};

// One round trip. Trips of one case follow each other: a trip opens only when none is.
struct Trade {
  double qty = 0;               // contracts, positive long, negative short
  std::int64_t entry_time = 0;  // the entry bar's open (ns)
  double entry_price = 0;       // the entry's fill, slippage included
  std::int64_t exit_time = 0;   // the exit bar's open (ns)
  double exit_price = 0;        // the exit's fill, slippage included
  double pnl = 0;               // net of commissions; slippage is inside the prices
  double costs = 0;             // commission and slippage of both sides
  std::uint32_t bars = 0;       // exit bar index − entry bar index
  double mae = 0;               // most adverse excursion, money, ≤ 0
  double mfe = 0;               // most favourable excursion, money, ≥ 0
  ExitReason exit = ExitReason::signal;
  std::optional<double> stop;   // as placed at the entry
  std::optional<double> target;
  bool approximate = false;     // a stop or target exit decided on the bar's high and low
  friend bool operator==(const Trade&, const Trade&) = default;
};

// A point of the equity curve, at a bar's close.
struct EquityPoint {
  std::int64_t time = 0;  // the bar's open (ns)
  double equity = 0;      // starting equity + realized + open P&L at the close
  friend bool operator==(const EquityPoint&, const EquityPoint&) = default;
};

// What a set of trips measured. Wins have pnl > 0, losses pnl ≤ 0.
struct Metrics {
  std::uint32_t trades = 0;
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  std::optional<double> win_rate;        // none without trades
  std::optional<Interval> win_rate_ci;   // Wilson 95%; none without trades
  double net_pnl = 0;
  std::optional<double> avg_trade;       // none without trades
  std::optional<Interval> avg_trade_ci;  // normal 95%; none under 2 trades
  std::optional<double> avg_win;
  std::optional<double> avg_loss;
  std::optional<double> profit_factor;   // none unless the losses sum below 0
  double max_drawdown = 0;               // money, ≤ 0
  double max_drawdown_pct = 0;           // fraction of the high it fell from, ≤ 0
  std::optional<double> largest_win;
  std::optional<double> largest_loss;
  std::optional<double> avg_bars;
  double exposure = 0;                   // fraction of bars with a position open
  std::uint32_t long_trades = 0;
  std::uint32_t short_trades = 0;
  double costs = 0;
  std::uint32_t approximate_exits = 0;
  friend bool operator==(const Metrics&, const Metrics&) = default;
};

const core::json::Enum& json_decl(core::json::Tag<ExitReason>);
const core::json::Record& json_decl(core::json::Tag<Trade>);
const core::json::Record& json_decl(core::json::Tag<EquityPoint>);
const core::json::Record& json_decl(core::json::Tag<Metrics>);

}  // namespace corvane::research
