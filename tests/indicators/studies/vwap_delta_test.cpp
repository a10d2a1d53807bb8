// The VWAP and delta studies over hand-made sessions: print-sum and typical-price weights,
// periods whose first bar the frame lacks, bands, period boundaries, the CVD candles and
// both resets.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <memory>

#include "indicators/frame/bar_frame.hpp"
#include "indicators/studies/delta.hpp"
#include "indicators/studies/vwap.hpp"
#include "indicators/study_rows.hpp"

namespace corvane::indicators {
namespace {

using namespace testing;

const BarSpec kFiveMinutes{core::Timeframe{5, core::TimeUnit::minutes}, false, core::SessionCalendar::cme_equity_index};

// Trade date Tue 2026-12-15 opens Mon 18:00 New York.
std::int64_t evening(unsigned minutes_after_open) { return ny(2026, 12, 14, 18, 0) + minutes_after_open * kMinute; }

FrameRow traded(std::int64_t t, double high, double low, double close, double volume) {
  return bar_at(t, close, high, low, close, volume);
}

FrameRow printed(std::int64_t t, double price, double volume) {
  FrameRow r = traded(t, price + 1, price - 1, price, volume);
  r.print_sums = PrintSums{volume, price * volume, price * price * volume};
  return r;
}

const Vwap kBands(Period::session, {1.0, 2.0, std::nullopt});

TEST(Vwap, WeightsByPrintSumsOrFallsBackToTypicalPrices) {
  struct Case {
    const char* name;
    std::vector<FrameRow> rows;
    const char* vwap;
    const char* upper1;
    const char* lower2;
  };
  const Case cases[] = {
      // Σp·s / Σs: 100, then 2020 / 20 = 101 with σ² = 204040 / 20 − 101² = 1.
      {"print sums everywhere",
       {printed(evening(0), 100, 10), printed(evening(5), 102, 10)},
       "100 101",
       "100 102",
       "100 99"},
      // The 18:05 bar traded without sums: the whole session weighs typical prices.
      {"an older bar without sums",
       {printed(evening(0), 100, 10), traded(evening(5), 103, 101, 102, 10), printed(evening(10), 103, 20)},
       "100 101 102",
       "100 102 " "103.224744871392",
       "100 99 " "99.5505102572168"},
      // Only the newest lacks sums: it weighs nothing and repeats the values before it.
      {"the newest without sums",
       {printed(evening(0), 100, 10), printed(evening(5), 102, 10), traded(evening(10), 110, 90, 95, 5)},
       "100 101 101",
       "100 102 102",
       "100 99 99"},
      // No volume yet: each bar's typical price, bands without a deviation.
      {"zero-volume start",
       {traded(evening(0), 103, 99, 101, 0), traded(evening(5), 104, 101, 101, 0), traded(evening(10), 105, 102, 102, 10),
        traded(evening(15), 105, 102, 102, 10)},
       "101 102 103 103",
       "NaN NaN 103 103",
       "NaN NaN 103 103"},
  };
  for (const auto& c : cases) {
    const auto cols = run_study(kBands, frame_of(c.rows, kFiveMinutes));
    EXPECT_EQ(values_text(cols[0]), c.vwap) << c.name;
    EXPECT_EQ(values_text(cols[1]), c.upper1) << c.name;
    EXPECT_EQ(values_text(cols[4]), c.lower2) << c.name;
    EXPECT_EQ(values_text(cols[5]), values_text(std::vector<double>(c.rows.size(), kNaN))) << c.name;  // band 3 is off
  }
}

TEST(Vwap, APeriodWhoseFirstBarIsNotHeldHasNoValues) {
  // The frame starts at 18:05, inside the session of 15 December; the next session opens at
  // 18:00 on the 15th (trade date Wednesday 16 December).
  const std::vector<FrameRow> rows{printed(evening(5), 100, 10), printed(evening(10), 101, 10),
                                   printed(ny(2026, 12, 15, 18, 0), 104, 10), printed(ny(2026, 12, 15, 18, 5), 106, 10)};
  const auto session = run_study(kBands, frame_of(rows, kFiveMinutes));
  EXPECT_EQ(values_text(session[0]), "NaN NaN 104 105");
  EXPECT_EQ(values_text(session[2]), "NaN NaN 104 104");

  // A week period: the first row opens its session, but Wednesday is not the first trading
  // day of its ISO week; Monday 21 December (opening Sunday evening) starts the next week.
  const Vwap week(Period::week, {std::nullopt, std::nullopt, std::nullopt});
  const std::vector<FrameRow> wednesday{printed(ny(2026, 12, 15, 18, 0), 104, 10), printed(ny(2026, 12, 16, 18, 0), 106, 10),
                                        printed(ny(2026, 12, 20, 18, 0), 110, 10), printed(ny(2026, 12, 21, 18, 0), 112, 10)};
  EXPECT_EQ(values_text(run_study(week, frame_of(wednesday, kFiveMinutes))[0]), "NaN NaN 110 111");
  EXPECT_EQ(values_text(run_study(kBands, frame_of(wednesday, kFiveMinutes))[0]), "104 106 110 112");
}

TEST(Vwap, MonthAndIsoWeekBoundaries) {
  // Trade dates Mon 30 Nov (not the month's first: no value), Tue 1 Dec, Wed 2 Dec.
  const std::vector<FrameRow> months{printed(ny(2026, 11, 29, 18, 0), 100, 10), printed(ny(2026, 11, 30, 18, 0), 104, 10),
                                     printed(ny(2026, 12, 1, 18, 0), 106, 10)};
  const Vwap month(Period::month, {std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(values_text(run_study(month, frame_of(months, kFiveMinutes))[0]), "NaN 104 105");

  // Mon 28 Dec and Tue 29 Dec share ISO week 2026-53; Mon 4 Jan 2027 starts week 1.
  const std::vector<FrameRow> weeks{printed(ny(2026, 12, 27, 18, 0), 100, 10), printed(ny(2026, 12, 28, 18, 0), 104, 10),
                                    printed(ny(2027, 1, 3, 18, 0), 110, 10), printed(ny(2027, 1, 4, 18, 0), 112, 10)};
  const Vwap week(Period::week, {std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(values_text(run_study(week, frame_of(weeks, kFiveMinutes))[0]), "100 102 110 111");
}

TEST(Vwap, RestartsAtTheChangeAndAtItsPeriodWhenTheWeighingTurns) {
  // The newest bar traded without prints: it weighs nothing and the week stays on print sums.
  const std::vector<FrameRow> rows{printed(ny(2026, 12, 13, 18, 0), 100, 10), printed(ny(2026, 12, 15, 18, 0), 101, 10),
                                   traded(ny(2026, 12, 15, 18, 5), 103, 101, 102, 10)};
  const auto f = frame_of(rows, kFiveMinutes);
  const Vwap week(Period::week, {std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(week.restart_row(f.rows(), {f.rows()[2].trade_date, 2}), 2u);
  EXPECT_EQ(kBands.restart_row(f.rows(), {std::nullopt, 0}), 0u);
  // A newer bar makes it an older bar without prints: the week (from Monday's session) and
  // the session turn to typical prices from their first rows.
  auto more = rows;
  more.push_back(printed(ny(2026, 12, 15, 18, 10), 104, 10));
  const auto g = frame_of(more, kFiveMinutes);
  EXPECT_EQ(week.changed_below(g, run_study(week, f), 3), 0u);
  EXPECT_EQ(kBands.changed_below(g, run_study(kBands, f), 3), 1u);
  // A session already on typical prices stays so: nothing below changes.
  const std::vector<FrameRow> typical{traded(evening(0), 101, 99, 100, 10), printed(evening(5), 102, 10),
                                      printed(evening(10), 103, 10)};
  auto later = typical;
  later.push_back(traded(evening(15), 105, 103, 104, 10));
  EXPECT_EQ(kBands.changed_below(frame_of(later, kFiveMinutes), run_study(kBands, frame_of(typical, kFiveMinutes)), 3),
            std::nullopt);
}

// Live bars into a frame: after each one, the VWAP the frame holds (carried on from the row
// before where the session is on typical prices) equals a full pass over its rows.
TEST(Vwap, LiveBarsGiveTheValuesOfAFullPass) {
  const auto live = [](std::int64_t t, double close, double volume) {
    return FrameBar{t, close, close + 1, close - 2, close, volume, std::nullopt};
  };
  struct Case {
    const char* name;
    std::vector<FrameRow> rows;
    std::vector<FrameBar> bars;  // each into the frame in turn
  };
  const Case cases[] = {
      {"a session on typical prices",
       {printed(evening(0), 100, 10), traded(evening(5), 103, 101, 102, 10), printed(evening(10), 103, 20),
        traded(evening(15), 105, 103, 104, 5)},
       {live(evening(15), 106, 7), live(evening(15), 101, 9), live(evening(20), 102, 4), live(evening(25), 99, 0),
        live(evening(25), 98, 6)}},
      {"the newest without sums becomes an older one",
       {printed(evening(0), 100, 10), printed(evening(5), 102, 10), traded(evening(10), 110, 90, 95, 5)},
       {live(evening(10), 96, 6), live(evening(15), 97, 3), live(evening(20), 98, 2)}},
      {"a session on print sums",
       {printed(evening(0), 100, 10), printed(evening(5), 102, 10), printed(evening(10), 101, 20)},
       {live(evening(10), 103, 25), live(evening(15), 104, 0), live(evening(15), 105, 5), live(evening(20), 106, 3)}},
      {"into the next session",
       {traded(evening(0), 101, 99, 100, 10), traded(evening(5), 102, 100, 101, 10)},
       {live(ny(2026, 12, 15, 18, 0), 104, 8), live(ny(2026, 12, 15, 18, 5), 105, 2),
        live(ny(2026, 12, 15, 18, 5), 103, 4)}},
  };
  const auto study = std::make_shared<const Vwap>(kBands);
  const StudyKey key{"vwap", std::uint8_t{0}};
  for (const auto& c : cases) {
    BarFrame f(kFiveMinutes);
    f.reset("conn-a");
    std::vector<FrameBar> bars;
    std::vector<RowExtras> extras;
    for (const auto& r : c.rows) {
      bars.push_back(FrameBar{r.time, r.open, r.high, r.low, r.close, r.volume, std::nullopt});
      extras.push_back(RowExtras{std::nullopt, r.print_sums});
    }
    f.apply_bars(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), bars, &extras,
                 std::nullopt, 2);
    // A subscriber's copy of the published series, kept up to date from the deliveries.
    SeriesParams params;
    params.indicator = "vwap";
    f.want_series("s", params, key, study);
    std::map<std::int64_t, std::vector<double>> seen;
    const auto take = [&seen](const SeriesPayload& p) {
      if (p.replaces == SeriesPayload::Replaces::all) seen.clear();
      else seen.erase(seen.lower_bound(p.from), seen.upper_bound(p.to));
      for (std::size_t r = 0; r < p.times.size(); ++r) {
        auto& row = seen[p.times[r]];
        row.clear();
        for (const auto& col : p.columns) row.push_back(col.second[r]);
      }
    };
    const auto snap = f.series_snapshot("s", std::nullopt);
    ASSERT_TRUE(snap) << c.name;
    take(*snap->answer.payload);
    Instant now = std::chrono::steady_clock::now();
    for (std::size_t step = 0; step < c.bars.size(); ++step) {
      f.apply_live_bar(c.bars[step], false);
      now += std::chrono::seconds(1);
      for (const auto& u : f.collect_updates(now)) take(*u.payload);
      const auto out = f.compute_range(key, study, std::nullopt, std::nullopt, 1000);
      ASSERT_TRUE(out) << c.name;
      const auto expected = run_study(*study, f.rows);
      for (std::size_t col = 0; col < out->columns.size(); ++col) {
        EXPECT_EQ(values_text(out->columns[col].second), values_text(expected[col]))
            << c.name << ", bar " << step << ", column " << out->columns[col].first;
        std::vector<double> delivered;
        for (const auto& r : f.rows.rows()) delivered.push_back(seen.count(r.time) ? seen[r.time][col] : -1);
        EXPECT_EQ(values_text(delivered), values_text(expected[col]))
            << c.name << ", delivered after bar " << step << ", column " << out->columns[col].first;
      }
    }
  }
}

// One-minute rows, longer than the spacing of the rows that keep the running sums: the end
// of a session whose first bar the frame lacks, a long session on print sums (with bars that
// did not trade) until a bar without prints turns it to typical prices, and the start of
// the next session. The frame grows a row at a time, its newest row changing in between;
// each step carries on from the columns of the step before, as the frame's study table
// does, and must give the columns of a full pass.
TEST(Vwap, CarryingOnAtEveryRowGivesTheValuesOfAFullPass) {
  const BarSpec one_minute{core::Timeframe{1, core::TimeUnit::minutes}, false, core::SessionCalendar::cme_equity_index};
  std::vector<FrameRow> rows;
  for (unsigned m = 0; m < 70; ++m) rows.push_back(printed(ny(2026, 12, 14, 15, 50) + m * kMinute, 100 + m % 7, 10));
  for (unsigned m = 0; m < 210; ++m) {
    const double price = 100 + (m * 37 % 11) * 0.25;
    if (m == 90) rows.push_back(traded(evening(m), price + 1, price - 1, price, 0));
    else if (m == 150) rows.push_back(traded(evening(m), price + 1, price - 1, price, 8));
    else rows.push_back(printed(evening(m), price, m % 13 == 5 ? 0 : 5 + m % 9));
  }
  for (unsigned m = 0; m < 8; ++m) rows.push_back(printed(ny(2026, 12, 15, 18, 0) + m * kMinute, 103 - m, 4));
  {
    const auto dated = frame_of(rows, one_minute);
    rows.assign(dated.rows().begin(), dated.rows().end());
  }
  const auto prefix = [&rows, &one_minute](std::size_t size) {
    return frame_of({rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(size)}, one_minute, true);
  };
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const auto old_columns = run_study(kBands, prefix(k));
    for (const bool grow : {false, true}) {
      auto after = prefix(grow ? k + 1 : k);
      if (!grow) {
        FrameRow& newest = after.mutable_rows()[k - 1];
        newest.close += 0.5;
        if (newest.print_sums) newest.print_sums->price_size += newest.print_sums->volume * 0.5;
      }
      std::size_t valid = grow ? k : k - 1;
      auto cols = old_columns;
      if (valid > 0)
        if (const auto r = kBands.changed_below(after, cols, valid)) valid = std::min(valid, *r);
      for (auto& c : cols) {
        c.resize(valid);
        c.resize(after.size(), kNaN);
      }
      kBands.compute(after, cols, valid);
      std::string where;
      EXPECT_TRUE(same_bits(cols, run_study(kBands, after), &where))
          << (grow ? "grown to " : "newest changed at ") << after.size() << " rows: " << where;
    }
  }
}

FrameRow with_flow(std::int64_t t, double delta, double high, double low, double volume = 50) {
  FrameRow r = bar_at(t, 10, 11, 9, 10, volume);
  r.footprint = BarFootprint{volume, delta, high, low};
  return r;
}

TEST(Delta, CandlesFromTheRunningExtremes) {
  struct Case {
    double before;  // the CVD the bar opens at
    double delta, high, low;
    double close, candle_high, candle_low, candle;
  };
  const Case cases[] = {
      {100, -12, 5, -20, 88, 105, 80, 1.0},
      {100, -12, kNaN, kNaN, 88, 100, 88, 0.0},
      {10, -4, -1, -6, 6, 10, 4, 1.0},
      {10, 7, kNaN, 3, 17, 17, 10, 0.0},
  };
  const Delta study(DeltaReset::session, 2);
  for (const auto& c : cases) {
    const auto cols = run_study(
        study, frame_of({with_flow(evening(0), c.before, kNaN, kNaN), with_flow(evening(5), c.delta, c.high, c.low)},
                        kFiveMinutes));
    EXPECT_EQ(cols[2][1], c.before);
    EXPECT_EQ(cols[5][1], c.close) << c.delta;
    EXPECT_EQ(cols[3][1], c.candle_high) << c.delta;
    EXPECT_EQ(cols[4][1], c.candle_low) << c.delta;
    EXPECT_EQ(cols[6][1], c.candle) << c.delta;
    EXPECT_EQ(cols[0][1], c.delta);
    EXPECT_EQ(cols[1][1], 50);
  }
}

TEST(Delta, ResetsAndBarsWithoutFootprints) {
  // Two trade dates; the 18:05 bar has no footprint and passes the CVD on.
  std::vector<FrameRow> rows{with_flow(evening(0), 5, kNaN, kNaN), bar_at(evening(5), 10, 11, 9, 10),
                             with_flow(evening(10), 3, kNaN, kNaN), with_flow(ny(2026, 12, 15, 18, 0), -2, kNaN, kNaN)};
  struct Case {
    DeltaReset reset;
    const char* open;
    const char* close;
  };
  const Case cases[] = {{DeltaReset::session, "0 NaN 5 0", "5 NaN 8 -2"}, {DeltaReset::chart, "0 NaN 5 8", "5 NaN 8 6"}};
  for (const auto& c : cases) {
    const auto cols = run_study(Delta(c.reset, 2), frame_of(rows, kFiveMinutes));
    EXPECT_EQ(values_text(cols[2]), c.open);
    EXPECT_EQ(values_text(cols[5]), c.close);
    EXPECT_EQ(values_text(cols[6]), "0 0 0 0");
  }

  // Print bars whose first row is not at a session open: with Session the first trade date
  // has no CVD; with Chart the first row opens at 0.
  const BarSpec prints{core::PrintBars{}, false, core::SessionCalendar::cme_equity_index};
  const std::vector<FrameRow> mid{with_flow(evening(7), 5, kNaN, kNaN), with_flow(evening(9), 1, kNaN, kNaN),
                                  with_flow(ny(2026, 12, 15, 18, 1), 4, kNaN, kNaN)};
  EXPECT_EQ(values_text(run_study(Delta(DeltaReset::session, 2), frame_of(mid, prints))[5]), "NaN NaN 4");
  EXPECT_EQ(values_text(run_study(Delta(DeltaReset::chart, 2), frame_of(mid, prints))[5]), "5 6 10");
  EXPECT_EQ(values_text(run_study(Delta(DeltaReset::session, 2), frame_of(mid, prints, false, true))[5]), "5 6 4");
}

}  // namespace
}  // namespace corvane::indicators
