// One committed edit of a busy workspace (6 charts of 1,000 drawings each) through the
// layout service: the edit cycle, the row written to a real SQLite database and the
// `layout` event. Beside it, the same layout written as JSON by the record writer (the
// share of the edit spent on JSON: the row's body plus the event, two writes) and by
// Boost.JSON from a value tree of the same document.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <filesystem>
#include <fmt/format.h>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "host/bus.hpp"
#include "runtime/layout/layout_service.hpp"
#include "store/store.hpp"

namespace bench {

namespace json = corvane::core::json;
namespace layout = corvane::runtime::layout;
namespace protocol = corvane::protocol;
using corvane::core::InstrumentId;

// Ids stay unique across all charts because d stays below 1,000: chart 3, drawing 7 gives 30007,
// written as 7537 in hex and zero-padded to 32 digits.
protocol::Layout busy_layout() {
  protocol::Layout l = layout::default_layout(corvane::core::Timestamp{1'700'000'000'000'000'000});
  for (int c = 1; c <= 6; ++c) {
    auto chart = layout::new_tile(fmt::format("chart-{}", c), fmt::format("Chart {}", c),
                                  *InstrumentId::parse("NQZ6.CME-RITHMIC"), 1, {});
    for (int d = 0; d < 1000; ++d) {
      protocol::Drawing drawing;
      drawing.id = fmt::format("dr_{:032x}", c * 10000 + d);
      drawing.instrument = chart.instrument;
      drawing.kind = protocol::DrawingKind::trend_line;
      drawing.created_at = corvane::core::Timestamp{1'700'000'000'000'000'000 + d};
      drawing.text = "a level worth watching";
      chart.drawings.push_back(std::move(drawing));
    }
    // The edit benchmark looks up "chart-3" with at(), so the keys must keep following the
    // "chart-{c}" pattern.
    l.charts.emplace(chart.tile_id, std::move(chart));
  }
  return l;
}

void BM_CommittedEdit(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / "corvane-bench-layout";
  std::filesystem::create_directories(root);
  corvane::store::StoreOptions store_options;
  store_options.temp_root = root;
  auto db = corvane::store::Store::open_temp(store_options);
  if (!db) return state.SkipWithError("no database");
  boost::asio::io_context io;
  // The options below hand the service a raw pointer to this pool and an executor of io. Both are
  // declared before the service, so they are destroyed after it.
  corvane::async::BlockingPool pool(2);
  auto bus = std::make_shared<corvane::host::Bus>();
  (void)bus->register_topic("layout", 256, 0);
  auto sub = bus->subscribe("layout");

  layout::LayoutService::Options options;
  options.db = *db;
  options.bus = bus;
  options.clock = corvane::async::system_clock();
  options.blocking = &pool;
  options.executor = io.get_executor();
  layout::LayoutService::Loaded loaded;
  loaded.active_id = "default";
  loaded.default_present = true;
  loaded.layouts.emplace_back(busy_layout(), std::nullopt);
  // Drives one coroutine to its end on this thread: handlers run one at a time until the future is
  // ready, and get() returns the result or rethrows. The restart matters because an io_context
  // that ran out of work stays stopped, and run_one would then return without running anything.
  auto run = [&io](auto awaitable) {
    auto done = boost::asio::co_spawn(io, std::move(awaitable), boost::asio::use_future);
    io.restart();
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
    return done.get();
  };
  auto service = run(layout::LayoutService::start(std::move(options), std::move(loaded)));
  std::uint32_t minutes = 1;
  for (auto _ : state) {
    // Alternates 5, 1, 5 and so on, so that no edit writes the timeframe the edit before it wrote.
    minutes = minutes == 1 ? 5 : 1;
    // Captures minutes by value, so the callable holds no reference into this iteration's locals.
    auto change = [minutes](protocol::Layout& l) -> layout::Answer<void> {
      l.charts.at("chart-3").timeframe = corvane::core::Timeframe{minutes, corvane::core::TimeUnit::minutes};
      return {};
    };
    auto edited = run(service->edit(layout::Edit{"default", "chart.set_timeframe", corvane::core::Origin::user(),
                                                 std::nullopt, change, {}}));
    if (!edited) return state.SkipWithError(edited.error().message.c_str());
    // Empties the subscriber's queue after each edit so that events don't pile up over the run.
    // This happens inside the timed loop and is part of the measured time.
    while (sub->receiver.try_recv()) {
    }
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_CommittedEdit)->Unit(benchmark::kMicrosecond);

// The layout is built once before timing, so the loop measures serialization alone.
void BM_WriteLayoutJson(benchmark::State& state) {
  const auto l = busy_layout();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = json::to_text_exact(l);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteLayoutJson)->Unit(benchmark::kMicrosecond);

// The tree comes from the record writer's own text, so both writers produce the same document.
// Parsing it stays outside the timed loop.
void BM_WriteLayoutBoostJson(benchmark::State& state) {
  const boost::json::value v = boost::json::parse(json::to_text_exact(busy_layout()));
  for (auto _ : state) {
    auto text = boost::json::serialize(v);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteLayoutBoostJson)->Unit(benchmark::kMicrosecond);

}  // namespace bench

// Defines main, so it has to stand outside the namespace.
BENCHMARK_MAIN();
