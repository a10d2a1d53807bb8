#pragma once
// How a study is judged, and what the judgement of one run holds: the fill cases it is
// backtested under (`FillCase`), the gates it must pass (`Gates`, frozen with the study),
// and the run's `Evaluation`: per fill case its development and later splits
// (`SplitResult`), its gate outcomes (`GateResult`), curve and trips (`CaseResult`), the
// base case against its placebo (`PlaceboResult`) and the `Verdict` with its reason.
//
// The units and JSON rules are those of the backtest records (backtest/records.hpp):
// objects holding every key, or arrays of the fields in order with only trailing
// defaulted fields left off; the written `Gates` object is what a study's manifest holds,
// so its form is part of every frozen study's identity. Plain values, safe from any
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "research/backtest/records.hpp"

namespace corvane::research {

// One way fills can go: the adverse ticks every entry and exit fill pays.
struct FillCase {
  std::string name;           // "base", "stressed"
  double slippage_ticks = 0;

  // The default fill cases, in this order: "base" at 1.0 tick, then "stressed" at 2.0.
  // The first fill case of a list is the base case.
  static std::vector<FillCase> defaults();

  friend bool operator==(const FillCase&, const FillCase&) = default;
};

// The gates a study must pass. A value-initialised `Gates` is the default gates a study
// holds when it registers none (100 later trades, no win-rate floor, every flag on); a
// `gates` that is given must still name its own `minTrades`.
struct Gates {
  std::uint32_t min_trades = 100;         // trades the later sessions must hold
  std::optional<double> min_win_rate;     // a floor on the later win rate (0.55: 55%)
  bool ci_above_zero = true;              // later 5-session block interval above zero
  bool each_half_positive = true;         // each half of the later sessions positive
  bool development_positive = true;       // the development sessions positive too
  friend bool operator==(const Gates&, const Gates&) = default;
};

enum class Verdict : std::uint8_t {
  qualified,  // every gate passed in every fill case
  lead,       // the later sessions are positive in the base case, but a gate failed
  rejected,   // neither
};

// What one split of the history (development or later sessions) measured.
struct SplitResult {
  std::uint32_t sessions = 0;
  std::int64_t from = 0;  // its first bar's open (ns)
  std::int64_t to = 0;    // its last bar's open (ns)
  Metrics metrics;        // of the trips entered in it
  double trades_per_session = 0;
  std::optional<Interval> mean_ci_block5;   // circular bootstrap of 5-session blocks
  std::optional<Interval> mean_ci_block20;  // the same with 20-session blocks
  Interval halves{0, 0};                    // net P&L of its first and second half
  friend bool operator==(const SplitResult&, const SplitResult&) = default;
};

struct GateResult {
  std::string gate;      // "Later trades ≥ 100"
  std::string measured;  // "142"
  bool passed = false;
  friend bool operator==(const GateResult&, const GateResult&) = default;
};

// The same trips (count, side, holding bars) placed at random bars.
struct PlaceboResult {
  std::uint32_t runs = 0;      // runs that produced a later mean trade
  double real_mean = 0;        // the base case's later mean trade
  double placebo_median = 0;   // placebo means ascending, the one at runs / 2
  double percentile = 0;       // share of placebo means strictly below real_mean
  friend bool operator==(const PlaceboResult&, const PlaceboResult&) = default;
};

// One fill case's run over the whole history.
struct CaseResult {
  FillCase fill_case;  // JSON `case`
  SplitResult development;
  SplitResult later;
  std::vector<GateResult> gates;    // in the order of `Gates`
  std::vector<EquityPoint> equity;  // one point per bar read
  std::vector<Trade> trades;        // every trip, in time order
  friend bool operator==(const CaseResult&, const CaseResult&) = default;
};

// A study's run: each fill case (the base case first), the placebo and the verdict.
struct Evaluation {
  std::vector<CaseResult> cases;
  std::optional<PlaceboResult> placebo;  // none when no placebo runs were asked for
  Verdict verdict = Verdict::rejected;
  std::string reason;                    // one sentence
  std::uint32_t bars = 0;
  std::uint32_t sessions = 0;
  std::uint32_t later_from_session = 0;  // sessions below it are development sessions
  friend bool operator==(const Evaluation&, const Evaluation&) = default;
};

const core::json::Record& json_decl(core::json::Tag<FillCase>);
const core::json::Record& json_decl(core::json::Tag<Gates>);
const core::json::Enum& json_decl(core::json::Tag<Verdict>);
const core::json::Record& json_decl(core::json::Tag<SplitResult>);
const core::json::Record& json_decl(core::json::Tag<GateResult>);
const core::json::Record& json_decl(core::json::Tag<PlaceboResult>);
const core::json::Record& json_decl(core::json::Tag<CaseResult>);
const core::json::Record& json_decl(core::json::Tag<Evaluation>);

}  // namespace corvane::research
