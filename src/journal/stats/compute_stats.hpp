#pragma once
// The statistics of `journal.get_stats`: every panel measured from the closed trades of a
// selection, walked in exit order (exit time, a trade without one first; then entry time;
// then id in byte order). Each grouped figure is a Bucket measured by Bucket::from_trades
// over the trades' compact rows (model/trade_row), made once per call in that order: the
// groupings hold rows, and read a trade only for what its row does not carry.
// All arithmetic is in double; values are rounded (halves away from zero) only where they
// are written, and a rounded value never feeds a sum. Pure functions over references to
// trades the caller keeps alive; safe from any thread.
#include <string>
#include <utility>
#include <vector>

#include "core/time_zone.hpp"
#include "journal/model/settings.hpp"
#include "journal/model/stats.hpp"
#include "journal/model/trade.hpp"
#include "journal/model/trade_row.hpp"

namespace corvane::journal {

using TradeRefs = std::vector<const JournalTrade*>;
using RowRefs = std::vector<const TradeRow*>;

// The closed trades in exit order and their rows at the same positions.
struct ClosedTrades {
  TradeRefs trades;
  std::vector<TradeRow> rows;
};

// A date as the journal's screens label it: "Mon 5 Jan" (English three-letter weekday, the
// day of the month without a leading zero, English three-letter month).
std::string day_label(core::CalendarDate d);
// The closed trades of each trade date, dates ascending, exit order inside a date.
using DayGroups = std::vector<std::pair<core::CalendarDate, RowRefs>>;

// Sorts references into exit order (stable, so equal trades keep their order).
void sort_exit_order(TradeRefs& trades);

// The headline figures, curve, drawdowns, streaks, breakdowns, per symbol and month and
// stop behaviour of the kept trades (any order); `recordedSince` is left to the caller.
JournalStats compute_stats(const TradeRefs& kept, const core::ExchangeTz& zone,
                           const std::vector<SessionDef>& sessions, double breakeven_band, bool compact);

// ---- The panels, each over the closed trades in exit order ----

std::vector<EquityPoint> equity_curve(const TradeRefs& closed);
// The periods of one unit of money or more, deepest first (stable).
std::vector<DrawdownPeriod> drawdown_periods(const std::vector<EquityPoint>& points);
// Fills the overview's drawdown figures from the curve, the sorted periods and `all`.
void drawdown_figures(Overview& out, const std::vector<TradeRow>& closed, const std::vector<EquityPoint>& points,
                      const std::vector<DrawdownPeriod>& periods);

DayGroups day_groups(const ClosedTrades& closed);
void streaks_and_sequences(const ClosedTrades& closed, const DayGroups& days, const std::vector<Bucket>& day_buckets,
                           Overview& overview, Streaks& streaks, Sequences& sequences);

Breakdowns breakdowns(const ClosedTrades& closed, const DayGroups& days, const core::ExchangeTz& zone,
                      const std::vector<SessionDef>& sessions);
std::vector<SymbolMonth> symbol_month_rows(const TradeRefs& closed);
// The size key of a largest position: the thousandths saturated to int64 (NaN as 0).
std::string size_key(double max_qty);

StopBehaviour stop_behaviour(const ClosedTrades& closed);

namespace stats_detail {
double round_to(double x, double scale);
inline double to_cents(double x) { return round_to(x, 100.0); }
}  // namespace stats_detail

}  // namespace corvane::journal
