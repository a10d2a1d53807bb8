/*
 * Turns second counts, step counts and offsets into 64-bit nanosecond values, using the compiler's
 * overflow-checking built-ins to notice a result that does not fit. The checked routines answer
 * overflow with a message naming the operands, while the saturating one picks an end of the range.
 */
#include "core/instant_math.hpp"

#include <fmt/format.h>

namespace corvane::core {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// seconds * 10^9 + nanos, with the fraction borrowed from the next second before 1970.
bool seconds_to_nanos(std::int64_t seconds, std::int64_t nanos, std::int64_t& out) {
  // The smallest instant is -9223372037 s plus 145224192 ns, and -9223372037 * 10^9 alone
  // overflows. Moving one second across gives -9223372036 s and -854775808 ns, whose product and
  // sum both fit.
  if (seconds < 0 && nanos > 0) {
    seconds += 1;
    nanos -= kNanosPerSecond;
  }
  // On failure out may hold a wrapped value, so callers use it only when this returns true.
  return !__builtin_mul_overflow(seconds, kNanosPerSecond, &out) && !__builtin_add_overflow(out, nanos, &out);
}

}  // namespace

std::string instant_range_error(std::string_view what) {
  return fmt::format("{} is outside the range of instants ({} to {})", what, kFirstInstant.to_rfc3339(),
                     kLastInstant.to_rfc3339());
}

std::expected<Timestamp, std::string> checked_add(Timestamp t, std::chrono::nanoseconds d) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(t.ns, static_cast<std::int64_t>(d.count()), &out))
    return std::unexpected(instant_range_error(fmt::format("{} plus {} ns", t.to_rfc3339(), d.count())));
  return Timestamp{out};
}

std::expected<std::chrono::nanoseconds, std::string> checked_mul(std::int64_t count, std::chrono::nanoseconds step) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(count, static_cast<std::int64_t>(step.count()), &out))
    return std::unexpected(instant_range_error(fmt::format("{} steps of {} ns", count, step.count())));
  return std::chrono::nanoseconds{out};
}

std::expected<Timestamp, std::string> instant_from_seconds(std::int64_t seconds, std::int64_t nanos) {
  std::int64_t out = 0;
  if (!seconds_to_nanos(seconds, nanos, out))
    return std::unexpected(instant_range_error(fmt::format("{} s and {} ns after 1970-01-01", seconds, nanos)));
  return Timestamp{out};
}

Timestamp saturating_instant_from_seconds(std::int64_t seconds, std::int64_t nanos) {
  std::int64_t out = 0;
  if (seconds_to_nanos(seconds, nanos, out)) return Timestamp{out};
  // Zero seconds cannot overflow, so the sign of the seconds tells which end was passed.
  return seconds < 0 ? kFirstInstant : kLastInstant;
}

}  // namespace corvane::core
