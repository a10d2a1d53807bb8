// The saved prints registry's cost over the tick store it writes through (one
// 2,000,000-print trade day, cut by trade date and pruned, beside the store's own
// save of the same rows), the print tape beside a plain deque of its entries, and
// the indexed depth delta of two 1,000-level sides beside the scan it replaced
// (every new level looked for along the old side).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "async/blocking.hpp"
#include "core/calendar.hpp"
#include "market/hub/depth_delta.hpp"
#include "market/hub/print_saver.hpp"
#include "market/hub/print_tape.hpp"
#include "temp_dir.hpp"

namespace {

using namespace corvane;

// The same calendar builds the rows and gives both save benchmarks their session bounds, so the
// rows and the bounds agree.
constexpr auto kCal = core::SessionCalendar::cme_globex;
constexpr std::size_t kDayPrints = 2'000'000;

using corvane::bench::TempDir;

// A trading day's prints, evenly spread over the session of 2026-07-22.
const std::vector<store::StoredPrint>& day_rows() {
  // Built on the first call and kept for the life of the process; callers share one read-only set,
  // and one that must give rows away copies it.
  static const std::vector<store::StoredPrint> rows = [] {
    const auto session = *core::session(kCal, core::CalendarDate(2026, 7, 22));
    // The division rounds down, so the last print, at open + 1,999,999 steps, still falls before
    // the close. A session of 23 hours would give a step of 41,400,000 ns.
    const std::int64_t step = (session.close.ns - session.open.ns) / static_cast<std::int64_t>(kDayPrints);
    std::vector<store::StoredPrint> out;
    out.reserve(kDayPrints);
    for (std::size_t i = 0; i < kDayPrints; ++i) {
      // The price climbs a quarter point a print and starts again after 400: i = 399 gives
      // 2,109,975 at two decimals, or 21,099.75. Sizes cycle from 1 to 7 and the sides alternate,
      // starting with a sell.
      out.push_back({session.open.ns + static_cast<std::int64_t>(i) * step,
                     core::ExactDecimal::from_scaled(2'100'000 + static_cast<std::int64_t>(i % 400) * 25, 2),
                     core::ExactDecimal(1 + static_cast<std::int64_t>(i % 7)),
                     i % 2 ? core::Aggressor::buy : core::Aggressor::sell, core::AggressorSource::exchange,
                     std::nullopt});
    }
    return out;
  }();
  return rows;
}

// A failed open throws here, so callers get a usable store or none. The directory stays the
// caller's.
store::TickStore open_ticks(const TempDir& dir) {
  auto ticks = store::TickStore::open(dir.path);
  if (!ticks) throw std::runtime_error(ticks.error().to_string());
  return std::move(*ticks);
}

void BM_TickStoreSavePrints(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  // The date must be the one day_rows() uses, and must have a session, since the result is
  // dereferenced unchecked.
  const auto session = *core::session(kCal, core::CalendarDate(2026, 7, 22));
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration saves into a new directory, so no earlier save's rows are there. Declared
    // before the store, it is destroyed after it.
    TempDir dir;
    const auto ticks = open_ticks(dir);
    state.ResumeTiming();
    auto saved = ticks.save_prints({"rithmic", "NQZ6.CME"}, session.trade_date, day_rows(), session.open.ns,
                                   session.close.ns);
    if (!saved) state.SkipWithError(saved.error().to_string().c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDayPrints));
}
// Wall time counts the waits on the disk, which this thread's CPU time would leave out.
BENCHMARK(BM_TickStoreSavePrints)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveTradesByDay(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  // Outside the loop, so that the pool outlives every registry started on it.
  async::BlockingPool pool(1);
  const auto session = *core::session(kCal, core::CalendarDate(2026, 7, 22));
  const auto key = market::saved_series_key("rithmic", "NQZ6.CME");
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    auto registry = market::SavedTrades::start(std::make_shared<store::TickStore>(open_ticks(dir)), pool);
    // The save takes its rows by move, so each iteration needs its own copy of the shared set,
    // made while the clock is stopped.
    auto rows = day_rows();
    state.ResumeTiming();
    // Same rows and same bounds as the store's own save above, so the two times can be compared.
    auto saved = registry->save_trades_by_day(key, kCal, std::move(rows), session.open.ns, session.close.ns);
    if (!saved) state.SkipWithError(saved.error().to_string().c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDayPrints));
}
BENCHMARK(BM_SaveTradesByDay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two sides of 1,000 levels: every third size changed, a tenth of the prices moved.
std::pair<std::vector<market::BookLevel>, std::vector<market::BookLevel>> two_sides() {
  std::vector<market::BookLevel> before, after;
  for (std::int64_t i = 0; i < 1000; ++i) {
    before.push_back({core::ExactDecimal::from_scaled(2'100'000 - i * 25, 2), core::ExactDecimal(10 + i % 5),
                      static_cast<std::uint32_t>(1 + i % 3)});
    // A moved level lands below every old price: i = 10 becomes tick 1010, or 20,747.50, while the
    // lowest old price is 20,750.25. It therefore counts as one price gone and one new.
    const std::int64_t tick = i % 10 == 0 ? i + 1000 : i;
    after.push_back({core::ExactDecimal::from_scaled(2'100'000 - tick * 25, 2),
                     core::ExactDecimal(10 + i % 5 + (i % 3 == 0 ? 1 : 0)), static_cast<std::uint32_t>(1 + i % 3)});
  }
  return {std::move(before), std::move(after)};
}

// The scan the indexed delta replaced.
std::vector<market::BookLevel> scanned_difference(const std::vector<market::BookLevel>& last,
                                                  const std::vector<market::BookLevel>& now) {
  std::vector<market::BookLevel> rows;
  for (const auto& level : now) {
    auto old = std::find_if(last.begin(), last.end(), [&](const auto& l) { return l.price == level.price; });
    // The end test must come first, as the other two read through the iterator.
    if (old == last.end() || old->size != level.size || old->orders != level.orders) rows.push_back(level);
  }
  // Prices that are gone appear only in the old side, so they need a second pass. For two_sides()
  // the first pass gives 400 rows (100 moved, 300 with only a new size) and this one 100.
  for (const auto& level : last) {
    if (std::none_of(now.begin(), now.end(), [&](const auto& l) { return l.price == level.price; }))
      rows.push_back(market::BookLevel{level.price, core::Qty{}, std::nullopt});
  }
  return rows;
}

void BM_ScannedSideDifference(benchmark::State& state) {
  const auto [before, after] = two_sides();
  for (auto _ : state) benchmark::DoNotOptimize(scanned_difference(before, after));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScannedSideDifference);

void BM_DepthSideDelta(benchmark::State& state) {
  const auto [before, after] = two_sides();
  for (auto _ : state) benchmark::DoNotOptimize(market::depth_side_delta(before, after));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DepthSideDelta);

// 10,000,000 prints pushed a batch of 100 at a time onto a tape of 100,000, then a
// window of the newest 100,000, beside the same through a plain deque.
constexpr std::size_t kTapePrints = 10'000'000;
// The tape is full after 1,000 batches, so 99% of the prints are pushed at full length.
constexpr std::size_t kTapeLen = 100'000;

const std::vector<core::Print>& tape_batch() {
  static const std::vector<core::Print> batch = [] {
    std::vector<core::Print> out(100);
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Every push repeats this batch, so times run from 0 to 99 and start again.
      out[i].time = static_cast<std::int64_t>(i);
      out[i].price = core::ExactDecimal::from_scaled(2'100'025 + static_cast<std::int64_t>(i), 2);
      out[i].size = core::ExactDecimal(1);
      out[i].aggressor = core::Aggressor::buy;
      out[i].aggressor_source = core::AggressorSource::exchange;
    }
    return out;
  }();
  return batch;
}

