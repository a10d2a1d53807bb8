#pragma once
// US exchange holidays and early closes, computed from the year alone (no table of dates).
// One set of rules serves every session calendar. Pure functions, safe from any thread.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "core/time.hpp"

namespace corvane::core {

// A full-closure holiday of a year. `name` is one of the fixed rule names, also when the
// holiday is observed on another day.
struct UsHoliday {
  CalendarDate date;
  std::string_view name;
  friend bool operator==(const UsHoliday&, const UsHoliday&) = default;
};

inline constexpr std::string_view kIndependenceDayEve = "Independence Day eve";
inline constexpr std::string_view kDayAfterThanksgiving = "Day after Thanksgiving";
inline constexpr std::string_view kChristmasEve = "Christmas Eve";

// The kind of a date for the US exchanges.
struct UsDayKind {
  enum class Kind { weekend, holiday, early_close, regular };
  Kind kind = Kind::regular;
  std::string_view name;  // the holiday's or the early close's name; empty otherwise
  friend bool operator==(const UsDayKind&, const UsDayKind&) = default;
};

// The holidays of a year in a fixed buffer, sorted by date: the allocation-free form that the
// calendar code looks dates up in.
struct UsHolidayList {
  std::array<UsHoliday, 10> items{};
  std::size_t size = 0;
  void push(UsHoliday h) { items[size++] = h; }
  const UsHoliday* begin() const { return items.data(); }
  const UsHoliday* end() const { return items.data() + size; }
};

// The holidays of a year, sorted by date (at most ten).
std::vector<UsHoliday> us_holiday(int year);
UsHolidayList us_holiday_list(int year);
// The holiday on `d`, if `d` is in the holiday list of its own year.
std::optional<UsHoliday> us_holiday_on(CalendarDate d);
// The early-close name of `d`, or none. An observed holiday wins over an eve.
std::optional<std::string_view> us_early_close(CalendarDate d);
UsDayKind us_day_kind(CalendarDate d);
// Easter Sunday of a Gregorian year (anonymous Gregorian algorithm).
CalendarDate easter_sunday(int year);
// The last date of the month that falls on `weekday`.
CalendarDate last_weekday_of_month(int year, unsigned month, date::weekday weekday);

// Saturday or Sunday.
bool is_weekend(CalendarDate d);

}  // namespace corvane::core
