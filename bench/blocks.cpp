// Market blocks and stores, each beside its baseline on the same data:
//
// - block decode (decompress + decode of the stored bytes) beside raw zstd
//   decompression of the very same stored bytes, for a year of 1-minute bars
//   (one block per session day) with none, 2 % and 10 % of the overnight
//   minutes missing (a quiet minute without a print has no bar), and a day of
//   prints (five-minute blocks); both report the stored bytes per second, so
//   their ratio is the decode's share of zstd's speed, printed after the table;
// - stored size per bar and per print beside zstd level 3 of the same rows as
//   row-wise JSON and as a plain fixed-width row layout;
// - the bar store and the tick store end to end (write, then read back a
//   year of bars and a trading day of two million prints): rows per second
//   and bytes on disk per row.
//
// The data are a seeded random walk in quarter points around 21,000 (an
// index future): volatility and volume follow the trading day (quiet night,
// busy open and close), buy volume is a noisy share of the volume.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zstd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "median_ratios.hpp"
#include "store/block.hpp"
#include "store/market_stores.hpp"

namespace {

using namespace corvane::store;
using corvane::core::ExactDecimal;
using corvane::core::Timestamp;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kDay = 1440 * kMinute;
constexpr std::int64_t kFirstDay = 20'454 * kDay;  // 2026-01-01
constexpr int kSessionMinutes = 23 * 60;
constexpr int kTradingDays = 252;

// How busy minute m of the session (0 = 18:00 New York) is, 0.15 to 1.
double activity(int m) {
  const int rth_open = 15 * 60 + 30, rth_close = 22 * 60;
  if (m < rth_open || m >= rth_close) return m < 6 * 60 ? 0.15 : 0.3;
  const double x = static_cast<double>(m - rth_open) / (rth_close - rth_open);
  return 0.55 + 0.45 * (std::pow(2 * x - 1, 4));  // U shape: busy open and close
}

ExactDecimal quarters(std::int64_t q) { return ExactDecimal::from_scaled(q * 25, 2); }

struct BarYear {
  std::vector<std::vector<Bar>> days;
  std::size_t count = 0;
};

// The year's bars with `missing_pct` % of the overnight minutes (before the
// regular session opens) left out, as a quiet minute without a print has no bar.
// The walk is the same whatever is left out: only which bars are kept differs.
BarYear make_bar_year(int missing_pct) {
  BarYear y;
  std::mt19937_64 rng(7);
  std::mt19937_64 drop(13);
  std::uniform_int_distribution<int> percent(0, 99);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::int64_t price = 84'000;
  for (int d = 0; d < kTradingDays; ++d) {
    std::vector<Bar> day;
    day.reserve(kSessionMinutes);
    const std::int64_t open_at = kFirstDay + (d + d / 5 * 2) * kDay + 23 * 60 * kMinute;
    for (int m = 0; m < kSessionMinutes; ++m) {
      const double a = activity(m);
      const std::int64_t open = price;
      std::int64_t high = open, low = open, last = open;
      for (int s = 0; s < 6; ++s) {  // six steps a minute
        last += std::llround(gauss(rng) * 3.0 * a);
        high = std::max(high, last);
        low = std::min(low, last);
      }
      price = last;
      const double v = std::max(1.0, std::exp(gauss(rng) * 0.5) * 2500.0 * a * a);
      const auto volume = static_cast<std::int64_t>(v);
      const double share = std::clamp(0.5 + gauss(rng) * 0.08, 0.0, 1.0);
      const std::int64_t buy = std::min<std::int64_t>(volume, std::llround(static_cast<double>(volume) * share));
      const bool overnight = m < 15 * 60 + 30;
      if (overnight && percent(drop) < missing_pct) continue;
      day.push_back(Bar{Timestamp(open_at + m * kMinute), quarters(open), quarters(high), quarters(low),
                        quarters(last), ExactDecimal(volume), ExactDecimal(buy)});
    }
    y.count += day.size();
    y.days.push_back(std::move(day));
  }
  return y;
}

const BarYear& bar_year() {
  static const BarYear year = make_bar_year(0);
  return year;
}

constexpr std::size_t kPrintsPerDay = 2'000'000;

const std::vector<StoredPrint>& print_day() {
  static const std::vector<StoredPrint> prints = [] {
    std::mt19937_64 rng(11);
    std::vector<StoredPrint> out;
    out.reserve(kPrintsPerDay);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::geometric_distribution<int> size(0.45);
    const std::int64_t start = kFirstDay + 23 * 60 * kMinute;
    // Spread the day's prints by activity: the mean gap of minute m.
    double total = 0;
    for (int m = 0; m < kSessionMinutes; ++m) total += activity(m);
    std::int64_t price = 84'000;
    std::uint32_t order = 1;
    for (int m = 0; m < kSessionMinutes; ++m) {
      const auto n = static_cast<std::size_t>(kPrintsPerDay * activity(m) / total);
      std::int64_t t = start + m * kMinute;
      for (std::size_t i = 0; i < n && out.size() < kPrintsPerDay; ++i) {
        t += static_cast<std::int64_t>(-std::log(1 - unit(rng)) * (kMinute / static_cast<double>(n + 1)));
        if (unit(rng) < 0.2) price += unit(rng) < 0.5 ? 1 : -1;
        // A sweep prints several times under one aggressor order.
        if (unit(rng) > 0.3) ++order;
        out.push_back(StoredPrint{t, quarters(price), ExactDecimal(1 + size(rng)),
                                  unit(rng) < 0.5 ? Aggressor::buy : Aggressor::sell, AggressorSource::exchange,
                                  order});
      }
    }
    while (out.size() < kPrintsPerDay) out.push_back(out.back());
    return out;
  }();
  return prints;
}

std::vector<std::vector<StoredPrint>> five_minute_groups(const std::vector<StoredPrint>& prints) {
  std::map<std::int64_t, std::vector<StoredPrint>> groups;
  for (const auto& p : prints) groups[tick_block_of(p.t)].push_back(p);
  std::vector<std::vector<StoredPrint>> out;
  for (auto& [_, g] : groups) out.push_back(std::move(g));
  return out;
}

std::int64_t mantissa(const ExactDecimal& d, unsigned scale) {
  const auto m = static_cast<std::int64_t>(d.rescale(scale)->magnitude());
  return d.negative() ? -m : m;
}

// ---- the baselines' row forms ----

Bytes json_bars(std::span<const Bar> bars) {
  std::string out;
  for (const auto& b : bars) {
    fmt::format_to(std::back_inserter(out), "{{\"t\":{},\"o\":{},\"h\":{},\"l\":{},\"c\":{},\"v\":{},\"bv\":{}}}\n",
                   b.t.ns, b.o.to_string(), b.h.to_string(), b.l.to_string(), b.c.to_string(), b.v.to_string(),
                   b.bv->to_string());
  }
  return Bytes(out.begin(), out.end());
}

Bytes json_prints(std::span<const StoredPrint> prints) {
  std::string out;
  for (const auto& p : prints) {
    fmt::format_to(std::back_inserter(out), "{{\"t\":{},\"price\":{},\"size\":{},\"side\":\"{}\",\"order\":{}}}\n", p.t,
                   p.price.to_string(), p.size.to_string(), p.aggressor == Aggressor::buy ? "buy" : "sell", *p.order);
  }
  return Bytes(out.begin(), out.end());
}

template <class T>
void put64(Bytes& out, T v) {
  const auto x = static_cast<std::int64_t>(v);
  const auto* p = reinterpret_cast<const std::uint8_t*>(&x);
  out.insert(out.end(), p, p + 8);
}

Bytes plain_bars(std::span<const Bar> bars) {
  Bytes out;
  for (const auto& b : bars) {
    for (auto v : {b.t.ns, mantissa(b.o, 2), mantissa(b.h, 2), mantissa(b.l, 2), mantissa(b.c, 2), mantissa(b.v, 0),
                   mantissa(*b.bv, 0)}) {
      put64(out, v);
    }
  }
  return out;
}

Bytes plain_prints(std::span<const StoredPrint> prints) {
  Bytes out;
  for (const auto& x : prints) {
    for (auto v : {x.t, mantissa(x.price, 2), mantissa(x.size, 0),
                   static_cast<std::int64_t>(x.aggressor) | (static_cast<std::int64_t>(*x.order) << 8)}) {
      put64(out, v);
    }
  }
  return out;
}

std::size_t zstd3_size(const Bytes& b) { return zstd_compress(b, 3)->size(); }

// ---- decode beside raw zstd of the same stored bytes ----

struct Stored {
  std::vector<Bytes> blocks;
  std::size_t stored = 0, raw = 0, rows = 0, json_zstd = 0, plain_zstd = 0;
};

Stored store_bars(const BarYear& year) {
  Stored out;
  for (const auto& day : year.days) {
    out.blocks.push_back(*pack_bar_block(day));
    out.stored += out.blocks.back().size();
    out.raw += encode_bar_block(day)->size();
    out.rows += day.size();
    out.json_zstd += zstd3_size(json_bars(day));
    out.plain_zstd += zstd3_size(plain_bars(day));
  }
  return out;
}

// The stored year with 0, 2 or 10 % of the overnight minutes missing.
const Stored& stored_bars(int missing_pct = 0) {
  static const Stored none = store_bars(bar_year());
  static const Stored two = store_bars(make_bar_year(2));
  static const Stored ten = store_bars(make_bar_year(10));
  return missing_pct == 0 ? none : missing_pct == 2 ? two : ten;
}

const Stored& stored_prints() {
  static const Stored s = [] {
    Stored out;
    for (const auto& group : five_minute_groups(print_day())) {
      out.blocks.push_back(*pack_tick_block(group));
      out.stored += out.blocks.back().size();
      out.raw += encode_tick_block(group)->size();
      out.rows += group.size();
      out.json_zstd += zstd3_size(json_prints(group));
      out.plain_zstd += zstd3_size(plain_prints(group));
    }
    return out;
  }();
  return s;
}

void size_counters(benchmark::State& state, const Stored& s) {
  const auto rows = static_cast<double>(s.rows);
  state.counters["stored_B_per_row"] = static_cast<double>(s.stored) / rows;
  state.counters["json_zstd3_B_per_row"] = static_cast<double>(s.json_zstd) / rows;
  state.counters["plain_zstd3_B_per_row"] = static_cast<double>(s.plain_zstd) / rows;
  state.counters["json_over_stored"] = static_cast<double>(s.json_zstd) / static_cast<double>(s.stored);
}

template <class Unpack>
void decode_blocks(benchmark::State& state, const Stored& s, Unpack unpack) {
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& b : s.blocks) n += unpack(b)->size();
    if (n != s.rows) state.SkipWithError("decode lost rows");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.stored));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.rows));
  size_counters(state, s);
}

