#pragma once
// What a replay of a saved trade date needs of the saved prints: when the
// replay starts, and the day itself (prints, covered spans, saved contract);
// and the exchange contract a live instrument names as of today.
//
// Threading: load_replay_day blocks on the tick store (run it on the blocking
// pool); the other two are pure and safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/instrument.hpp"
#include "core/session_calendar.hpp"
#include "market/saved_series.hpp"

namespace corvane::market {

// The exchange contract the instrument names, a one-digit contract year read
// against the current UTC year; none when it names none.
std::optional<core::ExchangeContract> contract_as_of_today(const core::Instrument& instrument,
                                                           const core::WallClock& clock = core::system_wall_clock());

// When a replay of `trade_date` whose saved prints begin at `t` starts: `t`
// floored to its minute on the calendar's bar grid, or the session's open
// when that is earlier.
std::int64_t replay_start_time(core::SessionCalendar calendar, core::CalendarDate trade_date, std::int64_t t);

struct ReplayDay {
  std::vector<StoredPrint> prints;  // time order
  std::vector<TimeSpan> spans;      // the day's covered spans, start order
  std::optional<SavedContract> contract;
};

// The saved day of a series; the error is the text to show.
std::expected<ReplayDay, std::string> load_replay_day(const SavedSeries& series, core::CalendarDate trade_date);

}  // namespace corvane::market
