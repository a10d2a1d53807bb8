// The bar loop, the closing of a trip, and the metrics of a set of trips.
#include "research/backtest/backtester.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "research/messages.hpp"

namespace corvane::research {

namespace {

// A bracket distance for one trip: the strategy's, in whole ticks (at least one), when
// it gave a positive finite one; else the study's default.
struct Bracket {
  double distance = 0;
  bool on = false;
};

Bracket bracket_for(const std::vector<double>& distances, std::size_t decision_bar, double tick, Bracket fallback) {
  if (distances.empty()) return fallback;
  const double d = distances[decision_bar];
  if (!(d > 0) || !std::isfinite(d)) return fallback;
  return {std::max(std::round(d / tick), 1.0) * tick, true};
}

Bracket default_bracket(const std::optional<double>& ticks, double tick) {
  if (ticks && *ticks > 0) return {*ticks * tick, true};
  return {};
}

double sign(double v) { return v > 0 ? 1.0 : -1.0; }

// The drawdown of an equity curve, point by point, from a peak that starts at the
// starting equity (a NaN point leaves it). A drawdown and its fraction of the peak are
// monotone in the point, so the points under one peak count by their lowest alone: the
// stretch is valued when a new peak ends it and by `finish`, a division a peak and not a
// point.
class Drawdown {
 public:
  explicit Drawdown(double start) : peak_(start), trough_(start) {}

  void add(double equity) {
    if (equity > peak_) {
      settle();
      peak_ = equity;
      trough_ = equity;
    } else {
      trough_ = equity < trough_ ? equity : trough_;
    }
  }
  // The marks with every point in; `add` may go on after it.
  void finish() { settle(); }
  double worst() const { return worst_; }
  double worst_pct() const { return worst_pct_; }

 private:
  void settle() {
    const double drawdown = trough_ - peak_;
    if (!(drawdown < 0)) return;
    if (drawdown < worst_) worst_ = drawdown;
    if (peak_ > 0 && drawdown / peak_ < worst_pct_) worst_pct_ = drawdown / peak_;
  }

