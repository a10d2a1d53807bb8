// A study's signal: its backtest over the latest closed bars, read at the last bar.
#include <cmath>

#include "research/backtest/backtester.hpp"
#include "research/study/run_pipeline.hpp"
#include "research/study/signal.hpp"
#include "research/study/study.hpp"

namespace corvane::research {

namespace {

// The strategy's own distance of the last bar in whole ticks (at least one), else the
// study's ticks.
std::optional<double> decided_distance(const std::vector<double>& distances, const std::optional<double>& ticks,
                                       double tick) {
  // An empty vector means the strategy gives no distances of its own, and a NaN, zero or negative
  // last entry means none for this bar; both fall through to the study's ticks.
  if (!distances.empty()) {
    const double d = distances.back();
    // With a tick of 0.25, 3.1 is 12.4 ticks and becomes 12, so 3.0; 0.05 would round to 0 ticks
    // and is raised to one, 0.25.
    if (std::isfinite(d) && d > 0) return std::max(std::round(d / tick), 1.0) * tick;
  }
  if (ticks && *ticks > 0) return *ticks * tick;
  return std::nullopt;
}

// Turns the bracket price of an open trade back into a distance. The absolute value serves longs
// and shorts alike, and rounding to whole ticks removes floating-point residue: entry 100.25 and
// stop 98.25 at a tick of 0.25 give 8 ticks, 2.0.
std::optional<double> held_distance(const std::optional<double>& bracket, double entry, double tick) {
  if (!bracket) return std::nullopt;
  return std::round(std::fabs(entry - *bracket) / tick) * tick;
}

}  // namespace

StudySignal StudySignal::at_bar(const Study& study, core::Timestamp bar, bool levels_missing) {
  StudySignal s;
  s.study_id = study.id;
  s.name = study.name;
  s.generation = study.generation;
  s.manifest_hash = study.manifest_hash;
  s.instrument = study.data.instrument;
  s.tf = study.data.tf;
  s.bar_at = bar;
  s.levels_missing = levels_missing;
  // `bar` is an open time: a five-minute bar opened at 10:00 closes at 10:05, and the one after it
  // at 10:10, two lengths on.
  s.next_at = core::Timestamp{bar.ns + 2 * bar_length_ns(study.data.tf)};
  return s;
}

std::expected<StudySignal, std::string> StudySignal::decide(const Study& study, const BarColumns& bars,
                                                            const StrategySignals& signals,
                                                            const BacktestSettings& settings) {
  // Must come before the `back()` calls below, which are undefined on an empty vector.
  if (bars.size() == 0) return std::unexpected(std::string("no closed bars to decide on"));
  auto backtest = run_backtest(bars, signals, {}, settings);
  if (!backtest) return std::unexpected(std::move(backtest.error()));
  const core::Timestamp bar_at = bars.times.back();
  const double p = signals.positions.back();
  const double r = std::round(p);
  const Trade* open = nullptr;
  if (!backtest->trades.empty()) {
    const Trade& last = backtest->trades.back();
    // A trade ended by the data running out on the last bar is read as still held; one that ended
    // for another reason, such as its stop, counts as closed.
    if (last.exit == ExitReason::end_of_data && last.exit_time == bar_at.ns) open = &last;
  }
  const double held = open ? open->qty : 0.0;
  const double tick = settings.tick_size;

  StudySignal s = at_bar(study, bar_at, false);
  // A finite target that differs from the held quantity is a change still waiting for the next
  // bar's open, so it wins over the open trade. Held 1 with target 0 reports flat, without time or
  // bracket; NaN means no change and falls to the branch below.
  if (std::isfinite(p) && r != held) {
    s.position = r;
    if (r != 0) {
      s.decided_at = bar_at;
      s.stop_distance = decided_distance(signals.stop_distances, settings.stop_ticks, tick);
      s.target_distance = decided_distance(signals.target_distances, settings.target_ticks, tick);
    }
  } else if (open) {
    // The bracket comes from the trade's own prices, because the last entries of the signal
    // vectors belong to this bar, not to the bar that decided the trade.
    s.position = open->qty;
    s.decided_at = core::Timestamp{open->entry_time};
    s.stop_distance = held_distance(open->stop, open->entry_price, tick);
    s.target_distance = held_distance(open->target, open->entry_price, tick);
  }
  s.reenters = std::isfinite(p) && s.position != 0;
  return s;
}

}  // namespace corvane::research
