#include "core/holidays.hpp"

#include <gtest/gtest.h>

#include "calendar_test_util.hpp"

namespace corvane::core {
namespace {

using testing::D;
using K = UsDayKind::Kind;

TEST(UsHolidays, FullListOf2026) {
  const std::vector<UsHoliday> expected = {
      {D(2026, 1, 1), "New Year's Day"},   {D(2026, 1, 19), "Martin Luther King Jr. Day"},
      {D(2026, 2, 16), "Washington's Birthday"}, {D(2026, 4, 3), "Good Friday"},
      {D(2026, 5, 25), "Memorial Day"},    {D(2026, 6, 19), "Juneteenth"},
      {D(2026, 7, 3), "Independence Day"}, {D(2026, 9, 7), "Labor Day"},
      {D(2026, 11, 26), "Thanksgiving Day"}, {D(2026, 12, 25), "Christmas Day"},
  };
  EXPECT_EQ(us_holiday(2026), expected);
}

TEST(UsHolidays, ListsAreSortedAndBounded) {
  for (int year = 1990; year <= 2100; ++year) {
    const auto list = us_holiday(year);
    ASSERT_LE(list.size(), 10u) << year;
    ASSERT_GE(list.size(), 8u) << year;
    for (std::size_t i = 1; i < list.size(); ++i) ASSERT_LT(list[i - 1].date, list[i].date) << year;
    for (const auto& h : list) ASSERT_FALSE(is_weekend(h.date)) << year << " " << h.name;
  }
}

struct DayKindCase {
  CalendarDate date;
  K kind;
  std::string_view name;
};

TEST(UsHolidays, DayKinds) {
  const DayKindCase cases[] = {
      // 2021: no Juneteenth yet; Christmas on a Saturday is observed Friday 24 December.
      {D(2021, 6, 18), K::regular, ""},
      {D(2021, 12, 24), K::holiday, "Christmas Day"},
      {D(2021, 12, 31), K::regular, ""},  // New Year's Day 2022 is a Saturday: not moved back
      {D(2021, 7, 5), K::holiday, "Independence Day"},
      // 2022: New Year's Day on a Saturday, Juneteenth observed Monday 20 June.
      {D(2022, 1, 1), K::weekend, ""},
      {D(2022, 1, 3), K::regular, ""},
      {D(2022, 6, 20), K::holiday, "Juneteenth"},
      {D(2022, 12, 26), K::holiday, "Christmas Day"},
      {D(2022, 12, 24), K::weekend, ""},
      {D(2022, 12, 23), K::regular, ""},
      // 2023: New Year's Day observed Monday 2 January.
      {D(2023, 1, 2), K::holiday, "New Year's Day"},
      {D(2023, 7, 3), K::early_close, "Independence Day eve"},
      // 2026: Independence Day observed Friday 3 July, so no eve; Thanksgiving and Christmas Eve.
      {D(2026, 4, 3), K::holiday, "Good Friday"},
      {D(2026, 7, 3), K::holiday, "Independence Day"},
      {D(2026, 7, 2), K::regular, ""},
      {D(2026, 11, 26), K::holiday, "Thanksgiving Day"},
      {D(2026, 11, 27), K::early_close, "Day after Thanksgiving"},
      {D(2026, 12, 24), K::early_close, "Christmas Eve"},
      // 2027: Independence Day Monday 5 July; 3 July is a Saturday.
      {D(2027, 7, 5), K::holiday, "Independence Day"},
      {D(2027, 7, 3), K::weekend, ""},
      {D(2027, 6, 18), K::holiday, "Juneteenth"},
      {D(2027, 12, 24), K::holiday, "Christmas Day"},
      // 2028: 1 January a Saturday; no holiday that year.
      {D(2028, 1, 1), K::weekend, ""},
      {D(2028, 1, 3), K::regular, ""},
      {D(2028, 3, 17), K::regular, ""},
  };
  for (const auto& c : cases) {
    const auto got = us_day_kind(c.date);
    EXPECT_EQ(got.kind, c.kind) << testing::show(c.date);
    EXPECT_EQ(got.name, c.name) << testing::show(c.date);
  }
}

TEST(UsHolidays, NoNewYearsDayWhenItIsASaturday) {
  for (int year : {2022, 2028}) {
    for (const auto& h : us_holiday(year)) EXPECT_NE(h.name, "New Year's Day") << year;
  }
  EXPECT_EQ(us_holiday(2021).size(), 9u);  // no Juneteenth before 2022
}

TEST(UsHolidays, EasterAndLastWeekday) {
  EXPECT_EQ(easter_sunday(2026), D(2026, 4, 5));
  EXPECT_EQ(easter_sunday(2027), D(2027, 3, 28));
  EXPECT_EQ(easter_sunday(2019), D(2019, 4, 21));
  EXPECT_EQ(easter_sunday(2285), D(2285, 3, 22));  // earliest possible
  EXPECT_EQ(easter_sunday(2038), D(2038, 4, 25));  // latest possible
  EXPECT_EQ(last_weekday_of_month(2026, 5, date::Monday), D(2026, 5, 25));
  EXPECT_EQ(last_weekday_of_month(2026, 8, date::Monday), D(2026, 8, 31));  // the last day itself
  EXPECT_EQ(last_weekday_of_month(2026, 12, date::Thursday), D(2026, 12, 31));
}

}  // namespace
}  // namespace corvane::core

namespace corvane::core {
namespace {

// The per-date look-up agrees with the year's list on every date of two centuries.
TEST(UsHolidays, DateLookUpMatchesTheYearList) {
  for (int year = 1950; year <= 2150; ++year) {
    const auto list = us_holiday(year);
    for (CalendarDate d{year, 1, 1}; d.year() == year;
         d = CalendarDate{date::year_month_day{d.days() + date::days{1}}}) {
      std::optional<UsHoliday> expected;
      for (const auto& h : list) {
        if (h.date == d) expected = h;
      }
      ASSERT_EQ(us_holiday_on(d), expected) << testing::show(d);
    }
  }
}

}  // namespace
}  // namespace corvane::core