  double peak_;
  double trough_;  // the lowest point since the peak
  double worst_ = 0;
  double worst_pct_ = 0;
};

Metrics trade_metrics(std::span<const Trade> trades, std::uint64_t bars_in_market, std::uint64_t bar_count);

// The costs of every fill: slippage distance, commission per contract per side, point value.
struct Fills {
  double slip = 0;
  double comm = 0;
  double pv = 0;
};

// An open trip. The bar loop holds it in a local whose address is never taken: no store
// of the loop (the equity curve's) can reach it, so it may live in registers.
struct Trip {
  double qty = 0;  // signed whole contracts, never 0
  std::size_t entry_bar = 0;
  double entry_price = 0;
  double stop = 0;
  double target = 0;
  // The lowest low and highest high of the bars the trip has spanned: its excursions are
  // monotone in them, so they are valued once, at the close.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  bool stop_on = false;
  bool target_on = false;
};

Trip open_at(double open, const Fills& f, std::size_t i, double qty, Bracket stop, Bracket target) {
  const double s = sign(qty);
  Trip p;
  p.qty = qty;
  p.entry_bar = i;
  p.entry_price = open + s * f.slip;
  p.stop_on = stop.on;
  p.target_on = target.on;
  p.stop = p.entry_price - s * stop.distance;
  p.target = p.entry_price + s * target.distance;
  return p;
}

// Ends the trip `p` at bar j, raw price x, into `trades`; answers its P&L. Out of line
// and given the trip by value: a close is rare beside the bars, and the loop's own state
// stays in its registers.
[[gnu::noinline]] double close_trip(Trip p, const BarColumns& bars, Fills f, std::size_t j, double x,
                                    ExitReason reason, bool approximate, std::vector<Trade>& trades) {
  const double s = sign(p.qty);
  const double size = std::fabs(p.qty);
  // Price difference × contracts × point value is monotone in the price, so the value at
  // the most adverse (favourable) price is the least (greatest) of the bars' excursions.
  const double adverse = p.qty > 0 ? p.low : p.high;
  const double favourable = p.qty > 0 ? p.high : p.low;
  const double mae = (adverse - p.entry_price) * p.qty * f.pv;
  const double mfe = (favourable - p.entry_price) * p.qty * f.pv;
  Trade& t = trades.emplace_back();  // filled in place: no copy of a trade on the stack
  t.qty = p.qty;
  t.entry_time = bars.times[p.entry_bar].ns;
  t.entry_price = p.entry_price;
  t.exit_time = bars.times[j].ns;
  t.exit_price = x - s * f.slip;
  t.pnl = (t.exit_price - p.entry_price) * p.qty * f.pv - 2 * f.comm * size;
  const double entry_costs = size * f.slip * f.pv + f.comm * size;
  t.costs = entry_costs + f.comm * size + size * f.slip * f.pv;
  t.bars = static_cast<std::uint32_t>(j - p.entry_bar);
  t.mae = mae < 0 ? mae : 0.0;
  t.mfe = mfe > 0 ? mfe : 0.0;
  t.exit = reason;
  if (p.stop_on) t.stop = p.stop;
  if (p.target_on) t.target = p.target;
  t.approximate = approximate;
  return t.pnl;
}

// How a bar ends an open trip, if it does: the exit's raw price, reason and whether it
// was decided on the bar's high and low.
struct BarExit {
  bool exits = false;
  double price = 0;
  ExitReason reason = ExitReason::stop;
  bool approximate = false;
};

// The first stop or target the bar reaches on its path.
[[gnu::noinline]] BarExit exit_on_path(const Trip& p, const std::vector<PathMark>& path) {
  const double t = sign(p.qty);
  const MarkKind stop_side = t > 0 ? MarkKind::low : MarkKind::high;
  for (const PathMark& m : path) {
    if (m.kind == stop_side) {
      if (p.stop_on && (m.price - p.stop) * t <= 0) return {true, m.price, ExitReason::stop, false};
    } else if (p.target_on && (m.price - p.target) * t >= 0) {
      return {true, p.target, ExitReason::target, false};
    }
  }
  return {};
}

// The first stop or target the bar reaches on its high and low (the stop first: the
// range cannot tell which came first).
inline BarExit exit_on_range(const Trip& p, double open, double high, double low, std::size_t i) {
  const double t = sign(p.qty);
  const double adverse = t > 0 ? low : high;
  const double favourable = t > 0 ? high : low;
  if (p.stop_on && (adverse - p.stop) * t <= 0)
    return {true, ((open - p.stop) * t < 0 && i > p.entry_bar) ? open : p.stop, ExitReason::stop, true};
  if (p.target_on && (favourable - p.target) * t >= 0) return {true, p.target, ExitReason::target, true};
  return {};
}

bool times_increase(std::span<const core::Timestamp> times) {
  for (std::size_t i = 1; i < times.size(); ++i)
    if (!(times[i] > times[i - 1])) return false;
  return true;
}

// What refuses a run, in the order the checks are listed, but for the order of the bar
// times: the bar loop checks that as it reads them, a pass over the times saved (the
// times come first only when something after them refuses the run).
std::optional<std::string> refuse(const BarColumns& bars, const StrategySignals& signals,
                                  const BacktestSettings& settings) {
  const std::size_t n = bars.times.size();
  if (bars.opens.size() != n || bars.highs.size() != n || bars.lows.size() != n || bars.closes.size() != n)
    return std::string(msg::kColumnsDiffer);
  std::optional<std::string> refused;
  if (signals.positions.size() != n)
    refused = msg::signal_count(signals.positions.size(), "targets", n);
  else if (!signals.stop_distances.empty() && signals.stop_distances.size() != n)
    refused = msg::signal_count(signals.stop_distances.size(), "stop distances", n);
  else if (!signals.target_distances.empty() && signals.target_distances.size() != n)
    refused = msg::signal_count(signals.target_distances.size(), "target distances", n);
  else if (!(settings.tick_size > 0) || !(settings.point_value > 0))
    refused = std::string(msg::kTickAndPointValue);
  if (refused && !times_increase(bars.times)) return std::string(msg::kTimesMustIncrease);
  return refused;
}

}  // namespace

namespace {

// What the bar loop measured beside its trades and curve.
struct LoopEnd {
  std::uint64_t in_market = 0;
  double worst = 0;      // the curve's drawdown, money
  double worst_pct = 0;  // and fraction of its peak
};

// The bar loop over inputs `refuse` let through: the trips into `trades` and, when
// `Curve`, a point a bar into `curve` and the curve's drawdown. None when a bar's time
// does not come after the one before it. The trip and the drawdown are locals whose
// addresses are never taken, and the curve's stores cannot reach them.
template <bool Curve>
std::optional<LoopEnd> bar_loop(const BarColumns& bars, const StrategySignals& signals, std::span<const BarPath> paths,
                                const BacktestSettings& settings, std::vector<Trade>& trades,
                                std::vector<EquityPoint>& curve) {
  const std::size_t n = bars.times.size();
  const double tick = settings.tick_size;
  const double pv = settings.point_value;
  const double start = settings.starting_equity;
  const Bracket default_stop = default_bracket(settings.stop_ticks, tick);
  const Bracket default_target = default_bracket(settings.target_ticks, tick);
  const Fills fills{(settings.slippage_ticks > 0 ? settings.slippage_ticks : 0.0) * tick,
                    settings.commission > 0 ? settings.commission : 0.0, pv};
  const core::Timestamp* const times = bars.times.data();
  const double* const opens = bars.opens.data();
  const double* const highs = bars.highs.data();
  const double* const lows = bars.lows.data();
  const double* const closes = bars.closes.data();
  const double* const positions = signals.positions.data();

  Trip trip;
  bool open = false;
  double realized = 0;
  std::uint64_t in_market = 0;
  Drawdown drawdown(start);
  double last_p = 0;  // positions repeat: round only a new value
  double last_want = 0;
  double previous = 0;  // the last point's equity: it may still change at the next bar
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t time = times[i].ns;
    if (i >= 1) {
      if (!(time > times[i - 1].ns)) return std::nullopt;
      const double p = positions[i - 1];
      if (std::isfinite(p)) {
        if (p != last_p) {
          last_p = p;
          last_want = std::round(p);
        }
        const double want = last_want;
        if (want != (open ? trip.qty : 0.0)) {
          if (open) realized += close_trip(trip, bars, fills, i, opens[i], ExitReason::signal, false, trades);
          open = want != 0;
          if (open)
            trip = open_at(opens[i], fills, i, want, bracket_for(signals.stop_distances, i - 1, tick, default_stop),
                           bracket_for(signals.target_distances, i - 1, tick, default_target));
        }
      }
    }
    if (open) {
      // Excursions over the whole bar, then the first stop or target the bar reaches.
      const double high = highs[i];
      const double low = lows[i];
      trip.low = low < trip.low ? low : trip.low;
      trip.high = high > trip.high ? high : trip.high;
      BarExit exit;
      if (trip.stop_on || trip.target_on) {
        if (i < paths.size() && paths[i].has_value())
          exit = exit_on_path(trip, *paths[i]);
        else
          exit = exit_on_range(trip, opens[i], high, low, i);
      }
      if (exit.exits) {
        realized += close_trip(trip, bars, fills, i, exit.price, exit.reason, exit.approximate, trades);
        open = false;
      } else {
        ++in_market;
      }
    }
    if constexpr (Curve) {
      double equity = start + realized;
      if (open) equity += (closes[i] - trip.entry_price) * trip.qty * pv;
      if (i > 0) drawdown.add(previous);
      curve.push_back({time, equity});
      previous = equity;
    }
  }
  if (open) {
    realized += close_trip(trip, bars, fills, n - 1, closes[n - 1], ExitReason::end_of_data, false, trades);
    if constexpr (Curve) previous = curve.back().equity = start + realized;
  }
  if constexpr (Curve) {
    if (n > 0) drawdown.add(previous);
    drawdown.finish();
  }
  return LoopEnd{in_market, drawdown.worst(), drawdown.worst_pct()};
}

// Room for a trip every 8 bars, as much memory as the curve takes: a guess, since a pass
// to count the trips the positions ask for costs more than a busier strategy's growing
// list.
std::size_t trade_room(std::size_t bars) { return bars / 8 + 16; }

}  // namespace

