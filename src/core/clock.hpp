#pragma once
// The wall clock seam, the current instant and the shared retry delay.
// Everything here is safe from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "core/time.hpp"

namespace corvane::core {

// Source of wall-clock time. Production code uses system_wall_clock(); tests pass
// a ManualClock. Implementations must be safe from any thread.
class WallClock {
 public:
  virtual ~WallClock() = default;
  // Signed nanoseconds since the Unix epoch (negative before 1970).
  virtual std::int64_t wall_ns() const = 0;
};

// The operating system's real-time clock at its finest resolution.
const WallClock& system_wall_clock();

// A clock that moves only when told to.
class ManualClock final : public WallClock {
 public:
  explicit ManualClock(std::int64_t ns = 0) : ns_(ns) {}
  std::int64_t wall_ns() const override { return ns_.load(std::memory_order_relaxed); }
  void set(std::int64_t ns) { ns_.store(ns, std::memory_order_relaxed); }
  void advance(std::chrono::nanoseconds d) { ns_.fetch_add(d.count(), std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> ns_;
};

// The current instant. A clock set before 1970 gives its (negative) reading as is;
// callers that must refuse that case use checked_now_ns.
Timestamp now_ns();
Timestamp now_ns(const WallClock& clock);
// Fails with "system time before Unix epoch" when the clock reads before 1970.
std::expected<Timestamp, std::string> checked_now_ns(const WallClock& clock);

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
// [0,1) taken from the clock's sub-second digits.
std::chrono::nanoseconds backoff_delay(const Backoff& policy, std::uint32_t attempt);
std::chrono::nanoseconds backoff_delay(const Backoff& policy, std::uint32_t attempt,
                                       const WallClock& clock);

}  // namespace corvane::core
