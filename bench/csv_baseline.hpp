#pragma once
// The floor the file importers are timed against: the shared CSV reader splitting a text
// into records, the fields counted so that none of the work is optimised away.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string_view>

#include "core/csv.hpp"

namespace corvane::bench {

inline void run_csv_records_baseline(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    core::CsvReader reader(text, ',');
    std::size_t fields = 0;
    while (auto record = reader.next_record()) fields += record->fields.size();
    benchmark::DoNotOptimize(fields);
  }
}

}  // namespace corvane::bench