std::expected<BacktestResult, std::string> run_backtest(const BarColumns& bars, const StrategySignals& signals,
                                                        std::span<const BarPath> paths,
                                                        const BacktestSettings& settings) {
  if (auto refused = refuse(bars, signals, settings)) return std::unexpected(std::move(*refused));
  const std::size_t n = bars.times.size();
  BacktestResult out;
  out.equity.reserve(n);
  out.trades.reserve(trade_room(n));
  const auto end = bar_loop<true>(bars, signals, paths, settings, out.trades, out.equity);
  if (!end) return std::unexpected(std::string(msg::kTimesMustIncrease));
  out.metrics = trade_metrics(out.trades, end->in_market, n);
  out.metrics.max_drawdown = end->worst;
  out.metrics.max_drawdown_pct = end->worst_pct;
  return out;
}

std::expected<std::vector<Trade>, std::string> backtest_trades(const BarColumns& bars, const StrategySignals& signals,
                                                               std::span<const BarPath> paths,
                                                               const BacktestSettings& settings) {
  if (auto refused = refuse(bars, signals, settings)) return std::unexpected(std::move(*refused));
  std::vector<Trade> trades;
  trades.reserve(trade_room(bars.times.size()));
  std::vector<EquityPoint> no_curve;
  if (!bar_loop<false>(bars, signals, paths, settings, trades, no_curve))
    return std::unexpected(std::string(msg::kTimesMustIncrease));
  return trades;
}

