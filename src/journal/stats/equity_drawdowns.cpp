// The equity curve, its drawdown periods and the overview's drawdown figures.
#include <algorithm>
#include <cmath>
#include <compare>

#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {

using stats_detail::round_to;
using stats_detail::to_cents;

namespace {
constexpr std::size_t kPrefetch = 16;
}  // namespace

// Sums the unrounded nets in exit order and rounds only what each point stores, so cent errors do
// not build up. The peak starts at 0, so a loss on the very first trade is already a drawdown.
std::vector<EquityPoint> equity_curve(const ClosedTrades& closed) {
  std::vector<EquityPoint> out;
  out.reserve(closed.rows.size());
  double e = 0, p = 0;
  std::uint32_t i = 0;
  const std::size_t n = closed.rows.size();
  for (std::size_t k = 0; k < n; ++k) {
    // The ids are the only thing read from the trades, one cache miss each: asked for
    // a few trades ahead.
    if (k + kPrefetch < n) __builtin_prefetch(&closed.trades[k + kPrefetch]->id);
    const TradeRow& row = closed.rows[k];
    e += row.net;
    if (!std::isnan(e)) p = std::max(p, e);
    // Made in place: the id is copied once.
    EquityPoint& point = out.emplace_back();
    point.i = ++i;
    point.trade_id = closed.trades[k]->id;
    // A trade without an exit time is placed at its entry time.
    point.t = core::Timestamp(row.has_closed ? row.closed_ns : row.opened_ns);
    point.pnl = row.net;
    point.equity = to_cents(e);
    point.peak = to_cents(p);
    // Rounded from the unrounded difference, so it can be a cent off `peak` minus `equity`: 10.006
    // and 5.004 are stored as 10.01 and 5.00, yet the drawdown is 5.00.
    point.drawdown = to_cents(p - e);
  }
  return out;
}

// One pass opens a period at the first point below the peak and closes it at the first point back
// on it. Equities 100, 40, 70, 120 give one period of depth 60, 60 percent and two trades,
// recovered at the fourth point.
std::vector<DrawdownPeriod> drawdown_periods(const std::vector<EquityPoint>& points) {
  std::vector<DrawdownPeriod> all;
  std::optional<DrawdownPeriod> open;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const auto& pt = points[k];
    if (pt.drawdown > 0) {
      if (!open) {
        open.emplace();
        // The period starts at the point before the fall, where the peak still held; the first
        // point has none before it and uses its own time.
        open->start = k == 0 ? pt.t : points[k - 1].t;
        open->trough = pt.t;
        open->peak = pt.peak;
      }
      ++open->trades;
      // Strictly deeper only, so the earliest of equal lows stays the trough.
      if (pt.drawdown > open->depth) open->depth = pt.drawdown, open->trough = pt.t;
    } else if (open) {
      open->recovered = pt.t;
      all.push_back(*open);
      open.reset();
    }
  }
  // A period still open at the last point is kept without a recovery time.
  if (open) all.push_back(*open);
  std::vector<DrawdownPeriod> kept;
  for (auto& d : all) {
    if (!(d.depth >= 1)) continue;
    // With a peak of 0 there is nothing to take a percentage of.
    if (d.peak > 0) d.depth_pct = to_cents(d.depth / d.peak * 100);
    kept.push_back(std::move(d));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const DrawdownPeriod& a, const DrawdownPeriod& b) {
    return std::strong_order(a.depth, b.depth) > 0;
  });
  return kept;
}

void drawdown_figures(Overview& o, const std::vector<EquityPoint>& points, const std::vector<DrawdownPeriod>& periods) {
  o.drawdowns = static_cast<std::uint32_t>(periods.size());
  if (!periods.empty()) {
    // Relies on the deepest period being first.
    o.max_drawdown = periods.front().depth;
    o.max_drawdown_pct = periods.front().depth_pct;
  }
  if (!points.empty()) o.current_drawdown = points.back().drawdown;
  if (o.max_drawdown > 0) {
    o.recovery_factor = to_cents(o.all.net / o.max_drawdown);
    // The first entry and the last exit of the rows, as the overview's trade figures took
    // them.
    if (o.first && o.last) {
      // Spans under a day count as one day, so a short history cannot inflate the yearly figure. A
      // net of 1000 over 73 days with a largest drawdown of 500 gives 1000 * 365 / 73 / 500 = 10.
      const double days = std::max(static_cast<double>(o.last->ns - o.first->ns) / 86'400'000'000'000.0, 1.0);
      o.calmar = to_cents(o.all.net * 365 / days / o.max_drawdown);
    }
  }
  if (points.empty()) return;
  double sq = 0;
  std::size_t below = 0;
  for (const auto& pt : points) {
    // Points whose peak is still 0 add nothing to the squares but do count in the mean.
    const double pct = pt.peak > 0 ? pt.drawdown / pt.peak * 100 : 0;
    sq += pct * pct;
    if (pt.drawdown > 0) ++below;
  }
  const double n = static_cast<double>(points.size());
  o.ulcer_index = to_cents(std::sqrt(sq / n));
  // A share of the trades, not of elapsed time.
  o.time_in_drawdown_pct = round_to(static_cast<double>(below) / n * 100, 10.0);
}

}  // namespace corvane::journal
