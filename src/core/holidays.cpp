/*
 * Computes holidays and early closes from weekday arithmetic and the date of Easter. One path
 * fills a sorted list for a whole year; the other works out only the rules of a given date's
 * month. Both hold the same rules separately, so a change to one must be made in the other.
 * Classifying a day tests weekend, then holiday, then early close, and the first that applies
 * wins.
 */
#include "core/holidays.hpp"

#include <algorithm>

namespace corvane::core {
namespace {

using date::days;
using date::sys_days;

// Monday 0 ... Sunday 6.
unsigned monday_index(CalendarDate d) {
  // The library encodes Sunday as 0, so adding 6 modulo 7 moves Monday to 0 and Sunday to 6.
  return (date::weekday{d.days()}.c_encoding() + 6) % 7;
}

// Goes through a day count, so the result may cross into another month or year.
CalendarDate add_days(CalendarDate d, int n) {
  return CalendarDate{date::year_month_day{d.days() + days{n}}};
}

// A fixed date that moves off a weekend: Saturday to the Friday before, Sunday to the Monday after.
CalendarDate observed(CalendarDate d) {
  switch (monday_index(d)) {
    case 5: return add_days(d, -1);
    case 6: return add_days(d, 1);
    default: return d;
  }
}

// The third Monday of a month, from the weekday of its first day.
CalendarDate third_monday(int year, unsigned month) {
  const unsigned w = monday_index(CalendarDate{year, month, 1});
  // A month starting on Tuesday has w = 1: its first Monday is the 7th and its third is 22 - 1 =
  // 21.
  return CalendarDate{year, month, w == 0 ? 15u : 22u - w};
}

// The fourth Thursday lies between the 22nd and the 28th. A November starting on Friday has w = 4,
// giving 22 + 6 = 28; one starting on Monday gives 25.
CalendarDate thanksgiving(int year) {
  const unsigned w = monday_index(CalendarDate{year, 11, 1});
  return CalendarDate{year, 11, w < 4 ? 22u + (3u - w) : 22u + (10u - w)};
}

}  // namespace

bool is_weekend(CalendarDate d) { return monday_index(d) >= 5; }

// For 2024, h is 4, l is 5 and m is 0, so the sum is 123: month 123 / 31 = 3 and day 123 % 31 + 1
// = 31, which is 31 March.
CalendarDate easter_sunday(int year) {
  const int a = year % 19;
  const int b = year / 100;
  const int c = year % 100;
  const int d = b / 4;
  const int e = b % 4;
  const int f = (b + 8) / 25;
  const int g = (b - f + 1) / 3;
  const int h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4;
  const int k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int month = (h + l - 7 * m + 114) / 31;
  const int day = (h + l - 7 * m + 114) % 31 + 1;
  return CalendarDate{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
}

CalendarDate last_weekday_of_month(int year, unsigned month, date::weekday weekday) {
  const auto last = date::year_month_day_last{date::year{year}, date::month_day_last{date::month{month}}};
  // Walks back from the last day, at most six steps: May 2024 ends on a Friday, so its last Monday
  // is the 27th.
  sys_days d{last};
  while (date::weekday{d} != weekday) d -= days{1};
  return CalendarDate{date::year_month_day{d}};
}

// From 2022 on, a year can fill all ten places of the buffer. push does not check the size, so
// another rule needs a larger array.
UsHolidayList us_holiday_list(int year) {
  UsHolidayList out;
  switch (monday_index(CalendarDate{year, 1, 1})) {
    case 5: break;  // Saturday: 31 December before stays a regular day
    case 6: out.push({CalendarDate{year, 1, 2}, "New Year's Day"}); break;
    default: out.push({CalendarDate{year, 1, 1}, "New Year's Day"}); break;
  }
  out.push({third_monday(year, 1), "Martin Luther King Jr. Day"});
  out.push({third_monday(year, 2), "Washington's Birthday"});
  out.push({add_days(easter_sunday(year), -2), "Good Friday"});
  out.push({last_weekday_of_month(year, 5, date::Monday), "Memorial Day"});
  if (year >= 2022) out.push({observed(CalendarDate{year, 6, 19}), "Juneteenth"});
  out.push({observed(CalendarDate{year, 7, 4}), "Independence Day"});
  {
    const unsigned w = monday_index(CalendarDate{year, 9, 1});
    out.push({CalendarDate{year, 9, w == 0 ? 1u : 8u - w}, "Labor Day"});
  }
  out.push({thanksgiving(year), "Thanksgiving Day"});
  out.push({observed(CalendarDate{year, 12, 25}), "Christmas Day"});
  // Only Good Friday can fall out of order (late March), so a stable insertion sort suffices.
  for (std::size_t i = 1; i < out.size; ++i) {
    for (std::size_t j = i; j > 0 && out.items[j].date < out.items[j - 1].date; --j) {
      std::swap(out.items[j], out.items[j - 1]);
    }
  }
  return out;
}

std::vector<UsHoliday> us_holiday(int year) {
  const auto list = us_holiday_list(year);
  return {list.begin(), list.end()};
}

// Returns the observed date: 5 July 2021 is Independence Day, while Sunday 4 July 2021 gives none.
std::optional<UsHoliday> us_holiday_on(CalendarDate d) {
  // Every rule, observed days included, stays inside its own month, so only the rules of d's
  // month need computing; the result is the same as a look-up in the year's list.
  const int y = d.year();
  auto match = [&](CalendarDate h, std::string_view name) -> std::optional<UsHoliday> {
    if (h == d) return UsHoliday{h, name};
    return std::nullopt;
  };
  switch (d.month()) {
    case 1: {
      const unsigned w = monday_index(CalendarDate{y, 1, 1});
      if (w != 5) {
        if (auto h = match(CalendarDate{y, 1, w == 6 ? 2u : 1u}, "New Year's Day")) return h;
      }
      return match(third_monday(y, 1), "Martin Luther King Jr. Day");
    }
    case 2: return match(third_monday(y, 2), "Washington's Birthday");
    case 3:
    // March and April share this rule because Good Friday can fall in either.
    case 4: return match(add_days(easter_sunday(y), -2), "Good Friday");
    case 5: return match(last_weekday_of_month(y, 5, date::Monday), "Memorial Day");
    case 6:
      if (y < 2022) return std::nullopt;
      return match(observed(CalendarDate{y, 6, 19}), "Juneteenth");
    case 7: return match(observed(CalendarDate{y, 7, 4}), "Independence Day");
    case 9: {
      const unsigned w = monday_index(CalendarDate{y, 9, 1});
      return match(CalendarDate{y, 9, w == 0 ? 1u : 8u - w}, "Labor Day");
    }
    case 11: return match(thanksgiving(y), "Thanksgiving Day");
    case 12: return match(observed(CalendarDate{y, 12, 25}), "Christmas Day");
    default: return std::nullopt;
  }
}

std::optional<std::string_view> us_early_close(CalendarDate d) {
  if (is_weekend(d)) return std::nullopt;
  // Must precede the eve tests: 3 July 2020 was the observed holiday, a full closure and not an
  // early close.
  if (us_holiday_on(d)) return std::nullopt;
  if (d.month() == 7 && d.day() == 3) return kIndependenceDayEve;
  if (d == add_days(thanksgiving(d.year()), 1)) return kDayAfterThanksgiving;
  if (d.month() == 12 && d.day() == 24) return kChristmasEve;
  return std::nullopt;
}

UsDayKind us_day_kind(CalendarDate d) {
  using K = UsDayKind::Kind;
  // Hides no holiday, since the rules never leave one on a weekend.
  if (is_weekend(d)) return {K::weekend, {}};
  if (auto h = us_holiday_on(d)) return {K::holiday, h->name};
  if (auto e = us_early_close(d)) return {K::early_close, *e};
  return {K::regular, {}};
}

}  // namespace corvane::core
