// A Rithmic book by order under a recorded stream of DepthByOrder updates: 100,000
// updates (new orders, size changes, deletions around a moving price on two sides,
// one entry each) made once before timing, applied to a live book of 200 orders.
// Beside it, in the same run and pass for pass, the baseline: a plain price-level book
// (a std::map of ticks to size per side, and the orders by id to find a change's
// level) fed the same messages. Reports updates per second and the 50th and 99th
// percentiles of one update in nanoseconds of both, and the book's p99 over the
// baseline's.
#include <algorithm>
#include <chrono>
#include <map>
#include <cmath>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "rithmic/feeds/order_book.hpp"
#include "rithmic/proto/ticker.pb.h"

namespace {

using namespace corvane;
namespace rp = corvane::rprotocol;

// The starting book and the changes that follow it. Updates are held by shared pointer to const
// because on_update is handed that pointer, while LevelBook gets the message itself; both books
// thus read the very same objects.
struct Recording {
  std::vector<rp::ResponseDepthByOrderSnapshot> snapshot;
  std::vector<std::shared_ptr<const rp::DepthByOrder>> updates;
};

const Recording& recording() {
  static const Recording r = [] {
    Recording out;
    // A fixed seed, with plain remainders in place of library distributions, whose results may
    // differ between implementations. The stream is therefore the same on each run.
    std::mt19937_64 rng(7);
    struct Order {
      int side;
      std::int64_t ticks;
      std::int32_t size;
    };
    // Kept sorted by id so that stepping to the n-th order below picks the same one everywhere;
    // the order of a hash map would depend on the library.
    std::map<std::string, Order> book;
    std::uint64_t next = 0, seq = 1;
    std::int64_t mid = 84'000;
    // Orders alternate between the sides, ten per side at each distance from 1 to 10 ticks. Order
    // 0 rests on side 1 at tick 83,999, a price of 20,999.75, and order 1 on side 2 at 84,001.
    for (int i = 0; i < 200; ++i) {
      const int side = 1 + i % 2;
      book["o" + std::to_string(next++)] = {side, mid + (side == 1 ? -1 : 1) * (1 + i / 20), 1 + i % 7};
    }
    // One message per order, all carrying sequence number 1. The updates go on from there, 2 to
    // 100,001, without a gap.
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
      // Updates lie one millisecond apart, and the two fields below hold the same fraction of a
      // second in different units. Update 1,500 is one second in, with 500,000 microseconds or
      // 500,000,000 nanoseconds.
      d->set_source_ssboe(1'765'000'000 + i / 1000);
      d->set_source_usecs(static_cast<std::int32_t>(i % 1000) * 1000);
      d->set_source_nsecs(static_cast<std::int32_t>(i % 1000) * 1'000'000);
      mid += static_cast<std::int64_t>(rng() % 3) - 1;
      const auto what = rng() % 3;
      // 0 adds, 1 changes a size, 2 deletes. Below 50 orders an addition is forced, so the book
      // doesn't fall under 49 and the remainder by its size never divides by zero.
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
        // Erased last, because the message above is filled from the order the iterator points to.
        if (del) book.erase(it);
      }
      out.updates.push_back(std::move(d));
    }
    return out;
  }();
  return r;
}

// Gives a fresh book each time, since the recorded updates only fit the state right after the
// snapshot. The part pointers refer to the static recording, which outlives the call.
rithmic::BookState live_book() {
  rithmic::BookState book;
  (void)book.await_snapshot(core::Timestamp{0});
  std::vector<const rp::ResponseDepthByOrderSnapshot*> parts;
  for (const auto& m : recording().snapshot) parts.push_back(&m);
  book.apply_snapshot(parts, core::ExactDecimal::from_scaled(25, 2));
  return book;
}

// What a price-level book needs of each order to move its level.
class LevelBook {
 public:
  // Starts from the same snapshot as live_book, so both books begin with the same orders. Side 1
  // goes to index 0 of levels_, the other side to index 1.
  explicit LevelBook(double tick) : tick_(tick) {
    for (const auto& m : recording().snapshot)
      for (int i = 0; i < m.depth_size_size(); ++i)
        add(m.exchange_order_id(i), m.depth_side() == 1 ? 0 : 1, ticks(m.depth_price()), m.depth_size(i));
  }

