/*
 * Replays audited calls over a stripped copy of each stored order to rebuild its events. The
 * placing price comes first, then the matching modify calls and the activation mark in time order,
 * and last the fill and the end as the stored order shows them. The copy `t`, the running price
 * `r` and `known_price` carry the state between steps, so each change to the copy must come before
 * the event made from it. Prices that no call explains are closed with an approximate move, and
 * the events of all orders are finally sorted together.
 */
#include "journal/activity/reconstruct_order_events.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "core/decimal.hpp"
#include "journal/activity/attribution.hpp"
#include "journal/activity/derive_order_events.hpp"

namespace corvane::journal {

namespace {

using core::json::Value;
using core::OrderType;

constexpr double kSamePrice = 1e-9;

// Market orders are read by their limit price here. Stop-limit orders follow their stop price, so
// changes to their limit price are not replayed.
bool priced_by_limit(OrderType t) { return t == OrderType::market || t == OrderType::limit; }

std::string_view price_key(OrderType t) { return priced_by_limit(t) ? "limitPrice" : "stopPrice"; }

OrderEventKind moved_kind(OrderType t) {
  return priced_by_limit(t) ? OrderEventKind::limit_moved : OrderEventKind::stop_moved;
}

void set_price(core::Order& o, std::optional<double> v) {
  auto& field = priced_by_limit(o.request.order_type) ? o.request.limit_price : o.request.stop_price;
  // Cleared first, so an absent value, or one that cannot be turned into a decimal, leaves no old
  // price behind.
  field.reset();
  if (!v) return;
  if (auto d = core::decimal_from_f64(*v)) field = core::Price(*d);
}

std::optional<double> member_price(const Value& input, std::string_view key) {
  if (!input.is_object()) return std::nullopt;
  const Value* v = input.find(key);
  if (!v) return std::nullopt;
  return call_number(*v);
}

struct Step {
  core::Timestamp at;
  const AuditedOrderCall* call = nullptr;  // none: the activation mark
};

// The price a bracket leg got from its entry's placing call: written in the bracket, else
// its tick distance from the entry's average fill price.
std::optional<double> leg_price(const AuditedOrderCall& call, const core::Order& leg, const core::Order& parent,
                                const ContractSpecs& specs) {
  if (!call.input.is_object()) return std::nullopt;
  const Value* bracket = call.input.find("bracket");
  if (!bracket || !bracket->is_object()) return std::nullopt;
  const bool target = leg.role == core::OrderRole::take_profit;
  // A price written in the bracket wins over a tick distance, which also needs the parent's
  // average fill and the contract's tick size.
  if (auto p = member_price(*bracket, target ? "takeProfit" : "stopLoss")) return p;
  auto ticks = member_price(*bracket, target ? "targetTicks" : "stopTicks");
  if (!ticks || !parent.avg_fill_price) return std::nullopt;
  const auto spec = specs.find(leg.request.instrument.str());
  if (spec == specs.end()) return std::nullopt;
  const double distance = *ticks * spec->second.tick_size.to_f64();
  const bool buy = parent.request.side == core::Side::buy;
  const double avg = parent.avg_fill_price->to_f64();
  // Long targets and short stops lie above the entry, the other two below. With a long average of
  // 100, a tick of 0.25 and 8 ticks, the target is 102 and the stop 98.
  return (target == buy) ? avg + distance : avg - distance;
}

}  // namespace

std::vector<OrderEvent> reconstruct_order_events(const std::vector<core::Order>& orders,
                                                 const std::vector<AuditedOrderCall>& calls,
                                                 const std::map<std::string, core::Timestamp>& first_fills,
                                                 const std::set<std::string>& known, const ContractSpecs& specs) {
  std::unordered_map<std::string, const core::Order*> by_id;
  // Known orders are indexed too, so a leg can still find a parent that is itself skipped below.
  for (const core::Order& o : orders) by_id[o.id.text()] = &o;
  std::vector<AuditedOrderCall> placing;
  for (const AuditedOrderCall& c : calls)
    if (c.tool == "orders.submit" || c.tool == "orders.create_draft") placing.push_back(c);

  std::vector<OrderEvent> out;
  for (const core::Order& order : orders) {
    if (known.contains(order.id.text())) continue;
    const OrderType type = order.request.order_type;
    const std::string_view key = price_key(type);

    // The price the placing call gave, and the call credited with the placement.
    std::optional<double> call_price;
    const AuditedOrderCall* credited = nullptr;
    const core::Order* parent = nullptr;
    if (order.parent_id)
      if (auto it = by_id.find(order.parent_id->text()); it != by_id.end()) parent = it->second;
    // A bracket leg is placed by its entry's call, so the search uses the parent. The call is
    // credited just when it yields a price for the leg. A leg whose parent is not among the orders
    // is looked up like any other order.
    if (parent) {
      if (const AuditedOrderCall* c = placing_call_for_stored_order(placing, *parent)) {
        call_price = leg_price(*c, order, *parent, specs);
        if (call_price) credited = c;
      }
    } else if (const AuditedOrderCall* c = placing_call_for_stored_order(placing, order)) {
      credited = c;
      call_price = member_price(c->input, key);
    }

    std::vector<Step> steps;
    for (const AuditedOrderCall& c : calls)
      if (audited_modify_matches(c, order, key)) steps.push_back({c.started_at, &c});
    // Calls at the same time keep the order in which they were given.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });

    std::optional<double> snapshot;
    if ((type == OrderType::stop || type == OrderType::stop_limit) && order.request.stop_price)
      snapshot = order.request.stop_price->to_f64();
    else if (type == OrderType::limit && order.request.limit_price) snapshot = order.request.limit_price->to_f64();

    std::optional<double> r = call_price ? call_price : snapshot;
    // The stored price is the last one, so it counts as the placing price only when no modify call
    // matched. With a stored 98, one matching modify and no placing price, the order is placed
    // without a price.
    bool known_price = call_price.has_value() || (snapshot.has_value() && steps.empty());

    // Starts from the stored order with fills and reason removed, so early events do not show what
    // came later. An order with a parent starts as held.
    core::Order t = order;
    t.status = order.parent_id ? core::OrderStatus::held : core::OrderStatus::working;
    t.filled_qty = core::Qty();
    t.avg_fill_price.reset();
    t.reason.reset();
    set_price(t, known_price ? r : std::nullopt);

    std::vector<OrderEvent> events;
    // Without a credited call the placement is marked approximate and its source is the stored
    // order.
    OrderEvent placed = OrderEvent::make(t, OrderEventKind::placed, order.created_at, std::nullopt,
                                         known_price ? r : std::nullopt, std::nullopt,
                                         credited ? EventSource::audit : EventSource::stored, credited == nullptr);
    if (credited) placed.call_id = credited->call_id;
    events.push_back(std::move(placed));

    // The activation mark goes first among steps at its time.
    if (order.parent_id)
      if (auto f = first_fills.find(order.parent_id->text()); f != first_fills.end() && f->second <= order.updated_at) {
        // The binary search depends on the sort above. It finds the first step not earlier than
        // the mark, which puts the activation ahead of moves at the same time.
        auto pos = std::lower_bound(steps.begin(), steps.end(), f->second,
                                    [](const Step& s, core::Timestamp at) { return s.at < at; });
        steps.insert(pos, Step{f->second, nullptr});
      }
    for (const Step& s : steps) {
      if (!s.call) {
        // The status stays on the copy, so moves replayed after this show a working order.
        t.status = core::OrderStatus::working;
        events.push_back(OrderEvent::make(t, OrderEventKind::activated, s.at, std::nullopt, std::nullopt, std::nullopt,
                                          EventSource::stored, false));
        continue;
      }
      const auto v = member_price(s.call->input, key);
      if (!v) continue;
      // A call that repeats the current price is no move. While the price is still unknown the
      // event is kept, without a start price.
      if (known_price && r && std::abs(*v - *r) < kSamePrice) continue;
      set_price(t, v);
      OrderEvent moved = OrderEvent::make(t, moved_kind(type), s.call->started_at, known_price ? r : std::nullopt, v,
                                          std::nullopt, EventSource::audit, false);
      moved.call_id = s.call->call_id;
      events.push_back(std::move(moved));
      r = v;
      known_price = true;
    }
    // The calls may not account for the stored price: placed at 100, modified to 101 and stored at
    // 102 adds a move from 101 to 102. Its time is the last update, hence approximate.
    if (snapshot && known_price && r && std::abs(*snapshot - *r) >= kSamePrice) {
      set_price(t, snapshot);
      events.push_back(OrderEvent::make(t, moved_kind(type), order.updated_at, r, snapshot, std::nullopt,
                                        EventSource::stored, true));
    }
    const double q = order.filled_qty.to_f64();
    // The stored order holds just the total, so fills of 1 and 2 become one event from 0 to 3. A
    // filled status gives an event even with quantity 0.
    if (q > 0 || order.status == core::OrderStatus::filled) {
      const bool whole = order.status == core::OrderStatus::filled;
      t.status = whole ? core::OrderStatus::filled : core::OrderStatus::partially_filled;
      t.filled_qty = order.filled_qty;
      t.avg_fill_price = order.avg_fill_price;
      events.push_back(OrderEvent::make(t, whole ? OrderEventKind::filled : OrderEventKind::part_filled,
                                        order.updated_at, 0.0, q, std::nullopt, EventSource::stored, false));
    }
    std::optional<OrderEventKind> end;
    if (order.status == core::OrderStatus::cancelled) end = OrderEventKind::cancelled;
    else if (order.status == core::OrderStatus::rejected) end = OrderEventKind::rejected;
    else if (order.status == core::OrderStatus::expired) end = OrderEventKind::expired;
    // A part-filled order that was cancelled gets both events at the same update time, and the
    // rank puts the fill first.
    if (end) {
      t.status = order.status;
      // The reason returns here, so that it appears on the closing event alone.
      t.reason = order.reason;
      events.push_back(OrderEvent::make(t, *end, order.updated_at, std::nullopt, std::nullopt, std::nullopt,
                                        EventSource::stored, false));
    }
    for (OrderEvent& e : events) out.push_back(std::move(e));
  }
  // Orders were rebuilt one after another, so their events must be merged by time. Ties within one
  // time and kind keep the order of `orders`.
  std::stable_sort(out.begin(), out.end(), [](const OrderEvent& a, const OrderEvent& b) {
    if (a.ts != b.ts) return a.ts < b.ts;
    return event_kind_rank(a.kind) < event_kind_rank(b.kind);
  });
  return out;
}

}  // namespace corvane::journal
