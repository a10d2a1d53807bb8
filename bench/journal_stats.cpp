// compute_stats over synthetic closed trades (two years, six symbols, twelve setups, twenty
// tags, four sessions in two zones, half with an activity summary), handed in list order
// (newest opened first) as the journal's list keeps them (each trade with its row), beside
// a plain single pass over references to the same trades that sums n, wins, losses, net,
// gross profit and loss, fees and R and tracks equity, peak and the largest drawdown. Run
// at 10,000 and 100,000 trades; also compute_stats of the same trades handed in as bare
// references (their rows made in the call), for reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "journal/stats/compute_stats.hpp"

namespace bench {

namespace journal = corvane::journal;
namespace core = corvane::core;

std::vector<journal::JournalTrade> trades(int n) {
  static const char* symbols[] = {"NQ", "ES", "MNQ", "MES", "CL", "GC"};
  std::vector<journal::JournalTrade> out(static_cast<std::size_t>(n));
  const std::int64_t start = core::Timestamp::parse("2025-01-01T14:00:00Z")->ns;
  const std::int64_t span = 730LL * 86'400'000'000'000LL;
  for (int i = 0; i < n; ++i) {
    auto& t = out[static_cast<std::size_t>(i)];
    const std::int64_t at = start + span / n * i;
    t.id = "t" + std::to_string(i);
    t.account_id = i % 3 ? "acct-a" : "acct-b";
    t.account_name = t.account_id;
    t.symbol = symbols[i % 6];
    t.side = i % 2 ? core::Side::buy : core::Side::sell;
    t.status = journal::TradeStatus::closed;
    t.max_qty = 1 + i % 4;
    t.opened_at = core::Timestamp(at);
    t.closed_at = core::Timestamp(at + 60'000'000'000LL * (1 + i % 90));
    t.trade_date = core::CalendarDate(date::year_month_day{date::sys_days{date::days{at / 86'400'000'000'000LL}}});
    t.hold_secs = 60 * (1 + i % 90);
    t.net_pnl = ((i * 7919) % 400) - 180.5;
    t.fees = 4.2;
    t.outcome = t.net_pnl > 3 ? journal::Outcome::win : t.net_pnl < -3 ? journal::Outcome::loss : journal::Outcome::breakeven;
    t.result = journal::TradeResult::manual;
    t.r_multiple = t.net_pnl / 100;
    t.planned_rr = 0.5 + i % 4;
    t.setup_id = "setup-" + std::to_string(i % 12);
    t.setup_name = *t.setup_id;
    t.tags = {journal::TagRef{"tag-" + std::to_string(i % 20), "Tag " + std::to_string(i % 20), "", ""}};
    if (i % 2) {
      journal::ActivitySummary a;
      a.initial_stop = 100;
      a.initial_risk = 100;
      a.stop_moves = static_cast<std::uint32_t>(i % 3);
      a.tightened = a.stop_moves;
      a.unprotected_secs = i % 7;
      a.first_move_secs = 30.0 * (i % 20);
      out[static_cast<std::size_t>(i)].activity = a;
    }
  }
  std::reverse(out.begin(), out.end());  // list order: newest opened first
  return out;
}

std::vector<journal::SessionDef> sessions() {
  return {journal::SessionDef::make("London", "08:00", "14:30", "Europe/London"),
          journal::SessionDef::make("New York", "09:30", "16:00", "America/New_York"),
          journal::SessionDef::make("Overnight", "18:00", "02:00", "America/New_York"),
          journal::SessionDef::make("Asia", "00:00", "06:00", "Europe/London")};
}

journal::TradeRefs refs(const std::vector<journal::JournalTrade>& all) {
  journal::TradeRefs out;
  for (const auto& t : all) out.push_back(&t);
  return out;
}

// As `journal.get_stats` over the empty filter: the list's trades at every position.
void BM_ComputeStats(benchmark::State& state) {
  const journal::MeasuredTrades list(trades(static_cast<int>(state.range(0))));
  std::vector<std::size_t> kept(list.size());
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = i;
  const auto zone = *core::ExchangeTz::find("America/New_York");
  const auto defs = sessions();
  for (auto _ : state) benchmark::DoNotOptimize(journal::compute_stats(list, kept, zone, defs, 3.0, false));
}
BENCHMARK(BM_ComputeStats)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ComputeStatsOfBareRefs(benchmark::State& state) {
  const auto all = trades(static_cast<int>(state.range(0)));
  const auto kept = refs(all);
  const auto zone = *core::ExchangeTz::find("America/New_York");
  const auto defs = sessions();
  for (auto _ : state) benchmark::DoNotOptimize(journal::compute_stats(kept, zone, defs, 3.0, false));
}
BENCHMARK(BM_ComputeStatsOfBareRefs)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The least work over the same references: one pass of sums and the running drawdown.
void BM_PlainPass(benchmark::State& state) {
  const auto all = trades(static_cast<int>(state.range(0)));
  const auto kept = refs(all);
  for (auto _ : state) {
    std::uint32_t n = 0, wins = 0, losses = 0;
    double net = 0, gross_profit = 0, gross_loss = 0, fees = 0, r = 0, equity = 0, peak = 0, deepest = 0;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      const auto& t = **it;
      ++n;
      if (t.outcome == journal::Outcome::win) ++wins, gross_profit += t.net_pnl;
      if (t.outcome == journal::Outcome::loss) ++losses, gross_loss -= t.net_pnl;
      net += t.net_pnl;
      fees += t.fees;
      if (t.r_multiple) r += *t.r_multiple;
      equity += t.net_pnl;
      peak = std::max(peak, equity);
      deepest = std::max(deepest, peak - equity);
    }
    benchmark::DoNotOptimize(n + wins + losses + net + gross_profit + gross_loss + fees + r + deepest);
  }
}
BENCHMARK(BM_PlainPass)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace bench

BENCHMARK_MAIN();
