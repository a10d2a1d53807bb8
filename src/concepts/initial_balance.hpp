#pragma once
// The initial balance (IB): the range of the first 30 or 60 minutes of the newest
// regular session that has opened, as seven levels of the group "ib": high, low, mid,
// and the lines 50% and 100% of the range beyond each side. Labels say when the window
// is still forming, and name the session's date once it is not today's.
//
// Threading: `initial_balance_levels` is pure; `compute_initial_balance` awaits one bar
// read on the calling task and keeps no state.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/bars.hpp"
#include "core/instrument.hpp"
#include "core/levels.hpp"
#include "core/opening_range.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"

namespace corvane::concepts {

// One-minute bars of [from, to), at most `limit`; none when the read failed.
using MinuteBarRead = std::function<boost::asio::awaitable<std::optional<std::vector<core::Bar>>>(
    core::Timestamp from, core::Timestamp to, std::uint32_t limit)>;

// "Tue 3 Mar": English weekday and month abbreviations whatever the locale.
std::string short_day_text(core::CalendarDate date);

// The seven levels of an initial balance, in order high, low, mid, high50, low50,
// high100, low100.
std::vector<core::Level> initial_balance_levels(const core::InstrumentId& instrument, const core::RangeOfBars& ib,
                                                core::CalendarDate today);

// The IB levels of the newest session whose regular window opened before `now`; none
// when no such session, the bar read failed, or no bar of the window counts.
// `minutes` is the window length (30 or 60).
boost::asio::awaitable<std::vector<core::Level>> compute_initial_balance(core::InstrumentId instrument,
                                                                         core::SessionCalendar calendar,
                                                                         core::Timestamp now, std::uint32_t minutes,
                                                                         MinuteBarRead read);

}  // namespace corvane::concepts
