// The paper engine at market rates.
// - Prints per second with 100 working limits resting on one instrument, none of them
//   reached by the prints; arg: how many orders the session has finished before (a
//   busy day's 5,000 must cost the prints nothing).
// - The same with a fresh quote before each print.
// - Fills per second: market orders that fill at once against a fresh quote, buying
//   and selling in turn, in a session that keeps growing as a real one does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "broker/paper/engine.hpp"

namespace {

using namespace corvane;
using core::ExactDecimal;

const core::Timestamp kStart = *core::Timestamp::parse("2026-12-15T19:30:00Z");

// One NQ future with a fresh quote at 20000.00 / 20000.25 and a well-funded account.
struct Session {
  std::unique_ptr<broker::paper::PaperEngine> engine = std::make_unique<broker::paper::PaperEngine>();
  core::ContractSpec spec;
  core::AccountId account;
  std::int64_t now = kStart.ns;

  Session() {
    spec.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    spec.asset_class = core::AssetClass::future;
    spec.root = "NQ";
    spec.tick_size = ExactDecimal::from_scaled(25, 2);
    spec.multiplier = ExactDecimal(20);
    spec.price_decimals = 2;
    spec.qty_step = core::Qty(ExactDecimal(1));
    spec.min_qty = core::Qty(ExactDecimal(1));
    engine->register_instrument(spec, true);
    auto def = broker::paper::default_paper_accounts().front();
    def.starting_balance = ExactDecimal(1'000'000'000);
    account = def.id;
    engine->load_account(broker::paper::PaperAccount::open(def, "paper", kStart));
    core::Quote q;
    q.instrument = spec.instrument;
    q.ts = kStart;
    q.bid = core::Price(ExactDecimal(20000));
    q.ask = core::Price(*ExactDecimal(20000).checked_add(spec.tick_size));
    q.bid_size = q.ask_size = core::Qty(ExactDecimal(10));
    engine->on_quote(q, kStart);
  }

  core::OrderRequest request(core::Side side, core::OrderType type) const {
    core::OrderRequest r;
    r.account_id = account;
    r.instrument = spec.instrument;
    r.side = side;
    r.qty = core::Qty(ExactDecimal(1));
    r.order_type = type;
    r.tif = core::TimeInForce::gtc;
    return r;
  }

  // A market order that fills at once: one fill, one finished order. It carries a client
  // order id, as orders from the tools do (their idempotency key).
  bool market_fill(std::uint64_t i) {
    auto r = request(i % 2 ? core::Side::sell : core::Side::buy, core::OrderType::market);
    r.client_order_id = "idem-" + std::to_string(i);
    auto placed = engine->place_order(r, std::nullopt, core::Timestamp{++now});
    return placed && placed->first.status == core::OrderStatus::filled;
  }

  // Limits 40 to 89 ticks away on both sides, out of the prints' reach.
  bool rest_limits(int count) {
    for (int i = 0; i < count; ++i) {
      auto r = request(i % 2 ? core::Side::buy : core::Side::sell, core::OrderType::limit);
      auto offset = *spec.tick_size.checked_mul(ExactDecimal(40 + i / 2));
      r.limit_price = core::Price(r.side == core::Side::buy ? *ExactDecimal(20000).checked_sub(offset)
                                                             : *ExactDecimal(20000).checked_add(offset));
      auto placed = engine->place_order(r, std::nullopt, core::Timestamp{++now});
      if (!placed || placed->first.status != core::OrderStatus::working) return false;
    }
    return true;
  }
};

void BM_PaperPrints(benchmark::State& state) {
  Session s;
  for (std::int64_t i = 0; i < state.range(0); ++i)
    if (!s.market_fill(static_cast<std::uint64_t>(i))) return state.SkipWithError("a market order did not fill");
  if (!s.rest_limits(100)) return state.SkipWithError("a limit did not rest");
  broker::paper::MarketPrint p{s.spec.instrument, core::Timestamp{s.now}, core::Price(ExactDecimal(20000)),
                               core::Qty(ExactDecimal(1))};
  for (auto _ : state) {
    p.ts = core::Timestamp{++s.now};
    auto changes = s.engine->on_market(p, p.ts);
    benchmark::DoNotOptimize(changes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaperPrints)->Arg(0)->Arg(5000);

// The same with a fresh quote before every print, as a live feed sends them: a pair of
// quote and print per iteration.
void BM_PaperPrintsBetweenQuotes(benchmark::State& state) {
  Session s;
  if (!s.rest_limits(100)) return state.SkipWithError("a limit did not rest");
  core::Quote q;
  q.instrument = s.spec.instrument;
  q.bid = core::Price(ExactDecimal(20000));
  q.ask = core::Price(*ExactDecimal(20000).checked_add(s.spec.tick_size));
  q.bid_size = q.ask_size = core::Qty(ExactDecimal(10));
  broker::paper::MarketPrint p{s.spec.instrument, core::Timestamp{s.now}, core::Price(ExactDecimal(20000)),
                               core::Qty(ExactDecimal(1))};
  for (auto _ : state) {
    q.ts = core::Timestamp{++s.now};
    benchmark::DoNotOptimize(s.engine->on_quote(q, q.ts));
    p.ts = core::Timestamp{++s.now};
    benchmark::DoNotOptimize(s.engine->on_market(p, p.ts));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaperPrintsBetweenQuotes);

void BM_PaperFills(benchmark::State& state) {
  Session s;
  if (!s.rest_limits(100)) return state.SkipWithError("a limit did not rest");
  std::uint64_t i = 0;
  for (auto _ : state)
    if (!s.market_fill(i++)) return state.SkipWithError("a market order did not fill");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaperFills);

}  // namespace

BENCHMARK_MAIN();
