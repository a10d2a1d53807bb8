// Calendar engine throughput: a year of sessions for every calendar, trade dates of instants,
// and bar buckets.
#include <benchmark/benchmark.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/holidays.hpp"

namespace {

using namespace corvane::core;

// One year of session windows (every trade date of 2026) for all eleven calendars.
void BM_YearOfSessionsAllCalendars(benchmark::State& state) {
  std::size_t sessions = 0;
  for (auto _ : state) {
    // Starts again at zero on each pass, so after the loop this holds the count of one pass, and
    // the rate below can multiply it by the iterations without counting a session twice.
    sessions = 0;
    for (SessionCalendar cal : kAllSessionCalendars) {
      auto year = sessions_between(cal, CalendarDate{2026, 1, 1}, CalendarDate{2026, 12, 31});
      sessions += year.size();
      benchmark::DoNotOptimize(year.data());
    }
  }
  state.counters["sessions"] = static_cast<double>(sessions);
  state.counters["sessions/s"] = benchmark::Counter(static_cast<double>(sessions) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_YearOfSessionsAllCalendars)->Unit(benchmark::kMillisecond);

void BM_TradeDate(benchmark::State& state) {
  // Benchmark arguments are integers, so each calendar is cast to int when registered and cast
  // back here; that number is also what shows in the benchmark's name.
  const auto cal = static_cast<SessionCalendar>(state.range(0));
  std::int64_t t = local_time_ns(new_york_zone(), CalendarDate{2026, 3, 16}, 12, 0).ns;
  for (auto _ : state) {
    benchmark::DoNotOptimize(trade_date(cal, Timestamp{t}));
    t += 7'919'000'000'000;  // about 2.2 h, so the instants walk across days
  }
}
BENCHMARK(BM_TradeDate)
    ->Arg(static_cast<int>(SessionCalendar::us_equities))
    ->Arg(static_cast<int>(SessionCalendar::cme_equity_index))
    ->Arg(static_cast<int>(SessionCalendar::crypto24x7));

void BM_BucketStart5m(benchmark::State& state) {
  std::int64_t t = local_time_ns(new_york_zone(), CalendarDate{2026, 3, 16}, 12, 0).ns;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bucket_start(SessionCalendar::cme_equity_index, Timestamp{t}, 5, BucketUnit::minutes));
    // A step of 61 s against 300 s buckets puts four or five instants in a bucket before the next
    // one begins, each a second further into its minute.
    t += 61'000'000'000;
  }
}
BENCHMARK(BM_BucketStart5m);

void BM_UsHolidayList(benchmark::State& state) {
  int year = 2000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(us_holiday_list(year));
    // Cycles through the 101 years 2000 to 2100, both included, so the cost is averaged over
    // differing years.
    year = year == 2100 ? 2000 : year + 1;
  }
}
BENCHMARK(BM_UsHolidayList);

}  // namespace

BENCHMARK_MAIN();
