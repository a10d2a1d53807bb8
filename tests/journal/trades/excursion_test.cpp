// MAE and MFE from what printed while a trade was open: its saved prints, else the
// 1-minute bars wholly inside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/trades/excursion.hpp"

namespace corvane::journal {
namespace {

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
  const std::vector<BarRange> up = {{101, 100}, {102, 100.5}};
  const Excursion never = measure_excursion(core::Side::buy, 100.0, 1, 20, up, 7);
  EXPECT_EQ(never.mae, 0.0);
  EXPECT_EQ(never.mae_price, 100.0);
}

// The part minutes of a trade's span and what measures it: the saved prints when they
// cover it all, else the bars wholly inside it and the part minutes the prints cover.
TEST(Excursion, OnlyWhatPrintedWhileTheTradeWasOpen) {
  constexpr std::int64_t kS = 1'000'000'000;
  constexpr std::int64_t kMin = 60 * kS;
  struct Case {
    std::string name;
    std::int64_t opened, closed;
    SpanNs first, last;  // the part minutes
  };
  const Case cases[] = {
      {"inside one minute", 10 * kMin + 42 * kS, 10 * kMin + 50 * kS, {10 * kMin + 42 * kS, 10 * kMin + 50 * kS + 1},
       {11 * kMin, 10 * kMin + 50 * kS + 1}},
      {"across minutes", 10 * kMin + 42 * kS, 12 * kMin + 30 * kS, {10 * kMin + 42 * kS, 11 * kMin},
       {12 * kMin, 12 * kMin + 30 * kS + 1}},
      {"opened on the minute", 10 * kMin, 11 * kMin + 5 * kS, {10 * kMin, 10 * kMin}, {11 * kMin, 11 * kMin + 5 * kS + 1}},
      {"closed just before the minute", 10 * kMin + 5 * kS, 11 * kMin - 1, {10 * kMin + 5 * kS, 11 * kMin},
       {11 * kMin, 11 * kMin}},
  };
  for (const Case& c : cases) {
    const SpanPrints p(c.opened, c.closed);
    EXPECT_EQ(p.first_part(), c.first) << c.name;
    EXPECT_EQ(p.last_part(), c.last) << c.name;
  }

  // A long at 100 from 10:00:42 to 10:02:30; a spike to 105 at 10:00:40 and at 10:02:50.
  const std::int64_t opened = 10 * kMin + 42 * kS, closed = 12 * kMin + 30 * kS;
  SpanPrints prints(opened, closed);
  for (auto [t, price] : std::initializer_list<std::pair<std::int64_t, double>>{
           {10 * kMin + 40 * kS, 105}, {opened, 100}, {11 * kMin + 10 * kS, 99}, {12 * kMin + 20 * kS, 98},
           {closed, 99.5}, {12 * kMin + 50 * kS, 105}})
    prints.add(t, price);
  const std::vector<MinuteBar> bars = {{10 * kMin, 105, 99.5}, {11 * kMin, 101, 99}, {12 * kMin, 105, 98}};
  auto e = measure_trade_span(core::Side::buy, 100, 1, 20, opened, closed, &prints, bars);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->basis, ExcursionBasis::prints);
  EXPECT_EQ(e->mfe, 0.0);
  EXPECT_EQ(e->mae, -40.0);
  // The middle minute unsaved: its bar, and the part minutes from their prints.
  prints.set_gaps({{11 * kMin, 12 * kMin}});
  e = measure_trade_span(core::Side::buy, 100, 1, 20, opened, closed, &prints, bars);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->basis, ExcursionBasis::bars);
  EXPECT_EQ(e->bars, 1u);
  EXPECT_EQ(e->mfe, 20.0);
  EXPECT_EQ(e->mae, -40.0);
  // No prints at all: the middle bar alone; a trade inside one minute has nothing.
  e = measure_trade_span(core::Side::buy, 100, 1, 20, opened, closed, nullptr, bars);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->mae, -20.0);
  EXPECT_EQ(measure_trade_span(core::Side::buy, 100, 1, 20, opened, opened + 5 * kS, nullptr, bars), std::nullopt);
}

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
