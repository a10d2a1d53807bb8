#pragma once
// Who made each recorded order change: matched against the audit of the program's own
// order-tool calls near the change, against the other changes of the period (a leg's
// entry, a bracket sibling's fill) and against the change's own kind, broker reason and
// stop rules. A change no call of the program explains is "outside" (another platform,
// or a broker that does not say). Computed when activity is read, never stored.
// Pure; safe from any thread.
#include <optional>
#include <vector>

#include "journal/activity/activity.hpp"
#include "journal/activity/audited_call.hpp"
#include "journal/activity/order_event.hpp"

namespace corvane::journal {

// One actor per event, in the order of `events`. `all_events` are every event of the
// period; `calls` the audited order calls of the period in audit order.
std::vector<Actor> attribute_events(const std::vector<const OrderEvent*>& events,
                                    const std::vector<const OrderEvent*>& all_events,
                                    const std::vector<AuditedOrderCall>& calls);

}  // namespace corvane::journal
