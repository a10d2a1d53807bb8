// Runs of winners and losers, what follows an outcome, and whether busy days earn more.
#include <algorithm>
#include <cmath>
#include <map>

#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {

using stats_detail::round_to;

DayGroups day_groups(const TradeRefs& closed) {
  std::map<core::CalendarDate, TradeRefs> by_date;
  for (const auto* t : closed) by_date[t->trade_date].push_back(t);
  return DayGroups(std::make_move_iterator(by_date.begin()), std::make_move_iterator(by_date.end()));
}

namespace {

struct Run {
  bool win = false;
  TradeRefs trades;
};

std::optional<double> trades_per_day_correlation(const DayGroups& days, const std::vector<Bucket>& day_buckets) {
  const std::size_t n = std::min(days.size(), day_buckets.size());
  if (n < 5) return std::nullopt;
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) mx += static_cast<double>(days[i].second.size()), my += day_buckets[i].net;
  mx /= static_cast<double>(n), my /= static_cast<double>(n);
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = static_cast<double>(days[i].second.size()) - mx, dy = day_buckets[i].net - my;
    sxy += dx * dy, sxx += dx * dx, syy += dy * dy;
  }
  if (!(sxx > 0) || !(syy > 0)) return std::nullopt;
  return round_to(sxy / std::sqrt(sxx * syy), 1000.0);
}

}  // namespace

void streaks_and_sequences(const TradeRefs& closed, const DayGroups& days, const std::vector<Bucket>& day_buckets,
                           Overview& overview, Streaks& streaks, Sequences& sequences) {
  std::vector<Run> runs;
  bool in_run = false;
  for (const auto* t : closed) {
    const bool win = t->outcome == Outcome::win, loss = t->outcome == Outcome::loss;
    if (!win && !loss) {
      in_run = false;
      continue;
    }
    if (!in_run || runs.back().win != win) runs.push_back(Run{win, {}}), in_run = true;
    runs.back().trades.push_back(t);
  }
  TradeRefs in_wins, in_losses;
  for (const auto& r : runs) {
    const auto len = static_cast<std::uint32_t>(r.trades.size());
    auto& counts = r.win ? streaks.win_runs : streaks.loss_runs;
    if (counts.size() < len) counts.resize(len, 0);
    ++counts[len - 1];
    (r.win ? overview.max_win_streak : overview.max_loss_streak) =
        std::max(r.win ? overview.max_win_streak : overview.max_loss_streak, len);
    if (len >= 2) {
      auto& into = r.win ? in_wins : in_losses;
      into.insert(into.end(), r.trades.begin(), r.trades.end());
    }
  }
  if (!closed.empty() && !runs.empty() && runs.back().trades.back() == closed.back()) {
    const auto len = static_cast<std::int32_t>(runs.back().trades.size());
    overview.current_streak = runs.back().win ? len : -len;
  }
  streaks.in_win_runs = Bucket::from_trades("in_win_runs", "In winning runs", in_wins);
  streaks.in_loss_runs = Bucket::from_trades("in_loss_runs", "In losing runs", in_losses);

  TradeRefs after_win, after_loss, after[3];
  std::uint32_t losers = 0;
  for (std::size_t i = 0; i < closed.size(); ++i) {
    if (i > 0) {
      const Outcome prev = closed[i - 1]->outcome;
      if (prev == Outcome::win) after_win.push_back(closed[i]);
      if (prev == Outcome::loss) after_loss.push_back(closed[i]);
      if (losers >= 1) after[std::min(losers, 3u) - 1].push_back(closed[i]);
    }
    losers = closed[i]->outcome == Outcome::loss ? losers + 1 : 0;
  }
  sequences.after_win = Bucket::from_trades("after_win", "After a winner", after_win);
  sequences.after_loss = Bucket::from_trades("after_loss", "After a loser", after_loss);
  sequences.after1_loss = Bucket::from_trades("after_1", "After 1 loser", after[0]);
  sequences.after2_losses = Bucket::from_trades("after_2", "After 2 losers", after[1]);
  sequences.after3_losses = Bucket::from_trades("after_3", "After 3+ losers", after[2]);
  sequences.trades_per_day_correlation = trades_per_day_correlation(days, day_buckets);
}

}  // namespace corvane::journal
