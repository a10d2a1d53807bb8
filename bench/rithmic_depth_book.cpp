// A Rithmic book by order under a recorded stream of DepthByOrder updates: 100,000
// updates (new orders, size changes, deletions around a moving price on two sides,
// one entry each) made once before timing, applied to a live book of 200 orders.
// Reports updates per second and the 99th percentile of one update in nanoseconds.
#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "rithmic/feeds/order_book.hpp"
#include "rithmic/proto/ticker.pb.h"

namespace {

using namespace corvane;
namespace rp = corvane::rprotocol;

struct Recording {
  std::vector<rp::ResponseDepthByOrderSnapshot> snapshot;
  std::vector<std::shared_ptr<const rp::DepthByOrder>> updates;
};

const Recording& recording() {
  static const Recording r = [] {
    Recording out;
    std::mt19937_64 rng(7);
    struct Order {
      int side;
      std::int64_t ticks;
      std::int32_t size;
    };
    std::map<std::string, Order> book;
    std::uint64_t next = 0, seq = 1;
    std::int64_t mid = 84'000;
    for (int i = 0; i < 200; ++i) {
      const int side = 1 + i % 2;
      book["o" + std::to_string(next++)] = {side, mid + (side == 1 ? -1 : 1) * (1 + i / 20), 1 + i % 7};
    }
    for (const auto& [id, o] : book) {
      rp::ResponseDepthByOrderSnapshot m;
      m.set_sequence_number(seq);
      m.set_depth_side(static_cast<rp::ResponseDepthByOrderSnapshot::TransactionType>(o.side));
      m.set_depth_price(static_cast<double>(o.ticks) * 0.25);
      m.add_depth_size(o.size);
      m.add_exchange_order_id(id);
      out.snapshot.push_back(std::move(m));
    }
    for (int i = 0; i < 100'000; ++i) {
      auto d = std::make_shared<rp::DepthByOrder>();
      d->set_symbol("NQZ5");
      d->set_exchange("CME");
      d->set_sequence_number(++seq);
      d->set_source_ssboe(1'765'000'000 + i / 1000);
      d->set_source_usecs(static_cast<std::int32_t>(i % 1000) * 1000);
      d->set_source_nsecs(static_cast<std::int32_t>(i % 1000) * 1'000'000);
      mid += static_cast<std::int64_t>(rng() % 3) - 1;
      const auto what = rng() % 3;
      if (what == 0 || book.size() < 50) {
        const int side = 1 + static_cast<int>(rng() % 2);
        const std::string id = "o" + std::to_string(next++);
        const Order o{side, mid + (side == 1 ? -1 : 1) * static_cast<std::int64_t>(1 + rng() % 10),
                      static_cast<std::int32_t>(1 + rng() % 9)};
        book[id] = o;
        d->add_update_type(rp::DepthByOrder::NEW);
        d->add_transaction_type(static_cast<rp::DepthByOrder::TransactionType>(side));
        d->add_depth_price(static_cast<double>(o.ticks) * 0.25);
        d->add_depth_size(o.size);
        d->add_exchange_order_id(id);
      } else {
        auto it = book.begin();
        std::advance(it, static_cast<long>(rng() % book.size()));
        const bool del = what == 2;
        if (!del) it->second.size = static_cast<std::int32_t>(1 + rng() % 9);
        d->add_update_type(del ? rp::DepthByOrder::DELETE : rp::DepthByOrder::CHANGE);
        d->add_transaction_type(static_cast<rp::DepthByOrder::TransactionType>(it->second.side));
        d->add_depth_price(static_cast<double>(it->second.ticks) * 0.25);
        d->add_depth_size(it->second.size);
        d->add_exchange_order_id(it->first);
        if (del) book.erase(it);
      }
      out.updates.push_back(std::move(d));
    }
    return out;
  }();
  return r;
}

rithmic::BookState live_book() {
  rithmic::BookState book;
  (void)book.await_snapshot(core::Timestamp{0});
  std::vector<const rp::ResponseDepthByOrderSnapshot*> parts;
  for (const auto& m : recording().snapshot) parts.push_back(&m);
  book.apply_snapshot(parts, core::ExactDecimal::from_scaled(25, 2));
  return book;
}

void DepthByOrderUpdates(benchmark::State& state) {
  const auto& rec = recording();
  std::vector<std::int64_t> samples;
  samples.reserve(rec.updates.size());
  std::size_t applied = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto book = live_book();
    samples.clear();
    state.ResumeTiming();
    for (const auto& u : rec.updates) {
      const auto t0 = std::chrono::steady_clock::now();
      auto r = book.on_update(u);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(r);
      samples.push_back((t1 - t0).count());
    }
    applied += rec.updates.size();
  }
  std::sort(samples.begin(), samples.end());
  state.counters["updates_per_s"] = benchmark::Counter(static_cast<double>(applied), benchmark::Counter::kIsRate);
  state.counters["p99_ns"] = static_cast<double>(samples[samples.size() * 99 / 100]);
  state.counters["p50_ns"] = static_cast<double>(samples[samples.size() / 2]);
}
BENCHMARK(DepthByOrderUpdates)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
