#pragma once
// The bookkeeping of an instrument's background read of older prints from
// its connection: what was read already, whether a read runs and over which
// span, and whether it waits after a failure. One read runs per instrument:
// a claim starts a read only from Idle or after a wait is over; otherwise it
// widens the running read's span.
//
// Threading: a plain value kept behind its owner's short mutex; never hold
// that mutex across a wait.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "async/clock.hpp"
#include "core/session_calendar.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

using store::TimeSpan;

struct OlderReadIdle {
  friend bool operator==(const OlderReadIdle&, const OlderReadIdle&) = default;
};
struct OlderReadRunning {
  std::int64_t from = 0;
  std::int64_t to = 0;
  friend bool operator==(const OlderReadRunning&, const OlderReadRunning&) = default;
};
struct OlderReadWaiting {
  std::int64_t floor = 0;  // nothing before it is read while the wait lasts
  async::MonoTime until{};
  friend bool operator==(const OlderReadWaiting&, const OlderReadWaiting&) = default;
};
using OlderReadStatus = std::variant<OlderReadIdle, OlderReadRunning, OlderReadWaiting>;

struct OlderReadClaim {
  bool start = false;    // the caller must start a read
  bool running = false;  // a read runs once the claim is made
  friend bool operator==(const OlderReadClaim&, const OlderReadClaim&) = default;
};

inline constexpr std::int64_t kOlderPieceNs = 1'800'000'000'000;  // 30 minutes

struct OlderReadState {
  std::vector<TimeSpan> held;  // read already; sorted, never overlapping or touching
  OlderReadStatus status;
  std::uint32_t failures = 0;  // failed reads since the last success, saturating
  bool gaps_left = false;

  // Claims the read of [from, to) when `asked`.
  OlderReadClaim claim(std::int64_t from, std::int64_t to, bool asked, async::MonoTime now);
  // The newest half hour (less at the start of a trading stretch) of the
  // newest trading time that is wanted, inside [from, to), not held and not
  // behind the floor of a wait still in force; none when nothing is missing.
  std::optional<TimeSpan> next_piece(core::SessionCalendar calendar, std::span<const TimeSpan> wanted,
                                     std::int64_t from, std::int64_t to, async::MonoTime now) const;
  // Records a piece as read (its save tried) and clears the failures.
  void mark_held(std::int64_t start, std::int64_t end);
};

// Whether a read of older prints is worth asking for: a wanted span [from, to) for
// which the state still has a piece among the open (missing) spans. No wanted span:
// false.
bool older_piece_wanted(std::optional<TimeSpan> wanted, const OlderReadState& state, core::SessionCalendar calendar,
                        std::span<const TimeSpan> open, async::MonoTime now);

// The wait after the n-th failure in a row: 60 s doubling, at most 1800 s.
std::chrono::seconds older_read_retry_wait(std::uint32_t failures);

}  // namespace corvane::market
