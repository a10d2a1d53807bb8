// A trading day of 1-minute bars (23 hours, one block) and a day of prints
// (400,000 prints in five-minute blocks) written and read through the block
// format, beside plain zstd level 3 on the same rows laid out as fixed-width
// 64-bit fields. Counters: logical row bytes per second, rows per second,
// stored bytes and the ratio of plain zstd's size to the block format's.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstring>
#include <map>
#include <random>

#include "store/block.hpp"
#include "store/market_stores.hpp"

namespace {

using namespace corvane::store;
using corvane::core::ExactDecimal;

constexpr std::int64_t kMinute = 60'000'000'000;
constexpr std::int64_t kDayStart = 1'796'000'000'000'000'000;

// Prices in quarter points around 21,000 (an index future), volumes in lots.
std::vector<Bar> day_of_bars() {
  std::mt19937_64 rng(7);
  std::vector<Bar> bars;
  std::int64_t quarters = 84'000;
  for (int i = 0; i < 23 * 60; ++i) {
    std::uniform_int_distribution<int> step(-8, 8), wick(0, 6), vol(20, 2500);
    const std::int64_t open = quarters;
    const std::int64_t close = open + step(rng);
    const std::int64_t high = std::max(open, close) + wick(rng);
    const std::int64_t low = std::min(open, close) - wick(rng);
    const int v = vol(rng);
    bars.push_back(Bar{corvane::core::Timestamp(kDayStart + i * kMinute), ExactDecimal::from_scaled(open * 25, 2),
                       ExactDecimal::from_scaled(high * 25, 2), ExactDecimal::from_scaled(low * 25, 2),
                       ExactDecimal::from_scaled(close * 25, 2), ExactDecimal(v), ExactDecimal(v / 2 + i % 7)});
    quarters = close;
  }
  return bars;
}

std::vector<Print> day_of_prints() {
  std::mt19937_64 rng(11);
  std::vector<Print> prints;
  std::int64_t t = kDayStart, quarters = 84'000;
  std::exponential_distribution<double> gap(1.0 / 200'000'000.0);  // ~5 prints a second
  std::uniform_int_distribution<int> step(-1, 1), size(1, 12), side(0, 1);
  for (int i = 0; i < 400'000; ++i) {
    t += static_cast<std::int64_t>(gap(rng));
    quarters += step(rng);
    prints.push_back(Print{t, ExactDecimal::from_scaled(quarters * 25, 2), ExactDecimal(size(rng)),
                           static_cast<Aggressor>(side(rng)), AggressorSource::exchange,
                           std::optional<std::uint32_t>(static_cast<std::uint32_t>(i / 3))});
  }
  return prints;
}

std::vector<std::vector<Print>> five_minute_groups(const std::vector<Print>& prints) {
  std::map<std::int64_t, std::vector<Print>> groups;
  for (const auto& p : prints) groups[tick_block_of(p.t)].push_back(p);
  std::vector<std::vector<Print>> out;
  for (auto& [_, g] : groups) out.push_back(std::move(g));
  return out;
}

std::int64_t mantissa(const ExactDecimal& d, unsigned scale) {
  return static_cast<std::int64_t>(d.rescale(scale)->magnitude()) * (d.negative() ? -1 : 1);
}

// The plain layout: every field as 64 bits, prices at scale 2.
Bytes plain_bars(const std::vector<Bar>& bars) {
  Bytes out;
  for (const auto& b : bars) {
    const std::int64_t f[] = {b.t.ns, mantissa(b.o, 2), mantissa(b.h, 2), mantissa(b.l, 2),
                              mantissa(b.c, 2), mantissa(b.v, 0), mantissa(*b.bv, 0)};
    const auto* p = reinterpret_cast<const std::uint8_t*>(f);
    out.insert(out.end(), p, p + sizeof f);
  }
  return out;
}

Bytes plain_prints(const std::vector<Print>& prints) {
  Bytes out;
  for (const auto& x : prints) {
    const std::int64_t f[] = {x.t, mantissa(x.price, 2), mantissa(x.size, 0),
                              static_cast<std::int64_t>(x.aggressor) | (static_cast<std::int64_t>(*x.order) << 8)};
    const auto* p = reinterpret_cast<const std::uint8_t*>(f);
    out.insert(out.end(), p, p + sizeof f);
  }
  return out;
}

void report(benchmark::State& state, std::size_t rows, std::size_t logical, std::size_t stored,
            std::size_t plain_zstd) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * logical));
  state.counters["stored_bytes"] = static_cast<double>(stored);
  state.counters["plain_zstd_bytes"] = static_cast<double>(plain_zstd);
  state.counters["plain_over_block"] = static_cast<double>(plain_zstd) / static_cast<double>(stored);
}

