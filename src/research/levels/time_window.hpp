#pragma once
// The daily time-of-day window a study trades in: positions only in bars that open at or
// after `start` and before `end`, flat outside. The record keeps the texts as given;
// parsing them and the zone, and refusing a window that crosses midnight, is the window's
// resolution, not the reader's. An absent `time_zone` means America/New_York to the code
// that applies the window.
//
// JSON: an object of `start`, `end` and `timeZone` (a key outside these three is refused,
// naming them), or an array of them in that order (`timeZone` may be left off). Plain
// value, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/time_zone.hpp"

namespace corvane::research {

// A window ready to place instants in: minutes of the day in its zone, end after start.
struct ResolvedWindow {
  std::uint32_t start = 0;  // hour × 60 + minute
  std::uint32_t end = 0;
  core::ExchangeTz zone;

  // Whether `t`, as a wall-clock time in the zone, lies in [start, end).
  bool contains(core::Timestamp t) const;
};

struct TimeWindow {
  std::string start;                     // "09:30", inclusive
  std::string end;                       // "11:30", exclusive
  std::optional<std::string> time_zone;  // an IANA zone; none: America/New_York

  // The window's times and zone, or the first refusal in this order: "window start {} is
  // not HH:MM", "window end {} is not HH:MM" (each text as written), "the window ends
  // before it starts (one crossing midnight is not supported)" (also for equal times), and
  // the zone's name as written followed by " is not an IANA time zone" (names match
  // exactly, letter case included). "9:30" and "09:30" are the same time.
  std::expected<ResolvedWindow, std::string> resolve() const;

  friend bool operator==(const TimeWindow&, const TimeWindow&) = default;
};

const core::json::Record& json_decl(core::json::Tag<TimeWindow>);

}  // namespace corvane::research
