/*
 * Finds where an instant stands in a market's trading hours. Opening and closing times are turned
 * into instants date by date in the market's own zone, so they follow its clock changes. The hours
 * and the zones sit in two tables indexed by the `MarketSession` value, and both must keep the
 * enum's order.
 */
#include "core/market_session.hpp"

#include "core/calendar.hpp"

namespace corvane::core {
namespace {

struct MarketHours {
  std::string_view city;
  const char* zone;
  unsigned open_h, open_m, close_h, close_m;
};

const MarketHours& market_hours(MarketSession s) {
  static const MarketHours table[] = {
      {"New York", "America/New_York", 9, 30, 16, 0},
      {"London", "Europe/London", 8, 0, 16, 30},
      {"Tokyo", "Asia/Tokyo", 9, 0, 15, 30},
  };
  return table[static_cast<int>(s)];
}

const date::time_zone& market_zone(MarketSession s) {
  // Looked up once, on the first call; `locate_zone` throws when the zone database lacks a name.
  static const date::time_zone* zones[] = {
      date::locate_zone("America/New_York"),
      date::locate_zone("Europe/London"),
      date::locate_zone("Asia/Tokyo"),
  };
  return *zones[static_cast<int>(s)];
}

}  // namespace

std::string_view market_session_city(MarketSession session) { return market_hours(session).city; }

MarketBoundary next_boundary(MarketSession session, Timestamp t) {
  const MarketHours& h = market_hours(session);
  const date::time_zone& zone = market_zone(session);
  CalendarDate d = local_date_time(zone, t).date;
  // A session closes at the latest three days on (Friday evening to Monday), so a week is ample.
  for (int i = 0; i < 7; ++i, d = add_days(d, 1)) {
    if (weekday_index(d) >= 5) continue;
    const Timestamp open = local_time_ns(zone, d, h.open_h, h.open_m);
    const Timestamp close = local_time_ns(zone, d, h.close_h, h.close_m);
    // The open belongs to the session, the close does not. Friday 17:00 in London is past 16:30,
    // the weekend is skipped and Monday 08:00 comes back as an open.
    if (t < close) return t < open ? MarketBoundary{true, open} : MarketBoundary{false, close};
  }
  return {false, t};  // unreachable: every week has weekdays
}

}  // namespace corvane::core
