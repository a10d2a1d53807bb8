#pragma once
// The calculations behind a bar history read: which stored series serves a
// timeframe, how far back a number of bars reaches, how much trading time a span
// holds, which part of a fetched piece may be recorded as known, how far back a
// connection serves, the plan of one read, and how the bars read are shaped into
// the answer. Plain functions of the calendar and the instants passed in; every
// sum and product of instants saturates at the 64-bit limits.
//
// Threading: pure, safe from any thread.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/bar_buckets.hpp"
#include "core/bars.hpp"
#include "core/capabilities.hpp"
#include "core/session_calendar.hpp"
#include "core/timeframe.hpp"
#include "market/provider.hpp"
#include "market/saved_series.hpp"  // kDayNs
#include "store/market_stores.hpp"

namespace corvane::market {

inline constexpr std::int64_t kSecondNs = 1'000'000'000;
inline constexpr std::int64_t kMinuteNs = 60 * kSecondNs;
// What reach_start answers when the calendar has no session within its walk.
inline constexpr std::int64_t kFarPast = -4'611'686'018'427'387'904;
// Bars a read plans for when the request names no limit.
inline constexpr std::uint64_t kDefaultBarLimit = 500;
// Days of history a connection serves when it does not say.
inline constexpr std::uint32_t kDefaultReachDays = 400;

// The stored series that serves a timeframe: seconds, minutes (also hours) or days.
enum class BarBase : std::uint8_t { second, minute, day };

BarBase bar_base(core::Timeframe tf);
// 1s, 1m or 1D.
core::Timeframe base_timeframe(BarBase base);
// The series name in the bar store: "1s", "1m" or "1D".
std::string_view series_text(BarBase base);
// One bar of the timeframe in nanoseconds, at least 1.
std::int64_t bar_step_ns(core::Timeframe tf);
std::int64_t bucket_start_of(core::SessionCalendar calendar, std::int64_t t, core::Timeframe tf);
// 00:00 of a trade date in the calendar's zone.
std::int64_t exchange_midnight(core::SessionCalendar calendar, core::CalendarDate date);

// The instant from which `n` bars of `tf` reach back to `end`: one bar (one session
// for the day base) before the oldest bar wanted; the minute and day bases answer
// at session granularity. kFarPast when 20,000 dates hold too few.
std::int64_t reach_start(core::SessionCalendar calendar, BarBase base, core::Timeframe tf, std::int64_t end,
                         std::uint64_t n);

// Whole trading minutes in [from, to), counted per session segment.
std::int64_t trading_minutes_between(core::SessionCalendar calendar, std::int64_t from, std::int64_t to);

// The part of a fetched piece [from, to) that may be recorded as covered: up to the
// bar after the newest one received, and all of it when the piece ended more than
// 14 days ago or no trading time follows. None when nothing is.
std::optional<store::TimeSpan> older_settled_span(core::SessionCalendar calendar, BarBase base, std::int64_t from,
                                                  std::int64_t to, std::optional<std::int64_t> newest,
                                                  std::int64_t now);

// Days of history the connection serves for the base (400 when it does not say).
std::uint32_t history_reach_days(const core::MarketCapabilities& caps, BarBase base);

struct HistoryPlan {
  std::int64_t start = 0;    // first instant wanted
  std::int64_t end = 0;      // exclusive: the end of the bar that holds the request's end
  std::int64_t settled = 0;  // bars from here on still change; the store keeps what lies before
  std::int64_t floor = 0;    // the oldest instant the connection serves
  std::uint64_t limit = kDefaultBarLimit;
  HistoryMode mode = HistoryMode::Default;
  friend bool operator==(const HistoryPlan&, const HistoryPlan&) = default;
};

HistoryPlan plan_history_read(core::SessionCalendar calendar, BarBase base, const BarHistoryRequest& request,
                              std::int64_t now, std::uint32_t days, std::optional<std::int64_t> tradable_from,
                              HistoryMode mode);

// Sorts (stable), keeps the later of two bars of one time, keeps regular hours when
// asked (not for day bars), rolls up into the requested timeframe (not 1m or 1D),
// trims to [from, to] (both inclusive) and keeps the newest `count` bars.
std::vector<core::Bar> shape_bars(std::vector<core::Bar> bars, core::SessionCalendar calendar,
                                  const BarHistoryRequest& request);

}  // namespace corvane::market
