// Prints per second through the paper engine with 100 working orders resting on one
// instrument (none of them reached by the prints, so every print walks them all).
#include <benchmark/benchmark.h>

#include "broker/paper/engine.hpp"

namespace {

using namespace corvane;
using core::ExactDecimal;

void BM_PaperPrints(benchmark::State& state) {
  const auto start = *core::Timestamp::parse("2026-12-15T19:30:00Z");
  broker::paper::PaperEngine engine;
  core::ContractSpec spec;
  spec.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  spec.asset_class = core::AssetClass::future;
  spec.root = "NQ";
  spec.tick_size = ExactDecimal::from_scaled(25, 2);
  spec.multiplier = ExactDecimal(20);
  spec.price_decimals = 2;
  spec.qty_step = core::Qty(ExactDecimal(1));
  spec.min_qty = core::Qty(ExactDecimal(1));
  engine.register_instrument(spec, true);
  auto def = broker::paper::account_definitions().front();
  def.starting_balance = ExactDecimal(1'000'000'000);
  engine.load_account(broker::paper::PaperAccount::open(def, "paper", start));
  core::Quote q;
  q.instrument = spec.instrument;
  q.ts = start;
  q.bid = core::Price(ExactDecimal(20000));
  q.ask = core::Price(*ExactDecimal(20000).checked_add(spec.tick_size));
  q.bid_size = q.ask_size = core::Qty(ExactDecimal(10));
  engine.on_quote(q, start);
  for (int i = 0; i < 100; ++i) {
    core::OrderRequest r;
    r.account_id = def.id;
    r.instrument = spec.instrument;
    r.side = i % 2 ? core::Side::buy : core::Side::sell;
    r.qty = core::Qty(ExactDecimal(1));
    r.order_type = core::OrderType::limit;
    r.tif = core::TimeInForce::gtc;
    auto offset = *spec.tick_size.checked_mul(ExactDecimal(40 + i / 2));
    r.limit_price = core::Price(r.side == core::Side::buy ? *ExactDecimal(20000).checked_sub(offset)
                                                           : *ExactDecimal(20000).checked_add(offset));
    if (!engine.place_order(r, std::nullopt, start)) state.SkipWithError("order refused");
  }
  broker::paper::MarketPrint p{spec.instrument, start, core::Price(ExactDecimal(20000)), core::Qty(ExactDecimal(1))};
  std::int64_t t = start.ns;
  for (auto _ : state) {
    ++t;
    p.ts = core::Timestamp{t};
    auto changes = engine.on_market(p, core::Timestamp{t});
    benchmark::DoNotOptimize(changes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaperPrints);

}  // namespace

BENCHMARK_MAIN();