Metrics compute_metrics(std::span<const Trade> trades, std::span<const EquityPoint> equity, double starting_equity,
                        std::uint64_t bars_in_market, std::uint64_t bar_count) {
  Metrics m = trade_metrics(trades, bars_in_market, bar_count);
  Drawdown drawdown(starting_equity);
  for (const EquityPoint& point : equity) drawdown.add(point.equity);
  drawdown.finish();
  m.max_drawdown = drawdown.worst();
  m.max_drawdown_pct = drawdown.worst_pct();
  return m;
}

namespace {

Metrics trade_metrics(std::span<const Trade> trades, std::uint64_t bars_in_market, std::uint64_t bar_count) {
  Metrics m;
  const std::size_t n = trades.size();
  m.trades = static_cast<std::uint32_t>(n);
  // The sums in locals, not in `m`: the loop keeps them in registers.
  double net = 0;
  double costs = 0;
  double bars_sum = 0;
  double win_sum = 0;
  double loss_sum = 0;
  std::uint32_t longs = 0;
  std::uint32_t shorts = 0;
  std::uint32_t approximate = 0;
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  double largest_win = 0;
  double largest_loss = 0;
  for (const Trade& t : trades) {
    net += t.pnl;
    costs += t.costs;
    bars_sum += t.bars;
    longs += t.qty > 0;
    shorts += t.qty < 0;
    approximate += t.approximate;
    if (t.pnl > 0) {
      if (wins == 0 || t.pnl > largest_win) largest_win = t.pnl;
      ++wins;
      win_sum += t.pnl;
    } else if (t.pnl <= 0) {
      if (losses == 0 || t.pnl < largest_loss) largest_loss = t.pnl;
      ++losses;
      loss_sum += t.pnl;
    }
  }
  m.net_pnl = net;
  m.costs = costs;
  m.long_trades = longs;
  m.short_trades = shorts;
  m.approximate_exits = approximate;
  m.wins = wins;
  m.losses = losses;
  if (wins > 0) m.largest_win = largest_win;
  if (losses > 0) m.largest_loss = largest_loss;

  if (n > 0) {
    const double dn = static_cast<double>(n);
    const double p = m.wins / dn;
    const double z = 1.96;
    const double z2 = z * z;
    const double denom = 1 + z2 / dn;
    const double centre = (p + z2 / (2 * dn)) / denom;
    const double half = z * std::sqrt(z2 / (4 * dn * dn) + p * (1 - p) / dn) / denom;
    m.win_rate = p;
    m.win_rate_ci = Interval{centre - half, centre + half};
    m.avg_trade = m.net_pnl / dn;
    m.avg_bars = bars_sum / dn;
  }
  if (n >= 2) {
    double v = 0;
    for (const Trade& t : trades) v += (t.pnl - *m.avg_trade) * (t.pnl - *m.avg_trade);
    v /= static_cast<double>(n - 1);
    const double half = 1.96 * std::sqrt(v / static_cast<double>(n));
    m.avg_trade_ci = Interval{*m.avg_trade - half, *m.avg_trade + half};
  }
  if (m.wins > 0) m.avg_win = win_sum / m.wins;
  if (m.losses > 0) m.avg_loss = loss_sum / m.losses;
  if (loss_sum < 0) m.profit_factor = win_sum / -loss_sum;
  m.exposure = bar_count == 0 ? 0.0 : static_cast<double>(bars_in_market) / static_cast<double>(bar_count);
  return m;
}

}  // namespace

std::string money_text(double amount) {
  std::uint64_t whole = 0;
  if (!std::isnan(amount)) {
    const double r = std::round(std::fabs(amount));
    whole = r < 18446744073709551616.0 ? static_cast<std::uint64_t>(r) : std::numeric_limits<std::uint64_t>::max();
  }
  const std::string digits = std::to_string(whole);
  std::string out;
  if (amount < 0 && whole != 0) out = "\u2212";
  out += '$';
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::vector<PathMark> bar_extremes_path(std::span<const store::StoredPrint> prints) {
  std::vector<PathMark> marks;
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -std::numeric_limits<double>::infinity();
  for (const store::StoredPrint& print : prints) {
    const double price = print.price.to_f64();
    if (price < lowest) {
      marks.push_back({MarkKind::low, price});
      lowest = price;
    }
    if (price > highest) {
      marks.push_back({MarkKind::high, price});
      highest = price;
    }
  }
  return marks;
}

}  // namespace corvane::research
