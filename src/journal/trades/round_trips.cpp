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

// One fill on its key's trip `open` (none while the key is flat), the trips it closes
// appended to `closed`; throws OutOfRange with the trip part-way changed (the caller puts
// the kept trip back).
void apply_to(std::optional<OpenTrip>& open, const TradeKey& key, const core::Fill& fill,
              const core::ContractSpec& spec, std::vector<ClosedTrip>& closed) {
  const ExactDecimal full = fill.qty.abs();
  ExactDecimal remaining = full;
  const ExactDecimal& price = fill.price;
  const ExactDecimal& fee = fill.fee.amount;
  while (remaining > ExactDecimal{}) {
    if (!open) {
      OpenTrip& fresh = open.emplace();
      fresh.opened_at = fill.ts;
      fresh.side = fill.side;
      // Room for a trip in and out, the most common, made at once.
      fresh.fill_ids.reserve(2);
      fresh.executions.reserve(2);
    }
    OpenTrip& trip = *open;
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
    open.reset();
    closed.push_back(std::move(done));
  }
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

// One fill on its key's trip `open`, the closed trips appended to `closed`, with the copy
// it keeps for a refusal made in `kept`, whose room a caller applying many fills hands back
// each time (an assignment then allocates nothing). A refused fill leaves `open` and
// `closed` as they were.
std::expected<void, std::string> apply_keeping(std::optional<OpenTrip>& open, const TradeKey& key,
                                               const core::Fill& fill, const core::ContractSpec& spec,
                                               OpenTrip& kept, std::vector<ClosedTrip>& closed) {
  if (fill.instrument != spec.instrument) return std::unexpected("no spec for " + fill.instrument.str());
  if (fill.fee.currency != spec.currency) return std::unexpected("fee currency mismatch on fill " + fill.id.text());
  if (fill.qty.is_zero()) return {};
  const bool had = open.has_value();
  if (had) kept = *open;
  const std::size_t before = closed.size();
  try {
    apply_to(open, key, fill, spec, closed);
    return {};
  } catch (const OutOfRange&) {
    if (had) open = std::move(kept);
    else open.reset();
    closed.erase(closed.begin() + static_cast<std::ptrdiff_t>(before), closed.end());
    return std::unexpected("amount out of range on fill " + fill.id.text());
  }
}

}  // namespace

std::expected<std::vector<ClosedTrip>, std::string> apply_fill(OpenTrips& trips, const core::Fill& fill,
                                                               const core::ContractSpec& spec) {
  // The key's trip is the only one a fill touches: taken out of the map for the fill and
  // put back after, unless it went flat.
  TradeKey key{fill.account_id.text(), fill.instrument.str()};
  const auto it = trips.find(key);
  std::optional<OpenTrip> open;
  if (it != trips.end()) open = std::move(it->second);
  OpenTrip kept;
  std::vector<ClosedTrip> closed;
  auto applied = apply_keeping(open, key, fill, spec, kept, closed);
  if (open) {
    if (it != trips.end()) it->second = std::move(*open);
    else trips.emplace(std::move(key), std::move(*open));
  } else if (it != trips.end()) {
    trips.erase(it);
  }
  if (!applied) return std::unexpected(std::move(applied.error()));
  return closed;
}

void warn_left_out(std::span<const LeftOutFill> left_out) {
  for (const LeftOutFill& f : left_out)
    spdlog::warn("corvane_journal::trades: {}; fill={} error={}", msg::kFillLeftOut, f.fill_id, f.error);
}

std::vector<RoundTrip> build_trades(std::span<const JournalFill> fills, core::ContractSpec spec,
                                    std::vector<LeftOutFill>* left_out) {
  std::vector<RoundTrip> out;
  if (fills.empty()) return out;
  spec.instrument = fills.front().fill.instrument;
  const FillRefs index(fills);

  // Each account's trip in a slot of its own, its key made once: the fills of one key
  // meet the same slot again and again, looked for where the last fill found its own.
  std::vector<std::pair<TradeKey, std::optional<OpenTrip>>> slots;
  std::size_t last = 0;
  const auto slot_of = [&](const core::Fill& fill) -> std::pair<TradeKey, std::optional<OpenTrip>>& {
    const std::string& account = fill.account_id.text();
    if (last < slots.size() && slots[last].first.first == account) return slots[last];
    for (last = 0; last < slots.size(); ++last)
      if (slots[last].first.first == account) return slots[last];
    return slots.emplace_back(TradeKey{account, spec.instrument.str()}, std::nullopt);
  };
  // Most keys' trips go in and out in two fills.
  out.reserve(fills.size() / 2 + 1);
  OpenTrip kept;
  std::vector<ClosedTrip> closed;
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
    auto& [key, open] = slot_of(fill);
    closed.clear();
    if (auto applied = apply_keeping(open, key, fill, spec, kept, closed); !applied) {
      LeftOutFill refused{fill.id.text(), std::move(applied.error())};
      if (left_out) left_out->push_back(std::move(refused));
      else warn_left_out(std::span<const LeftOutFill>(&refused, 1));
      continue;
    }
    for (ClosedTrip& c : closed) {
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
  // The open trips in key order.
  std::sort(slots.begin(), slots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, slot] : slots) {
    if (!slot || slot->holdings.empty()) continue;
    OpenTrip& open = *slot;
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
  // A few long trips leave most of the room unused: give it back.
  if (out.capacity() > 2 * out.size() + 16) out.shrink_to_fit();
  return out;
}

}  // namespace corvane::journal
