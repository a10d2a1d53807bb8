// A replayed day's costs over the tick store it comes from, on one 2,000,000-print
// trade day: loading it (beside the store's own read of the same span), and draining
// its print stream at speed 600 on a fake clock (beside the prints per second of the
// store's raw read, and of a plain walk of the loaded prints into print rows).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "async/clock.hpp"
#include "async/task.hpp"
#include "core/calendar.hpp"
#include "market/replay/replay_feeds.hpp"
#include "market/replay/replays.hpp"
#include "temp_dir.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

constexpr auto kCal = core::SessionCalendar::cme_globex;
constexpr std::size_t kDayPrints = 2'000'000;
const core::CalendarDate kDate(2026, 7, 22);
const market::SeriesKey kKey{"rithmic", "NQZ6.CME"};

using corvane::bench::TempDir;

// One saved day: the store, and the span its prints cover.
struct SavedDay {
  TempDir dir;
  std::shared_ptr<store::TickStore> ticks;
  std::int64_t from = 0;
  std::int64_t to = 0;
};

SavedDay& saved_day() {
  static SavedDay day = [] {
    SavedDay d;
    d.ticks = std::make_shared<store::TickStore>(std::move(*store::TickStore::open(d.dir.path)));
    const auto session = *core::session(kCal, kDate);
    const std::int64_t step = (session.close.ns - session.open.ns) / static_cast<std::int64_t>(kDayPrints);
    std::vector<store::StoredPrint> rows;
    rows.reserve(kDayPrints);
    for (std::size_t i = 0; i < kDayPrints; ++i)
      rows.push_back({session.open.ns + static_cast<std::int64_t>(i) * step,
                      core::ExactDecimal::from_scaled(2'100'000 + static_cast<std::int64_t>(i % 400) * 25, 2),
                      core::ExactDecimal(1 + static_cast<std::int64_t>(i % 7)),
                      i % 2 ? core::Aggressor::buy : core::Aggressor::sell, core::AggressorSource::exchange,
                      std::nullopt});
    d.from = session.open.ns;
    d.to = session.close.ns;
    if (!d.ticks->save_prints(kKey.tick(), kDate, rows, d.from, d.to)) std::abort();
    return d;
  }();
  return day;
}

std::shared_ptr<market::ReplayDay> loaded_day() {
  static std::shared_ptr<market::ReplayDay> day = [] {
    auto& saved = saved_day();
    auto loaded = market::load_replay_day(*saved.ticks, kKey, kDate);
    if (!loaded) std::abort();
    auto d = std::make_shared<market::ReplayDay>();
    d->prints = std::move(loaded->prints);
    d->spans = std::move(loaded->spans);
    d->from = saved.from;
    d->to = saved.to;
    d->contract = kKey.instrument;
    d->source = kKey.source;
    d->trade_date = kDate;
    d->calendar = kCal;
    return d;
  }();
  return day;
}

void BM_LoadReplayDay(benchmark::State& state) {
  auto& saved = saved_day();
  for (auto _ : state) {
    auto day = market::load_replay_day(*saved.ticks, kKey, kDate);
    benchmark::DoNotOptimize(day);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDayPrints));
}
BENCHMARK(BM_LoadReplayDay)->Unit(benchmark::kMillisecond);

// Baseline: the store's read of the same span, prints per second.
void BM_TickStoreReadBlocks(benchmark::State& state) {
  auto& saved = saved_day();
  for (auto _ : state) {
    auto prints = saved.ticks->read_blocks(kKey.tick(), saved.from, saved.to);
    benchmark::DoNotOptimize(prints);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDayPrints));
}
BENCHMARK(BM_TickStoreReadBlocks)->Unit(benchmark::kMillisecond);

// The whole day through a replay's print stream at speed 600: one second of the fake
// clock at a time, every batch taken.
void BM_DrainReplayAt600(benchmark::State& state) {
  auto day = loaded_day();
  for (auto _ : state) {
    boost::asio::io_context io;
    auto clock = std::make_shared<async::FakeClock>();
    market::Replays replays(nullptr, nullptr, clock, nullptr);
    auto replay = *replays.create(day, day->from, 600, true);
    std::size_t handed = 0;
    auto drain = [](market::ReplayPrintStream stream, std::size_t& handed) -> boost::asio::awaitable<void> {
      while (auto batch = co_await stream.next_batch()) handed += batch->size();
    };
    auto task = async::spawn(io.get_executor(), drain(market::ReplayPrintStream(*replay, clock, 0), handed), "drain");
    while (handed < day->prints.size()) {
      clock->advance(1s);
      io.restart();
      while (io.poll() > 0) io.restart();
    }
    replay.reset();
    replays.close("NQZ6-R1.CME");
    io.restart();
    io.run();
    benchmark::DoNotOptimize(handed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDayPrints));
}
BENCHMARK(BM_DrainReplayAt600)->Unit(benchmark::kMillisecond);

// Baseline: the loaded prints walked into print rows, nothing else.
void BM_WalkLoadedPrints(benchmark::State& state) {
  auto day = loaded_day();
  const std::string id = "NQZ6-R1.CME";
  for (auto _ : state) {
    std::vector<core::Print> rows;
    rows.reserve(day->prints.size());
    for (const auto& p : day->prints) rows.push_back(market::replay_print_row(id, p));
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kDayPrints));
}
BENCHMARK(BM_WalkLoadedPrints)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
