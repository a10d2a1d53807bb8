// A page of the journal's trades list (2,000 trades with their activity summaries)
// written to compact text by the record layer, beside Boost.JSON serialising a tree of
// the same document (built once, outside the timing) in the same run.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <string>

#include "core/json/json.hpp"
#include "journal/model/filter.hpp"

namespace bench {

namespace json = corvane::core::json;
namespace journal = corvane::journal;
namespace bj = boost::json;

// Builds the same page on each call: varying values come from the loop index, so runs write equal
// text. The summary figures are fixed numbers and are not worked out from the trades.
journal::ListTradesOutput page() {
  journal::ListTradesOutput out;
  out.total = 2000;
  out.summary.key = "filter";
  out.summary.label = "These trades";
  out.summary.n = 2000;
  out.summary.win_rate = 54.35;
  for (int i = 0; i < 2000; ++i) {
    journal::JournalTrade t;
    // Starting from a sixteen-digit number keeps the ids at one length, 17 characters with the
    // "t", for all 2,000 trades.
    t.id = "t" + std::to_string(1'000'000'000'000'000 + i);
    t.account_id = "paper-1";
    t.account_name = "Paper";
    t.instrument = "NQZ6.CME";
    t.symbol = "NQ";
    t.side = i % 2 ? corvane::core::Side::sell : corvane::core::Side::buy;
    t.status = journal::TradeStatus::closed;
    t.qty = 1 + i % 3;
    t.max_qty = t.qty;
    t.entry_price = 21000.25 + i * 0.25;
    t.exit_price = t.entry_price + (i % 7 - 3) * 1.75;
    // Nanoseconds, one minute apart. The LL suffix makes the product 64-bit; as an int, i times a
    // minute in nanoseconds would overflow from i = 1.
    t.opened_at = corvane::core::Timestamp{1'760'000'000'000'000'000 + i * 60'000'000'000LL};
    t.closed_at = corvane::core::Timestamp{t.opened_at.ns + 95'000'000'000LL};
    t.trade_date = corvane::core::CalendarDate(2026, 10, 2);
    t.hold_secs = 95;
    t.gross_pnl = (i % 7 - 3) * 35.0;
    t.fees = 4.12;
    t.net_pnl = t.gross_pnl - t.fees;
    t.points = (i % 7 - 3) * 1.75;
    t.ticks = (i % 7 - 3) * 7.0;
    t.price_decimals = 2;
    // Judged on net, after fees: at i % 7 == 3 the gross is 0 and the net -4.12, so the trade is a
    // loss.
    t.outcome = t.net_pnl > 0 ? journal::Outcome::win : journal::Outcome::loss;
    t.result = journal::TradeResult::manual;
    t.stop_price = t.entry_price - 10;
    t.risk = 200.0 * t.qty;
    // Needs net_pnl and risk set above. For i = 0: gross -105, net -109.12, risk 200, so R is
    // -0.5456.
    t.r_multiple = t.net_pnl / *t.risk;
    t.tags.push_back({"tag-0190", "A+", "#22aa44", "Quality"});
    t.rating = static_cast<std::uint8_t>(1 + i % 5);
    t.reviewed = i % 4 == 0;
    t.origin = journal::FillOrigin::broker;
    t.source = "paper";
    t.executions = 2;
    journal::ActivitySummary a;
    a.orders = 3;
    a.initial_stop = *t.stop_price;
    a.initial_risk = *t.risk;
    a.stop_moves = i % 3;
    a.unprotected_secs = 1.5;
    t.activity = a;
    out.trades.push_back(std::move(t));
  }
  return out;
}

void BM_WriteTradesPageRecordLayer(benchmark::State& state) {
  const journal::ListTradesOutput out = page();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = json::to_text(out);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteTradesPageRecordLayer);

// The tree is parsed from the record layer's own text, so both benchmarks write the same document;
// here the timed loop holds serialising alone.
void BM_WriteTradesPageBoostJson(benchmark::State& state) {
  const bj::value tree = bj::parse(json::to_text(page()));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = bj::serialize(tree);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteTradesPageBoostJson);

}  // namespace bench

BENCHMARK_MAIN();
