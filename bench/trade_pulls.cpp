// The saved-prints export of one 2,000,000-print trade day beside the floor it stands
// on (the same day read with TickStore::read_blocks and written as the same CSV through
// a plain 1 MiB buffered fwrite), and the pull estimate's measurement of saved prints
// over 60 saved days of a root beside 5 (it reads at most five, so both should cost the
// same).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "market/pull/pull_estimate.hpp"
#include "market/saved_trades_export.hpp"
#include "store/market_stores.hpp"
#include "temp_dir.hpp"

namespace {

using namespace corvane;

constexpr auto kCal = core::SessionCalendar::cme_equity_index;
constexpr std::size_t kDayPrints = 2'000'000;
const core::CalendarDate kDay(2026, 12, 14);
const store::TickKey kKey{"rithmic-test", "NQZ6.CME"};

using corvane::bench::TempDir;

// Stores the contract as the JSON text of an (instrument, spec) pair with only the fields set
// here; the rest keep their defaults. The instrument text must parse, because the result is
// dereferenced unchecked. A failed write throws, so no timing starts on a store without its
// contract.
void keep_contract(const store::TickStore& ticks, const store::TickKey& key) {
  core::ContractSpec spec;
  spec.instrument = *core::InstrumentId::from_str(key.instrument);
  spec.root = "NQ";
  spec.sessions = kCal;
  core::Instrument instrument;
  instrument.id = spec.instrument;
  if (!ticks.put_contract(key, core::json::to_text(std::pair{instrument, spec}))) throw std::runtime_error("contract");
}

// `n` prints spread over the session of `date`.
void save_day(const store::TickStore& ticks, const store::TickKey& key, core::CalendarDate date, std::size_t n) {
  const auto session = *core::session(kCal, date);
  // Integer division rounds down, so the last print, at open + (n - 1) * step, stays before the
  // close: a span of 10 ns with n = 3 gives step 3 and offsets 0, 3 and 6. n must not be zero.
  const std::int64_t step = (session.close.ns - session.open.ns) / static_cast<std::int64_t>(n);
  std::vector<store::StoredPrint> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Prices climb from 21,000.00 in quarter points to 21,099.75 (i % 400 = 399 adds 9,975
    // hundredths) and then start over. Sizes run from 1 to 7, and even rows sell while odd rows
    // buy.
    rows.push_back({session.open.ns + static_cast<std::int64_t>(i) * step,
                    core::ExactDecimal::from_scaled(2'100'000 + static_cast<std::int64_t>(i % 400) * 25, 2),
                    core::ExactDecimal(1 + static_cast<std::int64_t>(i % 7)),
                    i % 2 ? core::Aggressor::buy : core::Aggressor::sell, core::AggressorSource::exchange,
                    std::nullopt});
  }
  if (!ticks.save_prints(key, date, rows, session.open.ns, session.close.ns)) throw std::runtime_error("save");
}

// The order of the members matters: dir is made before ticks opens inside it, and on destruction
// ticks goes first, so the directory is removed only after the store is gone.
struct DayStore {
  TempDir dir;
  store::TickStore ticks;
  DayStore() : ticks(std::move(*store::TickStore::open(dir.path))) {
    keep_contract(ticks, kKey);
    save_day(ticks, kKey, kDay, kDayPrints);
  }
};

// Built on the first call and kept until exit, so the export and the plain read work on the same
// saved day and its two million prints are generated once, outside both timed loops.
DayStore& day_store() {
  static DayStore store;
  return store;
}

void BM_ExportDay(benchmark::State& state) {
  // The level is global to the process: info lines stay out of the timing here and in the
  // benchmarks that run afterwards.
  spdlog::set_level(spdlog::level::warn);
  auto& store = day_store();
  TempDir out;
  const market::ExportTradesInput input{"NQZ6.CME", kDay, kDay, core::Scope::session, out.path.string(), std::nullopt};
  for (auto _ : state) {
    auto done = market::export_saved_trades(store.ticks, input);
    // A range of one trade day must give exactly one file; any other number counts as a failure.
    if (!done || done->files.size() != 1) state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDayPrints));
}
// The iteration count is fixed, so the library does not search for one with extra runs over two
// million prints.
BENCHMARK(BM_ExportDay)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBlocksThenFwrite(benchmark::State& state) {
  auto& store = day_store();
  TempDir out;
  const auto path = (out.path / "plain.csv").string();
  const auto session = *core::session(kCal, kDay);
  // Declared outside the loop because the stream uses this memory until fclose; it must outlive
  // each FILE that is given it.
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    auto prints = store.ticks.read_blocks(kKey, session.open.ns, session.close.ns);
    if (!prints) state.SkipWithError("read failed");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // setvbuf has to come after the open and before the first write to the stream.
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    std::fputs("ts_ns,price,size,side\n", f);
    fmt::memory_buffer line;
    for (const auto& p : *prints) {
      line.clear();
      const int side = p.aggressor == core::Aggressor::buy ? 1 : p.aggressor == core::Aggressor::sell ? -1 : 0;
      fmt::format_to(std::back_inserter(line), "{},{},{},{}\n", p.t, p.price.to_string(), p.size.to_string(), side);
      std::fwrite(line.data(), 1, line.size(), f);
    }
    // Closing writes out what is left in the buffer, so that last write is timed too and the CSV
    // is complete after each iteration.
    std::fclose(f);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDayPrints));
}
BENCHMARK(BM_ReadBlocksThenFwrite)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// `days` saved trade dates of the root, 20,000 prints each.
void BM_EstimateMeasure(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  TempDir dir;
  auto ticks = std::move(*store::TickStore::open(dir.path));
  keep_contract(ticks, kKey);
  core::CalendarDate date = kDay;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    save_day(ticks, kKey, date, 20'000);
    // Steps back one trade date at a time, so an argument of 5 saves kDay and the four trade dates
    // before it.
    date = core::previous_trade_date(kCal, date);
  }
  for (auto _ : state) {
    auto sample = market::measure_saved_prints(ticks, "rithmic-test", "NQ");
    // Five days of 20,000 prints make 100,000, and the same total is required with 60 days saved,
    // where reading all of them would give 1,200,000.
    if (!sample || sample->prints != 100'000) state.SkipWithError("measure failed");
    benchmark::DoNotOptimize(sample);
  }
}
BENCHMARK(BM_EstimateMeasure)->Arg(5)->Arg(60)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
