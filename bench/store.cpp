// Audit-row inserts and settings reads per second on a throw-away main
// database (WAL, synchronous NORMAL), one pooled connection per operation as
// the repositories do it.
#include <benchmark/benchmark.h>

#include <spdlog/spdlog.h>

#include "store/settings_repo.hpp"
#include "store/store.hpp"
#include "store/tool_calls_repo.hpp"
#include "audit_rows.hpp"

namespace {

using corvane::bench::audit_row;
using corvane::bench::open_store;

using namespace corvane::store;

// Parsed once at static initialization, so both settings benchmarks store this same small object
// under each key without parsing the text again.
const corvane::core::json::Value kValue =
    *corvane::core::json::parse(R"({"enabled":true,"items":[1,2,3],"name":"value"})");

void BM_AuditInsert(benchmark::State& state) {
  Store store = open_store();
  ToolCallsRepo repo(store);
  std::int64_t i = 0;
  for (auto _ : state) {
    // The counter moves on with each insert, so within one run no two calls pass audit_row the
    // same number.
    auto r = repo.record(audit_row(i++));
    if (!r) state.SkipWithError(r.error().to_string().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
// Rates go by wall-clock time, so time spent waiting on the disk counts as well as CPU time.
BENCHMARK(BM_AuditInsert)->UseRealTime();

void BM_AuditInsertThreads(benchmark::State& state) {
  // Shared by the threads; opened once, before any of them runs.
  static Store store = open_store();
  ToolCallsRepo repo(store);
  // Each thread starts a billion apart (thread 2 at 2,000,000,000), which keeps the numbers of the
  // four threads from overlapping within a run.
  std::int64_t i = state.thread_index() * 1'000'000'000LL;
  for (auto _ : state) {
    auto r = repo.record(audit_row(i++));
    if (!r) state.SkipWithError(r.error().to_string().c_str());
  }
  // Each thread reports its own iterations and the library adds them up, so the rate covers the
  // four threads together.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AuditInsertThreads)->Threads(4)->UseRealTime();

void BM_SettingsGet(benchmark::State& state) {
  Store store = open_store();
  SettingsRepo repo(store);
  for (int k = 0; k < 200; ++k) {
    (void)repo.put("key." + std::to_string(k), kValue, k);
  }
  int k = 0;
  for (auto _ : state) {
    // The reads cycle through the filled keys: key.0 to key.199, then key.0 again.
    auto v = repo.get("key." + std::to_string(k++ % 200));
    // The first test catches a failed read, the second a read that worked but found no value.
    if (!v || !*v) state.SkipWithError("missing");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsGet)->UseRealTime();

void BM_SettingsAll(benchmark::State& state) {
  Store store = open_store();
  SettingsRepo repo(store);
  for (int k = 0; k < 200; ++k) {
    (void)repo.put("key." + std::to_string(k), kValue, k);
  }
  for (auto _ : state) {
    auto all = repo.all();
    if (!all || all->size() != 200) state.SkipWithError("bad load");
    benchmark::DoNotOptimize(all);
  }
  // One iteration loads 200 settings, so the rate counts settings and can be set beside
  // BM_SettingsGet.
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_SettingsAll)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
