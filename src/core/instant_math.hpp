#pragma once
// Checked arithmetic on instants. A Timestamp is signed 64-bit nanoseconds, so a sum, a
// product or a conversion from seconds can leave its range (1677-09-21T00:12:43.145224192Z
// to 2262-04-11T23:47:16.854775807Z). Every routine that computes an instant from another
// one, from a count of steps or from a wall-clock time goes through these, in one of two
// forms:
//   - checked: a result outside the range is an error with a message for the user;
//   - saturating: the result stops at the range's end, for answers that are a bound
//     ("until the session ends", a lock that holds for good).
// Never a wrapped value. Pure; safe from any thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "core/saturate.hpp"
#include "core/time.hpp"

namespace corvane::core {

inline constexpr Timestamp kFirstInstant{INT64_MIN};
inline constexpr Timestamp kLastInstant{INT64_MAX};

// "{what} is outside the range of instants (1677-09-21T00:12:43.145224192Z to
// 2262-04-11T23:47:16.854775807Z)".
std::string instant_range_error(std::string_view what);

// Division rounding toward negative infinity; b > 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// t + d.
std::expected<Timestamp, std::string> checked_add(Timestamp t, std::chrono::nanoseconds d);
constexpr Timestamp saturating_add(Timestamp t, std::chrono::nanoseconds d) {
  return Timestamp{saturating_add(t.ns, static_cast<std::int64_t>(d.count()))};
}

// The length of `count` steps of `step`.
std::expected<std::chrono::nanoseconds, std::string> checked_mul(std::int64_t count, std::chrono::nanoseconds step);

// The instant `seconds` (since 1970-01-01T00:00:00Z) and `nanos` (any sign) later.
// Before 1970 the fraction is taken from the next whole second, so the smallest instant,
// whose whole seconds alone are below the range, still converts.
std::expected<Timestamp, std::string> instant_from_seconds(std::int64_t seconds, std::int64_t nanos = 0);
// The same, stopping at the range's ends.
Timestamp saturating_instant_from_seconds(std::int64_t seconds, std::int64_t nanos = 0);

// Whole seconds since the epoch (floor) and the nanoseconds past them (0..999999999).
struct SplitInstant {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
};
constexpr SplitInstant split_seconds(Timestamp t) {
  // From the remainder, not t - s * 10^9: the product leaves the range below the
  // smallest whole second.
  std::int64_t s = t.ns / 1'000'000'000;
  std::int64_t n = t.ns % 1'000'000'000;
  if (n < 0) {
    n += 1'000'000'000;
    --s;
  }
  return {s, n};
}

}  // namespace corvane::core
