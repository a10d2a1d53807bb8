#pragma once
// When a level source is asked: the interval inside its window, the window itself (a
// named session or a daily range in a zone), and what happens outside it. Plain values
// with their JSON forms and schemas, safe from any thread.
//
// The records refuse unknown keys; every member has a default, so {} and [] read.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/time.hpp"

namespace corvane::intel {

// Outside the window: ask once for the last snapshot and keep it, never ask, or keep
// asking every `offHoursEverySeconds`.
enum class OffHours : std::uint8_t { once, never, poll };

// Named session windows. us_rth: US cash hours, 09:30 to 16:00 New York (13:00 on early
// closes), on trading days of the us_equities calendar.
enum class SessionName : std::uint8_t { us_rth };

// A named session, or a daily range from `start` to `end` (exclusive, "HH:MM") in
// `time_zone` (IANA; none or unknown: America/New_York), weekdays only unless
// `weekdays_only` is false. A window is meant to hold the session alone or both bounds;
// `contains` answers for any window.
struct WindowSpec {
  std::optional<SessionName> session;
  std::optional<std::string> time_zone;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::optional<bool> weekdays_only;

  // Whether `t` lies inside `window`; no window is always inside. A session is looked at
  // alone (zone, bounds and weekdays ignored). A range whose bound is absent or not a time
  // of day is inside at every instant; one whose end is not after its start runs over
  // midnight, equal bounds meaning the whole day. Seconds of the local time are dropped.
  static bool contains(const std::optional<WindowSpec>& window, core::Timestamp t);

  friend bool operator==(const WindowSpec&, const WindowSpec&) = default;
};

struct ScheduleSpec {
  std::uint32_t every_seconds = 60;  // inside the window, for requests without their own
  std::optional<WindowSpec> window;  // none: always inside
  OffHours off_hours = OffHours::once;
  std::optional<std::uint32_t> off_hours_every_seconds;  // none: 900 under poll
  friend bool operator==(const ScheduleSpec&, const ScheduleSpec&) = default;
};

const core::json::Enum& json_decl(core::json::Tag<OffHours>);
const core::json::Enum& json_decl(core::json::Tag<SessionName>);
const core::json::Record& json_decl(core::json::Tag<WindowSpec>);
const core::json::Record& json_decl(core::json::Tag<ScheduleSpec>);

}  // namespace corvane::intel
