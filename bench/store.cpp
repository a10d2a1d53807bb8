// Audit-row inserts and settings reads per second on a throw-away main
// database (WAL, synchronous NORMAL), one pooled connection per operation as
// the repositories do it.
#include <benchmark/benchmark.h>

#include <spdlog/spdlog.h>

#include "store/settings_repo.hpp"
#include "store/store.hpp"
#include "store/tool_calls_repo.hpp"

namespace {

using namespace corvane::store;

const corvane::core::json::Value kValue =
    *corvane::core::json::parse(R"({"enabled":true,"items":[1,2,3],"name":"value"})");

Store open_store() {
  spdlog::set_level(spdlog::level::warn);
  auto s = Store::open_temp();
  if (!s) throw std::runtime_error(s.error().to_string());
  return *s;
}

ToolCallRow audit_row(std::int64_t i) {
  ToolCallRow r;
  r.call_id = "call-" + std::to_string(i);
  r.tool = "orders.submit";
  r.risk = "financial";
  r.origin_kind = "agent";
  r.origin = R"({"kind":"agent","sessionId":"s-1","provider":"local"})";
  r.session_id = "s-1";
  r.input_hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  r.input = R"({"accountId":"paper-1","instrument":"NQZ6.CME","side":"buy","qty":"1","orderType":"market"})";
  r.status = "ok";
  r.started_at = 1'700'000'000'000'000'000 + i;
  r.finished_at = r.started_at + 1'500'000;
  r.duration_ms = 1.5;
  r.summary = "submitted";
  return r;
}

void BM_AuditInsert(benchmark::State& state) {
  Store store = open_store();
  ToolCallsRepo repo(store);
  std::int64_t i = 0;
  for (auto _ : state) {
    auto r = repo.record(audit_row(i++));
    if (!r) state.SkipWithError(r.error().to_string().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AuditInsert)->UseRealTime();

void BM_AuditInsertThreads(benchmark::State& state) {
  // Shared by the threads; opened once, before any of them runs.
  static Store store = open_store();
  ToolCallsRepo repo(store);
  std::int64_t i = state.thread_index() * 1'000'000'000LL;
  for (auto _ : state) {
    auto r = repo.record(audit_row(i++));
    if (!r) state.SkipWithError(r.error().to_string().c_str());
  }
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
    auto v = repo.get("key." + std::to_string(k++ % 200));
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
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_SettingsAll)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
