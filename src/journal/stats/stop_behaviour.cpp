// How stops were placed and managed, from the closed trades' recorded order activity.
#include <functional>
#include <limits>

#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {

using stats_detail::round_to;
using stats_detail::to_cents;

namespace {

using Test = std::function<bool(const ActivitySummary&)>;
struct Row {
  const char* key;
  const char* label;
  Test test;
};

std::vector<Bucket> measure_rows(const TradeRefs& set, const std::vector<Row>& rows) {
  std::vector<Bucket> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    BucketTally tally;
    for (const auto* t : set)
      if (row.test(*t->activity)) tally.add(*t);
    out.push_back(tally.finish(row.key, row.label));
  }
  return out;
}

bool ended(const ActivitySummary& a, EndedBy by) { return a.ended_by == by; }

}  // namespace

StopBehaviour stop_behaviour(const TradeRefs& closed) {
  StopBehaviour out;
  TradeRefs a_set, s_set;
  for (const auto* t : closed) {
    if (!t->activity) continue;
    a_set.push_back(t);
    if (t->activity->initial_stop) s_set.push_back(t);
  }
  out.n_activity = static_cast<std::uint32_t>(a_set.size());
  out.n_stop = static_cast<std::uint32_t>(s_set.size());

  out.widened = measure_rows(s_set, {{"widened", "Widened at least once", [](auto& a) { return a.widened > 0; }},
                                     {"never_widened", "Never widened", [](auto& a) { return a.widened == 0; }}});
  out.management = measure_rows(
      s_set, {{"fixed", "Never moved", [](auto& a) { return a.stop_moves == 0; }},
              {"tightened_once", "Tightened once", [](auto& a) { return a.tightened == 1 && a.widened == 0; }},
              {"trailed", "Tightened twice or more", [](auto& a) { return a.tightened >= 2 && a.widened == 0; }},
              {"widened", "Widened at least once", [](auto& a) { return a.widened > 0; }}});
  out.breakeven = measure_rows(
      s_set,
      {{"reached", "Reached the entry", [](auto& a) { return a.breakeven_at.has_value(); }},
       {"reached_stop", "… then stopped at or past it",
        [](auto& a) { return a.breakeven_at && ended(a, EndedBy::stop); }},
       {"reached_target", "… then the target filled",
        [](auto& a) { return a.breakeven_at && ended(a, EndedBy::target); }},
       {"reached_other", "… then closed otherwise",
        [](auto& a) {
          return a.breakeven_at && !ended(a, EndedBy::stop) && !ended(a, EndedBy::target);
        }},
       {"never", "Never reached the entry", [](auto& a) { return !a.breakeven_at; }}});
  auto guarded = [](double lo, double hi) {
    return [lo, hi](const ActivitySummary& a) {
      return !a.never_protected && lo <= a.unprotected_secs && a.unprotected_secs < hi;
    };
  };
  out.unprotected = measure_rows(
      a_set, {{"always", "A stop all along",
               [](auto& a) { return !a.never_protected && a.unprotected_secs < 1; }},
              {"lt10", "Without one under 10 s", guarded(1, 10)},
              {"lt60", "10 s to 1 min", guarded(10, 60)},
              {"lt300", "1 to 5 min", guarded(60, 300)},
              {"gt300", "Over 5 min", [](auto& a) { return !a.never_protected && a.unprotected_secs >= 300; }},
              {"never", "No stop at all", [](auto& a) { return a.never_protected; }}});
  out.ended_by = measure_rows(
      a_set, {{"stop", "Stop", [](auto& a) { return ended(a, EndedBy::stop); }},
              {"target", "Target", [](auto& a) { return ended(a, EndedBy::target); }},
              {"manual", "Closed by hand", [](auto& a) { return ended(a, EndedBy::manual); }},
              {"liquidation", "Liquidated", [](auto& a) { return ended(a, EndedBy::liquidation); }},
              {"unknown", "Closing order not known", [](auto& a) { return !a.ended_by.has_value(); }}});
  out.first_move = measure_rows(
      s_set, {{"lt60", "Within a minute", [](auto& a) { return a.first_move_secs && *a.first_move_secs < 60; }},
              {"lt300", "1 to 5 minutes",
               [](auto& a) { return a.first_move_secs && 60 <= *a.first_move_secs && *a.first_move_secs < 300; }},
              {"gt300", "After 5 minutes", [](auto& a) { return a.first_move_secs && *a.first_move_secs >= 300; }},
              {"never", "Never moved", [](auto& a) { return !a.first_move_secs; }}});

  double risk = 0, ticks = 0, moves = 0, unprotected = 0;
  std::uint32_t n_risk = 0, n_ticks = 0, n_unprotected = 0;
  for (const auto* t : a_set) {
    const auto& a = *t->activity;
    if (a.coverage == Coverage::partial) ++out.n_partial;
    unprotected += a.unprotected_secs;
    if (a.unprotected_secs >= 1) ++n_unprotected;
  }
  for (const auto* t : s_set) {
    const auto& a = *t->activity;
    moves += a.stop_moves;
    if (a.initial_risk) risk += *a.initial_risk, ++n_risk;
    if (a.initial_risk_ticks) ticks += *a.initial_risk_ticks, ++n_ticks;
  }
  if (!a_set.empty()) {
    const double n = static_cast<double>(a_set.size());
    out.avg_unprotected_secs = round_to(unprotected / n, 10.0);
    out.unprotected_pct = round_to(n_unprotected / n * 100, 10.0);
  }
  if (!s_set.empty()) out.avg_moves = to_cents(moves / static_cast<double>(s_set.size()));
  if (n_risk) out.avg_initial_risk = to_cents(risk / n_risk);
  if (n_ticks) out.avg_initial_risk_ticks = round_to(ticks / n_ticks, 10.0);
  return out;
}

}  // namespace corvane::journal