  // The levels it changed.
  int apply(const rp::DepthByOrder& d) {
    int changed = 0;
    for (int i = 0; i < d.update_type_size(); ++i) {
      const auto& id = d.exchange_order_id(i);
      switch (d.update_type(i)) {
        case rp::DepthByOrder::NEW:
          add(id, d.transaction_type(i) == 1 ? 0 : 1, ticks(d.depth_price(i)), d.depth_size(i));
          ++changed;
          break;
        // The old size leaves its old level before the stored order is overwritten, since both
        // come from that record. An order going from 5 to 8 in a level of 12 takes it to 7 and
        // then to 15. An unknown id changes nothing and isn't counted.
        case rp::DepthByOrder::CHANGE:
          if (auto it = orders_.find(id); it != orders_.end()) {
            level(it->second.side, it->second.ticks, -it->second.size);
            it->second.ticks = ticks(d.depth_price(i));
            it->second.size = d.depth_size(i);
            level(it->second.side, it->second.ticks, it->second.size);
            ++changed;
          }
          break;
        case rp::DepthByOrder::DELETE:
          if (auto it = orders_.find(id); it != orders_.end()) {
            // Must come before the erase, which ends the life of the side, tick and size read
            // here.
            level(it->second.side, it->second.ticks, -it->second.size);
            orders_.erase(it);
            ++changed;
          }
          break;
        default: break;
      }
    }
    return changed;
  }

 private:
  struct Order {
    int side;
    std::int64_t ticks;
    std::int64_t size;
  };
  // Rounds to the nearest whole tick so that a small floating-point error can't split one price
  // into two map keys: 21,000.25 / 0.25 gives 84,001.
  std::int64_t ticks(double price) const { return std::llround(price / tick_); }
  // Expects an id that isn't held yet, as it doesn't take an earlier size off its level. The
  // recording gives each new order a fresh id.
  void add(const std::string& id, int side, std::int64_t at, std::int64_t size) {
    orders_[id] = Order{side, at, size};
    level(side, at, size);
  }
  // Adds a signed change to one level. A missing level starts at 0, and one that drops to zero or
  // below is removed, so the map holds only prices with size left.
  void level(int side, std::int64_t at, std::int64_t delta) {
    auto& book = levels_[side];
    auto it = book.try_emplace(at, 0).first;
    it->second += delta;
    if (it->second <= 0) book.erase(it);
  }

  double tick_;
  std::unordered_map<std::string, Order> orders_;
  std::map<std::int64_t, std::int64_t> levels_[2];
};

struct Percentiles {
  std::vector<std::int64_t> samples;
  // Sorts in place, so the samples lose their time order, and a later call finds them sorted
  // already. Of 100,000 samples, 99 picks index 99,000. It needs at least one sample and a pct
  // below 100.
  std::int64_t at(std::size_t pct) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() * pct / 100];
  }
};

// Both books go through this same loop, so the cost of reading the clock weighs equally on each
// sample. Storing the sample happens after the second reading and isn't part of it.
template <class Apply>
void timed_pass(Percentiles& into, Apply&& apply) {
  for (const auto& u : recording().updates) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = apply(u);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(r);
    into.samples.push_back((t1 - t0).count());
  }
}

void DepthByOrderUpdates(benchmark::State& state) {
  const auto& rec = recording();
  Percentiles book_ns, level_ns;
  // Room for 16 passes up front, so that growing the list doesn't disturb the pass times, which do
  // include storing the samples.
  book_ns.samples.reserve(rec.updates.size() * 16);
  level_ns.samples.reserve(rec.updates.size() * 16);
  double book_s = 0, level_s = 0;
  std::size_t applied = 0;
  for (auto _ : state) {
    // Building the two books is left out of the timing. Both are rebuilt each iteration because a
    // pass leaves them at the end of the stream.
    state.PauseTiming();
    auto book = live_book();
    LevelBook levels(0.25);
    state.ResumeTiming();
    const auto a = std::chrono::steady_clock::now();
    timed_pass(book_ns, [&](const auto& u) { return book.on_update(u); });
    const auto b = std::chrono::steady_clock::now();
    timed_pass(level_ns, [&](const auto& u) { return levels.apply(*u); });
    const auto c = std::chrono::steady_clock::now();
    book_s += std::chrono::duration<double>(b - a).count();
    level_s += std::chrono::duration<double>(c - b).count();
    applied += rec.updates.size();
  }
  const auto n = static_cast<double>(applied);
  // Both rates share the count of updates but divide by their own pass time, which includes the
  // clock readings around each update. They come out lower than the percentiles alone would
  // suggest.
  state.counters["updates_per_s"] = n / book_s;
  state.counters["level_updates_per_s"] = n / level_s;
  state.counters["p50_ns"] = static_cast<double>(book_ns.at(50));
  state.counters["p99_ns"] = static_cast<double>(book_ns.at(99));
  state.counters["level_p50_ns"] = static_cast<double>(level_ns.at(50));
  state.counters["level_p99_ns"] = static_cast<double>(level_ns.at(99));
  // Above 1 the book by order has the slower 99th percentile; at 2 it takes twice as long as the
  // baseline there.
  state.counters["p99_over_level"] = static_cast<double>(book_ns.at(99)) / static_cast<double>(level_ns.at(99));
}
// The reported iteration time covers both passes together, so only the counters tell the two books
// apart.
BENCHMARK(DepthByOrderUpdates)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
