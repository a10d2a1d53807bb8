// How stops were placed and managed, from the closed trades' recorded order activity.
#include <array>
#include <bit>
#include <limits>

#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {

using stats_detail::round_to;
using stats_detail::to_cents;

namespace {

constexpr std::size_t kPrefetch = 16;

// One row of a stop table; which trades it takes is one bit of its set's row bits.
struct Row {
  const char* key;
  const char* label;
};

// The tables of the trades with an initial stop, in the order of `stop_bits`.
constexpr Row kWidened[] = {{"widened", "Widened at least once"}, {"never_widened", "Never widened"}};
constexpr Row kManagement[] = {{"fixed", "Never moved"},
                               {"tightened_once", "Tightened once"},
                               {"trailed", "Tightened twice or more"},
                               {"widened", "Widened at least once"}};
constexpr Row kBreakeven[] = {{"reached", "Reached the entry"},
                              {"reached_stop", "… then stopped at or past it"},
                              {"reached_target", "… then the target filled"},
                              {"reached_other", "… then closed otherwise"},
                              {"never", "Never reached the entry"}};
constexpr Row kFirstMove[] = {{"lt60", "Within a minute"},
                              {"lt300", "1 to 5 minutes"},
                              {"gt300", "After 5 minutes"},
                              {"never", "Never moved"}};
// The tables of every trade with activity, in the order of `activity_bits`.
constexpr Row kUnprotected[] = {{"always", "A stop all along"}, {"lt10", "Without one under 10 s"},
                                {"lt60", "10 s to 1 min"},     {"lt300", "1 to 5 min"},
                                {"gt300", "Over 5 min"},       {"never", "No stop at all"}};
constexpr Row kEndedBy[] = {{"stop", "Stop"},
                            {"target", "Target"},
                            {"manual", "Closed by hand"},
                            {"liquidation", "Liquidated"},
                            {"unknown", "Closing order not known"}};

bool ended(const ActivitySummary& a, EndedBy by) { return a.ended_by == by; }
// Protected for part of the time: at least `lo` seconds and under `hi` without a stop.
bool guarded(const ActivitySummary& a, double lo, double hi) {
  return !a.never_protected && lo <= a.unprotected_secs && a.unprotected_secs < hi;
}

// The rows' tests of a set, one bit each, the tables' rows in order.
class Bits {
 public:
  void put(bool holds) { bits_ |= static_cast<std::uint32_t>(holds) << at_++; }
  std::uint32_t bits() const { return bits_; }

 private:
  std::uint32_t bits_ = 0;
  unsigned at_ = 0;
};

// kWidened, kManagement, kBreakeven, kFirstMove.
Bits stop_bits(const ActivitySummary& a) {
  Bits b;
  b.put(a.widened > 0);
  b.put(a.widened == 0);

  b.put(a.stop_moves == 0);
  b.put(a.tightened == 1 && a.widened == 0);
  b.put(a.tightened >= 2 && a.widened == 0);
  b.put(a.widened > 0);

  const bool reached = a.breakeven_at.has_value();
  b.put(reached);
  b.put(reached && ended(a, EndedBy::stop));
  b.put(reached && ended(a, EndedBy::target));
  b.put(reached && !ended(a, EndedBy::stop) && !ended(a, EndedBy::target));
  b.put(!reached);

  const auto& first = a.first_move_secs;
  b.put(first && *first < 60);
  b.put(first && 60 <= *first && *first < 300);
  b.put(first && *first >= 300);
  b.put(!first);
  return b;
}

// kUnprotected, kEndedBy.
Bits activity_bits(const ActivitySummary& a) {
  Bits b;
  b.put(!a.never_protected && a.unprotected_secs < 1);
  b.put(guarded(a, 1, 10));
  b.put(guarded(a, 10, 60));
  b.put(guarded(a, 60, 300));
  b.put(!a.never_protected && a.unprotected_secs >= 300);
  b.put(a.never_protected);

  b.put(ended(a, EndedBy::stop));
  b.put(ended(a, EndedBy::target));
  b.put(ended(a, EndedBy::manual));
  b.put(ended(a, EndedBy::liquidation));
  b.put(!a.ended_by.has_value());
  return b;
}

constexpr std::size_t kStopRows = std::size(kWidened) + std::size(kManagement) + std::size(kBreakeven) +
                                  std::size(kFirstMove);
constexpr std::size_t kActivityRows = std::size(kUnprotected) + std::size(kEndedBy);
static_assert(kStopRows <= 32 && kActivityRows <= 32);

// The tallies of one set's rows: each trade is read once, its row bits worked out inline,
// and added to the tally of every row that holds (each row's trades still in exit order).
template <std::size_t N>
struct SetTallies {
  std::array<BucketTally, N> tallies;
  void add(std::uint32_t bits, const TallyTerms& terms) {
    for (; bits != 0; bits &= bits - 1) tallies[static_cast<std::size_t>(std::countr_zero(bits))].add(terms);
  }
  // The next table's buckets, from row `at` on.
  template <std::size_t M>
  void finish(std::vector<Bucket>& into, const Row (&rows)[M], std::size_t& at) const {
    into.clear();
    into.reserve(M);
    for (const Row& row : rows) into.push_back(tallies[at++].finish(row.key, row.label));
  }
};

}  // namespace

