#pragma once
// The current instant and the shared retry delay. Code that must be driven by a test
// reads its time from an async::Clock handed in and passes the reading here.
// Everything here is safe from any thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "core/time.hpp"

namespace corvane::core {

// The operating system's real-time clock at its finest resolution. A clock set before
// 1970 gives its (negative) reading as is; callers that must refuse that case pass the
// reading through checked_now_ns.
Timestamp now_ns();
// The reading itself, or "system time before Unix epoch" when it lies before 1970.
std::expected<Timestamp, std::string> checked_now_ns(Timestamp reading);

// One retry policy: delay of the first retry, upper bound before jitter, and a
// spread of 0..1 applied around the delay (0 turns it off).
struct Backoff {
  std::chrono::nanoseconds base{0};
  std::chrono::nanoseconds max{0};
  double jitter = 0.0;
};

// Delay before retry `attempt` (the first retry is 1; 0 counts as 1):
// min(base * 2^(attempt-1), max), the factor saturating at 2^32-1 and the product
// at the largest duration; with jitter j the delay is scaled by 1 - j + 2jr, r in
// [0,1) taken from the sub-second digits of `now` (a reading of the caller's clock; the
// system clock when not given).
std::chrono::nanoseconds backoff_delay(const Backoff& policy, std::uint32_t attempt);
std::chrono::nanoseconds backoff_delay(const Backoff& policy, std::uint32_t attempt, Timestamp now);

}  // namespace corvane::core
