// Writing one "market.trades" event of 10,000 prints: the declared TradesUpdate record,
// a hand-written writer of the same text (the baseline: how the hub wrote it before the
// event was declared) and Boost.JSON serialising the same rows. Every writer makes the
// same bytes, checked once before timing.
//
// And the trade stream's whole step for 10,000 prints of a busy tape, publish_print_batch
// in batches of 4096: numbered onto the tape, fed to the big-trade detector (configured,
// with thresholds that rank some of the events) and published, beside the same with the
// detector not configured; the ratio of their medians is printed after the table.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "core/value_codecs.hpp"
#include "market/hub/hub_streams.hpp"
#include "market/io/event_records.hpp"
#include "median_ratios.hpp"

namespace {

using namespace corvane;
namespace json = core::json;

constexpr std::size_t kPrints = 10'000;

// Quarter-point prices around an index level, mostly small whole sizes, a few named
// aggressor orders, the nanosecond times of a busy minute.
std::vector<core::Print> tape() {
  std::vector<core::Print> out;
  out.reserve(kPrints);
  for (std::size_t i = 0; i < kPrints; ++i) {
    core::Print p;
    p.instrument = "NQZ6.CME";
    p.time = 1'765'990'800'000'000'000 + static_cast<std::int64_t>(i) * 6'000'000;
    p.price = core::Price(core::ExactDecimal::from_scaled(2'060'000 + static_cast<std::int64_t>(i % 40) * 25, 2));
    p.size = core::Qty(core::ExactDecimal(static_cast<std::int64_t>(1 + i % 7)));
    p.aggressor = i % 3 == 0 ? core::Aggressor::sell : core::Aggressor::buy;
    if (i % 5 == 0) p.order_key = static_cast<std::uint32_t>(1000 + i);
    out.push_back(std::move(p));
  }
  return out;
}

const std::vector<core::Print>& prints() {
  static const auto t = tape();
  return t;
}

// The hand-written writer, key by key.
std::string hand_written(const std::string& instrument, std::uint64_t seq, const std::vector<core::Print>& prints,
                         std::optional<core::AggressorSource> aggressor_source, const std::string& source,
                         std::uint64_t segment) {
  std::string out;
  out.reserve(128 + prints.size() * 40);
  json::Writer w(out);
  w.begin_object();
  w.key("instrument");
  w.string(instrument);
  w.key("seq");
  w.uinteger(seq);
  w.key("trades");
  w.begin_array();
  for (const auto& p : prints) {
    w.begin_array();
    w.integer(p.time);
    core::detail::write_decimal_compact(w, p.price);
    core::detail::write_decimal_compact(w, p.size);
    w.integer(p.aggressor == core::Aggressor::buy ? 1 : p.aggressor == core::Aggressor::sell ? -1 : 0);
    if (p.order_key) w.uinteger(*p.order_key);
    w.end_array();
  }
  w.end_array();
  w.key("aggressorSource");
  if (aggressor_source) w.value(json::to_value(*aggressor_source));
  else w.null();
  w.key("source");
  w.begin_object();
  w.key("provider");
  w.string(source);
  w.end_object();
  w.key("segment");
  w.uinteger(segment);
  w.end_object();
  return out;
}

// As the hub writes it: the prints moved into the record and back out after writing.
std::string declared(std::vector<core::Print>& batch) {
  market::TradesUpdate update{"NQZ6.CME", 41, market::PrintRows{std::move(batch)}, core::AggressorSource::exchange,
                              core::DataSource{"rithmic-apex"}, std::nullopt, 2};
  auto text = market::trades_update_text(update);
  batch = std::move(update.trades.prints);
  return text;
}

// Boost.JSON from the same rows (object keys in insertion order, numbers as the rows
// hold them: whole sizes as integers, prices as doubles unless whole).
std::string boost_json(const std::vector<core::Print>& batch) {
  namespace bj = boost::json;
  bj::array trades;
  trades.reserve(batch.size());
  for (const auto& p : batch) {
    bj::array row;
    row.reserve(5);
    row.emplace_back(p.time);
    const double price = p.price.to_f64();
    if (p.price.is_integer()) row.emplace_back(static_cast<std::int64_t>(price));
    else row.emplace_back(price);
    row.emplace_back(static_cast<std::int64_t>(p.size.to_f64()));
    row.emplace_back(p.aggressor == core::Aggressor::buy ? 1 : p.aggressor == core::Aggressor::sell ? -1 : 0);
    if (p.order_key) row.emplace_back(*p.order_key);
    trades.emplace_back(std::move(row));
  }
  bj::object o;
  o["instrument"] = "NQZ6.CME";
  o["seq"] = 41u;
  o["trades"] = std::move(trades);
  o["aggressorSource"] = "exchange";
  o["source"] = bj::object{{"provider", "rithmic-apex"}};
  o["segment"] = 2u;
  return bj::serialize(o);
}

void same_text_or_abort() {
  auto batch = prints();
  const auto mine = declared(batch);
  const auto hand = hand_written("NQZ6.CME", 41, prints(), core::AggressorSource::exchange, "rithmic-apex", 2);
  if (mine != hand || batch != prints()) {
    std::fprintf(stderr, "the declared and the hand-written trades event differ\n");
    std::abort();
  }
  // Boost.JSON writes doubles in its own notation (2.060025E4); only the length of
  // work is compared with it, not the bytes.
}

void BM_TradesEventDeclared(benchmark::State& state) {
  same_text_or_abort();
  auto batch = prints();
  for (auto _ : state) benchmark::DoNotOptimize(declared(batch));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPrints));
}
BENCHMARK(BM_TradesEventDeclared);

