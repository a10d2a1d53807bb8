// The bar backtester and the evaluation of a run, each beside its floor in the same run.
//
// Data: a seeded random walk of a year of 1-minute NQ bars, in ticks of 0.25 ($5 a
// tick), RTH (252 × 390 = 98,280 bars) and full hours (345,000), traded by an EMA cross
// 9/21 with a stop of 8 and a target of 16 ticks, on the bars' high and low.
// - `run_backtest` beside a plain loop of the same rule over raw doubles that keeps only
//   the trade count and net P&L (same fills, stops and targets; both checked equal before
//   anything is timed).
// - `evaluate_study` with 2 fill cases and 500 placebo runs beside 502 backtests of the
//   same bars.
// The allocator is told to keep freed memory (no trimming, no fresh mappings for large
// blocks), as the heap of the long-running runtime does, so that an iteration measures
// the work and not the kernel handing out the result's ~10 MB of zeroed pages again.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "median_ratios.hpp"
#include "research/backtest/backtester.hpp"
#include "research/evaluate/evaluation.hpp"
#include "research/evaluate/split_mix.hpp"
#include "research/rules/rule.hpp"

namespace bench {

namespace research = corvane::research;

constexpr double kTick = 0.25;
constexpr double kPointValue = 20;
constexpr double kCommission = 2;
constexpr double kSlippageTicks = 1;
constexpr double kStopTicks = 8;
constexpr double kTargetTicks = 16;
constexpr std::int64_t kMinute = 60'000'000'000;

struct Year {
  research::BarColumns bars;
  std::vector<std::uint32_t> sessions;
  research::StrategySignals signals;
};

Year random_walk(std::size_t n, std::size_t per_session) {
  Year y;
  research::SplitMix64 rng(20260101);
  double price = 21000;
  for (std::size_t i = 0; i < n; ++i) {
    const double o = price;
    const double step = (static_cast<double>(rng.next() % 9) - 4) * kTick;
    const double c = o + step;
    const double h = std::max(o, c) + static_cast<double>(rng.next() % 4) * kTick;
    const double l = std::min(o, c) - static_cast<double>(rng.next() % 4) * kTick;
    y.bars.times.push_back(corvane::core::Timestamp{1'735'828'200'000'000'000 + static_cast<std::int64_t>(i) * kMinute});
    y.bars.opens.push_back(o);
    y.bars.highs.push_back(h);
    y.bars.lows.push_back(l);
    y.bars.closes.push_back(c);
    y.sessions.push_back(static_cast<std::uint32_t>(i / per_session));
    price = c;
  }
  const research::Rule rule{research::EmaCross{9, 21, research::Sides::both}};
  y.signals.positions = rule.positions(y.bars, 1);
  return y;
}

const Year& rth() {
  static const Year y = random_walk(252 * 390, 390);
  return y;
}
const Year& full_hours() {
  static const Year y = random_walk(345'000, 1380);
  return y;
}

research::BacktestSettings settings() {
  research::BacktestSettings s;
  s.stop_ticks = kStopTicks;
  s.target_ticks = kTargetTicks;
  s.tick_size = kTick;
  s.point_value = kPointValue;
  s.commission = kCommission;
  s.slippage_ticks = kSlippageTicks;
  return s;
}

struct Plain {
  std::size_t trades = 0;
  double net = 0;
};

// The same rule as the backtester, with nothing kept but the count and the sum.
Plain plain_loop(const research::BarColumns& b, const std::vector<double>& positions) {
  const std::size_t n = b.opens.size();
  const double d = kSlippageTicks * kTick;
  const double stop_d = kStopTicks * kTick;
  const double target_d = kTargetTicks * kTick;
  Plain out;
  double qty = 0, entry = 0, stop = 0, target = 0;
  std::size_t entry_bar = 0;
  auto close = [&](double x) {
    const double s = qty > 0 ? 1.0 : -1.0;
    const double exit = x - s * d;
    out.net += (exit - entry) * qty * kPointValue - 2 * kCommission * std::fabs(qty);
    ++out.trades;
    qty = 0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= 1 && std::isfinite(positions[i - 1])) {
      const double want = std::round(positions[i - 1]);
      if (want != qty) {
        if (qty != 0) close(b.opens[i]);
        if (want != 0) {
          const double s = want > 0 ? 1.0 : -1.0;
          qty = want;
          entry = b.opens[i] + s * d;
          stop = entry - s * stop_d;
          target = entry + s * target_d;
          entry_bar = i;
        }
      }
    }
    if (qty != 0) {
      const double t = qty > 0 ? 1.0 : -1.0;
      const double adverse = t > 0 ? b.lows[i] : b.highs[i];
      const double favourable = t > 0 ? b.highs[i] : b.lows[i];
      if ((adverse - stop) * t <= 0)
        close(((b.opens[i] - stop) * t < 0 && i > entry_bar) ? b.opens[i] : stop);
      else if ((favourable - target) * t >= 0)
        close(target);
    }
  }
  if (qty != 0) close(b.closes[n - 1]);
  return out;
}

void check_equal(const Year& y) {
  const auto r = research::run_backtest(y.bars, y.signals, {}, settings());
  if (!r) throw std::runtime_error(r.error());
  const Plain p = plain_loop(y.bars, y.signals.positions);
  if (r->metrics.trades != p.trades || r->metrics.net_pnl != p.net)
    throw std::runtime_error("the plain loop and the backtester disagree");
  std::printf("%zu bars: %zu trades, net %.2f\n", y.bars.size(), p.trades, p.net);
}

void BM_RunBacktest(benchmark::State& state, const Year& (*year)()) {
  const Year& y = year();
  for (auto _ : state) {
    auto r = research::run_backtest(y.bars, y.signals, {}, settings());
    benchmark::DoNotOptimize(r);
  }
}

void BM_PlainLoop(benchmark::State& state, const Year& (*year)()) {
  const Year& y = year();
  for (auto _ : state) {
    Plain p = plain_loop(y.bars, y.signals.positions);
    benchmark::DoNotOptimize(p);
  }
}

research::EvaluationSetup evaluation_setup() {
  research::EvaluationSetup e;
  e.settings = settings();
  e.fill_cases = research::FillCase::defaults();
  e.placebo_runs = 500;
  e.seed = 941063479391918660ULL;
  return e;
}

void BM_EvaluateStudy(benchmark::State& state) {
  const Year& y = rth();
  const research::EvaluationSetup e = evaluation_setup();
  for (auto _ : state) {
    auto ev = research::evaluate_study(y.bars, y.sessions, y.signals, e);
    if (!ev) state.SkipWithError(ev.error().c_str());
    benchmark::DoNotOptimize(ev);
  }
}

void BM_502Backtests(benchmark::State& state) {
  const Year& y = rth();
  for (auto _ : state) {
    for (int i = 0; i < 502; ++i) {
      auto r = research::run_backtest(y.bars, y.signals, {}, settings());
      benchmark::DoNotOptimize(r);
    }
  }
}

BENCHMARK_CAPTURE(BM_RunBacktest, rth, rth)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK_CAPTURE(BM_PlainLoop, rth, rth)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK_CAPTURE(BM_RunBacktest, full_hours, full_hours)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK_CAPTURE(BM_PlainLoop, full_hours, full_hours)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_EvaluateStudy)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(BM_502Backtests)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

}  // namespace bench

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  corvane::bench::MedianRatios reporter;
  reporter.pair("run_backtest, RTH year", "beside a plain loop", "BM_RunBacktest/rth", "BM_PlainLoop/rth")
      .pair("run_backtest, full-hours year", "beside a plain loop", "BM_RunBacktest/full_hours",
            "BM_PlainLoop/full_hours")
      .pair("evaluate_study, 2 cases and 500 placebo runs", "beside 502 backtests", "BM_EvaluateStudy",
            "BM_502Backtests");
  try {
    return corvane::bench::run_shuffled(argc, argv, reporter, [] {
      bench::check_equal(bench::rth());
      bench::check_equal(bench::full_hours());
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_research_backtest: %s\n", e.what());
    return 1;
  }
}
