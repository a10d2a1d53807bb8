// The bar loop, the closing of a trip, and the metrics of a set of trips.
#include "research/backtest/backtester.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "research/messages.hpp"

namespace corvane::research {

namespace {

// The book while a trip is open.
struct OpenPosition {
  double qty = 0;  // signed whole contracts, never 0
  std::size_t entry_bar = 0;
  double entry_price = 0;
  double entry_costs = 0;
  double stop = 0;
  double target = 0;
  double mae = 0;
  double mfe = 0;
  bool stop_on = false;
  bool target_on = false;
};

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
// starting equity (a NaN point leaves it).
struct Drawdown {
  double peak;
  double worst = 0;
  double worst_pct = 0;

  void add(double equity) {
    if (equity > peak) peak = equity;
    const double drawdown = equity - peak;
    if (!(drawdown < 0)) return;
    if (drawdown < worst) worst = drawdown;
    if (peak > 0 && drawdown / peak < worst_pct) worst_pct = drawdown / peak;
  }
};

Metrics trade_metrics(std::span<const Trade> trades, std::uint64_t bars_in_market, std::uint64_t bar_count);

class Run {
 public:
  Run(const BarColumns& bars, const BacktestSettings& s, BacktestResult& out)
      : bars_(bars),
        out_(out),
        slip_((s.slippage_ticks > 0 ? s.slippage_ticks : 0.0) * s.tick_size),
        comm_(s.commission > 0 ? s.commission : 0.0),
        pv_(s.point_value) {}

  void open(std::size_t i, double qty, Bracket stop, Bracket target) {
    const double s = sign(qty);
    OpenPosition p;
    p.qty = qty;
    p.entry_bar = i;
    p.entry_price = bars_.opens[i] + s * slip_;
    p.stop_on = stop.on;
    p.target_on = target.on;
    p.stop = p.entry_price - s * stop.distance;
    p.target = p.entry_price + s * target.distance;
    p.entry_costs = std::fabs(qty) * slip_ * pv_ + comm_ * std::fabs(qty);
    pos_ = p;
  }

  // Ends the open trip at bar j, raw price x; answers its P&L.
  double close(std::size_t j, double x, ExitReason reason, bool approximate) {
    const OpenPosition& p = *pos_;
    const double s = sign(p.qty);
    const double size = std::fabs(p.qty);
    Trade t;
    t.qty = p.qty;
    t.entry_time = bars_.times[p.entry_bar].ns;
    t.entry_price = p.entry_price;
    t.exit_time = bars_.times[j].ns;
    t.exit_price = x - s * slip_;
    t.pnl = (t.exit_price - p.entry_price) * p.qty * pv_ - 2 * comm_ * size;
    t.costs = p.entry_costs + comm_ * size + size * slip_ * pv_;
    t.bars = static_cast<std::uint32_t>(j - p.entry_bar);
    t.mae = p.mae;
    t.mfe = p.mfe;
    t.exit = reason;
    if (p.stop_on) t.stop = p.stop;
    if (p.target_on) t.target = p.target;
    t.approximate = approximate;
    out_.trades.push_back(t);
    pos_.reset();
    return t.pnl;
  }

  // Excursions over the whole bar, then the first stop or target the bar reaches.
  // Answers whether the trip ended.
  bool manage(std::size_t i, const BarPath* path) {
    OpenPosition& p = *pos_;
    const double t = sign(p.qty);
    const double adverse = t > 0 ? bars_.lows[i] : bars_.highs[i];
    const double favourable = t > 0 ? bars_.highs[i] : bars_.lows[i];
    const double mae = (adverse - p.entry_price) * p.qty * pv_;
    const double mfe = (favourable - p.entry_price) * p.qty * pv_;
    if (mae < p.mae) p.mae = mae;
    if (mfe > p.mfe) p.mfe = mfe;
    if (!p.stop_on && !p.target_on) return false;

    if (path != nullptr && path->has_value()) {
      const MarkKind stop_side = t > 0 ? MarkKind::low : MarkKind::high;
      for (const PathMark& m : **path) {
        if (m.kind == stop_side) {
          if (p.stop_on && (m.price - p.stop) * t <= 0) {
            realized_ += close(i, m.price, ExitReason::stop, false);
            return true;
          }
        } else if (p.target_on && (m.price - p.target) * t >= 0) {
          realized_ += close(i, p.target, ExitReason::target, false);
          return true;
        }
      }
      return false;
    }

    if (p.stop_on && (adverse - p.stop) * t <= 0) {
      const double open = bars_.opens[i];
      const double x = ((open - p.stop) * t < 0 && i > p.entry_bar) ? open : p.stop;
      realized_ += close(i, x, ExitReason::stop, true);
      return true;
    }
    if (p.target_on && (favourable - p.target) * t >= 0) {
      realized_ += close(i, p.target, ExitReason::target, true);
      return true;
    }
    return false;
  }

  std::optional<OpenPosition> pos_;
  double realized_ = 0;

