#pragma once
// The bar backtester: replays a strategy's target positions over a study's bars and
// gives its round trips, its equity curve (one point per bar) and its metrics.
//
// The strategy decides on a bar's close and the decision acts at the next bar's open.
// Stops and targets resolve inside a bar on its price path when the bar's saved prints
// are known (`BarPath`), and on the bar's high and low otherwise; the latter exits are
// marked approximate. Every fill gives up the slippage distance; money is price
// difference × contracts × point value, in 64-bit floats.
//
// Pure functions over their arguments: safe from any thread, nothing kept between calls.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/market_records.hpp"
#include "research/backtest/records.hpp"
#include "research/rules/bar_columns.hpp"

namespace corvane::research {

// What a strategy asks for, by bar index; a decision on bar i acts at bar i + 1's open.
struct StrategySignals {
  // Target position after the bar's close, in contracts; not finite: no change.
  std::vector<double> positions;
  // Empty, or one per bar: the stop (target) distance in price units from the entry fill
  // for a trade this bar's decision opens; not positive and finite: the study's default.
  std::vector<double> stop_distances;
  std::vector<double> target_distances;
};

enum class MarkKind : std::uint8_t { low, high };

// A print that set a new low or high of its bar.
struct PathMark {
  MarkKind kind = MarkKind::low;
  double price = 0;
  friend bool operator==(const PathMark&, const PathMark&) = default;
};

// A bar's marks in time order; none: the bar's prints are unknown.
using BarPath = std::optional<std::vector<PathMark>>;

struct BacktestSettings {
  std::optional<double> stop_ticks;    // the default stop is on when present and > 0
  std::optional<double> target_ticks;  // likewise the default target
  double tick_size = 0;                // must be > 0
  double point_value = 0;              // money per price unit per contract, must be > 0
  double commission = 0;               // per contract per side; negative or NaN: 0
  double slippage_ticks = 0;           // adverse ticks of every fill; negative or NaN: 0
  double starting_equity = 100'000;
};

struct BacktestResult {
  Metrics metrics;
  std::vector<Trade> trades;        // in the order they closed
  std::vector<EquityPoint> equity;  // one per bar, in bar order
};

// Backtests `signals` over `bars`. `paths` is indexed by bar and may be shorter than the
// bars (missing entries are unknown). Fails, with nothing of a result, when the columns
// differ in length, times do not increase, a signal list has the wrong length, or the
// tick size or point value is not positive.
std::expected<BacktestResult, std::string> run_backtest(const BarColumns& bars, const StrategySignals& signals,
                                                        std::span<const BarPath> paths,
                                                        const BacktestSettings& settings);

// The trades of `run_backtest` alone, refused alike: for callers that read nothing of
// the curve and the metrics (the placebo's hundreds of runs).
std::expected<std::vector<Trade>, std::string> backtest_trades(const BarColumns& bars, const StrategySignals& signals,
                                                               std::span<const BarPath> paths,
                                                               const BacktestSettings& settings);

// The metrics of `trades` (in closing order) over the equity curve `equity`, whose
// drawdown is measured from `starting_equity`. Wins have pnl > 0, losses pnl ≤ 0 (a NaN
// P&L is neither). `exposure` is bars_in_market / bar_count (0 without bars).
Metrics compute_metrics(std::span<const Trade> trades, std::span<const EquityPoint> equity, double starting_equity,
                        std::uint64_t bars_in_market, std::uint64_t bar_count);

// An amount as whole dollars for texts: halves away from zero, thousands separated by
// commas, "−" (U+2212) before a non-zero negative amount: −1234.4 → "−$1,234", −0.4 →
// "$0". Beyond the unsigned 64-bit range the largest value is written; NaN gives "$0".
std::string money_text(double amount);

// The marks of one bar's saved prints (in time order): a low mark at each new lowest
// price, then a high mark at each new highest; the first print gives a low then a high
// mark.
std::vector<PathMark> bar_extremes_path(std::span<const store::StoredPrint> prints);

}  // namespace corvane::research
