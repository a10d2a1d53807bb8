#pragma once
// The judgement of one run: the sessions split into development and later sessions, the
// strategy backtested once per fill case (the base case first), each split measured with
// circular block-bootstrap intervals of its mean trade, the gates judged per case, the
// base case's trades compared with the same trades placed at random bars (the placebo),
// and a verdict with a one-sentence reason.
//
// Every random draw comes from SplitMix64 streams seeded from the setup's seed: the
// 5-session blocks from the seed, the 20-session blocks from seed ^ kBlock20Salt (each
// started afresh for every interval), the placebo from seed ^ kPlaceboSalt (one stream
// over all its runs). The same inputs therefore give the same `Evaluation`.
//
// Pure computations over borrowed inputs, safe from any thread. `evaluate_study` checks
// its stop token between fill cases and between placebo runs, so a run whose caller gave
// up ends early with msg::kRunAbandoned instead of holding its thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "research/backtest/backtester.hpp"
#include "research/evaluate/records.hpp"

namespace corvane::research {

inline constexpr std::uint64_t kBlock20Salt = 0x9e3779b9;
inline constexpr std::uint64_t kPlaceboSalt = 0x5eed;
inline constexpr int kBootstrapResamples = 2000;

struct EvaluationSetup {
  BacktestSettings settings;     // its slippage is each fill case's; its equity starts each split
  std::vector<BarPath> bar_paths;
  std::vector<FillCase> fill_cases;  // the first is the base case
  Gates gates;
  double development_share = 0.5;
  std::uint64_t seed = 1;
  std::uint32_t placebo_runs = 0;  // 0: no placebo
};

// One session of a split: its trades' net P&L and their count.
struct SessionTally {
  double pnl = 0;
  std::uint32_t trades = 0;
};

// Judges the run. Fails with the first refusal ("every bar needs its session", "sessions
// must not go backwards", "a study needs at least one fill case", "{S} sessions are too
// few to split; widen the dates"), with the backtester's text, with "the placebo found no
// room for the strategy's trades", or with msg::kRunAbandoned once `stop` is requested.
std::expected<Evaluation, std::string> evaluate_study(const BarColumns& bars, std::span<const std::uint32_t> sessions,
                                                      const StrategySignals& signals, const EvaluationSetup& setup,
                                                      std::stop_token stop = {});

// The first later session of S ≥ 2 sessions: S × share (share held to [0.1, 0.9]),
// halves away from zero, kept inside [1, S − 1].
std::uint32_t later_from_session(std::uint32_t sessions, double share);

// The session of each trade's entry (that of the last bar opening at or before it, the
// first bar's when earlier than all): below `later_from` development, else later. Both
// lists keep the input order. Needs bars and one session per bar.
std::pair<std::vector<Trade>, std::vector<Trade>> split_trades_by_session(std::span<const Trade> trades,
                                                                          std::span<const core::Timestamp> times,
                                                                          std::span<const std::uint32_t> sessions,
                                                                          std::uint32_t later_from);

// What the split of sessions [first, end) measured over its trades.
SplitResult evaluate_split(std::span<const core::Timestamp> times, std::span<const std::uint32_t> sessions,
                           std::span<const Trade> trades, std::uint32_t first, std::uint32_t end,
                           double starting_equity, std::uint64_t seed);

// The 95% interval of the mean trade over 2000 circular block resamples of the sessions;
// none for one session, at most one trade, or fewer than 20 resamples holding trades.
std::optional<Interval> block_bootstrap_ci(std::span<const SessionTally> tallies, std::uint32_t block,
                                           std::uint64_t seed);

// The interval of resampled means: sorted in the IEEE total order, the means at
// round(0.025 × (k − 1)) and round(0.975 × (k − 1)); none under 20 means. Sorts `means`.
std::optional<Interval> interval_of_means(std::vector<double>& means);

// The placebo's measure of its recorded means against the real mean: sorted in the IEEE
// total order, the median at index k / 2, the share strictly below the real mean.
PlaceboResult placebo_summary(std::vector<double> means, double real_mean);

// The gates of one fill case, in the order of `Gates`, the switched-off ones left out.
std::vector<GateResult> judge_gates(const Gates& gates, const SplitResult& development, const SplitResult& later);

// The first failed gate, walking the cases and each case's gates in order; none: all passed.
const GateResult* first_failed_gate(std::span<const CaseResult> cases);

// A failed gate as the reason names it: "later trades ≥ 100 (42)".
std::string gate_summary(const GateResult& gate);

}  // namespace corvane::research
