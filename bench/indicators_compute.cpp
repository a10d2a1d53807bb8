// indicators.compute's two paths for sma(20) over the newest 500 one-minute bars: a warm
// cached frame of 50,000 bars with the study already in it (one a chart follows, so the
// compute leaves its tail to the chart's series task; one nobody follows, so each compute
// re-reads its settled tail first) beside the same request on a detached frame (its bars
// read and the study computed afresh), in one run. The bar history is in memory, so a read
// costs only its copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "async/clock.hpp"
#include "core/calendar.hpp"
#include "indicators/cache/series_cache.hpp"
#include "indicators/studies/moving_averages.hpp"

namespace {

using namespace corvane::indicators;

constexpr std::int64_t kMin = 60'000'000'000;
constexpr std::size_t kBars = 50'000;

// Bars of a span from a sorted in-memory history (binary searches, then one copy).
class MemoryReader final : public BarReader {
 public:
  std::vector<FrameBar> history;
  boost::asio::awaitable<ToolResult<std::string>> resolve_source(const FrameKey&) override {
    co_return std::string("conn-a");
  }
  boost::asio::awaitable<ToolResult<TimeBars>> read_time_bars(const TimeBarRequest& r) override {
    auto by_time = [](const FrameBar& b, std::int64_t t) { return b.time < t; };
    auto lo = r.from ? std::lower_bound(history.begin(), history.end(), *r.from, by_time) : history.begin();
    auto hi = r.to ? std::lower_bound(history.begin(), history.end(), *r.to + 1, by_time) : history.end();
    if (static_cast<std::uint64_t>(hi - lo) > r.limit) lo = hi - static_cast<std::ptrdiff_t>(r.limit);
    co_return TimeBars{"conn-a", std::vector<FrameBar>(lo, hi)};
  }
};

struct Setup {
  boost::asio::io_context io;
  corvane::async::BlockingPool pool{2};
  std::shared_ptr<MemoryReader> reader = std::make_shared<MemoryReader>();
  std::int64_t start = corvane::core::local_time_ns(corvane::core::new_york_zone(),
                                                    corvane::core::CalendarDate(2026, 1, 5), 4, 0)
                           .ns;
  std::int64_t now = 0;
  std::shared_ptr<SeriesCache> cache;
  FrameKey key{"NQ", corvane::core::Timeframe{1, corvane::core::TimeUnit::minutes}, 0};
  FrameKey unfollowed{"ES", corvane::core::Timeframe{1, corvane::core::TimeUnit::minutes}, 0};
  BarSpec spec{corvane::core::Timeframe{1, corvane::core::TimeUnit::minutes}, false,
               corvane::core::SessionCalendar::cme_globex};
  StudyPtr sma = std::make_shared<const Sma>(corvane::protocol::PriceSource::close, 20);
  StudyKey study{"sma20", std::uint8_t{2}};

  Setup() {
    for (std::size_t i = 0; i < kBars; ++i) {
      const double c = 4000 + static_cast<double>(i % 977) * 0.25;
      reader->history.push_back(FrameBar{start + static_cast<std::int64_t>(i) * kMin, c, c + 1, c - 1, c, 10, 4});
    }
    now = reader->history.back().time + 30'000'000'000;
    cache = SeriesCache::create({&pool, nullptr, SeriesCache::kBudget, nullptr, reader, nullptr,
                                 std::make_shared<corvane::async::FakeClock>(corvane::core::Timestamp{now})});
    // Warm: the whole history in each frame and the study in it; a chart follows `key`.
    for (const FrameKey& k : {key, unfollowed}) {
      auto entry = cache->frame_entry(k, spec);
      run(cache->extend_back(entry, BackWant::Bars(kBars)));
      if (k == key) followed = entry;
      cache->release_frame(std::move(entry));
      run(cache->compute({std::nullopt, std::nullopt, 500}, study, sma, spec, k));
    }
    followed->live_tasks.store(1);
  }
  EntryPtr followed;  // held as a chart's series task holds it

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    std::optional<T> out;
    auto guard = boost::asio::make_work_guard(io);
    boost::asio::co_spawn(io, std::move(op), [&](std::exception_ptr, T v) {
      out.emplace(std::move(v));
      guard.reset();
    });
    io.restart();
    io.run();
    return std::move(*out);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ComputeCachedFrame(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto out = s.run(s.cache->compute({std::nullopt, std::nullopt, 500}, s.study, s.sma, s.spec, s.key));
    if (!out || out->output.times.size() != 500) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(out);
  }
}

void BM_ComputeCachedFrameNobodyFollows(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto out = s.run(s.cache->compute({std::nullopt, std::nullopt, 500}, s.study, s.sma, s.spec, s.unfollowed));
    if (!out || out->output.times.size() != 500) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(out);
  }
}

void BM_ComputeDetachedFrame(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto out = s.run(s.cache->compute_detached({std::nullopt, std::nullopt, 500}, s.study, s.sma, s.spec, s.key, true));
    if (!out || out->output.times.size() != 500) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_ComputeCachedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeCachedFrameNobodyFollows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeDetachedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
