// The live series' hot paths, each beside its baseline in the same run:
// - reading a "market.bars" event and a "market.footprint" event of 200 cells with the
//   event readers, beside Boost.JSON parsing the same text and converting it by hand;
// - one live bar into a 50,000-row frame with ten series (apply, trim, recompute, change
//   records, messages), beside a plain loop that updates the ten newest values and writes
//   the same bytes;
// - one live bar into that frame with four wanted series, beside a full record of the same
//   four series;
// - the VWAP alone on bars with their print sums (its weighing rule re-checked each bar).
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "indicators/cache/frame_jobs.hpp"
#include "indicators/frame/bar_frame.hpp"
#include "indicators/series/series_publisher.hpp"
#include "indicators/studies/native_study.hpp"
#include "market/hub/footprint_stream.hpp"
#include "market/io/event_readers.hpp"

namespace {

using namespace corvane;
using namespace corvane::indicators;

constexpr std::int64_t kMinute = 60'000'000'000;
constexpr std::int64_t kFirst = 1'735'707'600'000'000'000;

std::string bar_event() {
  market::BarUpdate u{"NQZ6.CME", core::Timeframe{1, core::TimeUnit::minutes},
                      market::CompactBar{core::Timestamp(kFirst), 21050.25, 21052.5, 21049, 21051.75, 1234, 700}, false,
                      core::DataSource{"rithmic-test"}};
  return core::json::to_text(u);
}

std::string footprint_event() {
  market::FootprintUpdate u;
  u.instrument = "NQZ6.CME";
  u.tf = core::Timeframe{1, core::TimeUnit::minutes};
  u.bar.t = core::Timestamp(kFirst);
  u.bar.row = core::ExactDecimal::from_scaled(25, 2);
  for (int i = 0; i < 200; ++i)
    u.bar.cells.push_back(market::CompactCell{core::ExactDecimal::from_scaled(2100000 + 25 * i, 2),
                                              core::ExactDecimal::from_scaled(3 + i % 7, 0),
                                              core::ExactDecimal::from_scaled(5 + i % 5, 0), 2});
  u.bar.volume = core::ExactDecimal::from_scaled(2105025, 2);
  u.bar.delta = core::ExactDecimal::from_scaled(-3, 0);
  u.bar.poc = core::Price(core::ExactDecimal::from_scaled(2101000, 2));
  u.seq = 42;
  u.source = core::DataSource{"rithmic-test"};
  return market::footprint_update_text(u);
}

void BM_ReadBarEvent(benchmark::State& state) {
  const std::string text = bar_event();
  for (auto _ : state) {
    auto r = market::read_bar_update(text);
    benchmark::DoNotOptimize(r);
  }
}

struct PlainBar {
  std::string instrument, tf, provider;
  std::int64_t t = 0;
  double o = 0, h = 0, l = 0, c = 0, v = 0, bv = 0;
  bool closed = false;
};

void BM_BoostBarEvent(benchmark::State& state) {
  const std::string text = bar_event();
  for (auto _ : state) {
    boost::json::value v = boost::json::parse(text);
    const auto& o = v.as_object();
    PlainBar b;
    b.instrument = o.at("instrument").as_string();
    b.tf = o.at("tf").as_string();
    const auto& row = o.at("bar").as_array();
    b.t = row[0].as_int64();
    b.o = row[1].to_number<double>();
    b.h = row[2].to_number<double>();
    b.l = row[3].to_number<double>();
    b.c = row[4].to_number<double>();
    b.v = row[5].to_number<double>();
    if (row.size() > 6) b.bv = row[6].to_number<double>();
    b.closed = o.at("closed").as_bool();
    b.provider = o.at("source").as_object().at("provider").as_string();
    benchmark::DoNotOptimize(b);
  }
}

void BM_ReadFootprintEvent(benchmark::State& state) {
  const std::string text = footprint_event();
  for (auto _ : state) {
    auto r = market::read_footprint_update(text);
    benchmark::DoNotOptimize(r);
  }
}

struct PlainCell {
  double price, bid, ask;
  std::uint32_t trades;
};

void BM_BoostFootprintEvent(benchmark::State& state) {
  const std::string text = footprint_event();
  for (auto _ : state) {
    boost::json::value v = boost::json::parse(text);
    const auto& o = v.as_object();
    const auto& bar = o.at("bar").as_object();
    std::vector<PlainCell> cells;
    const auto& arr = bar.at("cells").as_array();
    cells.reserve(arr.size());
    for (const auto& c : arr) {
      const auto& a = c.as_array();
      cells.push_back({a[0].to_number<double>(), a[1].to_number<double>(), a[2].to_number<double>(),
                       static_cast<std::uint32_t>(a[3].to_number<std::uint64_t>())});
    }
    double volume = bar.at("volume").to_number<double>(), delta = bar.at("delta").to_number<double>();
    std::string instrument(o.at("instrument").as_string());
    benchmark::DoNotOptimize(cells);
    benchmark::DoNotOptimize(volume + delta);
    benchmark::DoNotOptimize(instrument);
  }
}

// A frame of 50,000 minute bars with the given built-in series wanted and published once.
struct LiveFrame {
  BarFrame frame{BarSpec{core::Timeframe{1, core::TimeUnit::minutes}, false, core::SessionCalendar::cme_globex}};
  std::vector<std::string> keys;