 private:
  const BarColumns& bars_;
  BacktestResult& out_;
  double slip_;
  double comm_;
  double pv_;
};

std::optional<std::string> refuse(const BarColumns& bars, const StrategySignals& signals,
                                  const BacktestSettings& settings) {
  const std::size_t n = bars.times.size();
  if (bars.opens.size() != n || bars.highs.size() != n || bars.lows.size() != n || bars.closes.size() != n)
    return std::string(msg::kColumnsDiffer);
  for (std::size_t i = 1; i < n; ++i)
    if (!(bars.times[i] > bars.times[i - 1])) return std::string(msg::kTimesMustIncrease);
  if (signals.positions.size() != n) return msg::signal_count(signals.positions.size(), "targets", n);
  if (!signals.stop_distances.empty() && signals.stop_distances.size() != n)
    return msg::signal_count(signals.stop_distances.size(), "stop distances", n);
  if (!signals.target_distances.empty() && signals.target_distances.size() != n)
    return msg::signal_count(signals.target_distances.size(), "target distances", n);
  if (!(settings.tick_size > 0) || !(settings.point_value > 0)) return std::string(msg::kTickAndPointValue);
  return std::nullopt;
}

// The changes of whole-contract target the positions ask for: the trips a run makes
// without brackets, and a first guess of its trade list's size with them.
std::size_t asked_changes(const std::vector<double>& positions) {
  std::size_t changes = 0;
  double held = 0;
  double last = 0;  // positions repeat: round only a new value
  for (double p : positions) {
    if (p == last || !std::isfinite(p)) continue;
    last = p;
    const double want = std::round(p);
    changes += want != held;
    held = want;
  }
  return 2 * changes + 16;  // brackets that end a trip early add re-entries
}

}  // namespace

std::expected<BacktestResult, std::string> run_backtest(const BarColumns& bars, const StrategySignals& signals,
                                                        std::span<const BarPath> paths,
                                                        const BacktestSettings& settings) {
  if (auto refused = refuse(bars, signals, settings)) return std::unexpected(std::move(*refused));
  const std::size_t n = bars.times.size();
  const double tick = settings.tick_size;
  const double pv = settings.point_value;
  const Bracket default_stop = default_bracket(settings.stop_ticks, tick);
  const Bracket default_target = default_bracket(settings.target_ticks, tick);

  BacktestResult out;
  out.equity.reserve(n);
  out.trades.reserve(asked_changes(signals.positions));
  Run run(bars, settings, out);
  std::uint64_t in_market = 0;

  Drawdown drawdown{settings.starting_equity};
  double last_p = 0;  // positions repeat: round only a new value
  double last_want = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= 1) {
      const double p = signals.positions[i - 1];
      if (std::isfinite(p)) {
        if (p != last_p) {
          last_p = p;
          last_want = std::round(p);
        }
        const double want = last_want;
        const double cur = run.pos_ ? run.pos_->qty : 0.0;
        if (want != cur) {
          if (run.pos_) run.realized_ += run.close(i, bars.opens[i], ExitReason::signal, false);
          if (want != 0)
            run.open(i, want, bracket_for(signals.stop_distances, i - 1, tick, default_stop),
                     bracket_for(signals.target_distances, i - 1, tick, default_target));
        }
      }
    }
    if (run.pos_) {
      const BarPath* path = i < paths.size() ? &paths[i] : nullptr;
      if (!run.manage(i, path)) ++in_market;
    }
    double equity = settings.starting_equity + run.realized_;
    if (run.pos_) equity += (bars.closes[i] - run.pos_->entry_price) * run.pos_->qty * pv;
    if (i > 0) drawdown.add(out.equity.back().equity);  // the last point may still change
    out.equity.push_back({bars.times[i].ns, equity});
  }
  if (run.pos_) {
    run.realized_ += run.close(n - 1, bars.closes[n - 1], ExitReason::end_of_data, false);
    out.equity.back().equity = settings.starting_equity + run.realized_;
  }
  if (n > 0) drawdown.add(out.equity.back().equity);
  out.metrics = trade_metrics(out.trades, in_market, n);
  out.metrics.max_drawdown = drawdown.worst;
  out.metrics.max_drawdown_pct = drawdown.worst_pct;
  return out;
}

Metrics compute_metrics(std::span<const Trade> trades, std::span<const EquityPoint> equity, double starting_equity,
                        std::uint64_t bars_in_market, std::uint64_t bar_count) {
  Metrics m = trade_metrics(trades, bars_in_market, bar_count);
  Drawdown drawdown{starting_equity};
  for (const EquityPoint& point : equity) drawdown.add(point.equity);
  m.max_drawdown = drawdown.worst;
  m.max_drawdown_pct = drawdown.worst_pct;
  return m;
}

namespace {

Metrics trade_metrics(std::span<const Trade> trades, std::uint64_t bars_in_market, std::uint64_t bar_count) {
  Metrics m;
  const std::size_t n = trades.size();
  m.trades = static_cast<std::uint32_t>(n);
  double bars_sum = 0;
  double win_sum = 0;
  double loss_sum = 0;
  for (const Trade& t : trades) {
    m.net_pnl += t.pnl;
    m.costs += t.costs;
    bars_sum += t.bars;
    if (t.qty > 0) ++m.long_trades;
    if (t.qty < 0) ++m.short_trades;
    if (t.approximate) ++m.approximate_exits;
    if (t.pnl > 0) {
      ++m.wins;
      win_sum += t.pnl;
      if (!m.largest_win || t.pnl > *m.largest_win) m.largest_win = t.pnl;
    } else if (t.pnl <= 0) {
      ++m.losses;
      loss_sum += t.pnl;
      if (!m.largest_loss || t.pnl < *m.largest_loss) m.largest_loss = t.pnl;
    }
  }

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
