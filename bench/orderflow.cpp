// Order flow's hot paths beside their baselines: the footprint builder over 10,000,000
// prints into 5-minute bars beside the same aggregation written plainly over a
// std::unordered_map; the windowed print read of a recorded day beside one unwindowed
// read of the same span; and footprint bars for 200 bar opens read from prints beside
// the same call answered from the bar cache; the volume profile's add_print over the
// same 10,000,000 prints beside its aggregation written plainly over a
// std::unordered_map, and the summary of a 4,000-row profile; 500-tick print bars over
// the same prints beside a plain open-high-low-close loop over doubles; the event joiner
// over 10,000,000 keyed prints beside a loop summing sizes while the order key stays the
// same; the big-trade model of a trade date loaded from five recorded 1,380-minute
// sessions beside the same sessions only read through the windowed read; a week's
// volume profile (market.get_volume_profile) answered from the finished-piece cache
// beside the first call, which reads the week's saved prints.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>
#include <optional>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <spdlog/spdlog.h>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/calendar.hpp"
#include "host/bus.hpp"
#include "host/invoker.hpp"
#include "market/hub/market_hub.hpp"
#include "market/hub/print_saver.hpp"
#include "market/orderflow/big_trade_model.hpp"
#include "market/orderflow/big_trades.hpp"
#include "market/orderflow/footprint_bars.hpp"
#include "market/orderflow/footprint_builder.hpp"
#include "market/orderflow/print_bars.hpp"
#include "market/orderflow/profile.hpp"
#include "market/orderflow/volume_profile_tool.hpp"
#include "median_ratios.hpp"
#include "store/market_stores.hpp"
#include "support/scripted_market_provider.hpp"

