// The native studies over 1,000,000 one-minute rows (about 700 sessions, with footprints
// and print sums), each computed from row 0, and the recompute after the newest row
// changed (from the study's restart row). VWAP, Wilder RSI and Bollinger stand beside plain
// loops of the same arithmetic over the same rows in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/native_study.hpp"
#include "median_ratios.hpp"

namespace {

using namespace corvane;
using indicators::FrameRow;
using indicators::FrameRows;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rows are built once, on the first call, and each later call returns the same object, so the
// benchmarks share one input. Benchmarks that call this before their timed loop keep the build out
// of their times. The generator's fixed seed makes the rows repeat from run to run.
const FrameRows& frame() {
  static const FrameRows f = [] {
    const auto cal = core::SessionCalendar::cme_equity_index;
    FrameRows rows(indicators::BarSpec{core::Timeframe{1, core::TimeUnit::minutes}, false, cal});
    auto& v = rows.mutable_rows();
    v.reserve(1'000'000);
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0, 1);
    double price = 4500;
    std::int64_t t = core::local_time_ns(core::new_york_zone(), core::CalendarDate(2024, 1, 7), 18, 0).ns;
    // The loop counts rows, not minutes: a minute in which the calendar is closed adds no row, so
    // neighbouring rows can lie more than a minute apart.
    while (v.size() < 1'000'000) {
      if (core::is_open(cal, core::Timestamp(t))) {
        price += (u(rng) - 0.5);
        FrameRow r;
        r.time = t;
        r.open = price;
        r.high = price + u(rng);
        r.low = price - u(rng);
        r.close = price + (u(rng) - 0.5);
        // The added 1 keeps volume above zero, which lets the plain VWAP divide by its running
        // volume without a test.
        r.volume = std::floor(u(rng) * 500) + 1;
        // Delta stays within about a quarter of the volume either way: volume 400 with a draw of
        // 0.75 gives 0.25 * 400 * 0.5 = 50. The last two footprint values then enclose both delta
        // and zero, here 53 and -3.
        const double delta = std::floor((u(rng) - 0.5) * r.volume * 0.5);
        r.footprint = indicators::BarFootprint{r.volume, delta, std::max(delta, 0.0) + 3, std::min(delta, 0.0) - 3};
        // The sums treat the row's whole volume as traded at its close.
        r.print_sums = indicators::PrintSums{r.volume, r.volume * r.close, r.volume * r.close * r.close};
        r.trade_date = indicators::trade_date_number(core::trade_date(cal, core::Timestamp(t)));
        v.push_back(r);
      }
      // The step is one minute in nanoseconds and must stay outside the test, or the loop would
      // never get past the first closed minute.
      t += 60'000'000'000;
    }
    for (std::size_t i = 0; i < v.size(); ++i) v[i].opens_session = rows.opens_session_at(i);
    return rows;
  }();
  return f;
}

// The parse result is dereferenced unchecked, so `inputs` must be valid JSON holding an object.
indicators::StudyPtr study(const char* kind, const char* inputs) {
  return indicators::native_study(kind, core::json::parse(inputs)->as_object());
}

constexpr int kRuns = 12;

struct Layer {
  const char* kind;
  const char* inputs;
};
// Position matters here: the benchmark argument is an index into this table, and main picks rows
// 0, 5 and 9 for its pairs. Inserting or moving an entry means changing those indexes too.
const Layer kLayers[] = {
    {"vwap", R"({"band1":true,"band2":true})"},
    {"vwap", R"({"period":"week","band1":true})"},
    {"delta", "{}"},
    {"opening_range", R"({"minutes":15,"ib":60})"},
    {"effort", "{}"},
    {"rsi", "{}"},
    {"macd", "{}"},
    {"stochastic", "{}"},
    {"atr", "{}"},
    {"bollinger", "{}"},
};

