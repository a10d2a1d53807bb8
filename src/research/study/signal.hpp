#pragma once
// Where a study's strategy stands on the latest closed bars, as registered: the position
// its backtest holds after the last closed bar (stops and targets included), since when,
// its bracket, whether it re-enters after a stop or target, whether the latest sessions
// lack level values, and when the next bar closes (the earliest the position can change).
// Nothing of it is stored.
//
// JSON: an object holding every key, or an array of all fourteen fields (there are no
// defaults). Unknown keys are skipped. Plain value, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"

namespace corvane::research {

struct Study;
struct BarColumns;
struct StrategySignals;
struct BacktestSettings;

struct StudySignal {
  std::string study_id;
  std::string name;
  std::uint32_t generation = 0;
  std::optional<std::string> manifest_hash;  // none: a draft
  core::InstrumentId instrument;
  core::Timeframe tf;
  core::Timestamp bar_at;  // the open of the last closed bar read
  double position = 0;     // contracts: positive long, negative short, 0 flat
  // The open of the bar it entered that position at, or of the bar that decided a change
  // for the next bar; none: flat.
  std::optional<core::Timestamp> decided_at;
  std::optional<double> stop_distance;    // in price from the fill, not ticks
  std::optional<double> target_distance;  // in price from the fill
  bool reenters = false;
  bool levels_missing = false;
  core::Timestamp next_at;

  // The study's signal with nothing decided at `bar`: flat, no bracket, next_at two bar
  // lengths later.
  static StudySignal at_bar(const Study& study, core::Timestamp bar, bool levels_missing);
  // Where the strategy stands after the last of `bars`: their backtest (no saved prints)
  // and the last bar's target. "no closed bars to decide on", or the backtester's text.
  static std::expected<StudySignal, std::string> decide(const Study& study, const BarColumns& bars,
                                                        const StrategySignals& signals,
                                                        const BacktestSettings& settings);

  friend bool operator==(const StudySignal&, const StudySignal&) = default;
};

const core::json::Record& json_decl(core::json::Tag<StudySignal>);

}  // namespace corvane::research
