// The trades list order and the bucket measure over 100,000 trades. The sort of trade
// references with compare_trades (by pnl, and by r where a fifth of the trades have no R),
// and the listing's sort of positions through the trades' rows (sort_positions), run beside
// sorting a precomputed (key, openedAt, id) array; Bucket::from_trades over the trades and
// over the rows kept beside them runs beside a loop that only sums netPnl (over the trades,
// and over the rows). Baselines in the same run. The trades come in the journal's list
// order (newest first), as the listing and the statistics receive them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "journal/model/bucket.hpp"
#include "journal/trades/compare_trades.hpp"

namespace bench {

namespace journal = corvane::journal;

const std::vector<journal::JournalTrade>& trades() {
  static const std::vector<journal::JournalTrade> all = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> pnl(-500, 500);
    std::vector<journal::JournalTrade> v(100'000);
    for (std::size_t i = 0; i < v.size(); ++i) {
      journal::JournalTrade& t = v[i];
      t.id = "t" + std::to_string(1'000'000'000'000'000 + rng() % 1'000'000'000'000);
      t.status = journal::TradeStatus::closed;
      t.net_pnl = std::round(pnl(rng) * 4) / 4;
      t.outcome = t.net_pnl > 0 ? journal::Outcome::win
                                : (t.net_pnl < 0 ? journal::Outcome::loss : journal::Outcome::breakeven);
      t.fees = 4.5;
      // The journal's list order: newest first, about 40 trades a day.
      const auto n = static_cast<std::int64_t>(v.size() - i);
      t.opened_at = corvane::core::Timestamp{1'700'000'000'000'000'000 + n * 2'160'000'000'000};
      t.trade_date = corvane::core::CalendarDate{
          date::year_month_day{date::floor<date::days>(date::sys_time<std::chrono::nanoseconds>(
              std::chrono::nanoseconds(t.opened_at.ns)))}};
      if (i % 5 != 0) t.r_multiple = t.net_pnl / 100;
    }
    return v;
  }();
  return all;
}

void sort_refs(benchmark::State& state, journal::TradeSortKey key) {
  const auto& all = trades();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::reference_wrapper<const journal::JournalTrade>> refs(all.begin(), all.end());
    state.ResumeTiming();
    std::stable_sort(refs.begin(), refs.end(), [key](const journal::JournalTrade& a, const journal::JournalTrade& b) {
      return journal::compare_trades(key, false, a, b);
    });
    benchmark::DoNotOptimize(refs.data());
  }
}
void BM_SortTradesByPnl(benchmark::State& state) { sort_refs(state, journal::TradeSortKey::pnl); }
void BM_SortTradesByR(benchmark::State& state) { sort_refs(state, journal::TradeSortKey::r); }

// The measured list as the journal keeps it: the trades with their rows.
const journal::MeasuredTrades& measured() {
  static const journal::MeasuredTrades list(trades());
  return list;
}

void sort_positions(benchmark::State& state, journal::TradeSortKey key) {
  const auto& list = measured();
  std::vector<std::size_t> all(list.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::size_t> positions = all;
    state.ResumeTiming();
    journal::sort_positions(key, false, list, positions);
    benchmark::DoNotOptimize(positions.data());
  }
}
void BM_SortPositionsByPnl(benchmark::State& state) { sort_positions(state, journal::TradeSortKey::pnl); }
void BM_SortPositionsByR(benchmark::State& state) { sort_positions(state, journal::TradeSortKey::r); }

void BM_SortPrecomputedKeys(benchmark::State& state) {
  const auto& all = trades();
  using Row = std::tuple<double, std::int64_t, std::string_view>;
  std::vector<Row> rows;
  for (const auto& t : all) rows.emplace_back(t.net_pnl, t.opened_at.ns, t.id);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Row> copy = rows;
    state.ResumeTiming();
    std::stable_sort(copy.begin(), copy.end(), [](const Row& a, const Row& b) {
      if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
      if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) > std::get<1>(b);
      return std::get<2>(a) < std::get<2>(b);
    });
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_BucketFromTrades(benchmark::State& state) {
  const auto& all = trades();
  for (auto _ : state) {
    journal::Bucket b = journal::Bucket::from_trades("all", "All", all);
    benchmark::DoNotOptimize(b);
  }
}

void BM_SumNetOnly(benchmark::State& state) {
  const auto& all = trades();
  for (auto _ : state) {
    double net = 0;
    for (const auto& t : all) net += t.net_pnl;
    benchmark::DoNotOptimize(net);
  }
}

void BM_BucketFromRows(benchmark::State& state) {
  const auto& rows = measured().rows();
  for (auto _ : state) {
    journal::Bucket b = journal::Bucket::from_trades("all", "All", rows);
    benchmark::DoNotOptimize(b);
  }
}

void BM_SumNetOfRowsOnly(benchmark::State& state) {
  const auto& rows = measured().rows();
  for (auto _ : state) {
    double net = 0;
    for (const auto& r : rows) net += r.net;
    benchmark::DoNotOptimize(net);
  }
}

BENCHMARK(BM_SortTradesByPnl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortTradesByR)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortPositionsByPnl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortPositionsByR)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortPrecomputedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BucketFromTrades)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BucketFromRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumNetOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumNetOfRowsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace bench

BENCHMARK_MAIN();
