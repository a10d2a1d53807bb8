// The replay clock's updates (play, pause, speed) and the profile's range
// start.
#include "market/replay/replay_clock.hpp"

#include <gtest/gtest.h>

namespace corvane::market {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t kSec = 1'000'000'000;
const async::MonoTime t0 = async::MonoTime{} + 1000h;
const std::int64_t ten = 36'000 * kSec;  // 10:00:00 of the replayed day

ReplayClock clock_at(bool playing, std::int64_t end = ten + 3'600 * kSec) {
  return ReplayClock{t0, ten, end, 60, playing};
}

TEST(ReplayClock, PlayingFoldsElapsedTimeIntoTheCursor) {
  auto c = clock_at(true);
  c.update(t0 + 2s, std::nullopt, std::nullopt);
  EXPECT_EQ(c.cursor, ten + 120 * kSec);
  EXPECT_EQ(c.base, t0 + 2s);
  EXPECT_TRUE(c.playing);
  EXPECT_EQ(c.now(t0 + 3s), ten + 180 * kSec);
  // No request at all: re-anchored, the replay time unchanged.
  const auto before = c.now(t0 + 4s);
  c.update(t0 + 4s, std::nullopt, std::nullopt);
  EXPECT_EQ(c.cursor, before);
  EXPECT_EQ(c.now(t0 + 4s), before);
}

TEST(ReplayClock, ReachingTheEndStopsUnlessPlayIsAsked) {
  struct Case {
    std::optional<bool> play;
    bool playing_after;
  };
  for (const auto& c : {Case{std::nullopt, false}, Case{true, true}, Case{false, false}}) {
    auto clock = clock_at(true, ten + 5 * 60 * kSec);  // five replayed minutes before the end
    clock.update(t0 + 1s, std::nullopt, std::nullopt);
    EXPECT_EQ(clock.cursor, ten + 60 * kSec);
    clock.update(t0 + 10s, c.play, std::nullopt);
    EXPECT_EQ(clock.cursor, clock.end);
    EXPECT_EQ(clock.playing, c.playing_after);
    EXPECT_EQ(clock.now(t0 + 100s), clock.end);
  }
}

TEST(ReplayClock, APausedClockStaysPausedAndKeepsItsCursor) {
  auto c = clock_at(false);
  c.update(t0 + 30s, std::nullopt, std::nullopt);
  EXPECT_FALSE(c.playing);
  EXPECT_EQ(c.cursor, ten);
  EXPECT_EQ(c.base, t0 + 30s);
  EXPECT_EQ(c.now(t0 + 90s), ten);
  // Played from here, it moves from `cursor`, not from the old base.
  c.update(t0 + 30s, true, std::nullopt);
  EXPECT_EQ(c.now(t0 + 31s), ten + 60 * kSec);
  // A base in the future counts no time.
  EXPECT_EQ(c.now(t0), ten);
}

TEST(ReplayClock, SpeedIsClampedAndTimeSaturates) {
  for (auto [asked, stored] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 1}, {1, 1}, {600, 600}, {601, 600}, {100'000, 600}}) {
    auto c = clock_at(false);
    c.update(t0, std::nullopt, asked);
    EXPECT_EQ(c.speed, stored) << asked;
  }
  auto far = ReplayClock{t0, std::numeric_limits<std::int64_t>::max() - kSec, std::numeric_limits<std::int64_t>::max(),
                         600, true};
  EXPECT_EQ(far.now(t0 + 1000h), std::numeric_limits<std::int64_t>::max());
}

TEST(ProfileRangeStart, RangeModeNeedsFrom) {
  EXPECT_EQ(profile_range_start(42), 42);
  auto missing = profile_range_start(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_EQ(missing.error().message, "range mode needs from");
}

}  // namespace
}  // namespace corvane::market
