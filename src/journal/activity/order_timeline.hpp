#pragma once
// One order's events over a trade, and the stop and target step paths drawn from several.
// An order works at t when its last event at or before t is live (pending_submit, working,
// partially_filled, pending_cancel), or held once its bracket leg is activated; it stands
// at its stop price, or at its limit price when the head is a limit order or a market
// order that is not a stop loss. A path step holds from its time until the next; a step
// without a price means nothing worked. Pure; safe from any thread.
#include <functional>
#include <optional>
#include <vector>

#include "journal/model/activity.hpp"
#include "journal/model/order_event.hpp"

namespace corvane::journal {

struct OrderTimeline {
  std::vector<const OrderEvent*> events;  // in time order, at least one
  std::optional<core::Timestamp> activated_at;
  const OrderEvent* head = nullptr;
};

using PriceBetter = std::function<bool(bool is_long, double candidate, double best)>;

bool stop_is_tighter(bool is_long, double candidate, double best);
bool target_is_nearer(bool is_long, double candidate, double best);

// Oldest first; the first step is at `start`; a step only where the price changes. Of the
// orders counting at a moment, the first (in the given order) is replaced only by a better one.
std::vector<PathStep> step_path(core::Timestamp start, core::Timestamp end,
                                const std::vector<OrderTimeline>& timelines, bool is_long,
                                const PriceBetter& better);

std::optional<core::Timestamp> first_working_at_or_after(const OrderTimeline& timeline, core::Timestamp t);

// Whether the order works at some moment of [a, b].
bool works_within(const OrderTimeline& timeline, core::Timestamp a, core::Timestamp b);

}  // namespace corvane::journal
