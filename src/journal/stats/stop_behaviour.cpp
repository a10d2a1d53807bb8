// How stops were placed and managed, from the closed trades' recorded order activity.
#include <limits>

#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {

using stats_detail::round_to;
using stats_detail::to_cents;

namespace {

using Test = bool (*)(const ActivitySummary&);
struct Row {
  const char* key;
  const char* label;
  Test test;
};

// A closed trade with recorded activity: the summary and the trade's row.
struct Measured {
  const ActivitySummary* activity;
  const TradeRow* row;
};
using MeasuredSet = std::vector<Measured>;

// The tables of one set, measured together: each trade is read once and tested against
// every row of every table (each row's trades still come in exit order).
class TablePass {
 public:
  explicit TablePass(const MeasuredSet& set) : set_(set) {}
  void add(std::vector<Bucket>& into, std::vector<Row> rows) { tables_.push_back({&into, std::move(rows)}); }
  void run() const {
    std::vector<const Row*> rows;
    for (const auto& table : tables_)
      for (const Row& row : table.rows) rows.push_back(&row);
    std::vector<BucketTally> tallies(rows.size());
    for (const Measured& t : set_)
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->test(*t.activity)) tallies[i].add(*t.row);
    std::size_t i = 0;
    for (const auto& table : tables_) {
      table.into->clear();
      table.into->reserve(table.rows.size());
      for (const Row& row : table.rows) table.into->push_back(tallies[i++].finish(row.key, row.label));
    }
  }

 private:
  struct Table {
    std::vector<Bucket>* into;
    std::vector<Row> rows;
  };
  const MeasuredSet& set_;
  std::vector<Table> tables_;
};

bool ended(const ActivitySummary& a, EndedBy by) { return a.ended_by == by; }
// Protected for part of the time: at least `lo` seconds and under `hi` without a stop.
bool guarded(const ActivitySummary& a, double lo, double hi) {
  return !a.never_protected && lo <= a.unprotected_secs && a.unprotected_secs < hi;
}

}  // namespace

StopBehaviour stop_behaviour(const ClosedTrades& closed) {
  StopBehaviour out;
  MeasuredSet a_set, s_set;
  for (std::size_t i = 0; i < closed.trades.size(); ++i) {
    if (!closed.rows[i].has_activity) continue;
    const JournalTrade* t = closed.trades[i];
    a_set.push_back({&*t->activity, &closed.rows[i]});
    if (t->activity->initial_stop) s_set.push_back({&*t->activity, &closed.rows[i]});
  }
  out.n_activity = static_cast<std::uint32_t>(a_set.size());
  out.n_stop = static_cast<std::uint32_t>(s_set.size());
  TablePass a_pass(a_set), s_pass(s_set);

  s_pass.add(out.widened, {{"widened", "Widened at least once", [](auto& a) { return a.widened > 0; }},
                                     {"never_widened", "Never widened", [](auto& a) { return a.widened == 0; }}});
  s_pass.add(out.management, {{"fixed", "Never moved", [](auto& a) { return a.stop_moves == 0; }},
              {"tightened_once", "Tightened once", [](auto& a) { return a.tightened == 1 && a.widened == 0; }},
              {"trailed", "Tightened twice or more", [](auto& a) { return a.tightened >= 2 && a.widened == 0; }},
              {"widened", "Widened at least once", [](auto& a) { return a.widened > 0; }}});
  s_pass.add(out.breakeven, {{"reached", "Reached the entry", [](auto& a) { return a.breakeven_at.has_value(); }},
       {"reached_stop", "… then stopped at or past it",
        [](auto& a) { return a.breakeven_at && ended(a, EndedBy::stop); }},
       {"reached_target", "… then the target filled",
        [](auto& a) { return a.breakeven_at && ended(a, EndedBy::target); }},
       {"reached_other", "… then closed otherwise",
        [](auto& a) {
          return a.breakeven_at && !ended(a, EndedBy::stop) && !ended(a, EndedBy::target);
        }},
       {"never", "Never reached the entry", [](auto& a) { return !a.breakeven_at; }}});
  a_pass.add(out.unprotected, {{"always", "A stop all along",
               [](auto& a) { return !a.never_protected && a.unprotected_secs < 1; }},
              {"lt10", "Without one under 10 s", [](auto& a) { return guarded(a, 1, 10); }},
              {"lt60", "10 s to 1 min", [](auto& a) { return guarded(a, 10, 60); }},
              {"lt300", "1 to 5 min", [](auto& a) { return guarded(a, 60, 300); }},
              {"gt300", "Over 5 min", [](auto& a) { return !a.never_protected && a.unprotected_secs >= 300; }},
              {"never", "No stop at all", [](auto& a) { return a.never_protected; }}});
  a_pass.add(out.ended_by, {{"stop", "Stop", [](auto& a) { return ended(a, EndedBy::stop); }},
              {"target", "Target", [](auto& a) { return ended(a, EndedBy::target); }},
              {"manual", "Closed by hand", [](auto& a) { return ended(a, EndedBy::manual); }},
              {"liquidation", "Liquidated", [](auto& a) { return ended(a, EndedBy::liquidation); }},
              {"unknown", "Closing order not known", [](auto& a) { return !a.ended_by.has_value(); }}});
  s_pass.add(out.first_move, {{"lt60", "Within a minute", [](auto& a) { return a.first_move_secs && *a.first_move_secs < 60; }},
              {"lt300", "1 to 5 minutes",
               [](auto& a) { return a.first_move_secs && 60 <= *a.first_move_secs && *a.first_move_secs < 300; }},
              {"gt300", "After 5 minutes", [](auto& a) { return a.first_move_secs && *a.first_move_secs >= 300; }},
              {"never", "Never moved", [](auto& a) { return !a.first_move_secs; }}});

  a_pass.run();
  s_pass.run();

  double risk = 0, ticks = 0, moves = 0, unprotected = 0;
  std::uint32_t n_risk = 0, n_ticks = 0, n_unprotected = 0;
  for (const Measured& t : a_set) {
    const auto& a = *t.activity;
    if (a.coverage == Coverage::partial) ++out.n_partial;
    unprotected += a.unprotected_secs;
    if (a.unprotected_secs >= 1) ++n_unprotected;
  }
  for (const Measured& t : s_set) {
    const auto& a = *t.activity;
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
