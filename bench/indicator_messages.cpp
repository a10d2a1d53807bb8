// Writing one `indicators.series` message of 1,500 bars and 7 plot columns, as the bus does
// once per publish, beside its floor: copying the same doubles (times and columns) into one
// buffer and base64-encoding it with OpenSSL's EVP_EncodeBlock.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "indicators/series_message.hpp"

namespace bench {

namespace core = corvane::core;
namespace indicators = corvane::indicators;

constexpr std::size_t kBars = 1500;
constexpr std::size_t kColumns = 7;

indicators::SeriesMessage series_message() {
  indicators::SeriesMessage m;
  m.indicator = "vwap";
  m.instrument = *core::InstrumentId::parse("NQZ6.CME");
  m.tf = core::Timeframe{5, core::TimeUnit::minutes};
  m.rev = 42;
  m.provider = "rithmic";
  m.compute_ms = 0.8125;
  const std::int64_t first = 1'797'440'400'000'000'000;
  for (std::size_t i = 0; i < kBars; ++i) m.time.times.push_back(core::Timestamp{first + static_cast<std::int64_t>(i) * 300'000'000'000});
  for (std::size_t c = 0; c < kColumns; ++c) {
    indicators::SeriesColumn col{"plot" + std::to_string(c), {}};
    for (std::size_t i = 0; i < kBars; ++i) {
      // A warm-up of NaN, then prices.
      col.values.values.push_back(i < 20 ? std::numeric_limits<double>::quiet_NaN() : 21'000.25 + std::sin(double(i + c)) * 40);
    }
    m.columns.push_back(std::move(col));
  }
  return m;
}

void BM_WriteSeriesMessage(benchmark::State& state) {
  const indicators::SeriesMessage m = series_message();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = m.serialize();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteSeriesMessage)->Unit(benchmark::kMicrosecond);

// The floor: the same 8 x 1,500 doubles copied end to end and base64-encoded.
void BM_MemcpyAndEncodeBlock(benchmark::State& state) {
  const indicators::SeriesMessage m = series_message();
  std::vector<double> times;
  for (const auto t : m.time.times) times.push_back(static_cast<double>(t.ns / 1'000'000));
  std::vector<unsigned char> raw(8 * kBars * (kColumns + 1));
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  for (auto _ : state) {
    std::memcpy(raw.data(), times.data(), 8 * kBars);
    for (std::size_t c = 0; c < kColumns; ++c) {
      std::memcpy(raw.data() + 8 * kBars * (c + 1), m.columns[c].values.values.data(), 8 * kBars);
    }
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), raw.data(), static_cast<int>(raw.size()));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MemcpyAndEncodeBlock)->Unit(benchmark::kMicrosecond);

}  // namespace bench

BENCHMARK_MAIN();
