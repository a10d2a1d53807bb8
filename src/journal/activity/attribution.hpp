#pragma once
// Who made each recorded order change: matched against the audit of the program's own
// order-tool calls near the change, against the other changes of the period (a leg's
// entry, a bracket sibling's fill) and against the change's own kind, broker reason and
// stop rules. A change no call of the program explains is "outside" (another platform,
// or a broker that does not say). Computed when activity is read, never stored.
// Pure; safe from any thread.
#include <optional>
#include <vector>

#include "journal/model/activity.hpp"
#include "journal/activity/audited_call.hpp"
#include "journal/model/order_event.hpp"

namespace corvane::journal {

// One actor per event, in the order of `events`. `all_events` are every event of the
// period; `calls` the audited order calls of the period in audit order.
std::vector<Actor> attribute_events(const std::vector<const OrderEvent*>& events,
                                    const std::vector<const OrderEvent*>& all_events,
                                    const std::vector<AuditedOrderCall>& calls);

// The call that placed an order the paper broker stored: among the placing calls
// started from 30 s before the order's creation to 2 s after it (both included), the
// closest to its creation that places an order like its "placed" event (the first in
// audit order on a tie); none when no call qualifies.
const AuditedOrderCall* placing_call_for_stored_order(const std::vector<AuditedOrderCall>& calls,
                                                      const core::Order& order);

// A price or a distance written in a call's input: a JSON number, or a text that reads
// as one once trimmed; none for anything else.
std::optional<double> call_number(const core::json::Value& v);

}  // namespace corvane::journal
