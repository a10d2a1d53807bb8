#pragma once
// Profile periods: the newest N sessions, calendar days, trading weeks or calendar
// months of an instrument's calendar up to an instant, each as the session windows
// ("pieces") it holds, ended at the instant; a free range cut the same way; and the
// last N sessions up to an instant. A piece is one session (or its part of a day), so a
// finished session is measured once and reused by every period that holds it.
//
// Pure functions over the calendar engine, safe from any thread.
#include <cstdint>
#include <vector>

#include "core/session_calendar.hpp"
#include "core/time.hpp"
#include "market/io/trade_records.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

struct PeriodSpan {
  std::vector<store::TimeSpan> pieces;  // ascending, each ended at the instant at the latest
  std::int64_t from = 0;
  std::int64_t to = 0;              // min(instant, scheduled end)
  std::int64_t scheduled_end = 0;   // close of the period's last scheduled window
  core::CalendarDate trade_date;
  bool finished = false;            // instant >= scheduled end
  friend bool operator==(const PeriodSpan&, const PeriodSpan&) = default;
};

struct RecentSessionSpan {
  std::int64_t close = 0;
  std::int64_t open = 0;
  std::int64_t end = 0;  // min(instant, close)
  core::CalendarDate trade_date;
  bool finished = false;
  friend bool operator==(const RecentSessionSpan&, const RecentSessionSpan&) = default;
};

// The most periods one call answers, by kind.
std::uint64_t max_periods(ProfilePeriod kind);

// Oldest first; a count of 0 gives none, one above the kind's cap is lowered to it.
std::vector<PeriodSpan> profile_periods(core::SessionCalendar calendar, ProfilePeriod kind, std::int64_t instant,
                                        std::uint64_t count, bool regular_only);
// The pieces of a free range [from, to).
std::vector<store::TimeSpan> range_pieces(core::SessionCalendar calendar, std::int64_t from, std::int64_t to,
                                          bool regular_only);
// The last `count` sessions opened by `instant`, oldest first.
std::vector<RecentSessionSpan> recent_session_spans(core::SessionCalendar calendar, std::int64_t instant,
                                                    std::uint64_t count, bool regular_preferred);

}  // namespace corvane::market
