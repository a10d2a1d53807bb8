// Reading a platform export beside the least work it stands on: `parse_export` of a ProjectX
// trades file of 20,000 closed trades (detection, the table, every cell read, 40,000 fills
// with their contracts) against the shared CSV reader splitting the same text into records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "csv_baseline.hpp"
#include "journal/import/export_readers.hpp"

namespace bench {

namespace journal = corvane::journal;
namespace core = corvane::core;

std::string projectx_file(int trades) {
  std::string text = "Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Fees,PnL,Size,Type\n";
  for (int i = 0; i < trades; ++i) {
    const int minute = i % 60;
    const int hour = (i / 60) % 24;
    const int day = 1 + (i / 1440) % 28;
    char row[160];
    std::snprintf(row, sizeof row,
                  "%d,NQZ5,2025-11-%02d %02d:%02d:00,2025-11-%02d %02d:%02d:30,18000.25,18001.50,2.10,25.00,1,%s\n",
                  i + 1, day, hour, minute, day, hour, minute, i % 2 ? "Short" : "Long");
    text += row;
  }
  return text;
}

void BM_ParseExport(benchmark::State& state) {
  const std::string text = projectx_file(20000);
  const auto zone = core::ExchangeTz::find("America/New_York").value();
  for (auto _ : state) {
    auto parsed = journal::parse_export(text, std::nullopt, zone);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseExport)->Unit(benchmark::kMillisecond);

void BM_CsvRecordsBaseline(benchmark::State& state) {
  const std::string text = projectx_file(20000);
  corvane::bench::run_csv_records_baseline(state, text);
}
BENCHMARK(BM_CsvRecordsBaseline)->Unit(benchmark::kMillisecond);

}  // namespace bench

BENCHMARK_MAIN();
