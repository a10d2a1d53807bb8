#pragma once
// The price range of the first minutes of a session, from its bars: the shared
// computation behind the opening range and the initial balance. Pure, safe from
// any thread.
#include <cstdint>
#include <optional>
#include <span>

#include "core/bars.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"

namespace corvane::core {

struct RangeOfBars {
  Price high;
  Price low;
  Timestamp start;   // the window's start
  Timestamp end;     // start + minutes, but not past the given end
  Timestamp as_of;   // the cut-off used: as-of, but not past `end`
  std::uint32_t minutes = 0;
  CalendarDate trade_date;

  // In exact decimals: (high + low) / 2, high + k × (high − low) and low − k × (high − low);
  // none only when a step leaves the decimal range.
  std::optional<Price> mid() const;
  std::optional<Price> extend_up(const ExactDecimal& k) const;
  std::optional<Price> extend_down(const ExactDecimal& k) const;

  friend bool operator==(const RangeOfBars&, const RangeOfBars&) = default;
};

// The highest high and lowest low of the bars (oldest first, each `bar_length_ns`
// long) that start at or after `start`, before the cut-off, and end inside the
// window. None when no bar counts. Pass the largest Timestamp as `as_of` for no
// limit.
std::optional<RangeOfBars> opening_range_of_bars(const TradingSession& session, Timestamp start,
                                                 Timestamp end, std::uint32_t minutes,
                                                 std::span<const Bar> bars,
                                                 std::int64_t bar_length_ns, Timestamp as_of);

}  // namespace corvane::core
