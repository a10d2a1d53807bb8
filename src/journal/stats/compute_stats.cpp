#include "journal/stats/compute_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::journal {

using stats_detail::round_to;
using stats_detail::to_cents;

namespace {

struct Mean {
  double sum = 0;
  std::uint32_t n = 0;
  void add(double x) { sum += x, ++n; }
  std::optional<double> at(double scale) const {
    if (n == 0) return std::nullopt;
    return round_to(sum / n, scale);
  }
};

void wilson(Overview& o) {
  const double w = o.all.wins, l = o.all.losses;
  if (w + l == 0) return;
  constexpr double z = 1.959963984540054, z2 = 3.8414588206941254;
  const double n = w + l, p = w / n;
  const double d = 1 + z2 / n;
  const double centre = (p + z2 / (2 * n)) / d;
  const double half = z * std::sqrt((p * (1 - p) + z2 / (4 * n)) / n) / d;
  o.win_rate_low = round_to(std::max(centre - half, 0.0) * 100, 10.0);
  o.win_rate_high = round_to(std::min(centre + half, 1.0) * 100, 10.0);
}

// `sum`: the nets summed in exit order (by trade_figures' pass).
void sharpe_sortino(Overview& o, const std::vector<TradeRow>& closed, double sum) {
  const std::size_t n = closed.size();
  if (n < 2) return;
  const double m = sum / static_cast<double>(n);
  double sq = 0, down = 0;
  std::size_t k = 0;
  for (const auto& t : closed) {
    sq += (t.net - m) * (t.net - m);
    if (t.net < 0) down += t.net * t.net, ++k;
  }
  const double s2 = sq / static_cast<double>(n - 1);
  if (s2 > 0) o.sharpe = to_cents(m / std::sqrt(s2));
  if (k > 0) {
    const double d2 = down / static_cast<double>(k);
    if (d2 > 0) o.sortino = to_cents(m / std::sqrt(d2));
  }
}

void kelly(Overview& o) {
  const Bucket& a = o.all;
  if (!(a.avg_win > 0 && a.avg_loss > 0)) return;
  const double b = a.avg_win / a.avg_loss;
  const double p = a.win_rate.value_or(0) / 100;
  const double k = (b * p - (1 - p)) / b * 100;
  o.kelly_pct = round_to(std::clamp(k, 0.0, 100.0), 10.0);
}

// Also the nets' sum in exit order, which the Sharpe ratio's mean takes: one pass fewer
// over the rows.
double trade_figures(Overview& o, const std::vector<TradeRow>& closed) {
  Mean hold, hold_win, hold_loss, win_r, loss_r, mae, mfe;
  std::optional<std::int64_t> first, last;
  double sum = 0;
  for (const TradeRow& t : closed) {
    sum += t.net;
    o.largest_win = std::max(o.largest_win, t.net);
    o.largest_loss = std::min(o.largest_loss, t.net);
    const bool win = t.outcome == Outcome::win, loss = t.outcome == Outcome::loss;
    if (t.has_hold) {
      const double h = static_cast<double>(t.hold_secs);
      hold.add(h);
      if (win) hold_win.add(h);
      if (loss) hold_loss.add(h);
    }
    if (t.has_r) {
      if (win) win_r.add(t.r);
      if (loss) loss_r.add(t.r);
    }
    if (t.has_mae) mae.add(t.mae);
    if (t.has_mfe) mfe.add(t.mfe);
    if (!first || t.opened_ns < *first) first = t.opened_ns;
    if (t.has_closed && (!last || t.closed_ns > *last)) last = t.closed_ns;
  }
  if (first) o.first = core::Timestamp(*first);
  if (last) o.last = core::Timestamp(*last);
  o.avg_hold_secs = hold.at(1.0);
  o.avg_hold_win_secs = hold_win.at(1.0);
  o.avg_hold_loss_secs = hold_loss.at(1.0);
  o.avg_win_r = win_r.at(100.0);
  o.avg_loss_r = loss_r.at(100.0);
  o.avg_mae = mae.at(100.0);
  o.avg_mfe = mfe.at(100.0);
  o.n_excursion = mae.n;
  if (o.all.wins > 0 && o.all.avg_loss > 0) o.payoff_ratio = to_cents(o.all.avg_win / o.all.avg_loss);
  return sum;
}

// Day figures from the day buckets (date order): best is the latest of equal nets, worst
// the earliest, both by the total order of doubles on the rounded nets.
void day_figures(Overview& o, const std::vector<Bucket>& days) {
  for (const auto& d : days) {
    if (d.net > 0) ++o.green_days;
    if (d.net < 0) ++o.red_days;
    if (!o.best_day || std::strong_order(d.net, o.best_day->net) >= 0) o.best_day = d;
    if (!o.worst_day || std::strong_order(d.net, o.worst_day->net) < 0) o.worst_day = d;
  }
  if (!days.empty()) o.avg_day = to_cents(o.all.net / static_cast<double>(days.size()));
}

}  // namespace

