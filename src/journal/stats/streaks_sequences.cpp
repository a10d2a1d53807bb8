// Runs of winners and losers, what follows an outcome, and whether busy days earn more.
#include <algorithm>
#include <cmath>
#include <map>

#include <date/date.h>

#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {

using stats_detail::round_to;

// Gathers the rows into one group per calendar day, days ascending because the map is keyed by day
// number, rows in their incoming order. The groups hold pointers into `closed.rows`, so that
// vector must outlive them and must not grow meanwhile.
DayGroups day_groups(const ClosedTrades& closed) {
  // Exit order mostly keeps the date: the last date's group is looked up first.
  std::map<std::int32_t, RowRefs> by_date;
  auto last = by_date.end();
  for (const TradeRow& r : closed.rows) {
    // A day that comes back after another one finds its existing group: days 5, 6, 5 give two
    // groups, the first with two rows.
    if (last == by_date.end() || last->first != r.day) last = by_date.try_emplace(r.day).first;
    last->second.push_back(&r);
  }
  DayGroups out;
  out.reserve(by_date.size());
  for (auto& [day, rows] : by_date)
    out.emplace_back(core::CalendarDate(date::year_month_day{date::sys_days{date::days{day}}}), std::move(rows));
  return out;
}

namespace {

// A run: consecutive winners or losers, rows [first, first + len) in exit order.
struct Run {
  bool win = false;
  std::size_t first = 0;
  std::uint32_t len = 0;
};

// Pearson correlation of trades per day with net per day, to three decimals. Entries are paired by
// index, so both lists must be in the same day order.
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
  // Equal trade counts or equal nets on all days would mean dividing by zero; the negated test
  // also turns away NaN.
  if (!(sxx > 0) || !(syy > 0)) return std::nullopt;
  return round_to(sxy / std::sqrt(sxx * syy), 1000.0);
}

}  // namespace

void streaks_and_sequences(const ClosedTrades& closed_trades, const DayGroups& days, const std::vector<Bucket>& day_buckets,
                           Overview& overview, Streaks& streaks, Sequences& sequences) {
  const std::vector<TradeRow>& closed = closed_trades.rows;
  std::vector<Run> runs;
  bool in_run = false;
  for (std::size_t i = 0; i < closed.size(); ++i) {
    const bool win = closed[i].outcome == Outcome::win, loss = closed[i].outcome == Outcome::loss;
    // A trade that is neither winner nor loser ends the run and joins none: win, win, breakeven,
    // win gives runs of 2 and 1.
    if (!win && !loss) {
      in_run = false;
      continue;
    }
    if (!in_run || runs.back().win != win) runs.push_back(Run{win, i, 0}), in_run = true;
    ++runs.back().len;
  }
  BucketTally in_wins, in_losses;
  for (const auto& r : runs) {
    const std::uint32_t len = r.len;
    auto& counts = r.win ? streaks.win_runs : streaks.loss_runs;
    // Slot `len - 1` counts the runs of that length, so winning runs of 2, 1 and 2 end as {1, 2}.
    if (counts.size() < len) counts.resize(len, 0);
    ++counts[len - 1];
    (r.win ? overview.max_win_streak : overview.max_loss_streak) =
        std::max(r.win ? overview.max_win_streak : overview.max_loss_streak, len);
    if (len >= 2) (r.win ? in_wins : in_losses).add_all(closed.begin() + r.first, closed.begin() + r.first + len);
  }
  // A streak is current only if the last run reaches the last row. Three losers at the end give
  // -3; a breakeven at the end leaves the field as it came in.
  if (!closed.empty() && !runs.empty() && runs.back().first + runs.back().len == closed.size()) {
    const auto len = static_cast<std::int32_t>(runs.back().len);
    overview.current_streak = runs.back().win ? len : -len;
  }
  streaks.in_win_runs = in_wins.finish("in_win_runs", "In winning runs");
  streaks.in_loss_runs = in_losses.finish("in_loss_runs", "In losing runs");

  BucketTally after_win, after_loss, after[3];
  std::uint32_t losers = 0;
  for (std::size_t i = 0; i < closed.size(); ++i) {
    if (i > 0) {
      const Outcome prev = closed[i - 1].outcome;
      if (prev == Outcome::win) after_win.add(closed[i]);
      if (prev == Outcome::loss) after_loss.add(closed[i]);
      // `losers` counts the straight losers just before this trade: 1 goes to slot 0, 2 to slot 1,
      // 3 or more to slot 2.
      if (losers >= 1) after[std::min(losers, 3u) - 1].add(closed[i]);
    }
    // Updated after its use above, so a trade never counts toward its own group.
    losers = closed[i].outcome == Outcome::loss ? losers + 1 : 0;
  }
  sequences.after_win = after_win.finish("after_win", "After a winner");
  sequences.after_loss = after_loss.finish("after_loss", "After a loser");
  sequences.after1_loss = after[0].finish("after_1", "After 1 loser");
  sequences.after2_losses = after[1].finish("after_2", "After 2 losers");
  sequences.after3_losses = after[2].finish("after_3", "After 3+ losers");
  sequences.trades_per_day_correlation = trades_per_day_correlation(days, day_buckets);
}

}  // namespace corvane::journal
