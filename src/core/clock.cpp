/*
 * Reads the system clock and works out how long to wait before a retry. The two-argument
 * backoff_delay takes a fresh reading and passes it to the three-argument one, which uses it only
 * for jitter.
 */
#include "core/clock.hpp"

#include <cmath>
#include <limits>

namespace corvane::core {
Timestamp now_ns() {
  return Timestamp{
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count()};
}

std::expected<Timestamp, std::string> checked_now_ns(Timestamp reading) {
  if (reading.ns < 0) return std::unexpected(std::string("system time before Unix epoch"));
  return reading;
}

std::chrono::nanoseconds backoff_delay(const Backoff& policy, std::uint32_t attempt) {
  return backoff_delay(policy, attempt, now_ns());
}

std::chrono::nanoseconds backoff_delay(const Backoff& policy, std::uint32_t attempt, Timestamp at) {
  using std::chrono::nanoseconds;
  const std::uint32_t k = attempt == 0 ? 0 : attempt - 1;
  // Attempt 4 gives k = 3 and factor 8, so a 1 s base waits 8 s before the cap.
  const std::int64_t factor = k < 32 ? (std::int64_t{1} << k) : std::int64_t{4294967295};
  std::int64_t d = 0;
  if (__builtin_mul_overflow(policy.base.count(), factor, &d)) d = nanoseconds::max().count();
  d = std::min(d, policy.max.count());
  if (policy.jitter == 0.0) return nanoseconds{d};
  const std::int64_t now = at.ns;
  double r = 0.0;
  // A reading ending in 6789 ns gives r = 0.6789; one before 1970 keeps r at 0, the shortest
  // delay.
  if (now >= 0) r = static_cast<double>((now % 1'000'000'000) % 10'000) / 10'000.0;
  const double seconds = static_cast<double>(d) / 1e9 * (1.0 - policy.jitter + 2.0 * policy.jitter * r);
  const double ns = std::round(seconds * 1e9);
  // The negated test also catches NaN, and the limit lies just under 2^63, so larger values never
  // reach the cast.
  if (!(ns < 9.2e18)) return nanoseconds::max();
  return nanoseconds{static_cast<std::int64_t>(ns)};
}

}  // namespace corvane::core
