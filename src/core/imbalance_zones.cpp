/*
 * Works out when a stacked-imbalance zone stops counting, by stepping two trade dates past the
 * bar's own through the session calendar.
 */
#include "core/imbalance_zones.hpp"

#include "core/calendar.hpp"

namespace corvane::core {

Timestamp imbalance_zone_window_end(SessionCalendar calendar, Timestamp bar_time) {
  const CalendarDate f =
      next_trade_date(calendar, next_trade_date(calendar, trade_date(calendar, bar_time)));
  if (is_cme(calendar)) return local_time_ns(new_york_zone(), f, 18, 0);
  // The midnight that ends f is 00:00 of the date after it.
  return local_time_ns(calendar_zone(calendar), add_days(f, 1), 0, 0);
}

}  // namespace corvane::core