// Raw zstd of the same stored bytes: one-shot, one reused context, into a
// buffer sized once. The fastest the library does it.
void zstd_only(benchmark::State& state, const Stored& s) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  std::vector<std::uint8_t> out(s.raw);
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& b : s.blocks) {
      const auto r = ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), b.data(), b.size());
      if (ZSTD_isError(r)) state.SkipWithError("zstd failed");
      n += r;
    }
    if (n != s.raw) state.SkipWithError("zstd lost bytes");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.stored));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.rows));
}

constexpr int kMissingPercents[] = {0, 2, 10};
// The decoder's own share: the same blocks decoded from bytes decompressed beforehand
// (0: the decoder the processor gets; 1: the plain decoder, one price at a time).
void BM_BarBlockDecodeOnly(benchmark::State& state) {
  static const std::vector<Bytes> raw = [] {
    std::vector<Bytes> out;
    for (const auto& b : stored_bars().blocks) out.push_back(*decompress_block(b, kBarBlockLabel));
    return out;
  }();
  const auto prices = state.range(0) == 0 ? PriceMethod::best : PriceMethod::one_at_a_time;
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& b : raw) n += decode_bar_block(b, VarintMethod::best, prices)->size();
    if (n != stored_bars().rows) state.SkipWithError("decode lost rows");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stored_bars().rows));
}
constexpr int kRuns = 12;
void BM_TickBlockDecode(benchmark::State& state) { decode_blocks(state, stored_prints(), unpack_tick_block); }
void BM_TickBlockZstdOnly(benchmark::State& state) { zstd_only(state, stored_prints()); }

