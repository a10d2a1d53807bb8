#pragma once
// A study's closed bars as columns: the one input of the built-in rules, of script
// strategies and of the backtester. Prices and volumes are 64-bit floats converted once
// from the bars' exact decimals; each bar carries the index of its trading session, and
// each session its trade date. Plain value, safe from any thread.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bars.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"

namespace corvane::research {

// One level input as a strategy receives it: per bar the value standing at the bar's
// open and that value's vendor time in seconds since the Unix epoch (NaN: none).
struct LevelInputSeries {
  std::string name;  // as the study wrote it, trimmed
  std::vector<double> values;
  std::vector<double> as_of;
  friend bool operator==(const LevelInputSeries&, const LevelInputSeries&) = default;
};

// A bar's length in nanoseconds (a session timeframe counts days of 24 hours).
std::int64_t bar_length_ns(const core::Timeframe& tf);

struct BarColumns {
  std::vector<core::Timestamp> times;  // each bar's open, oldest first: the bar count
  std::vector<double> opens;
  std::vector<double> highs;
  std::vector<double> lows;
  std::vector<double> closes;
  std::vector<double> volumes;
  std::vector<double> buy_volumes;            // NaN where a bar has none
  std::vector<std::uint32_t> session_index;   // 0 first, +1 at each change of trade date
  std::vector<std::string> session_days;      // one per session: its trade date, "%Y-%m-%d"
  std::vector<LevelInputSeries> level_inputs; // empty here; the study's level inputs add them

  std::size_t size() const { return times.size(); }

  // The columns of `bars` (oldest first): a new session starts at every bar whose trade
  // date under `calendar` differs from the bar before it.
  static BarColumns from_bars(std::span<const core::Bar> bars, core::SessionCalendar calendar);

  friend bool operator==(const BarColumns&, const BarColumns&) = default;
};

}  // namespace corvane::research
