// Writing 50,000 bar rows [t, o, h, l, c, v, bv?] as one JSON array, as market.get_candles
// answers them: the declared row writer beside Boost.JSON serialising the same arrays
// (whole values as integers, the others as doubles, as the rows hold them). Both write
// the same rows; the texts are compared by value once before timing, since Boost.JSON
// writes doubles in its own notation.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "market/io/compact_rows.hpp"

namespace {

using namespace corvane;
namespace json = core::json;

constexpr std::size_t kBars = 50'000;

// One-minute bars of an index future: quarter-point prices, whole volumes, a buy volume
// on most bars (a feed that does not tag aggressors leaves it off).
std::vector<market::CompactBar> bars() {
  std::vector<market::CompactBar> out;
  out.reserve(kBars);
  for (std::size_t i = 0; i < kBars; ++i) {
    const double base = 20600.0 + static_cast<double>(i % 160) * 0.25;
    market::CompactBar b;
    b.t = core::Timestamp{1'765'990'800'000'000'000 + static_cast<std::int64_t>(i) * 60'000'000'000};
    b.o = base;
    b.h = base + 2.5;
    b.l = base - 1.75;
    b.c = base + 0.5;
    b.v = static_cast<double>(100 + i % 900);
    if (i % 10 != 0) b.bv = static_cast<double>(40 + i % 500);
    out.push_back(b);
  }
  return out;
}

const std::vector<market::CompactBar>& series() {
  static const auto s = bars();
  return s;
}

std::string declared(const std::vector<market::CompactBar>& rows) { return json::to_text(rows); }

void put(boost::json::array& row, double d) {
  if (!std::isfinite(d)) {
    row.emplace_back(nullptr);
  } else if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
    row.emplace_back(static_cast<std::int64_t>(d));
  } else {
    row.emplace_back(d);
  }
}

std::string boost_json(const std::vector<market::CompactBar>& rows) {
  namespace bj = boost::json;
  bj::array out;
  out.reserve(rows.size());
  for (const auto& b : rows) {
    bj::array row;
    row.reserve(7);
    row.emplace_back(b.t.ns);
    put(row, b.o);
    put(row, b.h);
    put(row, b.l);
    put(row, b.c);
    put(row, b.v);
    if (b.bv) put(row, *b.bv);
    out.emplace_back(std::move(row));
  }
  return bj::serialize(out);
}

void same_rows_or_abort() {
  const auto mine = boost::json::parse(declared(series()));
  const auto theirs = boost::json::parse(boost_json(series()));
  if (mine != theirs) {
    std::fprintf(stderr, "the declared rows and Boost.JSON's differ\n");
    std::abort();
  }
}

void BM_CompactBarsDeclared(benchmark::State& state) {
  same_rows_or_abort();
  const auto& rows = series();
  for (auto _ : state) benchmark::DoNotOptimize(declared(rows));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBars));
}
BENCHMARK(BM_CompactBarsDeclared)->Unit(benchmark::kMillisecond);

void BM_CompactBarsBoostJson(benchmark::State& state) {
  const auto& rows = series();
  for (auto _ : state) benchmark::DoNotOptimize(boost_json(rows));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBars));
}
BENCHMARK(BM_CompactBarsBoostJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
