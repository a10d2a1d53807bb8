#pragma once
// The history of orders whose changes were never seen as they happened (the paper
// broker's orders, kept in their last state), rebuilt from that last state and the
// audit of the program's own order calls: "placed" at creation (credited to its placing
// call when one is found), each audited price change, the activation of a bracket leg
// at its entry's first fill, a last move to the stored price, the fill and the end.
// Each event shows the order as it stood after the change. Rebuilding twice gives the
// same event ids. Pure; safe from any thread. Nothing is numbered (`seq` 0) or stored.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/orders.hpp"
#include "journal/activity/audited_call.hpp"
#include "journal/model/order_event.hpp"
#include "journal/specs/contract_specs.hpp"

namespace corvane::journal {

// `orders` oldest first; `calls` in audit order; `first_fills` the time of each order's
// first fill; orders in `known` are left out. Sorted by time, then kind rank (placed,
// qty_changed, stop_moved, limit_moved, activated, ...); ties keep their order.
std::vector<OrderEvent> reconstruct_order_events(const std::vector<core::Order>& orders,
                                                 const std::vector<AuditedOrderCall>& calls,
                                                 const std::map<std::string, core::Timestamp>& first_fills,
                                                 const std::set<std::string>& known, const ContractSpecs& specs);

}  // namespace corvane::journal