  // With `prints`, every bar but the newest has its print sums, as once the hub holds the
  // day's prints (a VWAP then weighs them).
  explicit LiveFrame(const std::vector<std::string>& kinds, bool prints = false) {
    frame.reset("rithmic-test");
    std::vector<FrameBar> bars(50'000);
    std::vector<RowExtras> extras(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
      const double c = 21000 + static_cast<double>(i % 97) * 0.25;
      bars[i] = FrameBar{kFirst + static_cast<std::int64_t>(i) * kMinute, c, c + 1, c - 1, c + 0.5, 10, std::nullopt};
      if (prints && i + 1 < bars.size()) extras[i].print_sums = PrintSums{10, 10 * c, 10 * c * c};
    }
    frame.apply_bars(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), bars,
                     &extras, std::nullopt, 2);
    int n = 0;
    for (const auto& kind : kinds) {
      auto study = native_study(kind, core::json::Object{});
      SeriesParams p;
      p.indicator = kind;
      p.instrument = "NQZ6.CME";
      const std::string key = "series:" + std::to_string(n++);
      frame.want_series(key, p, StudyKey{kind, std::uint8_t{0}}, study);
      keys.push_back(key);
      (void)frame.series_snapshot(key, std::nullopt);
    }
  }
};

const std::vector<std::string> kTen{"sma", "ema", "rsi", "macd", "bollinger", "vwap", "wma", "stochastic", "atr", "volume"};
const std::vector<std::string> kFour{"sma", "ema", "rsi", "macd"};

// The live-bar job with its messages: what one bar costs the frame and the bus.
std::size_t live_bar(LiveFrame& lf, FrameBar& bar, Instant& now) {
  bar.close = bar.close == 21000.5 ? 21000.75 : 21000.5;  // always a change
  lf.frame.apply_live_bar(bar, false);
  lf.frame.trim_to(BarFrame::kTrimCap);
  now += std::chrono::seconds(1);  // past every study's minimum interval
  std::size_t bytes = 0;
  for (const auto& u : lf.frame.collect_updates(now)) bytes += series_message("NQZ6.CME", "rithmic-test", u).serialize().size();
  return bytes;
}

void BM_LiveBarTenSeries(benchmark::State& state) {
  LiveFrame lf(kTen);
  FrameBar bar{lf.frame.rows.rows().back().time, 21000, 21001, 20999, 21000.5, 10, std::nullopt};
  Instant now = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = live_bar(lf, bar, now);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The floor: the ten newest values updated in place and the same number of bytes written.
void BM_PlainLiveBarTenSeries(benchmark::State& state) {
  LiveFrame lf(kTen);
  FrameBar bar{lf.frame.rows.rows().back().time, 21000, 21001, 20999, 21000.5, 10, std::nullopt};
  Instant now = std::chrono::steady_clock::now();
  const std::size_t bytes = live_bar(lf, bar, now);
  std::vector<std::vector<double>> values(10, std::vector<double>(50'000, 1.0));
  std::string out;
  double close = 21000.5;
  for (auto _ : state) {
    close = close == 21000.5 ? 21000.75 : 21000.5;
    for (auto& v : values) v.back() = (v[v.size() - 2] * 2 + close) / 3;
    out.assign(bytes, 'x');
    std::memcpy(out.data(), &values[0].back(), sizeof(double));
    benchmark::DoNotOptimize(out.data());
  }
}

// One series of the ten alone: which of them the live bar's cost comes from.
void BM_LiveBarOneSeries(benchmark::State& state) {
  const std::string kind = kTen[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(kind);
  LiveFrame lf({kind});
  FrameBar bar{lf.frame.rows.rows().back().time, 21000, 21001, 20999, 21000.5, 10, std::nullopt};
  Instant now = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(live_bar(lf, bar, now));
}

// The VWAP alone over bars with their print sums.
void BM_LiveBarVwapOnPrints(benchmark::State& state) {
  LiveFrame lf({"vwap"}, true);
  FrameBar bar{lf.frame.rows.rows().back().time, 21000, 21001, 20999, 21000.5, 10, std::nullopt};
  Instant now = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(live_bar(lf, bar, now));
}

void BM_LiveBarFourSeries(benchmark::State& state) {
  LiveFrame lf(kFour);
  FrameBar bar{lf.frame.rows.rows().back().time, 21000, 21001, 20999, 21000.5, 10, std::nullopt};
  Instant now = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(live_bar(lf, bar, now));
}

// The same four series sent whole, as a new subscriber's first record.
void BM_FullRecordFourSeries(benchmark::State& state) {
  LiveFrame lf(kFour);
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& key : lf.keys) {
      auto snap = lf.frame.series_snapshot(key, std::numeric_limits<std::int64_t>::min());
      bytes += series_message("NQZ6.CME", "rithmic-test", snap->answer).serialize().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_ReadBarEvent);
BENCHMARK(BM_BoostBarEvent);
BENCHMARK(BM_ReadFootprintEvent);
BENCHMARK(BM_BoostFootprintEvent);
BENCHMARK(BM_LiveBarTenSeries);
BENCHMARK(BM_PlainLiveBarTenSeries);
BENCHMARK(BM_LiveBarOneSeries)->DenseRange(0, 9);
BENCHMARK(BM_LiveBarVwapOnPrints);
BENCHMARK(BM_LiveBarFourSeries);
BENCHMARK(BM_FullRecordFourSeries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
