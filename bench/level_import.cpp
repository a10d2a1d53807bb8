// Reading a wide level file with a mapping beside the least work it stands on: a CSV of
// 1,000,000 rows (time in Unix seconds, ticker, four level columns) read by
// `read_file_with_mapping` (table, every time and value cell, the values) against the
// shared CSV reader splitting the same text into records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "csv_baseline.hpp"
#include "core/json/json.hpp"
#include "intel/history/mapping/import_mapping.hpp"

namespace bench {

namespace history = corvane::intel::history;
namespace core = corvane::core;

const std::string& wide_file() {
  static const std::string text = [] {
    std::string t = "time,ticker,call_wall,put_wall,zero_gamma,vol_trigger\n";
    t.reserve(60'000'000);
    char row[160];
    for (int i = 0; i < 1'000'000; ++i) {
      std::snprintf(row, sizeof row, "%d,NQ_NDX,%d.25,%d.5,%d,0\n", 1'700'000'000 + i, 21000 + i % 300,
                    20000 - i % 200, 20500 + i % 50);
      t += row;
    }
    return t;
  }();
  return text;
}

void BM_ReadWideFileWithMapping(benchmark::State& state) {
  const history::LevelFile file{"acme.csv", wide_file()};
  const auto mapping = core::json::from_text<history::ImportMapping>(
      R"({"vendor":"Acme Levels","time":"time","timeFormat":"unix_s","instrument":"ticker",
          "instruments":{"NQ_NDX":"NQ"},"naIf":[0],
          "levels":[{"column":"call_wall"},{"column":"put_wall"},{"column":"zero_gamma"},{"column":"vol_trigger"}]})");
  for (auto _ : state) {
    auto read = history::read_file_with_mapping(*mapping, file, std::nullopt);
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReadWideFileWithMapping)->Unit(benchmark::kMillisecond);

void BM_CsvRecordsBaseline(benchmark::State& state) { corvane::bench::run_csv_records_baseline(state, wide_file()); }
BENCHMARK(BM_CsvRecordsBaseline)->Unit(benchmark::kMillisecond);

}  // namespace bench

BENCHMARK_MAIN();
