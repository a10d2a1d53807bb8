// The script engine's fixed costs, each beside its floor in the same run:
// - a call of an empty reader (engine set-up, prelude, module, the entry) beside the bare
//   engine evaluating the same module without the prelude;
// - a user indicator plotting ta.ema(close, 20), run as a chart runs it (the script
//   study over a frame of 100,000 one-minute rows), beside the native EMA study over the
//   same rows, and beside a user indicator plotting the closes as they came (what
//   handing the bars in and the plot out costs alone); the ratio of medians after the
//   table;
// - how far past its limit a run that hits the time or the memory limit ends.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "core/json/json.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/native_study.hpp"
#include "indicators/studies/script_study.hpp"
#include "median_ratios.hpp"
#include "script/engine.hpp"
#include "script/sandbox.hpp"

namespace {

using corvane::script::Sandbox;
using corvane::script::ScriptEngine;
using corvane::script::ScriptLimits;

const std::string kEmpty =
    "export const indicator = { plots: ['value'] };\nexport function compute(bars) { return { value: bars.close }; }";

void BM_EmptyIndicatorDescribe(benchmark::State& state) {
  for (auto _ : state) {
    auto r = ScriptEngine::indicator_manifest(kEmpty);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EmptyIndicatorDescribe)->Unit(benchmark::kMillisecond);

void BM_BareEngineSameModule(benchmark::State& state) {
  for (auto _ : state) {
    auto sb = Sandbox::make(kEmpty, ScriptLimits::describe(), {}, "");
    auto r = (*sb)->load();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BareEngineSameModule)->Unit(benchmark::kMillisecond);

// ta.ema(x, 20) over 50,000 values inside a reader, beside the same reader without the
// averages and a plain C++ loop of the same arithmetic over the same doubles.
const std::string kSeries = "const x = new Float64Array(50000); for (let i = 0; i < x.length; i++) x[i] = 100 + Math.sin(i);\n";
void BM_ReaderWithEma(benchmark::State& state) {
  // Ten averages per call, so that the call's own cost weighs little: per average, take
  // (this − the reader without them) / 10.
  const std::string code =
      kSeries + "export function records() { let n = 0; for (let k = 0; k < 10; k++) n += ta.ema(x, 20).length; return { n }; }";
  for (auto _ : state) benchmark::DoNotOptimize(ScriptEngine::records(code, "", "f", ScriptLimits::run()));
}
void BM_ReaderWithoutEma(benchmark::State& state) {
  const std::string code = kSeries + "export function records() { return { n: x.length }; }";
  for (auto _ : state) benchmark::DoNotOptimize(ScriptEngine::records(code, "", "f", ScriptLimits::run()));
}
void BM_PlainEmaLoop(benchmark::State& state) {
  std::vector<double> x(50'000), out(50'000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 100 + std::sin(static_cast<double>(i));
  const int n = 20;
  const double alpha = 2.0 / (n + 1);
  for (auto _ : state) {
    double prev = std::nan("");
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::isnan(prev)) {
        if (i + 1 >= static_cast<std::size_t>(n)) {
          double s = 0;
          for (std::size_t j = i + 1 - n; j <= i; ++j) s += x[j];
          prev = s / n;
        }
      } else {
        prev = alpha * x[i] + (1 - alpha) * prev;
      }
      out[i] = prev;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReaderWithEma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderWithoutEma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainEmaLoop)->Unit(benchmark::kMicrosecond);

// 100,000 one-minute rows of a random walk, every minute of the week (the studies here
// read no session).
constexpr std::size_t kRows = 100'000;
const corvane::indicators::FrameRows& frame() {
  static const corvane::indicators::FrameRows f = [] {
    corvane::indicators::FrameRows rows(corvane::indicators::BarSpec{
        corvane::core::Timeframe{1, corvane::core::TimeUnit::minutes}, false, corvane::core::SessionCalendar::cme_globex});
    auto& v = rows.mutable_rows();
    double price = 21'000;
    for (std::size_t i = 0; i < kRows; ++i) {
      price += std::sin(static_cast<double>(i) * 0.37) * 0.5;
      corvane::indicators::FrameRow r;
      r.time = 1'798'761'600'000'000'000 + static_cast<std::int64_t>(i) * 60'000'000'000;
      r.open = price;
      r.high = price + 0.75;
      r.low = price - 0.5;
      r.close = price + 0.25;
      r.volume = 100 + static_cast<double>(i % 37);
      v.push_back(r);
    }
    return rows;
  }();
  return f;
}

void compute_study(benchmark::State& state, const corvane::indicators::IndicatorStudy& study) {
  std::vector<std::vector<double>> cols(study.columns().size() + study.scratch_columns(),
                                        std::vector<double>(kRows, std::nan("")));
  for (auto _ : state) {
    auto outcome = study.compute(frame(), cols, 0);
    if (!std::holds_alternative<corvane::indicators::ValuesWritten>(outcome)) state.SkipWithError("the study failed");
    benchmark::DoNotOptimize(cols[0].data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
void BM_ScriptEmaIndicator(benchmark::State& state) {
  const corvane::indicators::ScriptStudy study(
      "export const indicator = { plots: ['ema'] };\n"
      "export function compute(bars) { return { ema: ta.ema(bars.close, 20) }; }",
      {}, {"ema"});
  compute_study(state, study);
}
void BM_ScriptCloseIndicator(benchmark::State& state) {
  const corvane::indicators::ScriptStudy study(
      "export const indicator = { plots: ['value'] };\n"
      "export function compute(bars) { return { value: bars.close }; }",
      {}, {"value"});
  compute_study(state, study);
}
void BM_NativeEmaStudy(benchmark::State& state) {
  const auto study = corvane::indicators::native_study("ema", corvane::core::json::parse(R"({"length":20})")->as_object());
  compute_study(state, *study);
}
BENCHMARK(BM_ScriptEmaIndicator)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_ScriptCloseIndicator)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_NativeEmaStudy)->Unit(benchmark::kMillisecond)->Repetitions(10);

// Wall time of a failing run minus its time limit, in ms (the "past_ms" counter).
void past_limit(benchmark::State& state, const std::string& code, ScriptLimits limits, bool subtract_limit) {
  double past = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = ScriptEngine::records(code, "", "f", limits);
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (r) state.SkipWithError("the run did not fail");
    past += ms - (subtract_limit ? static_cast<double>(limits.ms()) : 0.0);
  }
  state.counters["past_ms"] = past / static_cast<double>(state.iterations());
}

const ScriptLimits kRun = ScriptLimits::run();
const ScriptLimits kShort{kRun.memory, std::chrono::milliseconds(200)};

void BM_PastTimeLimitLoop(benchmark::State& s) { past_limit(s, "for(;;){}\nexport function records(){}", kShort, true); }
void BM_PastTimeLimitRegex(benchmark::State& s) {
  past_limit(s, "/^(a+)+$/.test('a'.repeat(32) + 'b')\nexport function records(){}", kShort, true);
}
void BM_PastTimeLimitIndexOf(benchmark::State& s) {
  past_limit(s, "new Array(2**32 - 1).indexOf(1)\nexport function records(){}", kShort, true);
}
// A memory row has no limit in time: its whole run is how long it takes to stop.
void BM_MemoryLimitTypedArrays(benchmark::State& s) {
  past_limit(s, "const a = []; for(;;) a.push(new Float64Array(1e5))\nexport function records(){}", kRun, false);
}
void BM_MemoryLimitString(benchmark::State& s) {
  past_limit(s, "'x'.repeat(2**29)\nexport function records(){}", kRun, false);
}
BENCHMARK(BM_PastTimeLimitLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PastTimeLimitRegex)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PastTimeLimitIndexOf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MemoryLimitTypedArrays)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MemoryLimitString)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("JavaScript ta.ema indicator / native EMA study", "100,000 rows", "BM_ScriptEmaIndicator",
                "BM_NativeEmaStudy")
      .pair("JavaScript close-only indicator / native EMA study", "100,000 rows", "BM_ScriptCloseIndicator",
            "BM_NativeEmaStudy");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
