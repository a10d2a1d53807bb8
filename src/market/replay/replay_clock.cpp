/*
 * Computes replay time as a stored cursor plus elapsed monotonic time multiplied by speed, capped
 * at the end. An update first folds the time played so far into the cursor, then applies the new
 * play state and speed, so a speed change affects only what follows.
 */
#include "market/replay/replay_clock.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace corvane::market {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// cursor + elapsed x speed, each step saturating at the largest time.
std::int64_t reached(const ReplayClock& c, async::MonoTime now) {
  const std::int64_t elapsed =
      now > c.base ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - c.base).count() : 0;
  // Dividing first avoids overflow in the product; the floor of 1 keeps a stored speed of 0 from
  // dividing by zero.
  const std::int64_t advance = elapsed > kMax / std::max<std::int64_t>(c.speed, 1) ? kMax : elapsed * c.speed;
  return c.cursor > kMax - advance ? kMax : c.cursor + advance;
}

}  // namespace

std::int64_t ReplayClock::now(async::MonoTime t) const {
  return playing ? std::min(reached(*this, t), end) : cursor;
}

void ReplayClock::update(async::MonoTime now, std::optional<bool> play, std::optional<std::uint32_t> new_speed) {
  bool before_end = false;
  if (playing) {
    const std::int64_t r = reached(*this, now);
    cursor = std::min(r, end);
    before_end = r < end;
  }
  // Moves even while paused, otherwise the paused time would count as played once playing starts.
  base = now;
  playing = play.value_or(playing && before_end);
  if (new_speed) speed = std::clamp(*new_speed, kMinSpeed, kMaxSpeed);
}

std::expected<std::int64_t, host::ToolErrorInfo> profile_range_start(std::optional<std::int64_t> from) {
  if (from) return *from;
  return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::invalid_input, "range mode needs from"));
}

}  // namespace corvane::market
