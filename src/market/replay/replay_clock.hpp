#pragma once
// The clock of one open replay: the replay time moves at `speed` seconds of
// the saved day per second while playing and never passes `end`. Elapsed
// time is measured on the monotonic clock, so a change of the system time
// does not move a replay.
//
// Threading: a plain value. The replay keeps it in a watch cell; change it
// only inside the cell's modify step (`update` does not block) so every
// reader sees each change.
#include <cstdint>
#include <expected>
#include <optional>

#include "async/clock.hpp"
#include "host/tool_error.hpp"

namespace corvane::market {

struct ReplayClock {
  static constexpr std::uint32_t kMinSpeed = 1;
  static constexpr std::uint32_t kMaxSpeed = 600;

  async::MonoTime base{};    // when `cursor` was last set
  std::int64_t cursor = 0;   // the replay time at `base`, UTC ns
  std::int64_t end = 0;      // the end of the replayed stretch, UTC ns
  std::uint32_t speed = 1;   // 1 to 600
  bool playing = false;

  // The replay time at `now`.
  std::int64_t now(async::MonoTime now) const;

  // Plays, pauses or changes the speed at `now`: the time played so far is
  // folded into `cursor` and `base` moves to `now`. Without a play request a
  // playing clock keeps playing only while it is before its end; a speed is
  // clamped into 1 to 600 (0 becomes 1).
  void update(async::MonoTime now, std::optional<bool> play, std::optional<std::uint32_t> new_speed);

  friend bool operator==(const ReplayClock&, const ReplayClock&) = default;
};

// The start of a volume profile's window in range mode: `from`, which that
// mode requires.
std::expected<std::int64_t, host::ToolErrorInfo> profile_range_start(std::optional<std::int64_t> from);

}  // namespace corvane::market