void BM_BarBlockEncode(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& day : bar_year().days) benchmark::DoNotOptimize(pack_bar_block(day));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bar_year().count));
}

// ---- the stores end to end ----

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::int64_t file_bytes(const std::filesystem::path& p) {
  std::int64_t total = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    auto f = p;
    f += suffix;
    const auto n = std::filesystem::file_size(f, ec);
    if (!ec) total += static_cast<std::int64_t>(n);
  }
  return total;
}

constexpr TickKey kTickKey{"rithmic-apex", "NQZ6.CME"};
constexpr BarKey kBarKey{"rithmic-apex", "NQZ6.CME", "1m"};

void BM_TickStoreWriteDay(benchmark::State& state) {
  const auto& prints = print_day();
  const auto from = prints.front().t, to = prints.back().t + 1;
  double disk = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    auto ticks = TickStore::open(dir.path);
    state.ResumeTiming();
    auto n = ticks->save_prints(kTickKey, corvane::core::CalendarDate(2026, 1, 2), prints, from, to);
    if (!n || *n != prints.size()) state.SkipWithError("write failed");
    state.PauseTiming();
    (void)wal_checkpoint_truncate(*ticks->db.lock());
    disk = static_cast<double>(*ticks->size_on_disk());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
  state.counters["disk_B_per_print"] = disk / static_cast<double>(prints.size());
  size_counters(state, stored_prints());
}

