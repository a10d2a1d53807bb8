// The live series' hot paths, each beside its baseline in the same run:
// - reading a "market.bars" event and a "market.footprint" event of 200 cells with the
//   event readers, beside Boost.JSON parsing the same text and converting it by hand;
// - one live bar into a 50,000-row frame with ten series (apply, trim, recompute, change
//   records, messages), beside a plain loop that updates the ten newest values and writes
//   the same message texts by hand (checked byte for byte against the live path's once,
//   before timing), the same bars without their messages (the frame's share) and one
//   bar's messages alone;
// - one live bar into that frame with four wanted series, beside a full record of the same
//   four series;
// - the VWAP alone on bars with their print sums (its weighing rule re-checked each bar).
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/base64.hpp"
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
  for (const auto& u : lf.frame.collect_updates(now)) bytes += series_message_text("NQZ6.CME", "rithmic-test", u).size();
  return bytes;
}

// The same bar, keeping the updates and their texts.
std::vector<std::pair<SeriesUpdate, std::string>> live_bar_messages(LiveFrame& lf, FrameBar& bar, Instant& now) {
  bar.close = bar.close == 21000.5 ? 21000.75 : 21000.5;
  lf.frame.apply_live_bar(bar, false);
  lf.frame.trim_to(BarFrame::kTrimCap);
  now += std::chrono::seconds(1);
  std::vector<std::pair<SeriesUpdate, std::string>> out;
  for (auto& u : lf.frame.collect_updates(now)) {
    std::string text = series_message_text("NQZ6.CME", "rithmic-test", u);
    out.emplace_back(std::move(u), std::move(text));
  }
  return out;
}

// The floor: one series kept as plain columns whose newest values a live bar replaces,
// and its change message written by hand with appends and std::to_chars, no records and
// no JSON writer. The bar alternates between two closes, so the newest values alternate
// between the two sets the studies computed for them.
struct PlainSeries {
  std::string indicator, tf;
  std::vector<std::string> keys;
  std::vector<std::vector<double>> columns;
  std::vector<double> newest[2];
  bool sends = false;  // the bar changes this series' values, so it has a message
  std::uint64_t rev = 0;
  double compute_ms = 0;
  std::string text;
};

void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void append_packed(std::string& out, double v) {
  std::uint8_t bytes[8];
  std::memcpy(bytes, &v, 8);
  char b64[12];
  out += '"';
  out.append(b64, core::b64_encoded_size(8));
  core::b64_encode_to(out.data() + out.size() - 12, bytes);
  out += '"';
}

// A double as the messages write it: fixed notation from 1e-5 on (".0" after a whole
// number), otherwise d.ddde-x with no exponent padding.
void append_double(std::string& out, double v) {
  char buf[48];
  if (v == 0) {
    out += "0.0";
    return;
  }
  if (std::fabs(v) >= 1e-5 && std::fabs(v) < 1e16) {
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
    out.append(buf, end);
    if (std::find(buf, end, '.') == end) out += ".0";
    return;
  }
  char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  char* e = std::find(buf, end, 'e');
  out.append(buf, e + 2);  // mantissa, 'e' and the sign
  char* digits = e + 2;
  while (digits + 1 < end && *digits == '0') ++digits;
  out.append(digits, end);
}

void write_plain_message(PlainSeries& s, std::int64_t time, int parity) {
  using namespace std::literals;
  std::string& out = s.text;
  out.clear();
  out += R"({"indicator":")"sv;
  out += s.indicator;
  out += R"(","version":null,"instrument":"NQZ6.CME","tf":")"sv;
  out += s.tf;
  out += R"(","rev":)"sv;
  append_int(out, static_cast<std::int64_t>(s.rev));
  out += R"(,"replaces":{"kind":"span","from":)"sv;
  append_int(out, time);
  out += R"(,"to":)"sv;
  append_int(out, time);
  out += R"(},"time":)"sv;
  append_packed(out, static_cast<double>(time / 1'000'000));
  out += R"(,"columns":[)"sv;
  for (std::size_t c = 0; c < s.keys.size(); ++c) {
    if (c > 0) out += ',';
    out += R"({"key":")"sv;
    out += s.keys[c];
    out += R"(","values":)"sv;
    const double v = s.newest[parity][c];
    if (std::isnan(v))
      out += "null"sv;
    else
      append_packed(out, v);
    out += '}';
  }
  out += R"(],"objects":null,"aggressorSource":null,"loaded":null,"filling":false,"error":null,"provider":"rithmic-test","computeMs":)"sv;
  append_double(out, s.compute_ms);
  out += '}';
}

