#include "journal/model/trade_row.hpp"

namespace corvane::journal {

TradeRow trade_row(const JournalTrade& t) {
  TradeRow r;
  r.net = t.net_pnl;
  r.fees = t.fees;
  if (t.r_multiple) r.r = *t.r_multiple, r.has_r = true;
  if (t.activity && t.activity->r_initial) r.r_initial = *t.activity->r_initial, r.has_r_initial = true;
  r.opened_ns = t.opened_at.ns;
  if (t.closed_at) r.closed_ns = t.closed_at->ns, r.has_closed = true;
  if (t.hold_secs) r.hold_secs = *t.hold_secs, r.has_hold = true;
  r.max_qty = t.max_qty;
  if (t.planned_rr) r.planned_rr = *t.planned_rr, r.has_planned_rr = true;
  if (t.mae) r.mae = *t.mae, r.has_mae = true;
  if (t.mfe) r.mfe = *t.mfe, r.has_mfe = true;
  r.day = static_cast<std::int32_t>(t.trade_date.days().time_since_epoch().count());
  r.status = t.status;
  r.outcome = t.outcome;
  return r;
}

MeasuredTrades::MeasuredTrades(std::vector<JournalTrade> trades) : trades_(std::move(trades)) {
  rows_.reserve(trades_.size());
  for (const JournalTrade& t : trades_) rows_.push_back(trade_row(t));
}

}  // namespace corvane::journal