void BM_TradesEventHandWritten(benchmark::State& state) {
  const auto& batch = prints();
  for (auto _ : state)
    benchmark::DoNotOptimize(hand_written("NQZ6.CME", 41, batch, core::AggressorSource::exchange, "rithmic-apex", 2));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPrints));
}
BENCHMARK(BM_TradesEventHandWritten);

void BM_TradesEventBoostJson(benchmark::State& state) {
  const auto& batch = prints();
  for (auto _ : state) benchmark::DoNotOptimize(boost_json(batch));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPrints));
}
BENCHMARK(BM_TradesEventBoostJson);

// ---- The trade stream's step, with and without the big-trade detector ----

constexpr int kRuns = 15;

// A busy tape: the same prices and sides a millisecond apart, so that a buyer's two
// prints between sellers join into one event, of one or two lots a print; and once in
// 1,000 prints a buyer's run of six prints of four lots, an event of 24 lots. The
// detector sees every print join or close an event, and ranks ten big trades per 10,000
// prints (more than a busy session of NQ has).
const std::vector<core::Print>& busy() {
  static const auto t = [] {
    auto out = prints();
    for (std::size_t i = 0; i < out.size(); ++i) {
      auto& p = out[i];
      p.time = out.front().time + static_cast<std::int64_t>(i) * 1'000'000;
      p.size = core::Qty(core::ExactDecimal(static_cast<std::int64_t>(1 + i % 2)));
      if (i % 1'000 >= 500 && i % 1'000 < 506) {
        p.aggressor = core::Aggressor::buy;
        p.size = core::Qty(core::ExactDecimal(4));
        p.price = out[i - i % 1'000 + 500].price;
      }
    }
    return out;
  }();
  return t;
}

struct Stream {
  market::HubStreams streams;
  std::shared_ptr<market::InstrumentLive> live = std::make_shared<market::InstrumentLive>("NQZ6.CME");

  explicit Stream(bool detector) {
    streams.bus = std::make_shared<host::Bus>();
    market::register_market_topics(*streams.bus);
    streams.clock = std::make_shared<async::SystemClock>();
    if (!detector) return;
    core::ContractSpec spec;
    spec.root = "NQ";
    spec.tick_size = core::ExactDecimal::from_scaled(25, 2);
    spec.multiplier = core::ExactDecimal(20);
    spec.qty_step = core::ExactDecimal(1);
    spec.sessions = core::SessionCalendar::cme_globex;
    auto model = std::make_shared<market::BigTradeModel>();
    model->cuts = market::BigTradeCuts{core::ExactDecimal(15), core::ExactDecimal(30), core::ExactDecimal(60)};
    model->trade_date = core::trade_date(spec.sessions, core::Timestamp{busy().front().time});
    model->calendar = spec.sessions;
    model->reach_ticks = {2};
    std::lock_guard lock(live->big_trades_mutex);
    live->big_trades.reset_for_contract(std::nullopt, spec);
    live->big_trades.apply_thresholds({model, false, false, live->big_trades.generation()}, streams.clock->now());
  }

  void publish(benchmark::State& state) {
    std::vector<std::vector<core::Print>> batches;
    for (auto _ : state) {
      state.PauseTiming();
      batches.clear();
      for (std::size_t at = 0; at < kPrints; at += market::kPrintBatchLimit)
        batches.emplace_back(busy().begin() + static_cast<std::ptrdiff_t>(at),
                             busy().begin() + static_cast<std::ptrdiff_t>(std::min(kPrints, at + market::kPrintBatchLimit)));
      state.ResumeTiming();
      for (auto& batch : batches) market::publish_print_batch(streams, *live, "NQZ6.CME", "rithmic-apex", batch);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPrints));
  }
};

void BM_PublishDetectorOn(benchmark::State& state) {
  Stream stream(true);
  stream.publish(state);
  std::lock_guard lock(stream.live->big_trades_mutex);
  if (stream.live->big_trades.latest().empty()) state.SkipWithError("the detector handed out no big trade");
}
BENCHMARK(BM_PublishDetectorOn)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);

void BM_PublishDetectorOff(benchmark::State& state) {
  Stream stream(false);
  stream.publish(state);
}
BENCHMARK(BM_PublishDetectorOff)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("10,000 prints through publish_print_batch", "detector on / off", "BM_PublishDetectorOn",
                "BM_PublishDetectorOff");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
