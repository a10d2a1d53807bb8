/*
 * Assembles the run from the bottom up by fixed formulas, with no random source, so each program
 * that includes it measures the same data. run() calls fill_case once per default fill case; that
 * calls split twice, and split calls metrics. Within a case the equity curve has to come before
 * the trades, because trades copy their times from it. The summary figures are set directly and
 * not computed from the trades. Callers share one const object.
 */
#pragma once
// One stored study run of a year of RTH 1-minute bars, as the research benchmarks hold
// it: 2 fill cases (base and stressed), 98,280 equity points and 3,000 trades each, the
// splits, gates and placebo of a lead verdict. Built once per program.
#include <cmath>
#include <cstdint>
#include <string>

#include "research/study/run.hpp"

namespace bench {

namespace research_run {

namespace research = corvane::research;
namespace core = corvane::core;

// The sizes hang together: 252 days of 390 minutes give the 98,280 equity points, and both kDays
// and kTrades are halved for the two splits, so they should stay even.
constexpr int kDays = 252;
constexpr int kMinutes = 390;
constexpr int kTrades = 3000;
constexpr std::int64_t kMinute = 60'000'000'000;
constexpr std::int64_t kFirstOpen = 1'735'828'200'000'000'000;  // 2 Jan 2025 14:30 UTC

// Losses and short trades are taken as remainders, so the parts add up to the total after rounding
// down. For 1,500 trades: 795 wins, 705 losses, 750 long, 750 short and 166 approximate exits.
// trades must not be zero because the average divides by it.
inline research::Metrics metrics(int trades, double net) {
  research::Metrics m;
  m.trades = static_cast<std::uint32_t>(trades);
  m.wins = static_cast<std::uint32_t>(trades * 0.53);
  m.losses = m.trades - m.wins;
  m.win_rate = 0.5313;
  m.win_rate_ci = research::Interval{0.5134, 0.5491};
  m.net_pnl = net;
  m.avg_trade = net / trades;
  m.avg_trade_ci = research::Interval{-2.4187, 9.8713};
  m.avg_win = 61.37;
  m.avg_loss = -58.12;
  m.profit_factor = 1.1189;
  m.max_drawdown = -4312.75;
  m.max_drawdown_pct = -0.04137;
  m.largest_win = 612.5;
  m.largest_loss = -488.25;
  m.avg_bars = 32.7;
  m.exposure = 0.4411;
  m.long_trades = m.trades / 2;
  m.short_trades = m.trades - m.long_trades;
  m.costs = trades * 14.0;
  m.approximate_exits = static_cast<std::uint32_t>(trades / 9);
  return m;
}

// Days are counted as calendar days of 24 hours from the first open, weekends included. The end is
// the start of the last minute bar, not the close: for 126 days it lies 125 days and 389 minutes
// after from. days must not be zero.
inline research::SplitResult split(int first_day, int days, int trades, double net) {
  research::SplitResult s;
  s.sessions = static_cast<std::uint32_t>(days);
  s.from = kFirstOpen + first_day * 86'400'000'000'000;
  s.to = s.from + (days - 1) * 86'400'000'000'000 + (kMinutes - 1) * kMinute;
  s.metrics = metrics(trades, net);
  s.trades_per_session = static_cast<double>(trades) / days;
  s.mean_ci_block5 = research::Interval{-3.125, 11.5};
  s.mean_ci_block20 = research::Interval{-6.75, 14.875};
  s.halves = research::Interval{net * 0.4, net * 0.6};
  return s;
}

// salt tells the cases apart. It lowers the net by 900 a step, so development earns 3,125.50 at
// salt 0 and 2,225.50 at salt 1, shifts the entry bars, and lets the gates pass only at salt 0.
inline research::CaseResult fill_case(const research::FillCase& fc, int salt) {
  research::CaseResult c;
  c.fill_case = fc;
  c.development = split(0, kDays / 2, kTrades / 2, 3125.5 - salt * 900);
  c.later = split(kDays / 2, kDays / 2, kTrades / 2, 1877.25 - salt * 900);
  for (const char* gate : {"Later trades \u2265 100", "Later mean trade's interval above zero",
                           "Each half of the later sessions positive", "Development sessions positive"}) {
    // The escapes here and in the gate names put non-ASCII characters into the stored text, so the
    // JSON layers have to handle those too.
    c.gates.push_back({gate, "low \u2212$3", salt == 0});
  }
  c.equity.reserve(kDays * kMinutes);
  double equity = 100'000;
  for (int d = 0; d < kDays; ++d) {
    for (int m = 0; m < kMinutes; ++m) {
      const int i = d * kMinutes + m;
      equity += std::sin(i * 0.013) * 12.5 + (i % 7 - 3) * 1.25;
      c.equity.push_back({kFirstOpen + d * 86'400'000'000'000 + m * kMinute, equity});
    }
  }
  c.trades.reserve(kTrades);
  for (int i = 0; i < kTrades; ++i) {
    research::Trade t;
    // Leaving out the last 40 bars keeps the exit inside the curve: the latest entry is bar 98,239
    // and the longest trade lasts 37 bars, which ends at 98,276 of 98,279. The index wraps, so
    // entries aren't in time order: with salt 0, trade 1,013 enters at bar 21.
    const int bar = (i * 97 + salt) % (kDays * kMinutes - 40);
    t.qty = i % 2 ? -1.0 : 1.0;
    t.entry_time = c.equity[static_cast<std::size_t>(bar)].time;
    t.entry_price = 21'000.25 + (i % 400) * 0.25;
    t.bars = static_cast<std::uint32_t>(1 + i % 37);
    t.exit_time = c.equity[static_cast<std::size_t>(bar) + t.bars].time;
    t.exit_price = t.entry_price + (i % 23 - 11) * 0.75;
    t.costs = 2 * (1.0 + fc.slippage_ticks * 0.25 * 20.0);
    // Multiplying by the signed quantity makes a falling price a gain for a short. Trade 0 is long
    // and loses 8.25 points: -8.25 * 20 - 2 = -167.
    t.pnl = (t.exit_price - t.entry_price) * t.qty * 20.0 - 2.0;
    t.mae = -(i % 13) * 5.0;
    t.mfe = (i % 17) * 5.0;
    t.exit = static_cast<research::ExitReason>(i % 3);
    // The optional prices follow the exit value: 0 has neither, 1 has a stop, 2 has a stop and a
    // target, so both null and filled fields occur. The sign of qty puts the stop below a long
    // entry and above a short one.
    if (i % 3 != 0) t.stop = t.entry_price - t.qty * 10.0;
    if (i % 3 == 2) t.target = t.entry_price + t.qty * 20.0;
    t.approximate = i % 9 == 0;
    c.trades.push_back(t);
  }
  return c;
}

inline const research::StudyRun& run() {
  static const research::StudyRun r = [] {
    research::StudyRun out;
    out.id = "run-call_0195f3a2c4b87d10a3e2b7c9d4f6a812";
    out.study_id = "study-call_0195f3a1e0b27c5f9d13a8e6b4c2d701";
    out.generation = 3;
    out.manifest_hash = std::string("9f2c4e6a8b0d1f3e5a7c9e1b3d5f7a9c2e4f6a8b0c1d3e5f7a9b1c3d5e7f9a1b").substr(0, 64);
    out.exploratory = false;
    out.at = core::Timestamp{1'767'625'200'000'000'000};
    out.from = core::Timestamp{kFirstOpen};
    out.to = core::Timestamp{kFirstOpen + (kDays - 1) * 86'400'000'000'000 + (kMinutes - 1) * kMinute};
    out.budget = {"ema-cross/NQ", 7, 2, 0};
    int salt = 0;
    // The first default case gets salt 0. The number of defaults decides the number of cases, and
    // BM_ReadRunBoostJson expects two.
    for (const auto& fc : research::FillCase::defaults()) out.evaluation.cases.push_back(fill_case(fc, salt++));
    out.evaluation.placebo = research::PlaceboResult{100, 1.2517, -0.4375, 0.87};
    out.evaluation.verdict = research::Verdict::lead;
    out.evaluation.reason =
        "The later sessions made money in the base case, but 3 of 10 gates failed, first: Later mean trade's "
        "interval above zero.";
    out.evaluation.bars = kDays * kMinutes;
    out.evaluation.sessions = kDays;
    out.evaluation.later_from_session = kDays / 2;
    out.origin = core::Origin::agent(core::SessionId("ses_0195f3"), "claude-code");
    return out;
  }();
  return r;
}

}  // namespace research_run

}  // namespace bench
