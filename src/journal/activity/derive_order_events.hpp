#pragma once
// One order update turned into the order's new events, by comparing its whole new state
// with the last state the journal holds of it: placed, stop or limit moved, quantity
// changed, activated, triggered, part filled or filled, cancelled, rejected, expired.
// Events of a re-read (not seen live) whose time is only a bound are marked approximate.
// Pure; safe from any thread. Nothing is stored or numbered here.
#include <optional>
#include <vector>

#include "core/orders.hpp"
#include "journal/model/order_event.hpp"

namespace corvane::journal {

// Sorted by time, equal times by kind (placed, qty_changed, stop_moved, limit_moved,
// activated, triggered, part_filled, filled, cancelled, rejected, expired).
std::vector<OrderEvent> derive_order_events(const std::optional<core::Order>& prev, const core::Order& next,
                                            core::Timestamp received_at, EventSource source);

// The rank of a kind among events at one time, in the order above.
int event_kind_rank(OrderEventKind kind);

}  // namespace corvane::journal