void BM_PrintTapePushAndWindow(benchmark::State& state) {
  const auto& batch = tape_batch();
  for (auto _ : state) {
    market::PrintTape tape("NQZ6.CME", kTapeLen);
    std::vector<market::PackedPrint> evicted;
    for (std::size_t n = 0; n < kTapePrints; n += batch.size()) {
      tape.push(batch, evicted);
      // Clearing keeps the vector's capacity for the next batch.
      evicted.clear();
    }
    benchmark::DoNotOptimize(tape.window(0, std::nullopt, std::nullopt, kTapeLen));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTapePrints));
}
BENCHMARK(BM_PrintTapePushAndWindow)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DequeTapePushAndWindow(benchmark::State& state) {
  const auto& batch = tape_batch();
  for (auto _ : state) {
    std::deque<market::PackedPrint> tape;
    for (std::size_t n = 0; n < kTapePrints; n += batch.size()) {
      for (const auto& p : batch) {
        // Dropping the oldest entry before the push keeps the deque from ever exceeding kTapeLen;
        // the first drop comes at print 100,001.
        if (tape.size() == kTapeLen) tape.pop_front();
        tape.push_back(market::pack_print(p));
      }
    }
    std::vector<core::Print> rows;
    rows.reserve(kTapeLen);
    for (auto it = tape.rbegin(); it != tape.rend() && rows.size() < kTapeLen; ++it)
      rows.push_back(market::print_row_from_tape(*it, "NQZ6.CME", core::AggressorSource::exchange, std::nullopt));
    // The walk above collects from the newest entry back, so the rows are turned to run oldest
    // first.
    std::reverse(rows.begin(), rows.end());
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTapePrints));
}
BENCHMARK(BM_DequeTapePushAndWindow)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
