// Looking up interface files by key: the table made when the shell is built (hash slots
// written by the build, nothing done at start) beside a std::unordered_map filled at start.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/shell/interface_files.hpp"

namespace corvane::desktop {
const EmbeddedTable& bench_interface_table();
}

namespace {
using corvane::desktop::bench_interface_table;
using corvane::desktop::EmbeddedFile;
using corvane::desktop::InterfaceFiles;

std::vector<std::string> keys() {
  std::vector<std::string> k;
  for (const auto& f : bench_interface_table().files) k.emplace_back(f.key);
  return k;
}

void BM_BuiltTableLookup(benchmark::State& state) {
  const auto asked = keys();
  const InterfaceFiles files(bench_interface_table());
  for (auto _ : state)
    for (const auto& k : asked) benchmark::DoNotOptimize(files.find(k));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(asked.size()));
}
BENCHMARK(BM_BuiltTableLookup);

void BM_UnorderedMapLookup(benchmark::State& state) {
  const auto asked = keys();
  std::unordered_map<std::string_view, const EmbeddedFile*> map;
  for (const auto& f : bench_interface_table().files) map.emplace(f.key, &f);
  for (auto _ : state)
    for (const auto& k : asked) benchmark::DoNotOptimize(map.find(k));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(asked.size()));
}
BENCHMARK(BM_UnorderedMapLookup);

// What the map costs before the first lookup, and what the built table costs.
void BM_UnorderedMapFillAtStart(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<std::string_view, const EmbeddedFile*> map;
    for (const auto& f : bench_interface_table().files) map.emplace(f.key, &f);
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_UnorderedMapFillAtStart);

void BM_BuiltTableAtStart(benchmark::State& state) {
  for (auto _ : state) {
    InterfaceFiles files(bench_interface_table());
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_BuiltTableAtStart);
}  // namespace

BENCHMARK_MAIN();
