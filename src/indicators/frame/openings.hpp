#pragma once
// Period openings of a bar frame and the opening windows its studies still need read: the
// first trade date of a session, ISO week or month, the bar in which such a period opened,
// whether a session's opening window lines up with the frame's own bars, and the list of
// windows whose one-minute bars must be fetched. Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/session_calendar.hpp"
#include "core/time.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators {

// The first trade date of the period holding t. A period value other than session and month
// counts as a week.
core::CalendarDate period_first_trade_date(core::SessionCalendar calendar, std::int64_t t, Period kind);

// The open of the frame's bar in which the period holding t opened (the regular-hours open for
// RTH-only specs); nothing for print bars, a date without a session, or an RTH-only spec on a
// date without regular hours.
std::optional<std::int64_t> period_open(const BarSpec& spec, std::int64_t t, Period kind);

// Whether the frame's own bars line up exactly with the rule's window in session s.
bool opening_covered_by_bars(const Opening& rule, const BarSpec& spec, const core::TradingSession& s);

struct OpeningWindow {
  std::int64_t start = 0;  // [start, end), UTC ns
  std::int64_t end = 0;
  bool recent = false;  // the window's session is one of the frame's 30 newest
  friend bool operator==(const OpeningWindow&, const OpeningWindow&) = default;
};

// The windows to read for the rows' trade dates (`period_values`, oldest first): newest session
// first, rule order within one; windows the bars cover, windows not begun by `now` and windows
// read whole after they closed are left out; one window per start, with the latest end.
std::vector<OpeningWindow> opening_windows_to_read(const TimedWindows& timed, std::span<const double> period_values,
                                                   std::span<const Opening> rules, const BarSpec& spec,
                                                   std::int64_t now);

// The sessions of a run of trade-date values (YYYYMMDD), each run of equal values once;
// values that are not dates and closed dates are skipped.
std::vector<core::TradingSession> sessions_of(core::SessionCalendar calendar, std::span<const double> trade_dates);

}  // namespace corvane::indicators
