/*
 * Works out when a futures contract month expires, when it rolls, and which contract is in front
 * on a given date. expiry_date turns the root's rule into a date by counting business days,
 * cycle_contract adds the roll date, and front_contract steps through the root's cycle until
 * still_front accepts a contract. Business days come from the US day kinds for every root, and an
 * early close counts as one.
 */
#include "core/contract_months.hpp"

#include <cassert>

#include <fmt/format.h>

#include "core/holidays.hpp"

namespace corvane::core {
namespace {

CalendarDate plus_days(CalendarDate d, int n) { return CalendarDate(date::year_month_day(d.days() + date::days(n))); }

bool is_business_day(CalendarDate d) {
  const auto kind = us_day_kind(d).kind;
  return kind == UsDayKind::Kind::regular || kind == UsDayKind::Kind::early_close;
}

CalendarDate business_day_on_or_before(CalendarDate d) {
  while (!is_business_day(d)) d = plus_days(d, -1);
  return d;
}

// The n-th business day before `d` (`d` itself not counted).
CalendarDate business_days_before(CalendarDate d, int n) {
  // The start date need not be a business day, but with n = 0 it comes back unchanged even then.
  while (n > 0) {
    d = plus_days(d, -1);
    if (is_business_day(d)) --n;
  }
  return d;
}

// The n-th last business day of a month (1: the last).
CalendarDate nth_last_business_day(ContractMonth m, int n) {
  const date::year_month_day_last last{date::year{m.year}, date::month_day_last{date::month{m.month}}};
  // Counting starts on the day after the month's end, so the last day itself can be the first one
  // counted.
  return business_days_before(plus_days(CalendarDate(date::year_month_day(last)), 1), n);
}

CalendarDate nth_weekday(ContractMonth m, date::weekday wd, unsigned n) {
  // Callers ask for the second or third weekday, which every month has.
  return CalendarDate(date::year_month_day(date::year_month_weekday{date::year{m.year}, date::month{m.month}, wd[n]}));
}

CalendarDate last_weekday(ContractMonth m, date::weekday wd) {
  return CalendarDate(date::year_month_day(
      date::year_month_weekday_last{date::year{m.year}, date::month{m.month}, date::weekday_last{wd}}));
}

ContractMonth add_months(ContractMonth m, int n) {
  const int index = m.year * 12 + static_cast<int>(m.month) - 1 + n;
  // Division rounds toward zero, so negative indexes are shifted to round down. January 2026 minus
  // one month is index 24311, which gives year 2025, remainder 11 and so December.
  const int year = index >= 0 ? index / 12 : (index - 11) / 12;
  return ContractMonth{year, static_cast<unsigned>(index - year * 12) + 1};
}

CalendarDate crude_oil_expiry(ContractMonth m) {
  const ContractMonth before = add_months(m, -1);
  const CalendarDate twenty_fifth(before.year, before.month, 25);
  // From a 25th that is no business day, the first step back only reaches the business day before
  // it, hence four. For May 2026, the 25th of April is a Saturday, and counting 24, 23, 22, 21
  // gives April 21.
  return business_days_before(twenty_fifth, is_business_day(twenty_fifth) ? 3 : 4);
}

bool in_cycle(const FuturesRoot& root, unsigned month) {
  // A row without a cycle lists every month.
  return root.cycle.empty() || root.cycle.find(month_code(month)) != std::string_view::npos;
}

// The nearest cycle month after (step 1) or before (step -1) `month`.
ContractMonth step_in_cycle(const FuturesRoot& root, ContractMonth month, int step) {
  // Twelve steps end on the same calendar month a year away, so a cycle naming a single month
  // still finds its neighbour.
  for (int i = 0; i < 12; ++i) {
    month = add_months(month, step);
    if (in_cycle(root, month.month)) return month;
  }
  assert(false && "futures root cycle names no month");
  return month;
}

// Still the front month on `today`: not rolled, or without a roll date not expired.
bool still_front(const CycleContract& c, CalendarDate today) {
  // The two limits differ: a contract stops being in front on its roll date itself, but without a
  // roll date it stays in front through its expiry day.
  return c.roll_date ? today < *c.roll_date : today <= c.expiry;
}

}  // namespace

std::optional<CalendarDate> roll_date_of(SessionCalendar calendar, CalendarDate expiry) {
  if (calendar != SessionCalendar::cme_equity_index) return std::nullopt;
  // These are calendar days: an expiry on Friday, March 20, 2026 rolls on Thursday, March 12.
  return plus_days(expiry, -8);
}

CalendarDate expiry_date(const FuturesRoot& root, ContractMonth m) {
  using R = ExpiryRule;
  switch (root.expiry_rule) {
    case R::third_friday: return business_day_on_or_before(nth_weekday(m, date::Friday, 3));
    case R::business_day_before_second_friday: return business_days_before(nth_weekday(m, date::Friday, 2), 1);
    case R::last_friday: return business_day_on_or_before(last_weekday(m, date::Friday));
    case R::second_business_day_before_third_wednesday:
      return business_days_before(nth_weekday(m, date::Wednesday, 3), 2);
    case R::business_day_before_third_wednesday: return business_days_before(nth_weekday(m, date::Wednesday, 3), 1);
    case R::crude_oil: return crude_oil_expiry(m);
    case R::business_day_before_crude_oil: return business_days_before(crude_oil_expiry(m), 1);
    case R::last_business_day_of_prior_month: return nth_last_business_day(add_months(m, -1), 1);
    case R::third_last_business_day_of_prior_month: return nth_last_business_day(add_months(m, -1), 3);
    case R::fourth_last_business_day_of_prior_month: return nth_last_business_day(add_months(m, -1), 4);
    case R::last_business_day: return nth_last_business_day(m, 1);
    case R::third_last_business_day: return nth_last_business_day(m, 3);
    case R::seventh_business_day_before_last: return business_days_before(nth_last_business_day(m, 1), 7);
    case R::business_day_before_fifteenth: return business_days_before(CalendarDate(m.year, m.month, 15), 1);
    case R::last_thursday: return business_day_on_or_before(last_weekday(m, date::Thursday));
    case R::tenth_business_day: {
      // Starts on the last day of the prior month so that the 1st can count. In August 2026, which
      // begins on a Saturday, the tenth business day is the 14th.
      CalendarDate d = plus_days(CalendarDate(m.year, m.month, 1), -1);
      for (int seen = 0; seen < 10;) {
        d = plus_days(d, 1);
        if (is_business_day(d)) ++seen;
      }
      return d;
    }
  }
  // A rule value that the switch does not list is handled like third_friday.
  return business_day_on_or_before(nth_weekday(m, date::Friday, 3));
}

CycleContract cycle_contract(const FuturesRoot& root, ContractMonth month) {
  const CalendarDate expiry = expiry_date(root, month);
  return CycleContract{month, expiry, roll_date_of(root.calendar, expiry)};
}

CycleContract front_contract(const FuturesRoot& root, CalendarDate today) {
  // Every contract of a month before today's has expired, whatever its rule.
  ContractMonth month{today.year(), today.month()};
  if (!in_cycle(root, month.month)) month = step_in_cycle(root, month, 1);
  for (;;) {
    auto c = cycle_contract(root, month);
    // Under the rules that expire in the prior month, even today's month may already be over, so
    // several steps can be needed. On June 25, 2026, a crude_oil root listing every month skips
    // June and July (expired June 22) and returns August.
    if (still_front(c, today)) return c;
    month = step_in_cycle(root, month, 1);
  }
}

CycleContract next_cycle_contract(const FuturesRoot& root, ContractMonth month) {
  // The given month may lie outside the cycle, and the result is never that month itself.
  return cycle_contract(root, step_in_cycle(root, month, 1));
}

CycleContract previous_cycle_contract(const FuturesRoot& root, ContractMonth month) {
  return cycle_contract(root, step_in_cycle(root, month, -1));
}

std::string contract_symbol(std::string_view root, ContractMonth month) {
  // Only the last digit of the year is kept, so 2026 and 2036 give the same symbol. Adding 10
  // keeps the digit non-negative for negative years: -3 becomes 7.
  return fmt::format("{}{}{}", root, month_code(month.month), ((month.year % 10) + 10) % 10);
}

}  // namespace corvane::core
