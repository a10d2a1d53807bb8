#pragma once
// Instants and calendar dates shared by every record of the system.
// Plain values, safe from any thread.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <date/date.h>
#include <fmt/format.h>

namespace corvane::core {

// A UTC date and time of day, split from an instant by floor division.
struct UtcDateTime {
  std::int64_t days = 0;           // days since 1970-01-01 (negative before)
  std::int64_t second_of_day = 0;  // 0..86399
  std::int64_t nanosecond = 0;     // 0..999999999
  date::year_month_day ymd() const;
};

// A UTC instant: signed nanoseconds since 1970-01-01T00:00:00Z.
struct Timestamp {
  std::int64_t ns = 0;

  constexpr Timestamp() = default;
  constexpr explicit Timestamp(std::int64_t nanos) : ns(nanos) {}
  friend constexpr auto operator<=>(Timestamp, Timestamp) = default;

  // Reads an instant typed by a user or found in a file, after trimming Unicode
  // white space: a signed 64-bit integer (nanoseconds), an RFC 3339 date-time
  // with its zone (T, t or a blank between date and time; Z, z or +-HH:MM), or a
  // date YYYY-MM-DD (midnight UTC). On failure the error is the text as given.
  static std::expected<Timestamp, std::string> parse(std::string_view text);

  // Floor split into UTC days, second of day and nanoseconds (-1 ns is
  // 1969-12-31T23:59:59.999999999Z). Every value converts.
  UtcDateTime utc() const;

  // RFC 3339 with the offset +00:00 and 0, 3, 6 or 9 fraction digits:
  // "2026-10-02T18:42:30.250+00:00".
  std::string to_rfc3339() const;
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

  // Reads year "-" month "-" day (an optional sign and at least four year digits;
  // months 1..12; days valid for the month). The error is a short reason.
  static std::expected<CalendarDate, std::string> parse(std::string_view text);

  // "YYYY-MM-DD"; a year outside 0..9999 gets a leading sign ("+10000-01-01").
  std::string to_string() const;
};

}  // namespace corvane::core

template <>
struct fmt::formatter<corvane::core::Timestamp> : fmt::formatter<std::string_view> {
  auto format(corvane::core::Timestamp t, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(t.to_rfc3339(), ctx);
  }
};
template <>
struct fmt::formatter<corvane::core::CalendarDate> : fmt::formatter<std::string_view> {
  auto format(corvane::core::CalendarDate d, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(d.to_string(), ctx);
  }
};
