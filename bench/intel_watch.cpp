// The change test of an instrument's level watch: an unchanged 200-level update from a
// provider (every other level converted), compared with its last one and dropped, beside
// the floor of telling the same by writing both updates to text and comparing the texts.
// The ratio line after the table is text over compare.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json/json.hpp"
#include "intel/module/latest_answers.hpp"
#include "median_ratios.hpp"
#include "vendor_levels.hpp"

namespace {

using namespace corvane;

protocol::LevelsUpdate snapshot() { return bench::vendor_levels(200, true); }

void BM_DropUnchangedUpdate(benchmark::State& state) {
  intel::LatestAnswers answers({snapshot()});
  const auto again = snapshot();
  for (auto _ : state) benchmark::DoNotOptimize(answers.unchanged(again));
}
BENCHMARK(BM_DropUnchangedUpdate)->Repetitions(12)->ReportAggregatesOnly(true);

void BM_CompareAsText(benchmark::State& state) {
  const auto last = snapshot();
  const auto again = snapshot();
  for (auto _ : state) {
    const std::string a = core::json::to_text(last);
    const std::string b = core::json::to_text(again);
    benchmark::DoNotOptimize(a == b);
  }
}
BENCHMARK(BM_CompareAsText)->Repetitions(12)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("intel watch, an unchanged 200-level update", "text over compare", "BM_CompareAsText",
                "BM_DropUnchangedUpdate");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
