// The moving-average studies over 1,000,000 frame rows from row 0, each beside a plain
// loop of the same arithmetic over the same rows in the same run; live bar updates of a
// frame beside a plain overwrite of its newest row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/calendar.hpp"
#include "indicators/frame/bar_frame.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/moving_averages.hpp"

namespace {

using corvane::indicators::Ema;
using corvane::indicators::FrameRow;
using corvane::indicators::Sma;
using corvane::protocol::PriceSource;

// One million rows, built on the first call and then shared read-only by the four moving-average
// benchmarks. The fixed seed gives each of them, and each run, the same prices. Only the four
// prices are filled in, not the times, so these rows don't suit code that searches by time.
const corvane::indicators::FrameRows& frame() {
  static const corvane::indicators::FrameRows f = [] {
    corvane::indicators::FrameRows rows(corvane::indicators::BarSpec{});
    auto& v = rows.mutable_rows();
    v.resize(1'000'000);
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> d(4000, 5000);
    for (auto& row : v) row.open = row.high = row.low = row.close = d(rng);
    return rows;
  }();
  return f;
}

std::span<const FrameRow> rows() { return frame().rows(); }

void BM_Sma20(benchmark::State& state) {
  const Sma sma(PriceSource::close, 20);
  // One output column with a slot for each row, set up before timing starts; asking for rows()
  // here also builds the shared frame outside the timed loop.
  std::vector<std::vector<double>> cols(1, std::vector<double>(rows().size()));
  for (auto _ : state) {
    sma.compute(frame(), cols, 0);
    benchmark::DoNotOptimize(cols[0].data());
  }
}

// Sums the whole window afresh for each row, so a pass costs about 20 additions per row, and no
// rounding error carries over from one row to the next.
void BM_PlainSma20(benchmark::State& state) {
  const auto& r = rows();
  std::vector<double> out(r.size());
  const std::size_t n = 20;
  for (auto _ : state) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      // Rows 0 to 18 have no full window of 20 and get NaN; row 19 is the first average, over rows
      // 0 to 19. The check also keeps the unsigned i + 1 - n below from wrapping.
      if (i + 1 < n) {
        out[i] = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      // Negative zero is the exact identity of floating-point addition: a window of only -0.0
      // values stays -0.0, where a start at 0.0 would turn it into 0.0.
      double sum = -0.0;
      for (std::size_t j = i + 1 - n; j <= i; ++j) sum += r[j].close;
      out[i] = sum / static_cast<double>(n);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Ema9(benchmark::State& state) {
  const Ema ema(PriceSource::close, 9);
  std::vector<std::vector<double>> cols(1, std::vector<double>(rows().size()));
  for (auto _ : state) {
    ema.compute(frame(), cols, 0);
    benchmark::DoNotOptimize(cols[0].data());
  }
}

void BM_PlainEma9(benchmark::State& state) {
  const auto& r = rows();
  std::vector<double> out(r.size());
  const std::size_t n = 9;
  // This is 2 / (n + 1) with n = 9, so it has to change together with n.
  const double alpha = 2.0 / 10;
  for (auto _ : state) {
    // NaN in prev means that the average has no seed yet, so no separate flag is needed.
    double prev = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < r.size(); ++i) {
      const double x = r[i].close;
      // A NaN close drops the average, and the rows after it go back to the seeding branch.
      if (std::isnan(x)) {
        prev = x;
      } else if (std::isnan(prev)) {
        // The seed is the plain mean of the last nine closes, at row 8 at the earliest. If a NaN
        // is still inside that window the sum is NaN too, so prev stays unseeded until nine
        // numeric closes in a row have been seen.
        if (i + 1 >= n) {
          double sum = -0.0;
          for (std::size_t j = i + 1 - n; j <= i; ++j) sum += r[j].close;
          prev = sum / static_cast<double>(n);
        }
      } else {
        // With alpha 0.2, a previous average of 4500 and a close of 4510 give 3600 + 902 = 4502.
        prev = prev * (1 - alpha) + x * alpha;
      }
      out[i] = prev;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// A live update of the newest bar of a 100,000-row frame (diff, then splice), beside a plain
// binary search and overwrite of that row.
constexpr std::int64_t kMinute = 60'000'000'000;
// Nanoseconds since the Unix epoch; bar i of the live frames starts at kFirst + i * kMinute, which
// keeps the times strictly ascending.
constexpr std::int64_t kFirst = 1'767'710'400'000'000'000;  // 2026-01-06 14:40 UTC

corvane::indicators::FrameRows live_frame() {
  using namespace corvane::indicators;
  FrameRows f(BarSpec{corvane::core::Timeframe{1, corvane::core::TimeUnit::minutes}, false,
                      corvane::core::SessionCalendar::us_equities});
  std::vector<FrameBar> bars(100'000);
  for (std::size_t i = 0; i < bars.size(); ++i)
    bars[i] = FrameBar{kFirst + static_cast<std::int64_t>(i) * kMinute, 1, 2, 0.5, 1.5, 10, std::nullopt};
  // The bounds span the whole time range, so all the bars go in as one change: diff works it out
  // and splice puts it into the frame.
  f.splice(*f.diff(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), bars, nullptr,
                   std::nullopt));
  return f;
}

void BM_LiveUpdate(benchmark::State& state) {
  using namespace corvane::indicators;
  // A frame of its own, since the loop changes it.
  FrameRows f = live_frame();
  const std::int64_t t = f.rows().back().time;
  // Starts with the values the newest row already holds, so the first toggle, to 1.75, differs
  // from the frame.
  FrameBar bar{t, 1, 2, 0.5, 1.5, 10, std::nullopt};
  for (auto _ : state) {
    bar.close = bar.close == 1.5 ? 1.75 : 1.5;  // always a change
    // Both bounds are the newest bar's time, which limits the change to that one row. The span
    // only views the local bar, so nothing is copied to pass it.
    auto d = f.diff(t, t, std::span(&bar, 1), nullptr, std::nullopt);
    f.splice(std::move(*d));
    benchmark::DoNotOptimize(f.rows().data());
  }
}

void BM_PlainLiveUpdate(benchmark::State& state) {
  using namespace corvane::indicators;
  FrameRows f = live_frame();
  auto& rows = f.mutable_rows();
  const std::int64_t t = rows.back().time;
  double close = 1.5;
  for (auto _ : state) {
    close = close == 1.5 ? 1.75 : 1.5;
    // Needs rows ascending by time. Since t was read from the last row, the search always finds a
    // row and the result can be dereferenced; over 100,000 rows it takes about 17 steps.
    auto it = std::lower_bound(rows.begin(), rows.end(), t, [](const FrameRow& r, std::int64_t x) { return r.time < x; });
    it->close = close;
    benchmark::DoNotOptimize(rows.data());
  }
}

// A live update of the newest bar of a 50,000-row bar frame with 10 study slots (diff, splice and
// the slots' invalidation), beside a binary search, an overwrite of that row and the trade
// date of its time, which the frame's row building takes.
void BM_FrameLiveBar(benchmark::State& state) {
  using namespace corvane::indicators;
  BarFrame f(BarSpec{corvane::core::Timeframe{1, corvane::core::TimeUnit::minutes}, false,
                     corvane::core::SessionCalendar::us_equities});
  f.reset("rithmic");
  std::vector<FrameBar> bars(50'000);
  for (std::size_t i = 0; i < bars.size(); ++i)
    bars[i] = FrameBar{kFirst + static_cast<std::int64_t>(i) * kMinute, 1, 2, 0.5, 1.5, 10, std::nullopt};
  f.apply_bars(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), bars, nullptr,
               std::nullopt, 2);
  // Ten averages of lengths 5 to 14, each under its own series name and study key, so that they
  // take up separate slots.
  for (int i = 0; i < 10; ++i) {
    auto study = std::make_shared<Sma>(PriceSource::close, 5 + i);
    f.want_series("s" + std::to_string(i), SeriesParams{}, StudyKey{"sma" + std::to_string(i), std::uint8_t{2}},
                  study);
  }
  // Brings the slots up to date once before timing, so the loop starts from computed studies and
  // the first full computation isn't measured.
  for (auto& [_, slot] : f.studies) slot.catch_up(f.rows);
  const std::int64_t t = f.rows.rows().back().time;
  FrameBar bar{t, 1, 2, 0.5, 1.5, 10, std::nullopt};
  for (auto _ : state) {
    bar.close = bar.close == 1.5 ? 1.75 : 1.5;  // always a change
    benchmark::DoNotOptimize(f.apply_live_bar(bar, false));
  }
}

void BM_PlainFrameLiveBar(benchmark::State& state) {
  using namespace corvane::indicators;
  std::vector<FrameRow> rows(50'000);
  // Only the times are filled in, as the search needs nothing else; the loop writes the close and
  // trade date of the last row.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].time = kFirst + static_cast<std::int64_t>(i) * kMinute;
  const std::int64_t t = rows.back().time;
  double close = 1.5;
  for (auto _ : state) {
    close = close == 1.5 ? 1.75 : 1.5;
    auto it = std::lower_bound(rows.begin(), rows.end(), t, [](const FrameRow& r, std::int64_t x) { return r.time < x; });
    // Worked out again on each pass although t never changes, because the live path it is compared
    // with does this work for each bar.
    const auto d = corvane::core::trade_date(corvane::core::SessionCalendar::us_equities, corvane::core::Timestamp{t});
    it->close = close;
    it->trade_date = trade_date_number(d);
    benchmark::DoNotOptimize(rows.data());
  }
}

BENCHMARK(BM_FrameLiveBar);
BENCHMARK(BM_PlainFrameLiveBar);
BENCHMARK(BM_LiveUpdate);
BENCHMARK(BM_PlainLiveUpdate);
// Each pass covers a million rows, so these four report in milliseconds rather than the default
// nanoseconds.
BENCHMARK(BM_Sma20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSma20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ema9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainEma9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
