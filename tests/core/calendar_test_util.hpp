#pragma once
// Small helpers for the calendar tests: wall-clock instants and readable instants.
#include <chrono>
#include <ostream>
#include <string>

#include <date/date.h>
#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/time.hpp"

namespace corvane::core::testing {

inline CalendarDate D(int y, unsigned m, unsigned d) { return CalendarDate{y, m, d}; }

// The instant of a New York wall-clock time.
inline Timestamp NY(int y, unsigned m, unsigned d, unsigned h, unsigned min, unsigned s = 0) {
  return Timestamp{local_time_ns(new_york_zone(), D(y, m, d), h, min).ns +
                   std::int64_t{s} * 1'000'000'000};
}

// The instant of a UTC wall-clock time, built without the zone code.
inline Timestamp UTC(int y, unsigned m, unsigned d, unsigned h, unsigned min) {
  const auto t = date::sys_days{D(y, m, d).ymd} + std::chrono::hours{h} + std::chrono::minutes{min};
  return Timestamp{std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count()};
}

// "2026-03-17 18:00:00Z" for failure messages.
inline std::string show(Timestamp t) {
  const auto tp = date::sys_time<std::chrono::nanoseconds>{std::chrono::nanoseconds{t.ns}};
  return date::format("%F %TZ", date::floor<std::chrono::seconds>(tp));
}

inline std::string show(CalendarDate d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year(), d.month(), d.day());
}

}  // namespace corvane::core::testing

namespace corvane::core {
inline void PrintTo(Timestamp t, std::ostream* os) { *os << testing::show(t); }
inline void PrintTo(CalendarDate d, std::ostream* os) { *os << testing::show(d); }
inline void PrintTo(const SessionWindow& w, std::ostream* os) {
  *os << "[" << testing::show(w.start) << ", " << testing::show(w.end) << ")";
}
}  // namespace corvane::core
