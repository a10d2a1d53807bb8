// MAE and MFE from 1-minute bars.
#include <gtest/gtest.h>

#include <vector>

#include "journal/trades/excursion.hpp"

namespace corvane::journal {
namespace {

// A point is worth 2 * 20 = 40. The long's worst price is the low of 99, so -40, and its best the
// high of 101.25, so 50. The short swaps the two.
TEST(Excursion, FromTheBarsHighsAndLows) {
  const std::vector<BarRange> bars = {{100.5, 99.5}, {101.25, 99.0}, {100.0, 99.0}};
  const Excursion l = measure_excursion(core::Side::buy, 100.0, 2, 20, bars, 7);
  EXPECT_EQ(l.mae, -40.0);
  EXPECT_EQ(l.mae_price, 99.0);
  EXPECT_EQ(l.mfe, 50.0);
  EXPECT_EQ(l.mfe_price, 101.25);
  EXPECT_EQ(l.bars, 3u);
  EXPECT_EQ(l.closed_at, 7);
  const Excursion s = measure_excursion(core::Side::sell, 100.0, 2, 20, bars, 7);
  EXPECT_EQ(s.mae, -50.0);
  EXPECT_EQ(s.mae_price, 101.25);
  EXPECT_EQ(s.mfe, 40.0);
  EXPECT_EQ(s.mfe_price, 99.0);
  // The price never goes below the entry, so the adverse excursion is 0 at the entry price itself,
  // not at a bar's low.
  const std::vector<BarRange> up = {{101, 100}, {102, 100.5}};
  const Excursion never = measure_excursion(core::Side::buy, 100.0, 1, 20, up, 7);
  EXPECT_EQ(never.mae, 0.0);
  EXPECT_EQ(never.mae_price, 100.0);
}

// Plain integer division rounds toward zero and would put -1 in minute 0; it belongs to the minute
// before.
TEST(Excursion, MinutesFloorTowardEarlierTimes) {
  constexpr std::int64_t kMin = 60'000'000'000;
  struct Case {
    std::int64_t ns, floor;
  };
  for (const Case c : {Case{10 * kMin + 42'000'000'000, 10 * kMin}, Case{10 * kMin, 10 * kMin}, Case{-1, -kMin},
                       Case{-kMin, -kMin}})
    EXPECT_EQ(floor_to_minute(c.ns), c.floor) << c.ns;
}

}  // namespace
}  // namespace corvane::journal
