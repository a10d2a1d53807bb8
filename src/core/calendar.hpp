#pragma once
// The session calendar engine: trade dates, sessions, trading windows and holidays of each
// SessionCalendar. Pure functions over fixed tables and the US holiday rules (holidays.hpp):
// no state, no locks, safe from any thread. Wall-clock rules are read in New York time for every
// calendar except crypto24x7, which uses UTC; zones come from the OS tz database.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "core/session_calendar.hpp"
#include "core/time.hpp"

namespace corvane::core {

// The zones the calendars use, located once per process.
const date::time_zone& new_york_zone();
const date::time_zone& utc_zone();
// New York for every calendar except crypto24x7 (UTC).
const date::time_zone& calendar_zone(SessionCalendar calendar);

// The instant of a wall-clock time on a date in a zone. An hour of 24 or more, or a minute of 60
// or more, reads as 00:00 of that date. A time that the clocks skip (spring forward) moves one
// hour later; a time that occurs twice (autumn) takes the earlier instant. An instant outside
// the range of Timestamp is an error.
std::expected<Timestamp, std::string> local_instant(const date::time_zone& zone, CalendarDate date,
                                                    unsigned hour, unsigned minute);
// The same, stopping at the first or last instant: for the bounds of windows and buckets,
// whose part inside the range is still right.
Timestamp local_time_ns(const date::time_zone& zone, CalendarDate date, unsigned hour,
                        unsigned minute);

// The wall-clock date and time of day of an instant in a zone.
struct LocalDateTime {
  CalendarDate date;
  std::chrono::nanoseconds time_of_day{0};
};
LocalDateTime local_date_time(const date::time_zone& zone, Timestamp t);

// Minutes of the New York day.
struct EarlyCloseTimes {
  int session_close = 0;
  int rth_close = 0;
  friend bool operator==(const EarlyCloseTimes&, const EarlyCloseTimes&) = default;
};

struct ClockMinutes {
  int start = 0;
  int end = 0;
  friend bool operator==(const ClockMinutes&, const ClockMinutes&) = default;
};

// How a CME calendar's hours apply on one date. Only early_close and regular dates are trade
// dates. A halted holiday trades from the evening before until `halt`; those hours count toward
// the next trade date.
struct CalendarDayStatus {
  enum class Kind { weekend, closed, halted, early_close, regular };
  Kind kind = Kind::regular;
  int halt = 0;           // minutes of the day, for halted
  EarlyCloseTimes times;  // for early_close
  bool is_trade_date() const { return kind == Kind::early_close || kind == Kind::regular; }
  friend bool operator==(const CalendarDayStatus&, const CalendarDayStatus&) = default;
};

// The fixed hours of one CME calendar (all times are minutes of the New York day).
struct CmeHours {
  SessionCalendar calendar = SessionCalendar::cme_globex;
  std::string_view market;
  std::optional<ClockMinutes> rth;
  EarlyCloseTimes day_after_thanksgiving;
  EarlyCloseTimes christmas_eve;
  std::optional<EarlyCloseTimes> independence_day_eve;  // none: a regular day
  int holiday_halt = 0;
  CalendarDayStatus good_friday_2026;  // the one Good Friday on which CME did not close outright
};

// The hours of a CME calendar; nullptr for us_equities and crypto24x7.
const CmeHours* cme_hours(SessionCalendar calendar);
CalendarDayStatus calendar_day_status(const CmeHours& hours, CalendarDate date);

// The trade date an instant belongs to. For a CME calendar an instant from 18:00 New York on
// belongs to the next trade date, and weekends and holidays step forward to the next one.
CalendarDate trade_date(SessionCalendar calendar, Timestamp t);

// trade_date for a run of instants close together, such as a feed's quotes. Trade dates
// turn on whole minutes of UTC wherever the calendar's zone is whole minutes off UTC (New
// York's since 1883, UTC always), so the date of a UTC minute, found at its first and last
// instants, answers the rest of its instants without the zone's lookups; a minute whose
// ends differ is answered instant by instant.
// Threading: one object per caller, or under the caller's own lock.
class TradeDateCache {
 public:
  CalendarDate get(SessionCalendar calendar, Timestamp t);

 private:
  bool known_ = false;
  SessionCalendar calendar_{};
  std::int64_t minute_ = 0;  // whole minutes since the epoch, rounded down
  CalendarDate date_;
};

// The session of a trade date, or none when the calendar has no session of its own that day.
// Near the ends of the range of instants the session keeps the part inside the range (its
// open or close then stops at the first or last instant); a date whose session lies wholly
// outside the range (before 1677-09-21 or after 2262-04-11) has none.
std::optional<TradingSession> session(SessionCalendar calendar, CalendarDate trade_date);
// The nearest later (earlier) date with a session; never the date itself.
CalendarDate next_trade_date(SessionCalendar calendar, CalendarDate date);
CalendarDate previous_trade_date(SessionCalendar calendar, CalendarDate date);
// Sessions of every date in [from, to], oldest first; empty when from is after to.
std::vector<TradingSession> sessions_between(SessionCalendar calendar, CalendarDate from,
                                             CalendarDate to);
// At most n sessions whose open is at or before t, oldest first.
std::vector<TradingSession> recent_sessions(SessionCalendar calendar, Timestamp t, std::size_t n);
// True when t lies inside a segment of its trade date's session.
bool is_open(SessionCalendar calendar, Timestamp t);
// How long ago the segment holding t began; none when t lies in no segment.
std::optional<std::chrono::nanoseconds> time_into_segment(SessionCalendar calendar, Timestamp t);
// The calendar's hours in words.
SessionHours hours(SessionCalendar calendar);

// True when the calendar has no session of its own on that date.
bool is_holiday(SessionCalendar calendar, CalendarDate date);
// The US holidays in [from, to] on which the calendar has no session of its own, in date order.
// `halt` is set for a CME calendar that trades part of the day. Requires from <= to. A halt
// that lies outside the range of instants makes the listing an error.
std::expected<std::vector<MarketHoliday>, std::string> holidays_between(SessionCalendar calendar,
                                                                        CalendarDate from, CalendarDate to);

// The trading-session runner's windows of one cme_equity_index trade date.
std::vector<CloseOutWindow> day_session_windows(CalendarDate trade_date);
// When the runner's next session can start: `now` itself inside a window before its close-out,
// else the start of the next window within 14 trade dates.
std::optional<Timestamp> next_session_start(Timestamp now);

// Date arithmetic shared by the calendar code.
inline CalendarDate add_days(CalendarDate d, int n) {
  return CalendarDate{date::year_month_day{d.days() + date::days{n}}};
}
// Monday 0 ... Sunday 6.
inline unsigned weekday_index(CalendarDate d) {
  return (date::weekday{d.days()}.c_encoding() + 6) % 7;
}

}  // namespace corvane::core
