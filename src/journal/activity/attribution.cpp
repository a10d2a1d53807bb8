/*
 * Decides which actor caused an order event. `attribute_events` builds one `Attributor` over the
 * period's events and calls, then asks it about each event. An event whose call id is among the
 * calls is settled by that call; otherwise its kind selects the matching rules to try, and
 * `nearest` takes the matching call that started closest to the event. What no call explains falls
 * to the market, the broker or "outside". `placing_call_for_stored_order` reuses the placing rule
 * with a time window of its own.
 */
#include "journal/activity/attribution.hpp"

#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "core/decimal.hpp"
#include "core/json/declare.hpp"
#include "core/unicode_space.hpp"

namespace corvane::journal {

namespace {

using core::json::Value;

// Nanoseconds. An event may precede the start of the call that explains it by up to 2 s and follow
// its end by up to 10 s; see `near`.
constexpr std::int64_t kBefore = 2'000'000'000;
constexpr std::int64_t kAfter = 10'000'000'000;
constexpr std::int64_t kSiblingWindow = 5'000'000'000;

// An input that did not parse is null, not an object, so lookups on such a call give null here and
// the rules that need a field do not match.
const Value* field(const AuditedOrderCall& c, std::string_view key) {
  if (!c.input.is_object()) return nullptr;
  return c.input.find(key);
}

// A missing key and a value of another kind both give none. The view refers to text held by the
// call, so the call must outlive it.
std::optional<std::string_view> text_field(const AuditedOrderCall& c, std::string_view key) {
  const Value* v = field(c, key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string_view(v->as_string());
}

// Booleans and texts are not numbers here. Integers beyond 2^53 may be rounded by the conversion
// to double.
std::optional<double> number_of(const Value& v) {
  switch (v.kind()) {
    case core::json::Kind::unsigned_int: return static_cast<double>(v.as_uint());
    case core::json::Kind::signed_int: return static_cast<double>(v.as_int());
    case core::json::Kind::floating: return v.as_double();
    default: return std::nullopt;
  }
}

// A number, or a text read as one; none for anything else or a text that does not read.
std::optional<double> number_or_text(const Value& v) {
  if (auto n = number_of(v)) return n;
  if (!v.is_string()) return std::nullopt;
  auto d = core::parse_decimal_text(core::trim_unicode_space(v.as_string()));
  if (!d) return std::nullopt;
  return d->to_f64();
}

// A copy is judged as the tool named in its "copyOf". Without that text the result is empty, which
// equals none of the tool names tested below.
std::string_view effective_tool(const AuditedOrderCall& c) {
  if (c.tool != "orders.copy") return c.tool;
  if (auto of = text_field(c, "copyOf")) return *of;
  return {};
}

// Prefers the time the change was seen over its own timestamp when measuring distance to calls.
// `sibling_filled` compares the plain `ts` of two events instead.
core::Timestamp event_time(const OrderEvent& e) { return e.seen_at ? *e.seen_at : e.ts; }

// A call without a finish time ends where it starts. One running from 100 s to 103 s covers events
// from 98 s to 113 s, both ends included.
bool near(const AuditedOrderCall& c, core::Timestamp t) {
  const std::int64_t end = c.finished_at ? c.finished_at->ns : c.started_at.ns;
  return c.started_at.ns - kBefore <= t.ns && t.ns <= end + kAfter;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

// A call that names no instrument matches every one. Otherwise the parts before the first dot are
// compared without regard to ASCII case, and the call's part must be a prefix of the event's: "es"
// matches "ESM5.X", but "ESM5" does not match "ES.X". An empty part matches nothing.
bool instrument_matches(const AuditedOrderCall& c, const OrderEvent& e) {
  const auto given = text_field(c, "instrument");
  if (!given) return true;
  const std::string mine = ascii_upper(given->substr(0, given->find('.')));
  const std::string theirs = ascii_upper(std::string_view(e.instrument).substr(0, e.instrument.find('.')));
  return !mine.empty() && theirs.starts_with(mine);
}

// A call without a text "accountId" matches no event.
bool same_account(const AuditedOrderCall& c, const OrderEvent& e) {
  const auto account = text_field(c, "accountId");
  return account && *account == e.account_id;
}

// `key` names the array to search in an `orders.protect` input: "entries" with the id of a leg's
// entry, or "orders" with the order's own id. Elements that are not text are skipped.
bool call_lists_order(const AuditedOrderCall& c, const OrderEvent& e, core::Timestamp t, std::string_view key,
                      std::string_view id) {
  if (!near(c, t) || c.tool != "orders.protect" || !same_account(c, e)) return false;
  const Value* list = field(c, key);
  if (!list || !list->is_array()) return false;
  for (const Value& v : list->as_array())
    if (v.is_string() && v.as_string() == id) return true;
  return false;
}

// Makes no time test, so the caller must bound the time: `nearest` does it with `near`,
// `placing_call_for_stored_order` with its own window. Side and type are compared as their JSON
// words.
bool call_places_order(const AuditedOrderCall& c, const OrderEvent& e) {
  const std::string_view tool = effective_tool(c);
  if (tool == "orders.submit" || tool == "orders.create_draft") {
    const auto side = text_field(c, "side");
    const auto type = text_field(c, "orderType");
    return same_account(c, e) && side && *side == core::json::word_of(e.side) && type &&
           *type == core::json::word_of(e.order_type) && instrument_matches(c, e);
  }
  // A reversal names no side or type, so it is matched to market orders by account and instrument.
  if (tool == "orders.reverse")
    return e.order_type == core::OrderType::market && same_account(c, e) && instrument_matches(c, e);
  return false;
}

bool call_flattens_exit(const AuditedOrderCall& c, const OrderEvent& e, core::Timestamp t) {
  return near(c, t) && effective_tool(c) == "orders.flatten" && same_account(c, e) && instrument_matches(c, e);
}

bool call_cancels_order(const AuditedOrderCall& c, const OrderEvent& e, core::Timestamp t) {
  if (!near(c, t)) return false;
  const std::string_view tool = effective_tool(c);
  // The entry's id counts as well, so cancelling an entry also explains the cancellation of its
  // bracket legs.
  if (tool == "orders.cancel") {
    const auto id = text_field(c, "orderId");
    return id && (*id == e.order_id || (e.parent_id && *id == *e.parent_id));
  }
  if (tool == "orders.cancel_all" || tool == "orders.flatten" || tool == "orders.reverse")
    return same_account(c, e) && instrument_matches(c, e);
  return false;
}

// Matches a moved stop, a moved limit or a changed quantity. A breakeven call explains price moves
// but not quantity changes; a modify must name the order, or the entry when a leg's quantity
// changed.
bool call_changes_order(const AuditedOrderCall& c, const OrderEvent& e, core::Timestamp t) {
  if (!near(c, t)) return false;
  const std::string_view tool = effective_tool(c);
  const bool qty_change = e.kind == OrderEventKind::qty_changed;
  if (tool == "orders.breakeven") return !qty_change && same_account(c, e) && instrument_matches(c, e);
  if (tool != "orders.modify") return false;
  const auto id = text_field(c, "orderId");
  const bool by_order = id && *id == e.order_id;
  const bool by_entry = id && e.parent_id && *id == *e.parent_id;
  // The event's kind picks the input key that must hold the new value: a moved stop is checked
  // against "stopPrice", not against a "qty" in the same call.
  const std::string_view key = e.kind == OrderEventKind::stop_moved    ? "stopPrice"
                               : e.kind == OrderEventKind::limit_moved ? "limitPrice"
                                                                       : "qty";
  const Value* v = field(c, key);
  // Without a number or text to compare, naming the order is enough.
  if (!v || v->is_null() || v->is_bool() || v->is_array() || v->is_object()) return by_order || (by_entry && qty_change);
  if (by_order) {
    const auto value = number_or_text(*v);
    if (!value) return v->is_string();  // a text that does not read still names the order
    // The written value must agree with the event's new one: a stop moved to 4990.25 matches
    // "4990.25" but not 4990.5. The tolerance absorbs floating-point error.
    if (e.to && std::abs(*value - *e.to) < 1e-9) return true;
  }
  // A modify of the entry explains a leg's new quantity without comparing the numbers.
  return by_entry && qty_change;
}

// Ties a bracket leg to the call that submitted its entry, by price: the event's `to` must equal
// the level in the call's "bracket". Roles other than take-profit are compared with "stopLoss".
bool call_places_leg(const AuditedOrderCall& c, const OrderEvent& e, core::Timestamp t) {
  if (!near(c, t)) return false;
  const std::string_view tool = effective_tool(c);
  if ((tool != "orders.submit" && tool != "orders.create_draft") || !same_account(c, e)) return false;
  const Value* bracket = field(c, "bracket");
  if (!bracket || !bracket->is_object()) return false;
  const Value* level = bracket->find(e.role == core::OrderRole::take_profit ? "takeProfit" : "stopLoss");
  if (!level || !e.to) return false;
  const auto value = number_or_text(*level);
  return value && std::abs(*e.to - *value) < 1e-9;
}

// An `orders.protect` call is credited to the program itself, whatever its origin, and carries the
// call's summary. For other tools the origin decides between trader, analyst and client.
Actor actor_for_call(const AuditedOrderCall& c) {
  Actor a;
  a.call_id = c.call_id;
  if (c.tool == "orders.protect") {
    a.kind = ActorKind::corvane;
    a.via = "orders.protect";
    a.summary = c.summary;
    return a;
  }
  // The tool's own name is kept, so a copy shows "orders.copy" although it was matched as the tool
  // it copies.
  a.via = c.tool;
  if (c.origin.is_user()) a.kind = ActorKind::trader;
  else if (const auto* agent = c.origin.agent()) {
    a.kind = ActorKind::analyst;
    a.session_id = agent->session_id.text();
  } else a.kind = ActorKind::client;
  return a;
}

Actor by(ActorKind kind, std::optional<std::string> via = std::nullopt) {
  Actor a;
  a.kind = kind;
  a.via = std::move(via);
  return a;
}

// Keeps references to both vectors and pointers to their elements, so these must outlive the
// object and stay unchanged meanwhile.
class Attributor {
 public:
  Attributor(const std::vector<const OrderEvent*>& all, const std::vector<AuditedOrderCall>& calls)
      : all_(all), calls_(calls) {
    // When an id occurs twice, the later entry replaces the earlier one, here and in `placed_`.
    for (const auto& c : calls) by_id_[c.call_id] = &c;
    for (const OrderEvent* e : all)
      if (e->kind == OrderEventKind::placed) placed_[e->order_id] = e;
  }

  Actor of(const OrderEvent& e) const {
    const core::Timestamp t = event_time(e);
    // A call id not found among the calls is no answer; the rules below still run.
    if (e.call_id)
      if (auto it = by_id_.find(*e.call_id); it != by_id_.end()) return actor_for_call(*it->second);
    switch (e.kind) {
      case OrderEventKind::triggered:
      case OrderEventKind::part_filled:
      case OrderEventKind::filled: return by(ActorKind::market);
      case OrderEventKind::activated: return by(ActorKind::broker, "bracket");
      case OrderEventKind::rejected:
      case OrderEventKind::expired: return by(ActorKind::broker);
      case OrderEventKind::placed: {
        if (!e.parent_id) return placement(e);
        // A leg is first sought among the entries of a protect call. Failing that, it takes the
        // actor of its entry's placement, even if that is "outside"; the bracket prices are tried
        // only when the entry's placed event is not in the period.
        if (auto a = protect(e, t, "entries", *e.parent_id)) return *a;
        if (auto p = placed_.find(*e.parent_id); p != placed_.end()) return placement(*p->second);
        if (auto c = nearest(t, [&](const AuditedOrderCall& c) { return call_places_leg(c, e, t); }))
          return actor_for_call(*c);
        return by(ActorKind::outside);
      }
      case OrderEventKind::cancelled: {
        if (auto a = protect(e, t, "orders", e.order_id)) return *a;
        if (auto c = nearest(t, [&](const AuditedOrderCall& c) { return call_cancels_order(c, e, t); }))
          return actor_for_call(*c);
        // Tried after the calls, so an explicit cancel wins over a sibling's fill.
        if (sibling_filled(e)) return by(ActorKind::broker, "bracket");
        if (e.reason) {
          const std::string_view r = core::trim_unicode_space(*e.reason);
          // A blank reason or exactly "Cancelled." tells nothing about the cause and leaves the
          // change "outside".
          if (!r.empty() && *e.reason != "Cancelled.") return by(ActorKind::broker, "bracket");
        }
        return by(ActorKind::outside);
      }
      case OrderEventKind::stop_moved:
      case OrderEventKind::limit_moved:
      case OrderEventKind::qty_changed: {
        if (auto a = protect(e, t, "orders", e.order_id)) return *a;
        if (auto c = nearest(t, [&](const AuditedOrderCall& c) { return call_changes_order(c, e, t); }))
          return actor_for_call(*c);
        // With no call to explain it, a leg's new quantity is put down to the broker keeping the
        // bracket in step.
        if (e.kind == OrderEventKind::qty_changed && e.parent_id) return by(ActorKind::broker, "bracket");
        if (e.kind == OrderEventKind::stop_moved && e.stop_rules) {
          // Trailing is tested first, so a stop with both rules is credited to "trailing".
          if (e.stop_rules->trail) return by(ActorKind::broker, "trailing");
          if (e.stop_rules->breakeven) return by(ActorKind::broker, "breakeven");
        }
        return by(ActorKind::outside);
      }
    }
    return by(ActorKind::outside);
  }

 private:
  // Applies `near` before the rule, then compares gaps to the call's start, not its end. The
  // strict comparison keeps the earlier call in the list on a tie: starts at 98 s and 102 s for an
  // event at 100 s give whichever is listed first.
  template <class Rule>
  const AuditedOrderCall* nearest(core::Timestamp t, Rule&& rule) const {
    const AuditedOrderCall* best = nullptr;
    std::int64_t best_gap = 0;
    for (const auto& c : calls_) {
      if (!near(c, t) || !rule(c)) continue;
      const std::int64_t gap = std::llabs(c.started_at.ns - t.ns);
      if (!best || gap < best_gap) {
        best = &c;
        best_gap = gap;
      }
    }
    return best;
  }

  // `p` may be the entry of the leg being asked about, so the time and call id are taken from `p`,
  // not from the leg.
  Actor placement(const OrderEvent& p) const {
    const core::Timestamp t = event_time(p);
    if (p.call_id)
      if (auto it = by_id_.find(*p.call_id); it != by_id_.end()) return actor_for_call(*it->second);
    // Comes before the matching by time, so a liquidation is not credited to a similar order call
    // made close by.
    if (p.reason && p.reason->size() >= 10 && p.reason->starts_with("Liquidated"))
      return by(ActorKind::broker, "liquidation");
    if (auto c = nearest(t, [&](const AuditedOrderCall& c) { return call_places_order(c, p); }))
      return actor_for_call(*c);
    if (p.role == core::OrderRole::exit)
      if (auto c = nearest(t, [&](const AuditedOrderCall& c) { return call_flattens_exit(c, p, t); }))
        return actor_for_call(*c);
    if (auto a = protect(p, t, "orders", p.order_id)) return *a;
    return by(ActorKind::outside);
  }

  // A protect call with "merge" true is passed on to the nearest `orders.merge_brackets` call on
  // the same account, whose origin then names the actor. If there is none, the protect call itself
  // is credited.
  std::optional<Actor> protect(const OrderEvent& e, core::Timestamp t, std::string_view key, std::string_view id) const {
    const AuditedOrderCall* c = nearest(t, [&](const AuditedOrderCall& c) { return call_lists_order(c, e, t, key, id); });
    if (!c) return std::nullopt;
    if (const Value* merge = field(*c, "merge"); merge && merge->is_bool() && merge->as_bool()) {
      const AuditedOrderCall* m = nearest(t, [&](const AuditedOrderCall& m) {
        return m.tool == "orders.merge_brackets" && same_account(m, e);
      });
      if (m) return actor_for_call(*m);
    }
    return actor_for_call(*c);
  }

  // Looks for a fill of another order with the same parent, at most 5 s before the cancellation.
  // For a fill at 10 s, a cancellation at 14 s counts, but one at 9 s or 16 s does not.
  bool sibling_filled(const OrderEvent& e) const {
    if (!e.parent_id) return false;
    for (const OrderEvent* s : all_) {
      if (s->order_id == e.order_id || s->parent_id != e.parent_id) continue;
      if (s->kind != OrderEventKind::part_filled && s->kind != OrderEventKind::filled) continue;
      const std::int64_t gap = e.ts.ns - s->ts.ns;
      if (gap >= 0 && gap <= kSiblingWindow) return true;
    }
    return false;
  }

  const std::vector<const OrderEvent*>& all_;
  const std::vector<AuditedOrderCall>& calls_;
  std::unordered_map<std::string, const AuditedOrderCall*> by_id_;
  std::unordered_map<std::string, const OrderEvent*> placed_;
};

}  // namespace

std::vector<Actor> attribute_events(const std::vector<const OrderEvent*>& events,
                                    const std::vector<const OrderEvent*>& all_events,
                                    const std::vector<AuditedOrderCall>& calls) {
  // Built from all events of the period, so an entry or a sibling's fill is found even when it is
  // not among the `events` asked about.
  const Attributor who(all_events, calls);
  std::vector<Actor> out;
  out.reserve(events.size());
  for (const OrderEvent* e : events) out.push_back(who.of(*e));
  return out;
}

const AuditedOrderCall* placing_call_for_stored_order(const std::vector<AuditedOrderCall>& calls,
                                                      const core::Order& order) {
  constexpr std::int64_t kPlacedBefore = 30'000'000'000;
  constexpr std::int64_t kPlacedAfter = 2'000'000'000;
  // A temporary placed event lets the stored order go through the same rule as recorded ones.
  const OrderEvent placed = OrderEvent::make(order, OrderEventKind::placed, order.created_at, std::nullopt,
                                             std::nullopt, std::nullopt, EventSource::stored, true);
  const std::int64_t at = order.created_at.ns;
  const AuditedOrderCall* best = nullptr;
  for (const AuditedOrderCall& c : calls) {
    // Measures from the call's start alone; a finish time does not extend this window.
    if (c.started_at.ns < at - kPlacedBefore || c.started_at.ns > at + kPlacedAfter) continue;
    if (!call_places_order(c, placed)) continue;
    if (!best || std::llabs(at - c.started_at.ns) < std::llabs(at - best->started_at.ns)) best = &c;
  }
  return best;
}

std::optional<double> call_number(const core::json::Value& v) { return number_or_text(v); }

}  // namespace corvane::journal
