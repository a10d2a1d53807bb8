/*
 * Turns a window's texts into minutes of the day and a zone, then tests instants against them.
 * resolve() does the parsing and refusing, so contains() compares plain numbers and has no refusal
 * to report. The JSON record at the end carries the texts unparsed, so a badly written time shows
 * up at resolve() and not while reading.
 */
#include "research/levels/time_window.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <chrono>

#include "core/json/declare.hpp"
#include "intel/source/spec/time_of_day.hpp"

namespace corvane::research {

namespace json = core::json;

std::expected<ResolvedWindow, std::string> TimeWindow::resolve() const {
  const auto from = intel::parse_hhmm(start);
  if (!from) return std::unexpected(fmt::format("window start {} is not HH:MM", start));
  const auto until = intel::parse_hhmm(end);
  if (!until) return std::unexpected(fmt::format("window end {} is not HH:MM", end));
  // Keeps start below end, which the single range test in contains() relies on: 22:00 to 02:00
  // would be 1320 and 120, and no minute satisfies both halves.
  if (*until <= *from) return std::unexpected("the window ends before it starts (one crossing midnight is not supported)");
  const std::string_view zone_name = time_zone ? std::string_view(*time_zone) : std::string_view("America/New_York");
  const auto zone = core::ExchangeTz::find(zone_name);
  if (!zone) return std::unexpected(fmt::format("{} is not an IANA time zone", zone_name));
  return ResolvedWindow{*from, *until, *zone};
}

bool ResolvedWindow::contains(core::Timestamp t) const {
  using namespace std::chrono;
  const sys_time<nanoseconds> at{nanoseconds(t.ns)};
  const auto local = zone.zone().to_local(at);
  // Taking off local midnight leaves the wall-clock time of day, and flooring drops the seconds:
  // 11:29:59 gives 689, still inside a window that ends at 11:30 (690).
  const auto minute = floor<minutes>(local - floor<days>(local)).count();
  return minute >= start && minute < end;
}

const json::Record& json_decl(json::Tag<TimeWindow>) {
  using W = TimeWindow;
  static const json::Record r =
      json::record<W>("TimeWindow", "A daily time-of-day window a study trades in.")
          .field("start", &W::start,
                 "Start, `HH:MM` (inclusive): the first bar that may hold a position opens at or "
                 "after it.")
          .field("end", &W::end,
                 "End, `HH:MM` (exclusive): positions are closed at the first bar's open at or "
                 "after it.")
          .field("timeZone", &W::time_zone, "IANA zone (default `America/New_York`).")
          .defaulted()
          .refuse_unknown();
  return r;
}

}  // namespace corvane::research
