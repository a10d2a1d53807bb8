#include "journal/stats/compute_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::journal {

using stats_detail::round_to;
using stats_detail::to_cents;

namespace stats_detail {
double round_to(double x, double scale) { return std::round(x * scale) / scale; }
}  // namespace stats_detail

void sort_exit_order(TradeRefs& trades) {
  std::stable_sort(trades.begin(), trades.end(), [](const JournalTrade* a, const JournalTrade* b) {
    if (a->closed_at != b->closed_at) return a->closed_at < b->closed_at;  // none first
    if (a->opened_at != b->opened_at) return a->opened_at < b->opened_at;
    return a->id < b->id;
  });
}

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

void sharpe_sortino(Overview& o, const TradeRefs& closed) {
  const std::size_t n = closed.size();
  if (n < 2) return;
  double sum = 0;
  for (const auto* t : closed) sum += t->net_pnl;
  const double m = sum / static_cast<double>(n);
  double sq = 0, down = 0;
  std::size_t k = 0;
  for (const auto* t : closed) {
    sq += (t->net_pnl - m) * (t->net_pnl - m);
    if (t->net_pnl < 0) down += t->net_pnl * t->net_pnl, ++k;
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

void trade_figures(Overview& o, const TradeRefs& closed) {
  Mean hold, hold_win, hold_loss, win_r, loss_r, mae, mfe;
  for (const auto* t : closed) {
    o.largest_win = std::max(o.largest_win, t->net_pnl);
    o.largest_loss = std::min(o.largest_loss, t->net_pnl);
    const bool win = t->outcome == Outcome::win, loss = t->outcome == Outcome::loss;
    if (t->hold_secs) {
      const double h = static_cast<double>(*t->hold_secs);
      hold.add(h);
      if (win) hold_win.add(h);
      if (loss) hold_loss.add(h);
    }
    if (t->r_multiple) {
      if (win) win_r.add(*t->r_multiple);
      if (loss) loss_r.add(*t->r_multiple);
    }
    if (t->mae) mae.add(*t->mae);
    if (t->mfe) mfe.add(*t->mfe);
    if (!o.first || t->opened_at < *o.first) o.first = t->opened_at;
    if (t->closed_at && (!o.last || *t->closed_at > *o.last)) o.last = t->closed_at;
  }
  o.avg_hold_secs = hold.at(1.0);
  o.avg_hold_win_secs = hold_win.at(1.0);
  o.avg_hold_loss_secs = hold_loss.at(1.0);
  o.avg_win_r = win_r.at(100.0);
  o.avg_loss_r = loss_r.at(100.0);
  o.avg_mae = mae.at(100.0);
  o.avg_mfe = mfe.at(100.0);
  o.n_excursion = mae.n;
  if (o.all.wins > 0 && o.all.avg_loss > 0) o.payoff_ratio = to_cents(o.all.avg_win / o.all.avg_loss);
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

JournalStats compute_stats(const TradeRefs& kept, const core::ExchangeTz& zone,
                           const std::vector<SessionDef>& sessions, double breakeven_band, bool compact) {
  JournalStats out;
  TradeRefs closed;
  closed.reserve(kept.size());
  for (const auto* t : kept) {
    if (t->status == TradeStatus::closed)
      closed.push_back(t);
    else
      ++out.overview.open;
  }
  sort_exit_order(closed);

  Overview& o = out.overview;
  o.all = Bucket::from_trades("all", "All trades", closed);
  wilson(o);
  trade_figures(o, closed);
  sharpe_sortino(o, closed);
  kelly(o);

  out.equity = equity_curve(closed);
  out.drawdowns = drawdown_periods(out.equity);
  drawdown_figures(o, closed, out.equity, out.drawdowns);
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

}  // namespace corvane::journal