std::size_t zstd3_size(const Bytes& b) { return compress_block(b, "plain")->size(); }

void BM_BarDayWrite(benchmark::State& state) {
  const auto bars = day_of_bars();
  const auto plain = plain_bars(bars);
  std::size_t stored = 0;
  for (auto _ : state) {
    auto packed = pack_bar_block(bars);
    stored = packed->size();
    benchmark::DoNotOptimize(packed);
  }
  report(state, bars.size(), plain.size(), stored, zstd3_size(plain));
}

void BM_BarDayRead(benchmark::State& state) {
  const auto bars = day_of_bars();
  const auto plain = plain_bars(bars);
  const auto packed = *pack_bar_block(bars);
  for (auto _ : state) {
    auto back = unpack_bar_block(packed);
    if (!back || back->size() != bars.size()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(back);
  }
  report(state, bars.size(), plain.size(), packed.size(), zstd3_size(plain));
}

void BM_PrintDayWrite(benchmark::State& state) {
  const auto prints = day_of_prints();
  const auto groups = five_minute_groups(prints);
  const auto plain = plain_prints(prints);
  std::size_t stored = 0;
  for (auto _ : state) {
    stored = 0;
    for (const auto& g : groups) stored += pack_tick_block(g)->size();
  }
  std::size_t plain_zstd = 0;
  for (const auto& g : groups) plain_zstd += zstd3_size(plain_prints(g));
  report(state, prints.size(), plain.size(), stored, plain_zstd);
}

void BM_PrintDayRead(benchmark::State& state) {
  const auto prints = day_of_prints();
  const auto groups = five_minute_groups(prints);
  const auto plain = plain_prints(prints);
  std::vector<Bytes> packed;
  std::size_t stored = 0, plain_zstd = 0;
  for (const auto& g : groups) {
    packed.push_back(*pack_tick_block(g));
    stored += packed.back().size();
    plain_zstd += zstd3_size(plain_prints(g));
  }
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& b : packed) n += unpack_tick_block(b)->size();
    if (n != prints.size()) state.SkipWithError("read failed");
  }
  report(state, prints.size(), plain.size(), stored, plain_zstd);
}

// Plain zstd level 3 over the fixed-width rows, for speed beside the above.
void BM_PlainZstdBarsCompress(benchmark::State& state) {
  const auto plain = plain_bars(day_of_bars());
  for (auto _ : state) benchmark::DoNotOptimize(compress_block(plain, "plain"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 23 * 60));
}

void BM_PlainZstdPrintsCompress(benchmark::State& state) {
  const auto prints = day_of_prints();
  std::vector<Bytes> plains;
  for (const auto& g : five_minute_groups(prints)) plains.push_back(plain_prints(g));
  std::size_t total = 0;
  for (const auto& p : plains) total += p.size();
  for (auto _ : state) {
    for (const auto& p : plains) benchmark::DoNotOptimize(compress_block(p, "plain"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}

void BM_PlainZstdPrintsDecompress(benchmark::State& state) {
  const auto prints = day_of_prints();
  std::vector<Bytes> packed;
  std::size_t total = 0;
  for (const auto& g : five_minute_groups(prints)) {
    auto p = plain_prints(g);
    total += p.size();
    packed.push_back(*compress_block(p, "plain"));
  }
  for (auto _ : state) {
    for (const auto& p : packed) benchmark::DoNotOptimize(decompress_block(p, "plain"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}

}  // namespace

BENCHMARK(BM_BarDayWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarDayRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainZstdBarsCompress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintDayWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintDayRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainZstdPrintsCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainZstdPrintsDecompress)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
