// The schedule of a level source: its JSON declarations and the window rule.
#include "intel/source/spec/schedule.hpp"

#include "core/calendar.hpp"
#include "core/json/declare.hpp"
#include "intel/source/spec/time_of_day.hpp"
#include "intel/source/spec/zone.hpp"

namespace corvane::intel {

namespace json = core::json;

// The cases run from the least to the most specific information: no window, a named session, then
// a daily range compared in minutes of the local day.
bool WindowSpec::contains(const std::optional<WindowSpec>& window, core::Timestamp t) {
  if (!window) return true;
  if (window->session) {
    constexpr auto kCalendar = core::SessionCalendar::us_equities;
    // The instant is first mapped to its trade date, then that date's session is looked up. Either
    // the session or its `rth` part can be missing, and then `t` is outside. The end instant
    // itself is outside too.
    const auto session = core::session(kCalendar, core::trade_date(kCalendar, t));
    return session && session->rth && session->rth->start <= t && t < session->rth->end;
  }
  const auto start = window->start ? parse_hhmm(*window->start) : std::nullopt;
  const auto end = window->end ? parse_hhmm(*window->end) : std::nullopt;
  // A range that cannot be evaluated counts as open, so a bad bound never silences a source here;
  // check_window is what reports it.
  if (!start || !end) return true;
  const auto local = core::local_date_time(zone_or_new_york(window->time_zone), t);
  // The weekday is that of `t` itself, not of the day the range began. For a range of 18:00 to
  // 02:00, Saturday 01:00 is therefore outside and Monday 01:00 is inside.
  if (window->weekdays_only.value_or(true) && core::weekday_index(local.date) >= 5) return false;
  // Truncating to minutes keeps 15:59:59 at 959, still before an end of 16:00 (960).
  const auto m = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::minutes>(local.time_of_day).count());
  if (*start < *end) return *start <= m && m < *end;
  // A range over midnight is the union of two pieces. From 18:00 (1080) to 17:00 (1020), 10:00
  // (600) is inside by the second test and 17:30 (1050) fails both.
  return m >= *start || m < *end;
}

// The words are the JSON spellings, so changing one breaks specs that use it. The default `once`
// is set in the ScheduleSpec record, not here.
const json::Enum& json_decl(json::Tag<OffHours>) {
  static const json::Enum e =
      json::enumeration<OffHours>("OffHours", "Outside the window.")
          .word(OffHours::once, "once", "Ask once for the last snapshot, then keep it (default).")
          .word(OffHours::never, "never", "Never ask: only what was received inside the window is shown.")
          .word(OffHours::poll, "poll", "Keep asking, every `offHoursEverySeconds`.");
  return e;
}

const json::Enum& json_decl(json::Tag<SessionName>) {
  static const json::Enum e =
      json::enumeration<SessionName>("SessionName", "Named session windows.")
          .word(SessionName::us_rth, "us_rth",
                "US cash hours: 09:30\u201316:00 New York (13:00 on early closes), NYSE trading days.");
  return e;
}

// Nothing is required, so a window with neither session nor bounds reads; `contains` treats it as
// always inside, while check_window reports it.
const json::Record& json_decl(json::Tag<WindowSpec>) {
  static const json::Record r =
      json::record<WindowSpec>("WindowSpec",
                               "A session window: a named session, or a daily time range in a time "
                               "zone.")
          .field("session", &WindowSpec::session,
                 "A named session: `us_rth` (US cash hours, 09:30\u201316:00 New York, 13:00 on "
                 "early closes,\ntrading days only).")
          .defaulted()
          .field("timeZone", &WindowSpec::time_zone,
                 "IANA time zone of `start` and `end` (default `America/New_York`).")
          .defaulted()
          .field("start", &WindowSpec::start, "Start, `HH:MM`.")
          .defaulted()
          .field("end", &WindowSpec::end, "End, `HH:MM` (exclusive).")
          .defaulted()
          .field("weekdaysOnly", &WindowSpec::weekdays_only, "Weekdays only (default true).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The defaults 60 and `once` repeat the struct initializers and must change with them. The minimum
// of 5 seconds is enforced by validate, not while reading.
const json::Record& json_decl(json::Tag<ScheduleSpec>) {
  static const json::Record r =
      json::record<ScheduleSpec>("ScheduleSpec", "When a source is asked.")
          .field("everySeconds", &ScheduleSpec::every_seconds,
                 "Seconds between requests inside the window (at least 5; default 60). A request "
                 "is only\nmade while something is shown or asked for.")
          .defaulted(60)
          .field("window", &ScheduleSpec::window, "When the vendor's data moves; always when absent.")
          .defaulted()
          .field("offHours", &ScheduleSpec::off_hours, "What happens outside the window.")
          .defaulted(OffHours::once)
          .field("offHoursEverySeconds", &ScheduleSpec::off_hours_every_seconds,
                 "Seconds between requests outside the window, with `offHours: poll` (default: 15 "
                 "minutes).")
          .defaulted()
          .refuse_unknown();
  return r;
}

}  // namespace corvane::intel
