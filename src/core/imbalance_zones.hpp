#pragma once
// Stacked-imbalance zones that stay open for alerts: a zone lives through the two trade dates
// after its footprint bar's, until the market trades back into it. Pure, safe from any thread.
//
// The imbalance cells and their stacked runs are order flow's to find; these routines take the
// runs as found and apply the calendar and the later bars. Prices are the caller's exact decimal
// type (anything ordered with +).
#include <cstdint>
#include <span>
#include <vector>

#include "core/session_calendar.hpp"
#include "core/time.hpp"

namespace corvane::core {

// When a zone of a footprint bar at `bar_time` closes: f is the trade date two trade dates after
// the bar's; the window ends at 18:00 New York of f on a CME calendar, else at 00:00 of f + 1
// (New York; UTC for crypto24x7).
Timestamp imbalance_zone_window_end(SessionCalendar calendar, Timestamp bar_time);

// A stacked run of imbalance rows of one footprint bar.
template <class Price, class Side>
struct StackedRun {
  Price lowest_row;
  Price highest_row;
  std::uint32_t rows = 0;
  Side side{};
};

// One footprint bar's time, row height and stacked runs, in the order order flow found them.
template <class Price, class Side>
struct FootprintRuns {
  Timestamp time;
  Price row_size;
  std::vector<StackedRun<Price, Side>> runs;
};

// A bar after the footprint bars: its time, high and low.
template <class Price>
struct LaterBar {
  Timestamp time;
  Price high;
  Price low;
};

template <class Price, class Side>
struct OpenZone {
  Timestamp bar_time;
  Price bottom;
  Price top;
  Timestamp window_end;
  std::uint32_t rows = 0;
  Side side{};
};

// The zones still open at `now`, in the order of their bars and runs. A zone spans its lowest
// row price to its highest row price plus the row height; a later bar at or after the window's
// end, or one that trades into the zone (low below the top, high at or above the bottom), drops
// it. `later` is oldest first.
template <class Price, class Side>
std::vector<OpenZone<Price, Side>> open_imbalance_zones(
    SessionCalendar calendar, std::span<const FootprintRuns<Price, Side>> footprints,
    std::span<const LaterBar<Price>> later, Timestamp now) {
  std::vector<OpenZone<Price, Side>> out;
  for (const auto& f : footprints) {
    if (f.runs.empty()) continue;
    const Timestamp window_end = imbalance_zone_window_end(calendar, f.time);
    for (const auto& run : f.runs) {
      const Price bottom = run.lowest_row;
      const Price top = run.highest_row + f.row_size;
      bool open = true;
      for (const auto& bar : later) {
        if (bar.time <= f.time) continue;
        if (!(bar.time < window_end) || (bar.low < top && !(bar.high < bottom))) {
          open = false;
          break;
        }
      }
      if (open && now < window_end) {
        out.push_back({f.time, bottom, top, window_end, run.rows, run.side});
      }
    }
  }
  return out;
}

}  // namespace corvane::core
