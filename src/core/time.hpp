#pragma once
// Instants and calendar dates shared by every record of the system.
// Plain values, safe from any thread.
#include <compare>
#include <cstdint>

#include <date/date.h>

namespace corvane::core {

// A UTC instant: signed nanoseconds since 1970-01-01T00:00:00Z.
struct Timestamp {
  std::int64_t ns = 0;

  constexpr Timestamp() = default;
  constexpr explicit Timestamp(std::int64_t nanos) : ns(nanos) {}
  friend constexpr auto operator<=>(Timestamp, Timestamp) = default;
};

// A proleptic Gregorian date with no time of day and no zone.
struct CalendarDate {
  date::year_month_day ymd{date::year{1970}, date::month{1}, date::day{1}};

  constexpr CalendarDate() = default;
  constexpr explicit CalendarDate(date::year_month_day d) : ymd(d) {}
  constexpr CalendarDate(int y, unsigned m, unsigned d)
      : ymd(date::year{y}, date::month{m}, date::day{d}) {}

  constexpr int year() const { return static_cast<int>(ymd.year()); }
  constexpr unsigned month() const { return static_cast<unsigned>(ymd.month()); }
  constexpr unsigned day() const { return static_cast<unsigned>(ymd.day()); }
  constexpr date::sys_days days() const { return date::sys_days{ymd}; }
  constexpr bool valid() const { return ymd.ok(); }

  friend constexpr bool operator==(CalendarDate a, CalendarDate b) { return a.ymd == b.ymd; }
  friend constexpr auto operator<=>(CalendarDate a, CalendarDate b) {
    return a.days().time_since_epoch().count() <=> b.days().time_since_epoch().count();
  }
};

}  // namespace corvane::core
