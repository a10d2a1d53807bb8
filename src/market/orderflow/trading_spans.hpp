#pragma once
// Trading time inside spans of UTC nanoseconds: the session segments of a
// calendar that fall in a span, and the cut-and-merge that turns a list of
// gaps into the trading time they hold. Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/session_calendar.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

using store::TimeSpan;

// The session segments of every trade date from the date of `from` to the
// date of `to` - 1, each cut to [from, to), empty pieces dropped, in time
// order. Empty when from >= to.
std::vector<TimeSpan> open_spans_between(core::SessionCalendar calendar, std::int64_t from, std::int64_t to);

// The trading time of `spans` (each span itself when there is no calendar),
// sorted by start and merged: the answer holds disjoint spans that neither
// overlap nor touch, in start order.
std::vector<TimeSpan> merge_open_spans(std::optional<core::SessionCalendar> calendar,
                                       std::span<const TimeSpan> spans);

}  // namespace corvane::market