namespace {

// Sorts by insertion while it moves at most `budget` elements in all; false (the same
// elements, partly sorted) once it would move more.
template <class T, class Before>
bool sorted_by_insertion(std::vector<T>& v, Before&& before, std::size_t budget) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (!before(v[i], v[i - 1])) continue;
    T item = v[i];
    std::size_t j = i;
    for (; j > 0 && before(item, v[j - 1]); --j) {
      if (budget-- == 0) {
        v[j] = item;  // in the gap: the elements are all there, in some order
        return false;
      }
      v[j] = v[j - 1];
    }
    v[j] = item;
  }
  return true;
}

// The closed trades in exit order with copies of their rows. The times are copied out
// first so the sort compares small keys, not trades; the place in the input breaks the
// last tie, which keeps the sort stable.
ClosedTrades closed_in_exit_order(const TradeRefs& trades, const RowRefs& rows, const TradeGroups& groups,
                                  std::uint32_t& open) {
  struct Key {
    bool closed;
    std::int64_t closed_ns, opened_ns;
    std::uint32_t pos;
  };
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TradeRow& r = *rows[i];
    if (r.status != TradeStatus::closed) {
      ++open;
      continue;
    }
    keys.push_back({r.has_closed, r.has_closed ? r.closed_ns : 0, r.opened_ns, static_cast<std::uint32_t>(i)});
  }
  const auto before = [&](const Key& a, const Key& b) {
    if (a.closed != b.closed) return !a.closed;  // none first
    if (a.closed_ns != b.closed_ns) return a.closed_ns < b.closed_ns;
    if (a.opened_ns != b.opened_ns) return a.opened_ns < b.opened_ns;
    if (const auto o = trades[a.pos]->id <=> trades[b.pos]->id; o != 0) return o < 0;
    return a.pos < b.pos;
  };
  // The place breaks every tie, so there is one sorted order, however it is reached. A list
  // keeps its trades by entry, newest first, so exits come nearly in order one way or the
  // other: turned to run forwards, they are sorted by insertion while it stays cheap.
  if (keys.size() > 1 && before(keys.back(), keys.front())) std::reverse(keys.begin(), keys.end());
  if (!sorted_by_insertion(keys, before, keys.size() * 8 + 64)) std::sort(keys.begin(), keys.end(), before);
  ClosedTrades closed;
  closed.groups = &groups;
  closed.trades.reserve(keys.size());
  closed.rows.reserve(keys.size());
  for (const Key& k : keys) {
    closed.trades.push_back(trades[k.pos]);
    closed.rows.push_back(*rows[k.pos]);
  }
  return closed;
}

JournalStats stats_of(const TradeRefs& trades, const RowRefs& rows, const TradeGroups& groups,
                      const core::ExchangeTz& zone, const std::vector<SessionDef>& sessions, double breakeven_band,
                      bool compact) {
  JournalStats out;
  const ClosedTrades closed = closed_in_exit_order(trades, rows, groups, out.overview.open);

  Overview& o = out.overview;
  o.all = Bucket::from_trades("all", "All trades", closed.rows);
  wilson(o);
  const double net_sum = trade_figures(o, closed.rows);
  sharpe_sortino(o, closed.rows, net_sum);
  kelly(o);

  out.equity = equity_curve(closed);
  out.drawdowns = drawdown_periods(out.equity);
  drawdown_figures(o, out.equity, out.drawdowns);
  if (out.drawdowns.size() > 10) out.drawdowns.resize(10);

  const DayGroups days = day_groups(closed);
  out.by = breakdowns(closed, days, zone, sessions);
  streaks_and_sequences(closed, days, out.by.day, o, out.streaks, out.sequences);
  day_figures(o, out.by.day);
  out.by_symbol_month = symbol_month_rows(closed);
  out.behaviour = stop_behaviour(closed);

  out.timezone = std::string(zone.name());
  out.breakeven_threshold = breakeven_band;
  if (compact) {
    out.equity.clear();
    out.by.day.clear();
  }
  return out;
}

}  // namespace

JournalStats compute_stats(const TradeRefs& kept, const core::ExchangeTz& zone,
                           const std::vector<SessionDef>& sessions, double breakeven_band, bool compact) {
  // Trades handed in alone: their rows and groups are made here, once.
  TradeGroups groups;
  std::vector<TradeRow> made;
  made.reserve(kept.size());
  for (const auto* t : kept) groups.number(*t, made.emplace_back(trade_row(*t)));
  RowRefs rows;
  rows.reserve(made.size());
  for (const TradeRow& r : made) rows.push_back(&r);
  return stats_of(kept, rows, groups, zone, sessions, breakeven_band, compact);
}

JournalStats compute_stats(const MeasuredTrades& list, std::span<const std::size_t> kept, const core::ExchangeTz& zone,
                           const std::vector<SessionDef>& sessions, double breakeven_band, bool compact) {
  TradeRefs trades;
  RowRefs rows;
  trades.reserve(kept.size());
  rows.reserve(kept.size());
  for (const std::size_t i : kept) {
    trades.push_back(&list[i]);
    rows.push_back(&list.rows()[i]);
  }
  return stats_of(trades, rows, list.groups(), zone, sessions, breakeven_band, compact);
}

}  // namespace corvane::journal
