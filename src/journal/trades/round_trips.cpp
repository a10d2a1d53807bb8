#include "journal/trades/round_trips.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "journal/messages.hpp"

namespace corvane::journal {

namespace {

using core::ExactDecimal;

// A sum or product that left the decimal range; turned into the fill's refusal.
struct OutOfRange {};

ExactDecimal add(const ExactDecimal& a, const ExactDecimal& b) {
  auto r = a.checked_add(b);
  if (!r) throw OutOfRange{};
  return *r;
}
ExactDecimal sub(const ExactDecimal& a, const ExactDecimal& b) {
  auto r = a.checked_sub(b);
  if (!r) throw OutOfRange{};
  return *r;
}
ExactDecimal mul(const ExactDecimal& a, const ExactDecimal& b) {
  auto r = a.checked_mul(b);
  if (!r) throw OutOfRange{};
  return *r;
}
ExactDecimal div(const ExactDecimal& a, const ExactDecimal& b) {
  auto r = a.checked_div(b);
  if (!r) throw OutOfRange{};
  return *r;
}

ExactDecimal open_quantity(const OpenTrip& trip) {
  ExactDecimal sum;
  for (const Holding& h : trip.holdings) sum = add(sum, h.qty);
  return sum;
}

ExactDecimal cents(const ExactDecimal& d) { return d.round_dp(2, core::RoundingMode::kHalfAwayFromZero); }

ExactDecimal average(const ExactDecimal& notional, const ExactDecimal& qty, unsigned places) {
  return div(notional, qty).round_dp(places, core::RoundingMode::kHalfEven).normalized();
}

// One fill on the trips of its `key`; throws OutOfRange with the trip part-way changed
// (the caller puts the kept trip back).
std::vector<ClosedTrip> apply_to(OpenTrips& trips, const TradeKey& key, const core::Fill& fill,
                                 const core::ContractSpec& spec) {
  std::vector<ClosedTrip> closed;
  const ExactDecimal full = fill.qty.abs();
  ExactDecimal remaining = full;
  const ExactDecimal& price = fill.price;
  const ExactDecimal& fee = fill.fee.amount;
  while (remaining > ExactDecimal{}) {
    auto it = trips.find(key);
    if (it == trips.end()) {
      OpenTrip fresh;
      fresh.opened_at = fill.ts;
      fresh.side = fill.side;
      // Room for a trip in and out, the most common, made at once.
      fresh.fill_ids.reserve(2);
      fresh.executions.reserve(2);
      it = trips.emplace(key, std::move(fresh)).first;
    }
    OpenTrip& trip = it->second;
    if (std::find(trip.fill_ids.begin(), trip.fill_ids.end(), fill.id.text()) == trip.fill_ids.end())
      trip.fill_ids.push_back(fill.id.text());

    if (trip.holdings.empty() || fill.side == trip.side) {
      trip.side = fill.side;
      trip.holdings.push_back({remaining, price});
      trip.qty_in = add(trip.qty_in, remaining);
      trip.entry_notional = add(trip.entry_notional, mul(remaining, price));
      const ExactDecimal share = div(mul(fee, remaining), full);
      trip.fees = add(trip.fees, share);
      trip.largest = std::max(trip.largest, open_quantity(trip));
      const ExecutionKind kind = trip.executions.empty() ? ExecutionKind::entry : ExecutionKind::scale_in;
      trip.executions.push_back({fill.id.text(), kind, remaining, price, fill.ts, share, std::nullopt, fill.side});
      remaining = ExactDecimal{};
      break;
    }

    ExactDecimal matched, realized;
    while (remaining > ExactDecimal{} && !trip.holdings.empty()) {
      Holding& front = trip.holdings.front();
      const ExactDecimal m = std::min(front.qty, remaining);
      ExactDecimal part = mul(mul(sub(price, front.price), m), spec.multiplier);
      if (trip.side == core::Side::sell) part = part.negated();
      realized = add(realized, part);
      trip.realized_gross = add(trip.realized_gross, part);
      trip.qty_out = add(trip.qty_out, m);
      trip.exit_notional = add(trip.exit_notional, mul(m, price));
      front.qty = sub(front.qty, m);
      remaining = sub(remaining, m);
      matched = add(matched, m);
      if (front.qty.is_zero()) trip.holdings.erase(trip.holdings.begin());
    }
    const ExactDecimal share = div(mul(fee, matched), full);
    trip.fees = add(trip.fees, share);
    const ExecutionKind kind = trip.holdings.empty() ? ExecutionKind::exit : ExecutionKind::scale_out;
    trip.executions.push_back({fill.id.text(), kind, matched, price, fill.ts, share, realized, fill.side});
    if (!trip.holdings.empty()) continue;

    const unsigned places = std::min(spec.price_decimals + 4, ExactDecimal::kMaxScale);
    ClosedTrip done;
    done.account_id = key.first;
    done.instrument = key.second;
    done.avg_entry = average(trip.entry_notional, trip.qty_in, places);
    done.avg_exit = average(trip.exit_notional, trip.qty_out, places);
    done.gross = cents(trip.realized_gross);
    done.fees = cents(trip.fees);
    done.closed_at = fill.ts;
    done.trade_date = core::trade_date(spec.sessions, fill.ts);
    done.qty_in = trip.qty_in;
    done.largest = trip.largest;
    done.opened_at = trip.opened_at;
    done.side = trip.side;
    done.fill_ids = std::move(trip.fill_ids);
    done.executions = std::move(trip.executions);
    trips.erase(it);
    closed.push_back(std::move(done));
  }
  return closed;
}

std::vector<ExecutionRow> rows_of(const std::vector<TripExecution>& executions) {
  std::vector<ExecutionRow> rows;
  rows.reserve(executions.size());
  for (const TripExecution& e : executions) {
    ExecutionRow row;
    row.fill_id = e.fill_id;
    row.kind = e.kind;
    row.side = e.side;
    row.qty = e.qty.to_f64();
    row.price = e.price.to_f64();
    row.ts = e.time;
    row.fee = e.fee.to_f64();
    if (e.realized) row.realized = e.realized->to_f64();
    rows.push_back(std::move(row));
  }
  return rows;
}

RoundTrip start_trip(const FillRefs& index, const std::string& account, const std::string& instrument,
                     core::Side side, std::vector<TripExecution> executions, std::vector<std::string> fill_ids) {
  RoundTrip trip;
  trip.record = trade_record_from_refs(index, account, instrument, side, rows_of(executions), std::move(fill_ids));
  trip.executions = std::move(executions);
  return trip;
}

}  // namespace

namespace {

// apply_fill with the copy it keeps for a refusal made in `kept`, whose room a caller
// applying many fills hands back each time (an assignment then allocates nothing).
std::expected<std::vector<ClosedTrip>, std::string> apply_keeping(OpenTrips& trips, const core::Fill& fill,
                                                                  const core::ContractSpec& spec, OpenTrip& kept) {
  if (fill.instrument != spec.instrument) return std::unexpected("no spec for " + fill.instrument.str());
  if (fill.fee.currency != spec.currency) return std::unexpected("fee currency mismatch on fill " + fill.id.text());
  if (fill.qty.is_zero()) return std::vector<ClosedTrip>{};
  // The key's trip is the only one a fill touches: keep a copy to put back on a refusal.
  const TradeKey key{fill.account_id.text(), fill.instrument.str()};
  bool had = false;
  if (auto it = trips.find(key); it != trips.end()) {
    kept = it->second;
    had = true;
  }
  try {
    return apply_to(trips, key, fill, spec);
  } catch (const OutOfRange&) {
    if (had) trips[key] = std::move(kept);
    else trips.erase(key);
    return std::unexpected("amount out of range on fill " + fill.id.text());
  }
}

}  // namespace

std::expected<std::vector<ClosedTrip>, std::string> apply_fill(OpenTrips& trips, const core::Fill& fill,
                                                               const core::ContractSpec& spec) {
  OpenTrip kept;
  return apply_keeping(trips, fill, spec, kept);
}

std::vector<RoundTrip> build_trades(std::span<const JournalFill> fills, core::ContractSpec spec) {
  std::vector<RoundTrip> out;
  if (fills.empty()) return out;
  spec.instrument = fills.front().fill.instrument;
  FillRefs index;
  index.reserve(fills.size());
  for (const JournalFill& f : fills) index.emplace(f.fill.id.text(), &f);

  OpenTrips trips;
  OpenTrip kept;
  core::Fill retaken;
  for (const JournalFill& stored : fills) {
    // Taken in the spec's instrument and currency; a copy is made only where they differ.
    const core::Fill* taken = &stored.fill;
    if (stored.fill.instrument != spec.instrument || stored.fill.fee.currency != spec.currency) {
      retaken = stored.fill;
      retaken.instrument = spec.instrument;
      retaken.fee.currency = spec.currency;
      taken = &retaken;
    }
    const core::Fill& fill = *taken;
    auto closed = apply_keeping(trips, fill, spec, kept);
    if (!closed) {
      spdlog::warn("corvane_journal::trades: {}; fill={} error={}", msg::kFillLeftOut, fill.id.text(), closed.error());
      continue;
    }
    for (ClosedTrip& c : *closed) {
      RoundTrip trip =
          start_trip(index, c.account_id, c.instrument, c.side, std::move(c.executions), std::move(c.fill_ids));
      trip.record.status = TradeStatus::closed;
      trip.record.trade_date = c.trade_date;
      trip.qty = c.qty_in;
      trip.max_qty = c.largest;
      trip.entry_price = c.avg_entry;
      trip.exit_price = c.avg_exit;
      trip.opened_at = c.opened_at;
      trip.closed_at = c.closed_at;
      trip.gross = c.gross;
      trip.fees = c.fees;
      out.push_back(std::move(trip));
    }
  }
  for (auto& [key, open] : trips) {
    if (open.holdings.empty()) continue;
    RoundTrip trip =
        start_trip(index, key.first, key.second, open.side, std::move(open.executions), std::move(open.fill_ids));
    trip.record.status = TradeStatus::open;
    trip.record.trade_date = core::trade_date(spec.sessions, open.opened_at);
    trip.qty = open.qty_in;
    trip.open_qty = open_quantity(open);
    trip.max_qty = open.largest;
    trip.entry_price = open.entry_notional.checked_div(open.qty_in).value_or(ExactDecimal{});
    if (open.qty_out > ExactDecimal{}) trip.exit_price = open.exit_notional.checked_div(open.qty_out);
    trip.opened_at = open.opened_at;
    trip.gross = open.realized_gross;
    trip.fees = open.fees;
    out.push_back(std::move(trip));
  }
  return out;
}

}  // namespace corvane::journal