// Scratch columns follow the output columns in one list, and every column is as long as the frame.
std::vector<std::vector<double>> columns_for(const indicators::IndicatorStudy& s) {
  return std::vector<std::vector<double>>(s.columns().size() + s.scratch_columns(),
                                          std::vector<double>(frame().size(), kNaN));
}

// The columns are allocated once before timing and overwritten by each iteration, so the time is
// the compute alone.
void compute_from_row_0(benchmark::State& state, const Layer& layer) {
  const auto s = study(layer.kind, layer.inputs);
  auto cols = columns_for(*s);
  state.SetLabel(std::string(layer.kind) + " " + layer.inputs);
  for (auto _ : state) {
    auto outcome = s->compute(frame(), cols, 0);
    benchmark::DoNotOptimize(outcome);
  }
}
void BM_Study(benchmark::State& state) { compute_from_row_0(state, kLayers[state.range(0)]); }
// DenseRange includes both ends, hence the size less one.
BENCHMARK(BM_Study)->DenseRange(0, std::size(kLayers) - 1)->Unit(benchmark::kMillisecond);

// The newest row changed: recompute from where the study says it must restart.
void BM_NewestRow(benchmark::State& state) {
  const auto& layer = kLayers[state.range(0)];
  const auto s = study(layer.kind, layer.inputs);
  auto cols = columns_for(*s);
  // This untimed full compute fills the rows before the restart row, so the timed part has earlier
  // results to continue from.
  s->compute(frame(), cols, 0);
  const std::size_t last = frame().size() - 1;
  state.SetLabel(std::string(layer.kind) + " " + layer.inputs);
  for (auto _ : state) {
    // Finding the restart row is inside the timed loop, so its cost counts as part of the
    // recompute.
    const std::size_t start = s->restart_row(frame().rows(), {frame().rows()[last].trade_date, last});
    auto outcome = s->compute(frame(), cols, start);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_NewestRow)->DenseRange(0, std::size(kLayers) - 1)->Unit(benchmark::kMicrosecond);

// Session VWAP with two bands: running print sums, reset at each new trade date.
void BM_PlainVwap(benchmark::State& state) {
  const auto rows = frame().rows();
  std::vector<std::vector<double>> cols(7, std::vector<double>(rows.size()));
  for (auto _ : state) {
    double w = 0, s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const FrameRow& r = rows[i];
      // Testing i == 0 first keeps rows[i - 1] from being read before the start.
      if (i == 0 || r.trade_date != rows[i - 1].trade_date) w = s1 = s2 = 0;
      w += r.print_sums->volume;
      s1 += r.print_sums->price_size;
      s2 += r.print_sums->price2_size;
      // Variance is the mean of squares less the squared mean. One unit at 10 and one at 14 give w
      // 2, s1 24, s2 296: vwap 12, variance 148 - 144 = 4, sd 2. Rounding can push a variance near
      // zero below it, and the max keeps the square root from returning NaN.
      const double vwap = s1 / w, sd = std::sqrt(std::max(s2 / w - vwap * vwap, 0.0));
      cols[0][i] = vwap;
      cols[1][i] = vwap + sd;
      cols[2][i] = vwap - sd;
      cols[3][i] = vwap + sd * 2;
      cols[4][i] = vwap - sd * 2;
      cols[5][i] = cols[6][i] = kNaN;
    }
    benchmark::DoNotOptimize(cols[0].data());
  }
}
BENCHMARK(BM_PlainVwap)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);

