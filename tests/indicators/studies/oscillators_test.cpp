// The oscillators and volatility studies (RSI, MACD, stochastic, ATR, Bollinger) and the
// exponential average they build on: hand-computed values, where each study's first value
// lies, and the inputs that flatten or invert a study.
#include <gtest/gtest.h>

#include "indicators/studies/moving_averages.hpp"
#include "indicators/studies/natives.hpp"
#include "indicators/study_rows.hpp"

namespace corvane::indicators {
namespace {

using namespace testing;
using protocol::PriceSource;

FrameRows closes(const std::vector<double>& values) {
  std::vector<FrameRow> rows;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    rows.push_back(bar_at(1'797'461'880'000'000'000 + static_cast<std::int64_t>(i) * kMinute, v, v, v, v));
  }
  return frame_of(rows);
}

std::vector<double> ramp(std::size_t n, double from, double step) {
  std::vector<double> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(from + step * static_cast<double>(i));
  return v;
}

// The index of the first value that is a number, or -1.
int first_value(const std::vector<double>& column) {
  for (std::size_t i = 0; i < column.size(); ++i)
    if (!std::isnan(column[i])) return static_cast<int>(i);
  return -1;
}

TEST(Rsi, ConstantRisingAndFallingSources) {
  const Rsi rsi(PriceSource::close, 14);
  struct Case {
    const char* name;
    std::vector<double> closes;
    double value;
  };
  const Case cases[] = {{"constant", std::vector<double>(20, 5.0), 100},  // no loss wins over no gain
                        {"rising", ramp(20, 1, 1), 100},
                        {"falling", ramp(20, 40, -1.5), 0}};
  for (const auto& c : cases) {
    const auto cols = run_study(rsi, closes(c.closes));
    EXPECT_EQ(first_value(cols[0]), 14) << c.name;
    for (std::size_t i = 14; i < 20; ++i) EXPECT_EQ(cols[0][i], c.value) << c.name << " row " << i;
  }
}

TEST(Rsi, SeedsWithTheMeansOfTheFirstChangesAndSkipsANaNSource) {
  // Changes +1, -1, +2 with n 2: the seed at row 2 is gain (1+0)/2, loss (0+1)/2, RSI 50;
  // row 3 smooths with alpha 1/2: gain 0.5·0.5 + 2·0.5 = 1.25, loss 0.25, RSI 100 − 100/6.
  const Rsi rsi(PriceSource::close, 2);
  auto cols = run_study(rsi, closes({10, 11, 10, 12}));
  EXPECT_EQ(values_text(cols[0]), "NaN NaN 50 " + values_text({100 - 100 / (1.25 / 0.25 + 1)}));
  // A NaN close is no change into or out of its row.
  cols = run_study(rsi, closes({10, 11, kNaN, 12, 13}));
  EXPECT_EQ(values_text(cols[1]), "NaN NaN 0.5 0.25 0.625");
  EXPECT_EQ(values_text(cols[2]), "NaN NaN 0 0 0");
}

TEST(Macd, FirstValuesAndDegenerateLengths) {
  const auto f = closes(ramp(40, 100, 0.5));
  const auto defaults = run_study(Macd(PriceSource::close, 12, 26, 9), f);
  EXPECT_EQ(first_value(defaults[1]), 25);  // macd
  EXPECT_EQ(first_value(defaults[2]), 33);  // signal
  EXPECT_EQ(first_value(defaults[0]), 33);  // hist

  const auto same = run_study(Macd(PriceSource::close, 5, 5, 3), f);
  for (std::size_t i = 6; i < 40; ++i) {
    EXPECT_EQ(same[1][i], 0.0) << i;
    EXPECT_EQ(same[2][i], 0.0) << i;
    EXPECT_EQ(same[0][i], 0.0) << i;
  }
  const auto one = run_study(Macd(PriceSource::close, 3, 6, 1), f);
  EXPECT_EQ(first_value(one[2]), 5);
  for (std::size_t i = 5; i < 40; ++i) {
    EXPECT_EQ(one[2][i], one[1][i]) << i;
    EXPECT_EQ(one[0][i], 0.0) << i;
  }
}

TEST(Stochastic, FirstValuesAndFlatWindows) {
  std::vector<FrameRow> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(bar_at(i * kMinute, 10, 12 + i, 8 - i * 0.5, 11));
  const auto cols = run_study(Stochastic(14, 1, 3), frame_of(rows, {}, true));
  EXPECT_EQ(first_value(cols[0]), 13);
  EXPECT_EQ(first_value(cols[1]), 15);

  // n 1: the row's own range; high equal to low has no value, and "k" and "d" over it none.
  std::vector<FrameRow> flat{bar_at(0, 5, 6, 2, 3), bar_at(kMinute, 5, 5, 5, 5), bar_at(2 * kMinute, 5, 8, 4, 7)};
  const auto own = run_study(Stochastic(1, 1, 2), frame_of(flat, {}, true));
  EXPECT_EQ(values_text(own[2]), "25 NaN 75");
  EXPECT_EQ(values_text(own[0]), "25 NaN 75");
  EXPECT_EQ(values_text(own[1]), "NaN NaN NaN");
}

TEST(Atr, TrueRangesAndSmoothings) {
  // Row 1 gaps above the previous close 10: |15 − 10| = 5 beats its range 1. Row 2's
  // previous close is NaN: its range 2 alone counts.
  std::vector<FrameRow> rows{bar_at(0, 9, 11, 8, 10), bar_at(kMinute, 14, 15, 14, kNaN),
                             bar_at(2 * kMinute, 12, 13, 11, 12)};
  const auto own = run_study(Atr(1, Smoothing::rma), frame_of(rows, {}, true));
  EXPECT_EQ(values_text(own[0]), "3 5 2");

  std::vector<FrameRow> many;
  for (int i = 0; i < 20; ++i) many.push_back(bar_at(i * kMinute, 10, 11 + i % 3, 9, 10));
  for (Smoothing s : {Smoothing::rma, Smoothing::sma, Smoothing::ema, Smoothing::wma}) {
    const auto cols = run_study(Atr(14, s), frame_of(many, {}, true));
    EXPECT_EQ(first_value(cols[0]), 13) << static_cast<int>(s);
  }
  // Rma with n 2 over ranges 3, 5, 2: seed (3 + 5) / 2 = 4, then 4 · 0.5 + 2 · 0.5 = 3.
  EXPECT_EQ(values_text(run_study(Atr(2, Smoothing::rma), frame_of(rows, {}, true))[0]), "NaN 4 3");
}

TEST(Bollinger, BandsAroundThePopulationDeviation) {
  struct Case {
    double k;
    const char* basis;
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {{2, "NaN 2", "NaN 4", "NaN 0"},
                        {0, "NaN 2", "NaN 2", "NaN 2"},
                        {-1, "NaN 2", "NaN 1", "NaN 3"}};  // a negative width puts upper below lower
  for (const auto& c : cases) {
    const auto cols = run_study(Bollinger(PriceSource::close, 2, c.k), closes({1, 3}));
    EXPECT_EQ(values_text(cols[0]), c.basis) << c.k;
    EXPECT_EQ(values_text(cols[1]), c.upper) << c.k;
    EXPECT_EQ(values_text(cols[2]), c.lower) << c.k;
  }
  const auto constant = run_study(Bollinger(PriceSource::close, 3, 2), closes({7, 7, 7, 7}));
  EXPECT_EQ(values_text(constant[1]), "NaN NaN 7 7");
  // A NaN in the window: no band for the n rows whose windows hold it.
  const auto gap = run_study(Bollinger(PriceSource::close, 2, 2), closes({1, kNaN, 3, 5}));
  EXPECT_EQ(values_text(gap[0]), "NaN NaN NaN 4");
}

TEST(Ema, SeedsAndReseedsAfterANaN) {
  EXPECT_EQ(values_text(run_study(Ema(PriceSource::close, 3), closes({1, 2, 3, 4}))[0]), "NaN NaN 2 3");
  EXPECT_EQ(values_text(run_study(Ema(PriceSource::close, 3), closes({1, 2, 3, 4, kNaN, 6, 7, 8, 9}))[0]),
            "NaN NaN 2 3 NaN NaN NaN 7 8");
}

}  // namespace
}  // namespace corvane::indicators
