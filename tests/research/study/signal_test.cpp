// A study's signal at the last closed bar: the held trade, a change the last bar decided,
// its bracket distances, whether it re-enters, and when it can change next.
#include <gtest/gtest.h>

#include <limits>

#include "research/backtest/backtester.hpp"
#include "research/records_fixture.hpp"
#include "research/study/signal.hpp"
#include "research/study/study.hpp"

namespace corvane::research {
namespace {

using namespace testing;

// Stands for a bar with no value in the position and stop columns. It is distinct from 0, which
// asks to be flat.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kFive = 300'000'000'000;
constexpr std::int64_t kStart = 1'767'623'400'000'000'000;

// Flat bars at 100; the last one's low is `last_low`.
BarColumns bars(std::size_t n, double last_low = 100) {
  // Bars are 300 seconds apart, and no high rises above 100, so `last_low` is the one price that
  // can reach a long trade's stop.
  BarColumns b;
  for (std::size_t i = 0; i < n; ++i) {
    b.times.push_back(core::Timestamp{kStart + static_cast<std::int64_t>(i) * kFive});
    b.opens.push_back(100);
    b.highs.push_back(100);
    b.lows.push_back(i + 1 == n ? last_low : 100);
    b.closes.push_back(100);
  }
  return b;
}

// With a 0.25 tick, a stop of 8 ticks is a distance of 8 × 0.25 = 2.0 in price.
BacktestSettings settings(std::optional<double> stop_ticks = std::nullopt) {
  BacktestSettings s;
  s.tick_size = 0.25;
  s.point_value = 20;
  s.stop_ticks = stop_ticks;
  return s;
}

// Each row gives one target per bar, and the last target settles the answer. A missing value keeps
// the trade of 2 but clears `reenters`, while 0 closes it and leaves no decision time. Fractions
// become whole positions: −1.5 gives −2 and 0.4 gives 0.
TEST(StudySignal, WhereTheStrategyStandsAfterTheLastBar) {
  const std::int64_t last = kStart + 3 * kFive;
  const std::int64_t entered = kStart + kFive;  // a +2 decided on bar 0 enters at bar 1
  const struct {
    const char* name;
    std::vector<double> positions;
    double position;
    std::optional<std::int64_t> decided_at;
    bool reenters;
  } cases[] = {
      {"held, still asked", {2, 2, 2, 2}, 2, entered, true},
      {"held, no value", {2, 2, 2, kNaN}, 2, entered, false},
      {"held, then flat", {2, 2, 2, 0}, 0, std::nullopt, false},
      {"flat, −1.5", {0, 0, 0, -1.5}, -2, last, true},
      {"flat, 0.4", {0, 0, 0, 0.4}, 0, std::nullopt, false},
  };
  const Study study = ema_study();
  for (const auto& c : cases) {
    const auto s = StudySignal::decide(study, bars(4), {c.positions, {}, {}}, settings());
    ASSERT_TRUE(s) << c.name << ": " << s.error();
    EXPECT_EQ(s->position, c.position) << c.name;
    EXPECT_EQ(s->decided_at, c.decided_at ? std::optional(core::Timestamp{*c.decided_at}) : std::nullopt) << c.name;
    EXPECT_EQ(s->reenters, c.reenters) << c.name;
    EXPECT_EQ(s->bar_at.ns, last) << c.name;
    // Two five-minute bars past the last bar's time: 2 × 300 s = 600 s.
    EXPECT_EQ(s->next_at.ns, last + 600'000'000'000) << c.name;
    EXPECT_FALSE(s->stop_distance || s->target_distance || s->levels_missing) << c.name;
  }
  // One bar without a value leaves nothing held and nothing decided, and it is not an error.
  const auto one = StudySignal::decide(study, bars(1), {{kNaN}, {}, {}}, settings());
  ASSERT_TRUE(one);
  EXPECT_EQ(one->position, 0);
  EXPECT_FALSE(one->reenters || one->decided_at);
  EXPECT_EQ(StudySignal::decide(study, BarColumns{}, {}, settings()).error(), "no closed bars to decide on");
  EXPECT_EQ(StudySignal::decide(study, bars(2), {{1}, {}, {}}, settings()).error(),
            "the strategy gave 1 targets for 2 bars");
}

TEST(StudySignal, BracketDistances) {
  const Study study = ema_study();
  // Only the last bar opens a trade, so its stop value counts. 0.3 rounds to one 0.25 tick, and
  // 0.1 is raised to one tick rather than rounded to zero. A value of −1 is no stop, so the 8
  // ticks of the settings apply. With neither source there is no distance.
  const struct {
    std::vector<double> stops;
    std::optional<double> stop_ticks;
    std::optional<double> want;
  } cases[] = {
      {{kNaN, kNaN, 0.3}, std::nullopt, 0.25}, {{kNaN, kNaN, 0.1}, std::nullopt, 0.25},
      {{}, 8, 2.0},                           {{}, std::nullopt, std::nullopt},
      {{kNaN, kNaN, -1}, 8, 2.0},
  };
  for (const auto& c : cases) {
    const auto s = StudySignal::decide(study, bars(3), {{0, 0, 1}, c.stops, {}}, settings(c.stop_ticks));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->stop_distance, c.want);
    EXPECT_FALSE(s->target_distance);
  }
  // A held trade's bracket comes from the trade.
  const auto held = StudySignal::decide(study, bars(4), {{1, 1, 1, 1}, {}, {}}, settings(8));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->stop_distance, 2.0);
  // Stopped out on the last bar while still asked for: a new decision at that bar.
  const auto stopped = StudySignal::decide(study, bars(4, 97), {{1, 1, 1, 1}, {}, {}}, settings(8));
  ASSERT_TRUE(stopped);
  // The trade entered at 100 with its stop at 98, and the last low of 97 reaches it. The target is
  // still 1, so the position is asked for again and dated at bar 3, not at the first entry.
  EXPECT_EQ(stopped->position, 1);
  EXPECT_EQ(stopped->decided_at, core::Timestamp{kStart + 3 * kFive});
  EXPECT_TRUE(stopped->reenters);
}

TEST(StudySignal, NothingDecidedWaitsTwoBars) {
  Study daily = ema_study();
  daily.data.tf = core::Timeframe{1, core::TimeUnit::sessions};
  const StudySignal s = StudySignal::at_bar(daily, core::Timestamp{kStart}, true);
  // For bars of one session the wait is counted in whole days: 2 × 86,400 s = 172,800 s.
  EXPECT_EQ(s.next_at.ns, kStart + 172'800'000'000'000);
  EXPECT_TRUE(s.levels_missing);
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(s.study_id, "study-1");
}

}  // namespace
}  // namespace corvane::research
