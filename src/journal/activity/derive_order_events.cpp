/*
 * Compares an order with a baseline: the previous state given or, when there is none, a copy of
 * the new order wound back to before its fills and its end. A difference in price, quantity,
 * status, trigger time or filled amount adds an event through one local helper, which gives them
 * all the same source and receive time. The checks do not run in rank order, so the closing sort
 * is what gives callers the promised sequence.
 */
#include "journal/activity/derive_order_events.hpp"

#include <algorithm>

namespace corvane::journal {

namespace {

using core::OrderStatus;

std::optional<double> number(const std::optional<core::Price>& p) {
  if (!p) return std::nullopt;
  return p->to_f64();
}

int kind_rank(OrderEventKind k) {
  switch (k) {
    case OrderEventKind::placed: return 0;
    case OrderEventKind::qty_changed: return 1;
    case OrderEventKind::stop_moved: return 2;
    case OrderEventKind::limit_moved: return 3;
    case OrderEventKind::activated: return 4;
    case OrderEventKind::triggered: return 5;
    case OrderEventKind::part_filled: return 6;
    case OrderEventKind::filled: return 7;
    case OrderEventKind::cancelled: return 8;
    case OrderEventKind::rejected: return 9;
    case OrderEventKind::expired: return 10;
  }
  return 11;
}

// A missing value differs from a present one, even from 0, and two missing values are equal.
// Present values are compared exactly, with no tolerance.
bool differ(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() != b.has_value() || (a && *a != *b);
}

}  // namespace

std::vector<OrderEvent> derive_order_events(const std::optional<core::Order>& prev_in, const core::Order& next,
                                            core::Timestamp received_at, EventSource source) {
  std::vector<OrderEvent> out;
  // An update time below 1 ns counts as unset, and the receive time stands in for it.
  const core::Timestamp at = next.updated_at.ns >= 1 ? next.updated_at : received_at;
  const bool live = source == EventSource::live;
  const std::optional<core::Timestamp> seen = live ? std::optional(received_at) : std::nullopt;
  const bool bounded = !live;
  auto add = [&](const core::Order& state, OrderEventKind kind, core::Timestamp ts, std::optional<double> from,
                 std::optional<double> to, bool approx) {
    out.push_back(OrderEvent::make(state, kind, ts, from, to, seen, source, approx));
  };

  core::Order prev;
  if (prev_in) {
    prev = *prev_in;
  } else {
    // The request is kept as it is, so a first sighting yields no move or quantity events. An
    // order first seen already filled for 3 gives placed, then filled from 0 to 3.
    prev = next;
    if (!core::is_live(next.status)) prev.status = OrderStatus::working;
    prev.filled_qty = core::Qty();
    prev.avg_fill_price.reset();
    prev.triggered_at.reset();
    prev.reason.reset();
    std::optional<double> to;
    switch (next.request.order_type) {
      case core::OrderType::stop:
      case core::OrderType::stop_limit: to = number(next.request.stop_price); break;
      case core::OrderType::limit: to = number(next.request.limit_price); break;
      default: break;
    }
    const core::Timestamp placed_at = next.created_at.ns >= 1 ? next.created_at : at;
    add(prev, OrderEventKind::placed, placed_at, std::nullopt, to, bounded);
  }

  if (next.request.order_type != core::OrderType::market) {
    const auto from = number(prev.request.stop_price), to = number(next.request.stop_price);
    if (differ(from, to)) add(next, OrderEventKind::stop_moved, at, from, to, bounded);
  }
  if (next.request.order_type != core::OrderType::market) {
    const auto from = number(prev.request.limit_price), to = number(next.request.limit_price);
    if (differ(from, to)) add(next, OrderEventKind::limit_moved, at, from, to, bounded);
  }
  if (prev.request.qty != next.request.qty)
    add(next, OrderEventKind::qty_changed, at, prev.request.qty.to_f64(), next.request.qty.to_f64(), bounded);
  // A held order found filled in one update still gets its activation, while one that goes from
  // held to cancelled gets none.
  if (prev.status == OrderStatus::held &&
      (core::is_live(next.status) || next.status == OrderStatus::filled) && next.status != OrderStatus::held)
    add(next, OrderEventKind::activated, at, std::nullopt, std::nullopt, bounded);
  // The trigger carries its own time, so it is exact even on a re-read and may sort before the
  // other changes.
  if (!prev.triggered_at && next.triggered_at)
    add(next, OrderEventKind::triggered, *next.triggered_at, std::nullopt, number(next.request.stop_price), false);

  bool fills_done = false;
  if (next.status == OrderStatus::filled) {
    // Seeing a filled order again without more quantity adds nothing, which keeps repeated updates
    // from doubling the fill.
    if (prev.status == OrderStatus::filled && !(next.filled_qty > prev.filled_qty)) {
      fills_done = true;
    } else {
      add(next, OrderEventKind::filled, at, prev.filled_qty.to_f64(), next.filled_qty.to_f64(), false);
    }
  } else if (next.filled_qty > prev.filled_qty) {
    add(next, OrderEventKind::part_filled, at, prev.filled_qty.to_f64(), next.filled_qty.to_f64(), false);
  }
  // One update can give both a part fill and an end: 2 filled and then cancelled yields
  // part_filled before cancelled at the same time.
  if (!fills_done && next.status != prev.status) {
    if (next.status == OrderStatus::cancelled) add(next, OrderEventKind::cancelled, at, std::nullopt, std::nullopt, false);
    if (next.status == OrderStatus::rejected) add(next, OrderEventKind::rejected, at, std::nullopt, std::nullopt, false);
    if (next.status == OrderStatus::expired) add(next, OrderEventKind::expired, at, std::nullopt, std::nullopt, false);
  }

  // Placed and triggered bring their own times, and quantity is checked after the prices although
  // it ranks before them.
  std::stable_sort(out.begin(), out.end(), [](const OrderEvent& a, const OrderEvent& b) {
    if (a.ts != b.ts) return a.ts < b.ts;
    return kind_rank(a.kind) < kind_rank(b.kind);
  });
  return out;
}

int event_kind_rank(OrderEventKind kind) { return kind_rank(kind); }

}  // namespace corvane::journal
