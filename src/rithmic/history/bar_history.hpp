#pragma once
// The pieces of a Rithmic bar history read: the Rithmic bar type and period that divide
// a timeframe, the refusal of very large pulls while the US cash session is open, the
// finishing of the gathered bars (sorted, one per time, regular hours, rolled up to the
// timeframe, clipped), and the forming bar's earlier part read from bar replays.
// The read itself is RithmicProvider::history_bars.
//
// Threading: pure functions, safe from any thread; forming_bar_from_history is a
// coroutine on the session's history plant.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/bars.hpp"
#include "core/session_calendar.hpp"
#include "core/timeframe.hpp"
#include "core/time.hpp"
#include "market/provider.hpp"
#include "rithmic/history/bar_replay.hpp"
#include "rithmic/symbols.hpp"

namespace corvane::rithmic {

class RithmicSession;

// Bars a read aims for when the caller names no limit.
inline constexpr std::uint64_t kDefaultHistoryLimit = 500;
// How far back Rithmic serves intraday and daily bars.
inline constexpr std::int64_t kIntradayReachDays = 400;
inline constexpr std::int64_t kDailyReachDays = 4000;
// Larger pulls wait until the US cash session has closed.
inline constexpr std::int64_t kCashHoursMaxBars = 30'000;

// The timeframe's length in seconds (a session counts 86400).
std::int64_t timeframe_seconds(const core::Timeframe& tf);

// The replay plan of a timeframe (span left empty): seconds and minutes in periods of
// gcd(count, 60), hours in 60-minute bars, sessions in daily bars.
BarReplayPlan history_plan(const core::Timeframe& tf, RithmicContract contract);

// None: go. Otherwise the refusal of a pull of `bars` bars while the regular session of
// us_equities is open at `now`.
std::optional<std::string> cash_hours_check(std::int64_t bars, core::Timestamp now);

// What a read asks of the bars it gathered.
struct HistoryShape {
  core::Timeframe tf;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;  // inclusive
  std::optional<std::uint64_t> limit;
  bool regular_hours = false;
};

// Sorted by time (the first of equal times kept), regular hours only when asked (not for
// sessions), rolled up to the timeframe (not for 1D), clipped to [from, to], and the
// newest `limit` when a limit is given.
std::vector<core::Bar> finish_history_bars(std::vector<core::Bar> bars, const HistoryShape& shape);

// The part of the bar of `tf` holding `now` that has passed: one-minute bars up to the
// current minute (for minute, hour and session timeframes other than 1m), then
// one-second bars up to `now` (not for 1s), folded into one bar at the bar's start. None
// when Rithmic has no bars for it.
boost::asio::awaitable<market::MarketResult<std::optional<core::Bar>>> forming_bar_from_history(
    std::shared_ptr<RithmicSession> session, core::Timeframe tf, RithmicContract contract, core::Timestamp now);

}  // namespace corvane::rithmic