StopBehaviour stop_behaviour(const ClosedTrades& closed) {
  StopBehaviour out;
  SetTallies<kActivityRows> a_set;
  SetTallies<kStopRows> s_set;
  double risk = 0, ticks = 0, moves = 0, unprotected = 0;
  std::uint32_t n_risk = 0, n_ticks = 0, n_unprotected = 0;
  const std::size_t n = closed.trades.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The summaries live in the trades, a cache miss or more each: asked for a few trades
    // ahead, every line of the summary the tests read.
    if (i + kPrefetch < n && closed.rows[i + kPrefetch].has_activity) {
      const auto* ahead = reinterpret_cast<const char*>(&closed.trades[i + kPrefetch]->activity);
      for (std::size_t line = 0; line < sizeof(std::optional<ActivitySummary>); line += 64)
        __builtin_prefetch(ahead + line);
    }
    if (!closed.rows[i].has_activity) continue;
    const ActivitySummary& a = *closed.trades[i]->activity;
    const TallyTerms terms = BucketTally::terms(closed.rows[i]);
    ++out.n_activity;
    a_set.add(activity_bits(a).bits(), terms);
    if (a.coverage == Coverage::partial) ++out.n_partial;
    unprotected += a.unprotected_secs;
    if (a.unprotected_secs >= 1) ++n_unprotected;
    if (!a.initial_stop) continue;
    ++out.n_stop;
    s_set.add(stop_bits(a).bits(), terms);
    moves += a.stop_moves;
    if (a.initial_risk) risk += *a.initial_risk, ++n_risk;
    if (a.initial_risk_ticks) ticks += *a.initial_risk_ticks, ++n_ticks;
  }
  std::size_t at = 0;
  s_set.finish(out.widened, kWidened, at);
  s_set.finish(out.management, kManagement, at);
  s_set.finish(out.breakeven, kBreakeven, at);
  s_set.finish(out.first_move, kFirstMove, at);
  at = 0;
  a_set.finish(out.unprotected, kUnprotected, at);
  a_set.finish(out.ended_by, kEndedBy, at);

  if (out.n_activity > 0) {
    const double n = static_cast<double>(out.n_activity);
    out.avg_unprotected_secs = round_to(unprotected / n, 10.0);
    out.unprotected_pct = round_to(n_unprotected / n * 100, 10.0);
  }
  if (out.n_stop > 0) out.avg_moves = to_cents(moves / static_cast<double>(out.n_stop));
  if (n_risk) out.avg_initial_risk = to_cents(risk / n_risk);
  if (n_ticks) out.avg_initial_risk_ticks = round_to(ticks / n_ticks, 10.0);
  return out;
}

}  // namespace corvane::journal