// Wilder RSI 14 with its two running averages kept in arrays, as the study keeps them.
void BM_PlainRsi(benchmark::State& state) {
  const auto rows = frame().rows();
  const std::size_t n = 14;
  std::vector<double> rsi(rows.size()), gain(rows.size()), loss(rows.size());
  for (auto _ : state) {
    const double alpha = 1.0 / n;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Fourteen differences need fifteen closes, so row 14 is the first with a value.
      if (i < n) {
        rsi[i] = gain[i] = loss[i] = kNaN;
        continue;
      }
      const double d = rows[i].close - rows[i - 1].close;
      const double g = d > 0 ? d : 0.0, l = -d > 0 ? -d : 0.0;
      if (i == n) {
        double sg = -0.0, sl = -0.0;
        // The seed is the plain mean of the first n differences. It already includes row n's own,
        // so g and l go unused on that row.
        for (std::size_t j = 1; j <= n; ++j) {
          const double e = rows[j].close - rows[j - 1].close;
          sg += e > 0 ? e : 0.0;
          sl += -e > 0 ? -e : 0.0;
        }
        gain[i] = sg / n;
        loss[i] = sl / n;
      } else {
        // Each average needs the row before it, so rows must go in order. With a previous average
        // of 1 and a gain of 15, the new one is 13/14 + 15/14 = 2.
        gain[i] = gain[i - 1] * (1 - alpha) + g * alpha;
        loss[i] = loss[i - 1] * (1 - alpha) + l * alpha;
      }
      // The zero-loss test comes first, so a flat stretch with no gain either reads 100 and
      // nothing divides by zero. A gain of 3 against a loss of 1 gives 100 - 100 / 4 = 75.
      rsi[i] = loss[i] == 0 ? 100 : gain[i] == 0 ? 0 : 100 - 100 / (gain[i] / loss[i] + 1);
    }
    benchmark::DoNotOptimize(rsi.data());
  }
}
BENCHMARK(BM_PlainRsi)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);

// Bollinger 20 × 2: two passes over each row's window.
void BM_PlainBollinger(benchmark::State& state) {
  const auto rows = frame().rows();
  const std::size_t n = 20;
  std::vector<std::vector<double>> cols(3, std::vector<double>(rows.size()));
  for (auto _ : state) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Written as i + 1 < n because the indexes are unsigned: i + 1 - n below would wrap on the
      // rows skipped here. Row 19 is the first with a full window, rows 0 to 19.
      if (i + 1 < n) {
        cols[0][i] = cols[1][i] = cols[2][i] = kNaN;
        continue;
      }
      double sum = -0.0;
      for (std::size_t j = i + 1 - n; j <= i; ++j) sum += rows[j].close;
      const double mean = sum / n;
      double sq = -0.0;
      // The squares need the finished mean, hence the second pass. Ten closes at 10 and ten at 14
      // give mean 12 and sq 80; dividing by n gives 4, so dev is 2 * 2 = 4 and the bands are 16
      // and 8.
      for (std::size_t j = i + 1 - n; j <= i; ++j) sq += (rows[j].close - mean) * (rows[j].close - mean);
      const double dev = std::sqrt(sq / n) * 2;
      cols[0][i] = mean;
      cols[1][i] = dev + mean;
      cols[2][i] = mean - dev;
    }
    benchmark::DoNotOptimize(cols[0].data());
  }
}
BENCHMARK(BM_PlainBollinger)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);

}  // namespace

// The studies that stand beside a plain loop, once more under names of their own, and
// after the table the plain loop's time over the study's (the study's share of the loop's
// speed).
int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_StudyVwapBands", "BM_PlainVwap"}, {"BM_StudyRsi", "BM_PlainRsi"}, {"BM_StudyBollinger", "BM_PlainBollinger"}};
  // Matched by position with `pairs`: entry k must be the table row of the study that pairs[k]
  // names.
  const std::size_t layers[] = {0, 5, 9};
  for (std::size_t k = 0; k < std::size(pairs); ++k) {
    const Layer& layer = kLayers[layers[k]];
    // Capturing by reference is sound because `layer` refers to an element of the static table,
    // which outlives the loop and the benchmark runs.
    benchmark::RegisterBenchmark(pairs[k].first, [&layer](benchmark::State& s) { compute_from_row_0(s, layer); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRuns);
    // The plain loop goes first as the numerator: 8 ms against a study's 10 ms reads 0.8, and a
    // value above 1 means the study is faster.
    reporter.pair(std::string(layer.kind) + " share of the plain loop", "plain / study", pairs[k].second, pairs[k].first);
  }
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
