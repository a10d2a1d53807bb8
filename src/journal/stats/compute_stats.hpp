#pragma once
// The statistics of `journal.get_stats`: every panel measured from the closed trades of a
// selection, walked in exit order (exit time, a trade without one first; then entry time;
// then id in byte order). Each grouped figure is a Bucket measured by Bucket::from_trades
// over the trades' compact rows (model/trade_row), taken in that order from the list that
// keeps them (or made once per call for trades handed in alone): the groupings read the
// rows' group ids and look each group's texts up once, and read a trade only for what its
// row does not carry (the curve's trade ids, the activity summaries).
// All arithmetic is in double; values are rounded (halves away from zero) only where they
// are written, and a rounded value never feeds a sum. Pure functions over references to
// trades the caller keeps alive; safe from any thread.
#include <cmath>
#include <span>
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

// The closed trades in exit order, their rows at the same positions and the groups the
// rows' ids number.
struct ClosedTrades {
  TradeRefs trades;
  std::vector<TradeRow> rows;
  const TradeGroups* groups = nullptr;
};

// A date as the journal's screens label it: "Mon 5 Jan" (English three-letter weekday, the
// day of the month without a leading zero, English three-letter month).
std::string day_label(core::CalendarDate d);
// The closed trades of each trade date, dates ascending, exit order inside a date.
using DayGroups = std::vector<std::pair<core::CalendarDate, RowRefs>>;

// The headline figures, curve, drawdowns, streaks, breakdowns, per symbol and month and
// stop behaviour of the kept trades (any order); `recordedSince` is left to the caller.
JournalStats compute_stats(const TradeRefs& kept, const core::ExchangeTz& zone,
                           const std::vector<SessionDef>& sessions, double breakeven_band, bool compact);
// The same of the list's trades at the `kept` positions (any order), over the list's rows.
JournalStats compute_stats(const MeasuredTrades& list, std::span<const std::size_t> kept, const core::ExchangeTz& zone,
                           const std::vector<SessionDef>& sessions, double breakeven_band, bool compact);

// ---- The panels, each over the closed trades in exit order ----

std::vector<EquityPoint> equity_curve(const ClosedTrades& closed);
// The periods of one unit of money or more, deepest first (stable).
std::vector<DrawdownPeriod> drawdown_periods(const std::vector<EquityPoint>& points);
// Fills the overview's drawdown figures from the curve, the sorted periods, `all` and the
// first entry and last exit (`first`, `last`, set by the trade figures before).
void drawdown_figures(Overview& out, const std::vector<EquityPoint>& points, const std::vector<DrawdownPeriod>& periods);

DayGroups day_groups(const ClosedTrades& closed);
void streaks_and_sequences(const ClosedTrades& closed, const DayGroups& days, const std::vector<Bucket>& day_buckets,
                           Overview& overview, Streaks& streaks, Sequences& sequences);

Breakdowns breakdowns(const ClosedTrades& closed, const DayGroups& days, const core::ExchangeTz& zone,
                      const std::vector<SessionDef>& sessions);
std::vector<SymbolMonth> symbol_month_rows(const ClosedTrades& closed);
// The size key of a largest position: the thousandths saturated to int64 (NaN as 0).
std::string size_key(double max_qty);

StopBehaviour stop_behaviour(const ClosedTrades& closed);

namespace stats_detail {
inline double round_to(double x, double scale) { return std::round(x * scale) / scale; }
inline double to_cents(double x) { return round_to(x, 100.0); }
}  // namespace stats_detail

}  // namespace corvane::journal
