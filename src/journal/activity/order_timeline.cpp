/*
 * Looks up an order's last event at or before a moment and derives from it whether the order works
 * and at what price. That answer can change just at an event or at the activation mark, so the
 * path and the searches test those moments instead of scanning the span. The lookup stops at the
 * first later event and therefore relies on the timeline's time order.
 */
#include "journal/activity/order_timeline.hpp"

#include <algorithm>

namespace corvane::journal {

namespace {

const OrderEvent* state_at(const OrderTimeline& tl, core::Timestamp t) {
  const OrderEvent* state = nullptr;
  for (const OrderEvent* e : tl.events) {
    if (e->ts > t) break;
    state = e;
  }
  return state;
}

bool live(core::OrderStatus s) {
  using S = core::OrderStatus;
  return s == S::pending_submit || s == S::working || s == S::partially_filled || s == S::pending_cancel;
}

bool works_at(const OrderTimeline& tl, core::Timestamp t) {
  const OrderEvent* state = state_at(tl, t);
  if (!state) return false;
  if (live(state->status)) return true;
  // A held leg needs no event of its own to start working: held since second 1 with activation at
  // second 5, it works from second 5 on.
  return state->status == core::OrderStatus::held && tl.activated_at && t >= *tl.activated_at;
}

std::optional<double> stands_at(const OrderTimeline& tl, const OrderEvent& state) {
  // The head fixes which price field is read, while the value comes from the state at hand.
  // Without a head the state serves as both.
  const OrderEvent& head = tl.head ? *tl.head : state;
  const bool limit_priced = head.order_type == core::OrderType::limit ||
                            (head.order_type == core::OrderType::market && head.role != core::OrderRole::stop_loss);
  return limit_priced ? state.limit_price : state.stop_price;
}

bool before_first(const OrderTimeline& tl, core::Timestamp t) {
  return tl.events.empty() || t < tl.events.front()->ts;
}

}  // namespace

bool stop_is_tighter(bool is_long, double candidate, double best) {
  return is_long ? candidate > best : candidate < best;
}

bool target_is_nearer(bool is_long, double candidate, double best) {
  return is_long ? candidate < best : candidate > best;
}

std::vector<PathStep> step_path(core::Timestamp start, core::Timestamp end,
                                const std::vector<OrderTimeline>& timelines, bool is_long,
                                const PriceBetter& better) {
  // The start is a point in its own right, so the path has a first step even when nothing works.
  // Earlier events need no point, as the lookup at the start finds them.
  std::vector<core::Timestamp> points = {start};
  for (const OrderTimeline& tl : timelines) {
    for (const OrderEvent* e : tl.events) {
      if (e->ts > start && e->ts <= end) points.push_back(e->ts);
    }
    if (tl.activated_at && *tl.activated_at > start && *tl.activated_at <= end) points.push_back(*tl.activated_at);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());

  std::vector<PathStep> path;
  for (const core::Timestamp b : points) {
    std::optional<double> best;
    for (const OrderTimeline& tl : timelines) {
      if (!works_at(tl, b)) continue;  // also false before the first event
      // The dereference relies on works_at having passed, which implies that a state exists.
      const std::optional<double> price = stands_at(tl, *state_at(tl, b));
      if (!price) continue;
      if (!best || better(is_long, *price, *best)) best = price;
    }
    // Losing the price is a change as well: 98, 98, none, 99 becomes three steps.
    if (path.empty() || path.back().price != best) path.push_back({b, best});
  }
  return path;
}

std::optional<core::Timestamp> first_working_at_or_after(const OrderTimeline& tl, core::Timestamp t) {
  // An order already working gives `t` itself, not the earlier moment it began.
  if (works_at(tl, t)) return t;
  std::vector<core::Timestamp> candidates;
  for (const OrderEvent* e : tl.events) {
    if (e->ts > t) candidates.push_back(e->ts);
  }
  if (tl.activated_at && *tl.activated_at > t) candidates.push_back(*tl.activated_at);
  // The activation mark is appended after the events, so sorting is needed for the earliest match
  // to be returned.
  std::sort(candidates.begin(), candidates.end());
  for (const core::Timestamp c : candidates) {
    if (!before_first(tl, c) && works_at(tl, c)) return c;
  }
  return std::nullopt;
}

bool works_within(const OrderTimeline& tl, core::Timestamp a, core::Timestamp b) {
  if (works_at(tl, a)) return true;
  for (const OrderEvent* e : tl.events) {
    if (e->ts > a && e->ts <= b && works_at(tl, e->ts)) return true;
  }
  // The mark may fall between two events, where the loop above does not look.
  if (tl.activated_at && *tl.activated_at > a && *tl.activated_at <= b && !before_first(tl, *tl.activated_at)) {
    const OrderEvent* state = state_at(tl, *tl.activated_at);
    if (state && (live(state->status) || state->status == core::OrderStatus::held)) return true;
  }
  return false;
}

}  // namespace corvane::journal