// The ten series as plain columns, with the newest values and message texts of two live
// bars of the frame; aborts unless the hand-written texts are byte for byte the live path's.
std::vector<PlainSeries> plain_series_from(LiveFrame& lf, FrameBar& bar, Instant& now) {
  std::vector<PlainSeries> out(lf.keys.size());
  const std::size_t rows = lf.frame.rows.size();
  for (std::size_t i = 0; i < lf.keys.size(); ++i) {
    const WantedSeries& w = lf.frame.wanted.at(lf.keys[i]);
    out[i].indicator = w.params.indicator;
    out[i].tf = w.params.tf.to_string();
  }
  (void)live_bar_messages(lf, bar, now);  // the first bar also changes what the next ones keep
  std::vector<std::pair<SeriesUpdate, std::string>> bars[2];
  for (int k = 0; k < 2; ++k) bars[k] = live_bar_messages(lf, bar, now);
  std::vector<int> sent_on(lf.keys.size(), 0);
  for (int k = 0; k < 2; ++k) {
    for (const auto& [u, text] : bars[k]) {
      const std::size_t i = static_cast<std::size_t>(std::find(lf.keys.begin(), lf.keys.end(), u.key) - lf.keys.begin());
      PlainSeries& s = out.at(i);
      s.keys.clear();
      s.newest[k].clear();
      for (const auto& [key, values] : u.payload->columns) {
        s.keys.push_back(key);
        s.newest[k].push_back(values.back());
      }
      s.sends = true;
      s.rev = u.seq;
      s.compute_ms = u.payload->compute_ms;
      sent_on[i] += 1;
      write_plain_message(s, u.payload->times.back(), k);
      if (s.text != text) {
        std::fprintf(stderr, "plain message differs from the live path's:\n%s\n%s\n", s.text.c_str(), text.c_str());
        std::abort();
      }
    }
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (sent_on[i] == 1) {
      std::fprintf(stderr, "series %s sent on one bar of two\n", out[i].indicator.c_str());
      std::abort();
    }
    out[i].columns.assign(out[i].keys.size(), std::vector<double>(rows, 0.0));
    if (!out[i].sends) out[i].newest[0] = out[i].newest[1] = std::vector<double>(1, 0.0);
  }
  return out;
}

void BM_LiveBarTenSeries(benchmark::State& state) {
  LiveFrame lf(kTen);
  FrameBar bar{lf.frame.rows.rows().back().time, 21000, 21001, 20999, 21000.5, 10, std::nullopt};
  Instant now = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = live_bar(lf, bar, now);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The same bars without their messages: the frame's share of the live bar (apply, trim,
// recompute, change records), the rest of BM_LiveBarTenSeries being the message texts.
void BM_LiveBarTenSeriesUpdatesOnly(benchmark::State& state) {
  LiveFrame lf(kTen);
  FrameBar bar{lf.frame.rows.rows().back().time, 21000, 21001, 20999, 21000.5, 10, std::nullopt};
  Instant now = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bar.close = bar.close == 21000.5 ? 21000.75 : 21000.5;
    lf.frame.apply_live_bar(bar, false);
    lf.frame.trim_to(BarFrame::kTrimCap);
    now += std::chrono::seconds(1);
    auto updates = lf.frame.collect_updates(now);
    benchmark::DoNotOptimize(updates.data());
  }
}

// The messages of one live bar alone, written again and again from the bar's updates: the
// rest of BM_LiveBarTenSeries beside BM_LiveBarTenSeriesUpdatesOnly.
void BM_LiveBarTenSeriesMessagesOnly(benchmark::State& state) {
  LiveFrame lf(kTen);
  FrameBar bar{lf.frame.rows.rows().back().time, 21000, 21001, 20999, 21000.5, 10, std::nullopt};
  Instant now = std::chrono::steady_clock::now();
  (void)live_bar(lf, bar, now);
  bar.close = bar.close == 21000.5 ? 21000.75 : 21000.5;
  lf.frame.apply_live_bar(bar, false);
  now += std::chrono::seconds(1);
  const std::vector<SeriesUpdate> updates = lf.frame.collect_updates(now);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& u : updates) bytes += series_message_text("NQZ6.CME", "rithmic-test", u).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The floor: the ten newest values updated in place and the same messages written by hand.
void BM_PlainLiveBarTenSeries(benchmark::State& state) {
  LiveFrame lf(kTen);
  FrameBar bar{lf.frame.rows.rows().back().time, 21000, 21001, 20999, 21000.5, 10, std::nullopt};
  Instant now = std::chrono::steady_clock::now();
  std::vector<PlainSeries> series = plain_series_from(lf, bar, now);
  const std::int64_t time = bar.time;
  int parity = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (auto& s : series) {
      for (std::size_t c = 0; c < s.columns.size(); ++c) s.columns[c].back() = s.newest[parity][c];
      if (!s.sends) continue;
      s.rev += 1;
      write_plain_message(s, time, parity);
      bytes += s.text.size();
    }
    benchmark::DoNotOptimize(bytes);
    parity ^= 1;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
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
      bytes += series_message_text("NQZ6.CME", "rithmic-test", snap->answer).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_ReadBarEvent);
BENCHMARK(BM_BoostBarEvent);
BENCHMARK(BM_ReadFootprintEvent);
BENCHMARK(BM_BoostFootprintEvent);
BENCHMARK(BM_LiveBarTenSeries);
BENCHMARK(BM_LiveBarTenSeriesUpdatesOnly);
BENCHMARK(BM_LiveBarTenSeriesMessagesOnly);
BENCHMARK(BM_PlainLiveBarTenSeries);
BENCHMARK(BM_LiveBarOneSeries)->DenseRange(0, 9);
BENCHMARK(BM_LiveBarVwapOnPrints);
BENCHMARK(BM_LiveBarFourSeries);
BENCHMARK(BM_FullRecordFourSeries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