void BM_TickStoreReadDay(benchmark::State& state) {
  const auto& prints = print_day();
  ScratchDir dir;
  auto ticks = TickStore::open(dir.path);
  (void)ticks->save_prints(kTickKey, corvane::core::CalendarDate(2026, 1, 2), prints, prints.front().t,
                           prints.back().t + 1);
  for (auto _ : state) {
    auto back = ticks->read_blocks(kTickKey, INT64_MIN, INT64_MAX);
    if (!back || back->size() != prints.size()) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints.size()));
}

std::int64_t day_block(std::int64_t t) { return t / kDay; }

void BM_BarStoreWriteYear(benchmark::State& state) {
  const auto& year = bar_year();
  double disk = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    auto bars = BarStore::open(dir.path);
    state.ResumeTiming();
    for (const auto& day : year.days) {
      const TimeSpan span{day.front().t.ns, day.back().t.ns + kMinute};
      if (!bars->save_bars(kBarKey, day, day_block, span)) state.SkipWithError("write failed");
    }
    state.PauseTiming();
    (void)wal_checkpoint_truncate(*bars->db.lock());
    disk = static_cast<double>(file_bytes(dir.path / "bars.db"));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * year.count));
  state.counters["disk_B_per_bar"] = disk / static_cast<double>(year.count);
  size_counters(state, stored_bars());
}

void BM_BarStoreReadYear(benchmark::State& state) {
  const auto& year = bar_year();
  ScratchDir dir;
  auto bars = BarStore::open(dir.path);
  for (const auto& day : year.days) (void)bars->save_bars(kBarKey, day, day_block, std::nullopt);
  for (auto _ : state) {
    auto back = bars->read_blocks(kBarKey, INT64_MIN, INT64_MAX);
    if (!back || back->size() != year.count) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * year.count));
}

}  // namespace

BENCHMARK(BM_BarBlockDecodeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickBlockDecode)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);
BENCHMARK(BM_TickBlockZstdOnly)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);
BENCHMARK(BM_BarBlockEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickStoreWriteDay)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TickStoreReadDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarStoreWriteYear)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BarStoreReadYear)->Unit(benchmark::kMillisecond);

// The bar decode and raw zstd of each stored year, as BM_BarBlockDecode_missing_{pct}
// and BM_BarBlockZstdOnly_missing_{pct}, and after the table each pair's ratio of
// medians (zstd's time over the decode's: the decode's share of zstd's speed).
int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  for (const int pct : kMissingPercents) {
    const std::string decode = fmt::format("BM_BarBlockDecode_missing_{}", pct);
    const std::string zstd = fmt::format("BM_BarBlockZstdOnly_missing_{}", pct);
    benchmark::RegisterBenchmark(decode.c_str(), [pct](benchmark::State& s) {
      decode_blocks(s, stored_bars(pct), unpack_bar_block);
    })->Unit(benchmark::kMillisecond)->Repetitions(kRuns);
    benchmark::RegisterBenchmark(zstd.c_str(), [pct](benchmark::State& s) { zstd_only(s, stored_bars(pct)); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRuns);
    reporter.pair(fmt::format("bar decode share of raw zstd, {} % overnight minutes missing", pct), "zstd / decode",
                  zstd, decode);
  }
  reporter.pair("tick decode share of raw zstd", "zstd / decode", "BM_TickBlockZstdOnly", "BM_TickBlockDecode");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
