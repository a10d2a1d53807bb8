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
#include <optional>
#include <string>

#include "core/json/fwd.hpp"

namespace corvane::research {

struct TimeWindow {
  std::string start;                     // "09:30", inclusive
  std::string end;                       // "11:30", exclusive
  std::optional<std::string> time_zone;  // an IANA zone; none: America/New_York
  friend bool operator==(const TimeWindow&, const TimeWindow&) = default;
};

const core::json::Record& json_decl(core::json::Tag<TimeWindow>);

}  // namespace corvane::research
