#pragma once
// Which bar an instant falls in: intraday bar anchors, multi-day groups of trade dates, and the
// spans of a trade date. Built on the session calendars; pure functions, safe from any thread.
#include <cstdint>
#include <vector>

#include "core/scope.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"

namespace corvane::core {

// The unit of a bar length; `days` counts trading sessions.
enum class BucketUnit { seconds, minutes, hours, days };

// The instant intraday bars of t align on: 09:30 New York for us_equities (pre-market bars
// count backwards from it), the 18:00 New York Globex open for CME calendars, 00:00 UTC for
// crypto24x7.
Timestamp bar_anchor(SessionCalendar calendar, Timestamp t);

// The start of the bar of `count` units that holds t. For `days` the key is 00:00 (New York;
// UTC for crypto24x7) of the first date of the bar's multi-day group, not the session's open.
// Requires the bounds of a timeframe: count >= 1, at most 24 h for intraday units and at most
// 365 for days (larger lengths would overflow the nanosecond arithmetic).
Timestamp bucket_start(SessionCalendar calendar, Timestamp t, std::uint32_t count, BucketUnit unit);

// The bar's [start, end). For `days`: from the open of the group's first session to the close of
// its last; a group without sessions spans count x 24 h from 00:00 of its first date.
SessionWindow bucket_span(SessionCalendar calendar, Timestamp t, std::uint32_t count,
                          BucketUnit unit);

// The first and last trade date (inclusive) of the group one nD bar covers. Groups are fixed
// blocks of n weekdays (calendar days for crypto24x7) counted from Monday 5 January 1970;
// holidays are not skipped.
struct MultiDayGroup {
  CalendarDate first;
  CalendarDate last;
  friend bool operator==(const MultiDayGroup&, const MultiDayGroup&) = default;
};
MultiDayGroup multi_day_group(SessionCalendar calendar, CalendarDate trade_date, std::uint32_t n);

// The part of a span that lies in one trade date.
struct TradeDatePiece {
  CalendarDate trade_date;
  Timestamp start;
  Timestamp end;
  friend bool operator==(const TradeDatePiece&, const TradeDatePiece&) = default;
};
// Splits [from, to) at trade-date boundaries, in time order; an empty span gives no pieces.
std::vector<TradeDatePiece> trade_date_pieces(SessionCalendar calendar, Timestamp from,
                                              Timestamp to);

// The spans of a trade date for a scope: the session's segments, or its RTH window (none when
// the session has no RTH). No session gives no spans.
std::vector<SessionWindow> session_spans(SessionCalendar calendar, CalendarDate trade_date,
                                         Scope scope);

}  // namespace corvane::core

namespace corvane::core {

struct Bar;

// Bars of a shorter period folded into the bars of `count` units under the calendar: each
// input bar goes to the bar that holds its time, the first of a bucket opens it (its
// values, the bucket's start as its time), later ones merge into it. The input is sorted
// by time; so is the result.
std::vector<Bar> roll_up_bars(const std::vector<Bar>& bars, std::uint32_t count, BucketUnit unit,
                              SessionCalendar calendar);

// The bars whose time lies in the regular session [open, close) of their own trade date;
// bars of dates without a session or without regular hours go. Order kept.
std::vector<Bar> keep_regular_session_bars(std::vector<Bar> bars, SessionCalendar calendar);

}  // namespace corvane::core