namespace {

using namespace corvane;

constexpr auto kCal = core::SessionCalendar::cme_globex;
constexpr std::size_t kPrints = 10'000'000;
constexpr int kRuns = 5;
constexpr std::int64_t kBase = 2'100'000;  // price in hundredths: 21000.00

core::SessionWindow bench_session() { return core::session(kCal, core::CalendarDate(2026, 7, 22))->segments.front(); }

// `n` prints spread evenly over the session of 2026-07-22, prices on a 0.25 grid.
const std::vector<core::Print>& prints_of(std::size_t n) {
  static std::vector<core::Print> cache;
  if (cache.size() == n) return cache;
  cache.clear();
  cache.reserve(n);
  const auto w = bench_session();
  const std::int64_t step = (w.end.ns - w.start.ns) / static_cast<std::int64_t>(n);
  for (std::size_t i = 0; i < n; ++i) {
    core::Print p;
    p.instrument = "NQU6.CME";
    p.time = w.start.ns + static_cast<std::int64_t>(i) * step;
    p.price = core::ExactDecimal::from_scaled(kBase + static_cast<std::int64_t>((i * 7919) % 400) * 25, 2);
    p.size = core::ExactDecimal(1 + static_cast<std::int64_t>(i % 7));
    p.aggressor = i % 2 ? core::Aggressor::buy : core::Aggressor::sell;
    cache.push_back(std::move(p));
  }
  return cache;
}

void BM_FootprintBuilder(benchmark::State& state) {
  const auto& prints = prints_of(kPrints);
  for (auto _ : state) {
    market::FootprintBuilder b(core::Timeframe{5, core::TimeUnit::minutes}, kCal,
                               core::Price(core::ExactDecimal::from_scaled(25, 2)));
    std::size_t closed = 0;
    for (const auto& p : prints)
      if (b.push(p)) ++closed;
    benchmark::DoNotOptimize(closed);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}
BENCHMARK(BM_FootprintBuilder)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);

// The floor: the builder's aggregation written plainly. Each print's row (its price in
// ticks) and five-minute bucket; per bar a std::unordered_map of rows to bid and ask
// volume and trades as doubles, the bar's totals and running delta extremes, and the rows
// changed since they were last taken; a print of a new bucket closes the bar into its
// cells lowest price first with the point of control, as the builder's closed bar.
void BM_PlainFootprintAggregation(benchmark::State& state) {
  const auto& prints = prints_of(kPrints);
  struct Level {
    double bid = 0, ask = 0;
    std::uint32_t trades = 0;
    bool changed = false;
  };
  struct Cell {
    std::int64_t row;
    double bid, ask;
    std::uint32_t trades;
  };
  constexpr std::int64_t kBucket = 300'000'000'000;
  for (auto _ : state) {
    std::unordered_map<std::int64_t, Level> levels;
    std::vector<std::int64_t> changed;
    std::vector<Cell> cells;
    std::int64_t bucket = INT64_MIN;
    double bid_total = 0, ask_total = 0, delta_high = 0, delta_low = 0;
    std::size_t closed = 0;
    std::int64_t poc = 0;
    const auto close = [&] {
      cells.clear();
      for (const auto& [row, l] : levels) cells.push_back({row, l.bid, l.ask, l.trades});
      std::sort(cells.begin(), cells.end(), [](const Cell& x, const Cell& y) { return x.row < y.row; });
      double best = -1;
      for (const auto& c : cells)
        if (c.bid + c.ask > best) best = c.bid + c.ask, poc = c.row;
      ++closed;
      levels.clear();
      changed.clear();
      bid_total = ask_total = delta_high = delta_low = 0;
    };
    for (const auto& p : prints) {
      if (p.aggressor == core::Aggressor::unknown) continue;
      const std::int64_t b = p.time / kBucket;
      if (b != bucket) {
        if (bucket != INT64_MIN) close();
        bucket = b;
      }
      const auto row = static_cast<std::int64_t>(std::floor(p.price.to_f64() * 4.0));
      const double size = p.size.to_f64();
      Level& l = levels[row];
      ++l.trades;
      if (p.aggressor == core::Aggressor::buy) {
        l.ask += size;
        ask_total += size;
      } else {
        l.bid += size;
        bid_total += size;
      }
      delta_high = std::max(delta_high, ask_total - bid_total);
      delta_low = std::min(delta_low, ask_total - bid_total);
      if (!l.changed) {
        l.changed = true;
        changed.push_back(row);
      }
    }
    benchmark::DoNotOptimize(closed);
    benchmark::DoNotOptimize(poc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}
BENCHMARK(BM_PlainFootprintAggregation)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);

void BM_VolumeProfileAddPrint(benchmark::State& state) {
  const auto& prints = prints_of(kPrints);
  for (auto _ : state) {
    market::VolumeProfile profile(core::Price(core::ExactDecimal::from_scaled(25, 2)));
    for (const auto& p : prints) profile.add_print(p);
    benchmark::DoNotOptimize(profile.prints());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}
BENCHMARK(BM_VolumeProfileAddPrint)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);

// The floor: the profile's aggregation written plainly. Each print's row (its price in
// ticks, halves to even) into a std::unordered_map of rows to buy, sell and no-side
// volume as doubles, its minute's lowest and highest row into another, the print count
// and the first and last print times.
void BM_PlainProfileAggregation(benchmark::State& state) {
  const auto& prints = prints_of(kPrints);
  struct Cells {
    double buy = 0, sell = 0, other = 0;
  };
  for (auto _ : state) {
    std::unordered_map<std::int64_t, Cells> rows;
    std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> minutes;
    std::uint64_t count = 0;
    std::int64_t first = INT64_MAX, last = INT64_MIN;
    for (const auto& p : prints) {
      const auto row = static_cast<std::int64_t>(std::nearbyint(p.price.to_f64() * 4.0));
      const double size = p.size.to_f64();
      Cells& c = rows[row];
      switch (p.aggressor) {
        case core::Aggressor::buy: c.buy += size; break;
        case core::Aggressor::sell: c.sell += size; break;
        default: c.other += size; break;
      }
      const std::int64_t minute = p.time / 60'000'000'000;
      auto [it, fresh] = minutes.try_emplace(minute, row, row);
      if (!fresh) {
        it->second.first = std::min(it->second.first, row);
        it->second.second = std::max(it->second.second, row);
      }
      ++count;
      first = std::min(first, p.time);
      last = std::max(last, p.time);
    }
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(rows.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}
BENCHMARK(BM_PlainProfileAggregation)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);


void BM_VolumeProfileSummarize4000Rows(benchmark::State& state) {
  market::VolumeProfile profile(core::Price(core::ExactDecimal::from_scaled(25, 2)));
  core::Print p;
  p.aggressor = core::Aggressor::buy;
  for (std::int64_t i = 0; i < 4'000; ++i) {
    p.time = i * 1'000'000'000;
    p.price = core::ExactDecimal::from_scaled(kBase + i * 25, 2);
    p.size = core::ExactDecimal(1 + (i * 37) % 11);
    profile.add_print(p);
  }
  for (auto _ : state) {
    auto summary = profile.summarize(1, 0.7);
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_VolumeProfileSummarize4000Rows)->Unit(benchmark::kMicrosecond);

void BM_PrintBarBuilder500Ticks(benchmark::State& state) {
  const auto& prints = prints_of(kPrints);
  for (auto _ : state) {
    market::PrintBarBuilder b(core::PrintBars{core::PrintBarsKind::tick, 500},
                              core::Price(core::ExactDecimal::from_scaled(25, 2)), kCal);
    for (const auto& p : prints) b.push(p);
    benchmark::DoNotOptimize(b.finished().size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}
BENCHMARK(BM_PrintBarBuilder500Ticks)->Unit(benchmark::kMillisecond);

// The floor: bars of 500 prints as doubles.
void BM_PlainOhlcLoop500Ticks(benchmark::State& state) {
  const auto& prints = prints_of(kPrints);
  struct Ohlc {
    double o, h, l, c, v;
  };
  for (auto _ : state) {
    std::vector<Ohlc> bars;
    std::size_t n = 0;
    for (const auto& p : prints) {
      const double price = p.price.to_f64();
      const double size = p.size.to_f64();
      if (n == 0) bars.push_back({price, price, price, price, 0});
      auto& b = bars.back();
      b.h = std::max(b.h, price);
      b.l = std::min(b.l, price);
      b.c = price;
      b.v += size;
      if (++n == 500) n = 0;
    }
    benchmark::DoNotOptimize(bars.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}
BENCHMARK(BM_PlainOhlcLoop500Ticks)->Unit(benchmark::kMillisecond);

// A hub whose live state holds a recorded day of prints.
struct RecordedDay {
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
  std::shared_ptr<market::MarketHub> hub;
  std::shared_ptr<market::InstrumentLive> live;
  explicit RecordedDay(std::size_t n) {
    market::register_market_topics(*bus);
    hub = market::MarketHub::create(router, bus, io.get_executor(), clock);
    live = hub->ensure_live_state("NQU6.CME", false);
    live->start_keeping();
    live->begin_recording("bench");
    const auto& prints = prints_of(n);
    constexpr std::size_t kBatch = 50'000;
    for (std::size_t i = 0; i < prints.size(); i += kBatch) {
      std::vector<core::Print> batch(prints.begin() + static_cast<std::ptrdiff_t>(i),
                                     prints.begin() + static_cast<std::ptrdiff_t>(std::min(i + kBatch, prints.size())));
      live->push(batch);
    }
  }
  ~RecordedDay() {
    hub->shutdown();
    io.restart();
    io.run();
  }
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    std::optional<T> out;
    auto body = [&out, op = std::move(op)]() mutable -> boost::asio::awaitable<void> { out = co_await std::move(op); };
    boost::asio::co_spawn(io, std::move(body), boost::asio::detached);
    io.restart();
    io.run();
    return std::move(*out);
  }
};

constexpr std::size_t kDay = 2'000'000;

void BM_ScanPrintsDay(benchmark::State& state) {
  RecordedDay day(kDay);
  const auto w = bench_session();
  for (auto _ : state) {
    std::uint64_t seen = 0;
    market::PrintVisitor visit = [&seen](const core::Print& p) { seen += static_cast<std::uint64_t>(p.time & 1); };
    auto scan = day.run(day.hub->scan_prints("NQU6.CME", std::nullopt, w.start.ns, w.end.ns, false, visit));
    benchmark::DoNotOptimize(seen);
    if (!scan || scan->prints != kDay) state.SkipWithError("the scan missed prints");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDay));
}
BENCHMARK(BM_ScanPrintsDay)->Unit(benchmark::kMillisecond);

// The baseline: one read of the whole span, then the same walk over its prints.
void BM_ReadPrintsDayUnwindowed(benchmark::State& state) {
  RecordedDay day(kDay);
  const auto w = bench_session();
  for (auto _ : state) {
    auto read = day.run(day.hub->read_prints(std::nullopt, "NQU6.CME", w.start.ns, w.end.ns, std::nullopt, day.live));
    std::uint64_t seen = 0;
    if (read)
      for (const auto& p : read->prints) seen += static_cast<std::uint64_t>(p.time & 1);
    benchmark::DoNotOptimize(seen);
    if (!read || read->prints.size() != kDay) state.SkipWithError("the read missed prints");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDay));
}
BENCHMARK(BM_ReadPrintsDayUnwindowed)->Unit(benchmark::kMillisecond);

// 200 five-minute bars from the session's open.
std::vector<std::int64_t> opens_200() {
  const auto w = bench_session();
  std::vector<std::int64_t> opens;
  for (int i = 0; i < 200; ++i) opens.push_back(w.start.ns + static_cast<std::int64_t>(i) * 300'000'000'000);
  return opens;
}

market::FlowBarRequest flow_request(RecordedDay& day, std::string source) {
  market::FlowBarRequest r;
  r.hub = day.hub.get();
  r.instrument = "NQU6.CME";
  r.source = std::move(source);
  r.tf = core::Timeframe{5, core::TimeUnit::minutes};
  r.tick_size = core::Price(core::ExactDecimal::from_scaled(25, 2));
  r.wanted_rows = 4;
  r.build_rows = 1;
  r.calendar = kCal;
  r.now = bench_session().end.ns + 3'600'000'000'000;
  return r;
}

// Every call misses the cache: each asks under a connection id of its own.
void BM_FootprintBarsFirstCall(benchmark::State& state) {
  RecordedDay day(kDay);
  const auto opens = opens_200();
  int n = 0;
  for (auto _ : state) {
    const auto request = flow_request(day, "bench-" + std::to_string(n++));
    auto got = day.run(market::footprint_bars_for_opens(request, opens));
    if (!got || got->bars.size() != 200) state.SkipWithError("bars missing");
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_FootprintBarsFirstCall)->Unit(benchmark::kMillisecond);

void BM_FootprintBarsCached(benchmark::State& state) {
  RecordedDay day(kDay);
  const auto opens = opens_200();
  const auto request = flow_request(day, "bench");
  (void)day.run(market::footprint_bars_for_opens(request, opens));
  for (auto _ : state) {
    auto got = day.run(market::footprint_bars_for_opens(request, opens));
    if (!got || got->prints_read != 0) state.SkipWithError("the cache missed");
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_FootprintBarsCached)->Unit(benchmark::kMillisecond);

// 10,000,000 prints in orders of 1 to 5 fills 1 ms apart, each order on one side, its
// fills a tick up (buys) or down (sells); built per run and dropped after it, so that
// the two sets of prints are never held at once when run alone
// (--benchmark_filter=Joiner|KeySum).
std::vector<core::Print> keyed_prints() {
  std::vector<core::Print> out;
  out.reserve(kPrints);
  const auto w = bench_session();
  std::int64_t t = w.start.ns;
  std::uint32_t key = 0;
  std::size_t fill = 0;
  std::size_t fills = 1;
  std::int64_t price = kBase;
  for (std::size_t i = 0; i < kPrints; ++i) {
    if (fill == fills) {
      ++key;
      fill = 0;
      fills = 1 + (key * 2654435761u) % 5;
      t += 7'000'000;
      price = kBase + static_cast<std::int64_t>((key * 7919) % 400) * 25;
    }
    const bool buy = key % 2 == 0;
    core::Print p;
    p.instrument = "NQU6.CME";
    p.time = t;
    p.price = core::ExactDecimal::from_scaled(price + (buy ? 25 : -25) * static_cast<std::int64_t>(fill), 2);
    p.size = core::ExactDecimal(1 + static_cast<std::int64_t>(i % 7));
    p.aggressor = buy ? core::Aggressor::buy : core::Aggressor::sell;
    p.order_key = key;
    out.push_back(std::move(p));
    ++fill;
    t += 1'000'000;
  }
  return out;
}

void BM_EventJoiner(benchmark::State& state) {
  const auto prints = keyed_prints();
  const auto tick = core::ExactDecimal::from_scaled(25, 2);
  for (auto _ : state) {
    market::EventJoiner joiner(tick, true, true);
    std::size_t events = 0;
    for (const auto& p : prints) events += joiner.push(p).has_value();
    events += joiner.take_open().has_value();
    benchmark::DoNotOptimize(events);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}
BENCHMARK(BM_EventJoiner)->Unit(benchmark::kMillisecond);

// Baseline: sums each order's sizes (exact decimals) while the key stays the same.
void BM_KeySumLoop(benchmark::State& state) {
  const auto prints = keyed_prints();
  for (auto _ : state) {
    std::optional<std::uint32_t> key;
    core::ExactDecimal size;
    std::size_t orders = 0;
    for (const auto& p : prints) {
      if (p.order_key != key) {
        ++orders;
        key = p.order_key;
        size = p.size;
      } else {
        size = size.checked_add(p.size).value_or(size);
      }
    }
    benchmark::DoNotOptimize(orders);
    benchmark::DoNotOptimize(size);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}
BENCHMARK(BM_KeySumLoop)->Unit(benchmark::kMillisecond);

// ---- The big-trade model over five sessions ----

constexpr std::size_t kModelPrintsPerSession = 400'000;
// The model of Thursday 2026-07-30's trade date reads the five Globex sessions before it.
constexpr std::int64_t kModelTime = 1'785'412'800'000'000'000;  // 2026-07-30 12:00 UTC

std::vector<core::TradingSession> model_sessions() {
  std::vector<core::TradingSession> out;
  for (const auto& s : core::recent_sessions(kCal, core::Timestamp{kModelTime}, 6))
    if (s.close.ns < kModelTime) out.push_back(s);
  if (out.size() > 5) out.erase(out.begin(), out.end() - 5);
  return out;
}

// Orders of 1 to 5 fills across each session's trading windows, every minute busy.
const std::vector<core::Print>& week_prints() {
  static std::vector<core::Print> cache;
  if (!cache.empty()) return cache;
  std::uint32_t key = 0;
  for (const auto& s : model_sessions()) {
    std::int64_t traded = 0;
    for (const auto& w : s.segments) traded += w.end.ns - w.start.ns;
    const std::int64_t step = traded / static_cast<std::int64_t>(kModelPrintsPerSession);
    std::size_t fill = 0;
    std::size_t fills = 1;
    std::int64_t price = kBase;
    for (const auto& w : s.segments) {
      for (std::int64_t t = w.start.ns; t < w.end.ns; t += step) {
        if (fill == fills) {
          ++key;
          fill = 0;
          fills = 1 + (key * 2654435761u) % 5;
          price = kBase + static_cast<std::int64_t>((key * 7919) % 400) * 25;
        }
        const bool buy = key % 2 == 0;
        core::Print p;
        p.instrument = "NQU6.CME";
        p.time = t;
        p.price = core::ExactDecimal::from_scaled(price + (buy ? 25 : -25) * static_cast<std::int64_t>(fill), 2);
        p.size = core::ExactDecimal(1 + static_cast<std::int64_t>((key * 31) % 40));
        p.aggressor = buy ? core::Aggressor::buy : core::Aggressor::sell;
        p.order_key = key;
        cache.push_back(std::move(p));
        ++fill;
      }
    }
  }
  return cache;
}

market::BigTradeFloors nq_floors() {
  core::ContractSpec spec;
  spec.root = "NQ";
  spec.tick_size = core::ExactDecimal::from_scaled(25, 2);
  spec.multiplier = core::ExactDecimal(20);
  spec.qty_step = core::ExactDecimal(1);
  return market::BigTradeFloors::for_contract(std::nullopt, spec);
}

// A hub whose live state holds the five sessions.
struct RecordedWeek {
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
  std::shared_ptr<market::MarketHub> hub;
  std::shared_ptr<market::InstrumentLive> live;
  RecordedWeek() {
    market::register_market_topics(*bus);
    hub = market::MarketHub::create(router, bus, io.get_executor(), clock);
    live = hub->ensure_live_state("NQU6.CME", false);
    live->start_keeping();
    live->begin_recording("bench");
    const auto& prints = week_prints();
    constexpr std::size_t kBatch = 50'000;
    for (std::size_t i = 0; i < prints.size(); i += kBatch) {
      std::vector<core::Print> batch(prints.begin() + static_cast<std::ptrdiff_t>(i),
                                     prints.begin() + static_cast<std::ptrdiff_t>(std::min(i + kBatch, prints.size())));
      live->push(batch);
    }
  }
  ~RecordedWeek() {
    hub->shutdown();
    io.restart();
    io.run();
  }
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    std::optional<T> out;
    auto body = [&out, op = std::move(op)]() mutable -> boost::asio::awaitable<void> { out = co_await std::move(op); };
    boost::asio::co_spawn(io, std::move(body), boost::asio::detached);
    io.restart();
    io.run();
    return std::move(*out);
  }
};

void BM_BigTradeModelLoad(benchmark::State& state) {
  RecordedWeek week;
  std::uint64_t events = 0;
  for (auto _ : state) {
    week.hub->big_trade_models().clear();
    market::BigTradeModelLoad load;
    load.provider = "bench";
    load.instrument = "NQU6.CME";
    load.time = kModelTime;
    load.calendar = kCal;
    load.floors = nq_floors();
    auto model = week.run(market::load_big_trade_model(*week.hub, std::move(load)));
    if (!model || !(*model)->cuts) {
      state.SkipWithError("the model was not sized");
      break;
    }
    events = (*model)->events_read;
  }
  state.counters["events"] = static_cast<double>(events);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * week_prints().size()));
}
BENCHMARK(BM_BigTradeModelLoad)->Unit(benchmark::kMillisecond);

// The baseline: the same five sessions read through the windowed read, nothing built.
void BM_ScanPrintsFiveSessions(benchmark::State& state) {
  RecordedWeek week;
  const auto sessions = model_sessions();
  for (auto _ : state) {
    std::uint64_t seen = 0;
    market::PrintVisitor visit = [&seen](const core::Print& p) { seen += static_cast<std::uint64_t>(p.time & 1); };
    std::uint64_t read = 0;
    for (const auto& s : sessions) {
      auto scan = week.run(week.hub->scan_prints("NQU6.CME", std::nullopt, s.open.ns, s.close.ns, false, visit));
      if (scan) read += scan->prints;
    }
    benchmark::DoNotOptimize(seen);
    if (read != week_prints().size()) state.SkipWithError("the scan missed prints");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * week_prints().size()));
}
BENCHMARK(BM_ScanPrintsFiveSessions)->Unit(benchmark::kMillisecond);

// The model's own work over prints in memory, with the bytes its builder holds at the end.
void BM_BigTradeModelBuild(benchmark::State& state) {
  const auto& prints = week_prints();
  const auto floors = nq_floors();
  std::size_t bytes = 0;
  for (auto _ : state) {
    market::BigTradeModelBuilder builder(kCal, floors);
    market::EventJoiner joiner(floors.tick_size, true, true);
    for (const auto& p : prints) {
      builder.add_print(p.time, p.price);
      if (auto e = joiner.push(p)) builder.add_event(*e);
    }
    if (auto e = joiner.take_open()) builder.add_event(*e);
    bytes = builder.bytes_held();
    auto model = std::move(builder).finish(core::CalendarDate(2026, 7, 30), false, false);
    benchmark::DoNotOptimize(model.cuts);
  }
  state.counters["bytes_held"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}
BENCHMARK(BM_BigTradeModelBuild)->Unit(benchmark::kMillisecond);

// A week of saved prints of a connection's contract: 400,000 prints in each of the five
// sessions of the week of Monday 2026-12-14, in the tick store the hub reads saved days from.
constexpr std::size_t kWeekDayPrints = 400'000;
const char* const kWeekSource = "bench-saved";
const char* const kWeekContract = "NQZ6.CME";

struct SavedWeek {
  std::filesystem::path dir;
  async::BlockingPool pool{2};
  std::shared_ptr<store::TickStore> ticks;
  std::shared_ptr<market::SavedTrades> saved;
  std::shared_ptr<testing::ScriptedMarketProvider> provider =
      std::make_shared<testing::ScriptedMarketProvider>(kWeekSource);
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
  std::uint64_t prints = 0;

  SavedWeek() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    ticks = std::make_shared<store::TickStore>(std::move(*store::TickStore::open(dir)));
    const store::TickKey key{kWeekSource, kWeekContract};
    for (int day = 14; day <= 18; ++day) {
      const core::CalendarDate date(2026, 12, day);
      const auto session = *core::session(kCal, date);
      const std::int64_t step = (session.close.ns - session.open.ns) / static_cast<std::int64_t>(kWeekDayPrints);
      std::vector<store::StoredPrint> rows;
      rows.reserve(kWeekDayPrints);
      for (std::size_t i = 0; i < kWeekDayPrints; ++i) {
        rows.push_back({session.open.ns + static_cast<std::int64_t>(i) * step,
                        core::ExactDecimal::from_scaled(kBase + static_cast<std::int64_t>((i * 7919) % 400) * 25, 2),
                        core::ExactDecimal(1 + static_cast<std::int64_t>(i % 7)),
                        i % 2 ? core::Aggressor::buy : core::Aggressor::sell, core::AggressorSource::exchange,
                        std::nullopt});
      }
      if (!ticks->save_prints(key, date, rows, session.open.ns, session.close.ns)) throw std::runtime_error("save");
      prints += kWeekDayPrints;
    }
    saved = market::SavedTrades::start(ticks, pool);
    provider->spec_.instrument = *core::InstrumentId::parse(kWeekContract);
    provider->spec_.asset_class = core::AssetClass::future;
    provider->spec_.tick_size = core::Price(core::ExactDecimal::from_scaled(25, 2));
    provider->spec_.price_decimals = 2;
    provider->spec_.sessions = kCal;
    provider->typed[kWeekContract] = kWeekContract;
    router->add_provider(provider);
    provider->set_logged_in(true, *router);
  }
  ~SavedWeek() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

SavedWeek& saved_week() {
  static SavedWeek week;
  return week;
}

// A hub over the saved week, its piece caches empty; the week's tool call runs on it.
struct WeekHub {
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock;
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<market::MarketHub> hub;
  market::GetVolumeProfileHandler handler;
  host::ToolContext ctx;

  static core::Timestamp now() {
    // Saturday 2026-12-19 12:00 New York: the week's sessions all ended.
    return core::local_time_ns(core::new_york_zone(), core::CalendarDate(2026, 12, 19), 12, 0);
  }
  explicit WeekHub(SavedWeek& week)
      : clock(std::make_shared<async::FakeClock>(now())),
        hub(make_hub(week, io, clock, bus)),
        handler(hub) {
    ctx.origin = core::Origin::external("bench");
    ctx.started_at = now();
  }
  static std::shared_ptr<market::MarketHub> make_hub(SavedWeek& week, boost::asio::io_context& io,
                                                     std::shared_ptr<async::FakeClock> clock,
                                                     std::shared_ptr<host::Bus> bus) {
    market::register_market_topics(*bus);
    auto hub = market::MarketHub::create(week.router, bus, io.get_executor(), clock);
    hub->set_print_store(week.saved);
    return hub;
  }
  ~WeekHub() {
    hub->shutdown();
    io.restart();
    io.poll();
  }
  host::ToolResult<market::VolumeProfileOutput> week_profile() {
    market::GetVolumeProfileInput input;
    input.instrument = kWeekContract;
    input.mode = market::ProfileMode::week;
    input.to = now();
    input.days_to_load = 10;
    std::optional<host::ToolResult<market::VolumeProfileOutput>> out;
    auto body = [this, &out, input]() -> boost::asio::awaitable<void> { out = co_await handler.run(input, ctx); };
    boost::asio::co_spawn(io, body, boost::asio::detached);
    auto work = boost::asio::make_work_guard(io);
    io.restart();
    while (!out) io.run_one();
    return std::move(*out);
  }
};

// What a week's answer must hold: one profile of every saved print, read whole.
const char* week_fault(const host::ToolResult<market::VolumeProfileOutput>& got, std::uint64_t prints) {
  if (!got) {
    spdlog::error("the week profile failed: {}", got.error().message);
    return "the call failed";
  }
  if (got->profiles.size() != 1) return "not one profile";
  if (got->profiles.front().prints != prints) return "prints missing";
  if (!got->profiles.front().gaps.empty()) return "gaps in the week";
  return nullptr;
}

// Every call on a new hub: each piece is read from the saved prints and stored in the cache.
void BM_WeekProfileFirstCall(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  auto& week = saved_week();
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<WeekHub>(week);
    state.ResumeTiming();
    auto got = fresh->week_profile();
    state.PauseTiming();
    const char* fault = week_fault(got, week.prints);
    state.counters["pieces"] = static_cast<double>(fresh->hub->profile_pieces().finished_count());
    fresh.reset();
    state.ResumeTiming();
    if (fault) {
      state.SkipWithError(fault);
      break;
    }
  }
}
BENCHMARK(BM_WeekProfileFirstCall)->Unit(benchmark::kMillisecond);

// The same call again on one hub: every piece comes from the finished-piece cache.
void BM_WeekProfileCached(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  auto& week = saved_week();
  WeekHub one(week);
  if (const char* fault = week_fault(one.week_profile(), week.prints)) {
    state.SkipWithError(fault);
    return;
  }
  const auto pieces = one.hub->profile_pieces().finished_count();
  for (auto _ : state) {
    auto got = one.week_profile();
    if (const char* fault = week_fault(got, week.prints)) state.SkipWithError(fault);
    benchmark::DoNotOptimize(got);
  }
  if (one.hub->profile_pieces().finished_count() != pieces) state.SkipWithError("the cache changed");
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_WeekProfileCached)->Unit(benchmark::kMillisecond);

}  // namespace

// After the table, each aggregation's floor time over its own (its share of the plain
// loop's speed).
int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("footprint builder share of the plain aggregation", "plain / builder", "BM_PlainFootprintAggregation",
                "BM_FootprintBuilder")
      .pair("volume profile share of the plain aggregation", "plain / profile", "BM_PlainProfileAggregation",
            "BM_VolumeProfileAddPrint");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
