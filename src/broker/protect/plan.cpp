/*
 * Turns a position's signed quantity and its orders into a sorted list of cancel, resize, re-price
 * and attach steps; nothing here sends an order. Live legs are first paired into brackets by
 * parent entry, then helpers append steps and lower or raise the legs' remaining sizes in place,
 * so a later pass plans on the result of an earlier one. Legs point into the request's order list,
 * which must stay unchanged while a plan is built. A leg still in flight gets no step; the plan is
 * marked unsettled instead where that matters. The anchor and adopted keys go from one build to
 * the next through the returned memory.
 */
#include "broker/protect/plan.hpp"

#include <algorithm>

#include "broker/amounts.hpp"

namespace corvane::broker::protect {

namespace {

using core::ExactDecimal;
using core::Order;
using core::OrderRole;
using core::OrderStatus;

ExactDecimal at_least_zero(const ExactDecimal& v) { return v < ExactDecimal() ? ExactDecimal() : v; }

// An order with a pending cancel does not count as ended: it can still fill, so collect_brackets
// handles it apart.
bool ended(OrderStatus s) {
  return s == OrderStatus::filled || s == OrderStatus::cancelled || s == OrderStatus::rejected ||
         s == OrderStatus::expired;
}

// The pointer leads into the given vector, so it holds only while that vector is left unchanged.
const Order* find_order(const std::vector<Order>& orders, const core::OrderId& id) {
  for (const auto& o : orders)
    if (o.id == id) return &o;
  return nullptr;
}

bool listed(const std::vector<core::OrderId>& ids, const core::OrderId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

PositionSide side_of(const ExactDecimal& qty) {
  if (qty.is_zero()) return PositionSide::none;
  return qty.negative() ? PositionSide::short_side : PositionSide::long_side;
}

// The side that closes the position.
core::Side exit_side(const ExactDecimal& qty) { return qty.negative() ? core::Side::buy : core::Side::sell; }

// An order filled beyond its requested quantity counts as zero remaining, so it cannot lower a sum
// of leg sizes.
ExactDecimal remaining_of(const Order& o) { return at_least_zero(sub(o.request.qty, o.filled_qty)); }

// The flag tells whether the order's side closes the current position. It is false for a flat one,
// where no side does.
struct Standalone {
  ProtectiveLeg leg;
  bool exit_side = false;
};

// Reduce-only orders without a parent that rest: they protect like legs.
std::vector<Standalone> standalone_exits(const PlanRequest& r) {
  std::vector<Standalone> out;
  for (const auto& o : r.orders) {
    const bool live = o.status == OrderStatus::pending_submit || o.status == OrderStatus::held ||
                      o.status == OrderStatus::working || o.status == OrderStatus::partially_filled;
    if (!o.request.reduce_only || o.parent_id || !live || o.request.order_type == core::OrderType::market) continue;
    // Orders with the stop_loss or take_profit role are left to collect_brackets; taking them here
    // too would plan the same order twice.
    if (o.role != OrderRole::entry && o.role != OrderRole::exit) continue;
    ProtectiveLeg leg;
    leg.remaining = remaining_of(o);
    leg.order = &o;
    // The kind comes from the order type, not the role: stop and stop-limit orders count as stops,
    // the rest as targets.
    leg.kind = (o.request.order_type == core::OrderType::stop || o.request.order_type == core::OrderType::stop_limit)
                   ? OrderRole::stop_loss
                   : OrderRole::take_profit;
    leg.in_flight = o.status == OrderStatus::pending_submit || o.status == OrderStatus::held || listed(r.in_flight, o.id);
    out.push_back({leg, !r.qty.is_zero() && o.request.side == exit_side(r.qty)});
  }
  return out;
}

void cancel_leg(const ProtectiveLeg& leg, StepReason reason, std::vector<PlanStep>& steps) {
  steps.push_back(CancelStep{leg.order->id, leg.kind, reason});
}

// Picks the asked brackets whose entry has ended. Without `all`, only those that ended with no
// fill are returned, since a filled entry's request may still be attached later. An entry not
// found among the orders is left out, so its request is kept.
std::vector<core::OrderId> ended_asked(const PlanRequest& r, bool all) {
  std::vector<core::OrderId> out;
  for (const auto& a : r.asked) {
    const auto* entry = find_order(r.orders, a.entry_order_id);
    if (!entry || !ended(entry->status)) continue;
    if (all || entry->filled_qty.is_zero()) out.push_back(a.entry_order_id);
  }
  return out;
}

// A stop order that carries no stop price gives no value, the same as a bracket without a stop.
std::optional<ExactDecimal> stop_price(const EntryBracket& b) {
  if (b.stop && b.stop->order->request.stop_price) return ExactDecimal(*b.stop->order->request.stop_price);
  return std::nullopt;
}
std::optional<ExactDecimal> target_price(const EntryBracket& b) {
  if (b.target && b.target->order->request.limit_price) return ExactDecimal(*b.target->order->request.limit_price);
  return std::nullopt;
}

// Last step of a build or merge. One id can be put on the forget list twice, by the attach branch
// and by ended_asked, and unique drops only neighbours, hence the sort before it.
void finish(ProtectionPlan& plan) {
  sort_steps(plan.steps);
  std::sort(plan.forget_asked.begin(), plan.forget_asked.end(),
            [](const auto& a, const auto& b) { return a.text() < b.text(); });
  plan.forget_asked.erase(std::unique(plan.forget_asked.begin(), plan.forget_asked.end()), plan.forget_asked.end());
}

}  // namespace

// The quantity both legs cover: a stop for 5 with a target for 3 counts as 3. A lone leg counts in
// full.
ExactDecimal EntryBracket::size() const {
  if (stop && target) return std::min(stop->remaining, target->remaining);
  if (stop) return stop->remaining;
  if (target) return target->remaining;
  return ExactDecimal();
}

// Groups the live legs into brackets, oldest first. Legs on a side that does not close the
// position become strays, and a leg that is in flight or being cancelled marks the set unsettled.
BracketSet collect_brackets(const PlanRequest& r) {
  BracketSet set;
  for (const auto& o : r.orders) {
    if (o.role != OrderRole::stop_loss && o.role != OrderRole::take_profit) continue;
    if (ended(o.status)) continue;
    // A leg being cancelled is not counted as cover, yet its outcome is open, so the set is
    // unsettled.
    if (o.status == OrderStatus::pending_cancel) {
      set.unsettled = true;
      continue;
    }
    const Order* parent = o.parent_id ? find_order(r.orders, *o.parent_id) : nullptr;
    if (parent) {
      // Legs of an entry with no fill protect nothing yet; counting them would overstate the
      // cover.
      if (parent->filled_qty.is_zero()) continue;
    } else if (o.status == OrderStatus::held) {
      // Without a known parent there is no fill to judge by, and a held leg is not resting.
      continue;
    }
    ProtectiveLeg leg;
    leg.remaining = remaining_of(o);
    leg.order = &o;
    leg.kind = o.role;
    leg.in_flight = o.status == OrderStatus::pending_submit || o.status == OrderStatus::held ||
                    ((o.status == OrderStatus::working || o.status == OrderStatus::partially_filled) &&
                     listed(r.in_flight, o.id));
    if (leg.in_flight) set.unsettled = true;
    // A flat position has no exit side, so all its remaining legs end up as strays.
    if (r.qty.is_zero() || o.request.side != exit_side(r.qty)) {
      set.strays.push_back(leg);
      continue;
    }
    // The parent id joins an entry's stop and target, even when the parent itself is not in the
    // list. A leg without a parent id forms a bracket under its own id.
    const std::string key = o.parent_id ? o.parent_id->text() : o.id.text();
    const auto time = parent ? parent->updated_at : o.created_at;
    auto it = std::find_if(set.brackets.begin(), set.brackets.end(), [&](const EntryBracket& b) { return b.key == key; });
    if (it == set.brackets.end()) {
      set.brackets.push_back(EntryBracket{key, std::nullopt, std::nullopt, time});
      it = std::prev(set.brackets.end());
    }
    auto& slot = o.role == OrderRole::stop_loss ? it->stop : it->target;
    // A second leg of the same role under one key gets a bracket of its own, keyed by its order
    // id. Overwriting the slot would drop the first leg from the plan.
    if (slot) {
      EntryBracket lone{o.id.text(), std::nullopt, std::nullopt, time};
      (o.role == OrderRole::stop_loss ? lone.stop : lone.target) = leg;
      set.brackets.push_back(std::move(lone));
    } else {
      slot = leg;
    }
  }
  // The key breaks ties in time, so equal inputs give the same order whatever order the broker
  // listed them in.
  std::stable_sort(set.brackets.begin(), set.brackets.end(), [](const EntryBracket& a, const EntryBracket& b) {
    if (a.time != b.time) return a.time < b.time;
    return a.key < b.key;
  });
  return set;
}

// A target alone or a leg still in flight is enough for true. Reduce-only orders with an entry or
// exit role are not looked at.
bool has_protection(const std::vector<core::Order>& orders, const ExactDecimal& qty) {
  if (qty.is_zero()) return false;
  PlanRequest r;
  r.orders = orders;
  r.qty = qty;
  return !collect_brackets(r).brackets.empty();
}

// Finds the stop and target the price would reach first, which may belong to different brackets.
// For a long position, stops at 95 and 97 give 97, and targets at 105 and 110 give 105; for a
// short one the comparisons turn round.
ProtectivePrices protective_prices(const std::vector<core::Order>& orders, const ExactDecimal& qty) {
  ProtectivePrices out;
  if (qty.is_zero()) return out;
  PlanRequest r;
  r.orders = orders;
  r.qty = qty;
  const bool long_side = !qty.negative();
  for (const auto& b : collect_brackets(r).brackets) {
    if (auto s = stop_price(b); s && (!out.stop || (long_side ? *s > ExactDecimal(*out.stop) : *s < ExactDecimal(*out.stop))))
      out.stop = core::Price(*s);
    if (auto t = target_price(b);
        t && (!out.target || (long_side ? *t < ExactDecimal(*out.target) : *t > ExactDecimal(*out.target))))
      out.target = core::Price(*t);
  }
  return out;
}

// Plans the change of a leg's remaining quantity and records it in the leg at once, so later
// passes see the new size. A target of zero or less becomes a cancel; an unchanged or in-flight
// leg is left alone.
void resize_leg(ProtectiveLeg& leg, const ExactDecimal& to, StepReason reason, std::vector<PlanStep>& steps) {
  if (to == leg.remaining || leg.in_flight) return;
  if (to <= ExactDecimal()) {
    cancel_leg(leg, reason, steps);
  } else {
    // The step also carries the order's total quantity, fills included: with 2 filled and 3 to
    // remain, that is 5.
    steps.push_back(ResizeStep{leg.order->id, leg.remaining, to, add(leg.order->filled_qty, to), leg.kind, reason});
  }
  leg.remaining = at_least_zero(to);
}

// Cuts the larger leg down to the smaller, as after a partial fill of one: a stop for 5 beside a
// target for 3 becomes 3, and the second call changes nothing. Brackets with one leg are skipped.
void even_legs(std::vector<EntryBracket>& brackets, std::vector<PlanStep>& steps) {
  for (auto& b : brackets) {
    if (!b.stop || !b.target || b.stop->in_flight || b.target->in_flight) continue;
    const auto smaller = std::min(b.stop->remaining, b.target->remaining);
    resize_leg(*b.stop, smaller, StepReason::even, steps);
    resize_leg(*b.target, smaller, StepReason::even, steps);
  }
}

// Cuts the newest brackets first until their sum fits the position. With an old bracket of 2 and a
// new one of 3 for a position of 4, the new one drops to 2; for a position of 1 it is cancelled
// and the old one drops to 1. The pointers let the cuts reach the caller's brackets.
void trim_to_position(std::vector<EntryBracket*> brackets, const ExactDecimal& size, std::vector<PlanStep>& steps) {
  ExactDecimal total;
  for (const auto* b : brackets) total = add(total, b->size());
  std::stable_sort(brackets.begin(), brackets.end(), [](const EntryBracket* a, const EntryBracket* b) {
    if (a->time != b->time) return a->time > b->time;
    return a->key > b->key;
  });
  for (auto* b : brackets) {
    if (total <= size) break;
    // The skipped bracket's size stays in the total, so settled ones give up more in its place.
    if ((b->stop && b->stop->in_flight) || (b->target && b->target->in_flight)) continue;
    const auto current = b->size();
    const auto cut = std::min(current, sub(total, size));
    const auto to = sub(current, cut);
    if (b->stop) resize_leg(*b->stop, to, StepReason::shrink, steps);
    if (b->target) resize_leg(*b->target, to, StepReason::shrink, steps);
    total = sub(total, cut);
  }
}

// Returns the index of the bracket with the tightest stop, then the nearest target. Prices are
// negated where needed so that a larger key is closer to the market on either side. A full tie
// keeps the earlier one. The list must not be empty, as index 0 is returned even then.
std::size_t pick_keeper(const std::vector<EntryBracket>& brackets, bool short_position, bool prefer_complete) {
  auto stop_key = [&](const EntryBracket& b) -> std::optional<ExactDecimal> {
    auto p = stop_price(b);
    if (!p) return std::nullopt;
    return short_position ? p->negated() : *p;
  };
  auto target_key = [&](const EntryBracket& b) -> std::optional<ExactDecimal> {
    auto p = target_price(b);
    if (!p) return std::nullopt;
    return short_position ? *p : p->negated();
  };
  std::size_t best = 0;
  for (std::size_t i = 1; i < brackets.size(); ++i) {
    const auto& c = brackets[i];
    const auto& b = brackets[best];
    // When asked for, a bracket with both prices beats one with a single price, however tight that
    // one is.
    if (prefer_complete) {
      const bool c_full = stop_price(c) && target_price(c);
      const bool b_full = stop_price(b) && target_price(b);
      if (c_full != b_full) {
        if (c_full) best = i;
        continue;
      }
    }
    const auto cs = stop_key(c), bs = stop_key(b);
    // A bracket with a stop price beats one without, whatever their targets.
    if (cs.has_value() != bs.has_value()) {
      if (cs) best = i;
      continue;
    }
    if (cs && *cs != *bs) {
      if (*cs > *bs) best = i;
      continue;
    }
    const auto ct = target_key(c), bt = target_key(b);
    if (ct && (!bt || *ct > *bt)) best = i;
  }
  return best;
}

// Orders the steps as cancels, shrinks, stop growths, re-prices, target growths, then attaches.
// Shrinking before growing lets the resting quantity fall before it rises.
void sort_steps(std::vector<PlanStep>& steps) {
  auto rank = [](const PlanStep& s) {
    return std::visit(
        [](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          // A stop grows right after the cancels, before any move: the quantity the
          // cancelled legs covered is without a stop for as short a time as can be.
          if constexpr (std::is_same_v<T, CancelStep>) return 0;
          else if constexpr (std::is_same_v<T, ResizeStep>) {
            if (v.to < v.from) return 1;
            return v.kind == OrderRole::stop_loss ? 2 : 4;
          } else if constexpr (std::is_same_v<T, RepriceStep>) return 3;
          else return 5;
        },
        s);
  };
  // Within a rank, stops go before targets. An attach has no kind of its own and needs its own
  // branch to compile.
  auto stop_first = [](const PlanStep& s) {
    return std::visit(
        [](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, AttachStep>) return 1;
          else return v.kind == OrderRole::stop_loss ? 0 : 1;
        },
        s);
  };
  // Stability matters when one leg is resized twice, say 5 to 3 and then 3 to 2: the two steps
  // must keep that order.
  std::stable_sort(steps.begin(), steps.end(), [&](const PlanStep& a, const PlanStep& b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return stop_first(a) < stop_first(b);
  });
}

// Plans one position from scratch on each call, with the memory as the only thing carried over.
// The order of passes matters: wrong-side orders go first, legs are evened, then the bracket mode
// decides what is trimmed, cancelled, grown or attached.
ProtectionPlan ProtectionPlan::build(const PlanRequest& request, const BracketMemory& memory) {
  ProtectionPlan plan;
  auto set = collect_brackets(request);
  plan.unsettled = set.unsettled;
  // This scope only evens the legs. Strays, sizes and the memory stay as they are.
  if (request.scope.kind == PlanScope::Kind::legs_only) {
    even_legs(set.brackets, plan.steps);
    plan.memory = memory;
    finish(plan);
    return plan;
  }
  auto exits = standalone_exits(request);
  const auto size = request.qty.abs();

  // With nothing held, the settled legs and standalone exits are cancelled, and the memory is
  // emptied so the next position does not inherit an old anchor.
  if (request.qty.is_zero()) {
    for (const auto& e : exits)
      if (e.leg.in_flight) plan.unsettled = true;
    for (const auto& b : set.brackets) {
      if (b.stop && !b.stop->in_flight) cancel_leg(*b.stop, StepReason::flat, plan.steps);
      if (b.target && !b.target->in_flight) cancel_leg(*b.target, StepReason::flat, plan.steps);
    }
    for (const auto& s : set.strays)
      if (!s.in_flight) cancel_leg(s, StepReason::flat, plan.steps);
    for (const auto& e : exits)
      if (!e.leg.in_flight) cancel_leg(e.leg, StepReason::flat, plan.steps);
    plan.forget_asked = ended_asked(request, true);
    plan.memory = BracketMemory{};
    finish(plan);
    return plan;
  }

  const auto side = side_of(request.qty);
  // The memory belongs to one side. When a position flips from long to short, the old anchor and
  // adopted keys are dropped.
  BracketMemory mem = (memory.side == PositionSide::none || memory.side != side) ? BracketMemory{} : memory;
  mem.side = side;
  for (const auto& e : exits)
    if (!e.exit_side && e.leg.in_flight) plan.unsettled = true;
  for (const auto& s : set.strays)
    if (!s.in_flight) cancel_leg(s, StepReason::wrong_side, plan.steps);
  for (const auto& e : exits)
    if (!e.exit_side && !e.leg.in_flight) cancel_leg(e.leg, StepReason::wrong_side, plan.steps);
  // Evening must come before the sums below, so that a settled bracket's size holds for both of
  // its legs.
  even_legs(set.brackets, plan.steps);

  // Here the brackets stay separate and are only cut when they exceed the position, not grown.
  // Clearing the anchor and adopted keys makes a later change of mode choose afresh.
  if (request.mode == BracketMode::per_entry) {
    std::vector<EntryBracket*> all;
    for (auto& b : set.brackets) all.push_back(&b);
    trim_to_position(all, size, plan.steps);
    mem.anchor.reset();
    mem.adopted.clear();
    plan.forget_asked = ended_asked(request, true);
  } else {
    auto has_key = [&](const std::string& k) {
      return std::any_of(set.brackets.begin(), set.brackets.end(), [&](const EntryBracket& b) { return b.key == k; });
    };
    // Keys whose bracket is gone are forgotten first; a stale anchor would otherwise block the
    // choice of a new one.
    std::erase_if(mem.adopted, [&](const std::string& k) { return !has_key(k); });
    if (mem.anchor && !has_key(*mem.anchor)) mem.anchor.reset();
    // A single bracket with nothing adopted simply becomes the anchor. Otherwise the tightest one
    // does and the others are adopted, which keeps them from being cancelled below as an add's
    // legs.
    if (!mem.anchor && !set.brackets.empty()) {
      if (mem.adopted.empty() && set.brackets.size() == 1) {
        mem.anchor = set.brackets.front().key;
      } else {
        mem.anchor = set.brackets[pick_keeper(set.brackets, request.qty.negative(), false)].key;
        mem.adopted.clear();
        for (const auto& b : set.brackets)
          if (b.key != *mem.anchor) mem.adopted.insert(b.key);
      }
    }
    std::vector<EntryBracket*> kept;
    for (auto& b : set.brackets) {
      if ((mem.anchor && b.key == *mem.anchor) || mem.adopted.contains(b.key)) {
        kept.push_back(&b);
        continue;
      }
      // An add's own legs: the anchor covers it.
      if ((b.stop && b.stop->in_flight) || (b.target && b.target->in_flight)) {
        // Legs in flight cannot be cancelled in this plan, so it is marked unsettled.
        plan.unsettled = true;
        continue;
      }
      if (b.stop) cancel_leg(*b.stop, StepReason::add_legs, plan.steps);
      if (b.target) cancel_leg(*b.target, StepReason::add_legs, plan.steps);
    }
    ExactDecimal kept_sum;
    for (const auto* b : kept) kept_sum = add(kept_sum, b->size());
    // The sum is not refreshed after a trim. It was above the position size, so the growth check
    // below stays false as long as the withheld amount is not negative.
    if (kept_sum > size) trim_to_position(kept, size, plan.steps);
    // A withheld amount lowers the quantity to cover: 5 held with 2 withheld gives 3, and 3
    // withheld from 2 gives 0.
    const auto target = request.scope.kind == PlanScope::Kind::withhold
                            ? at_least_zero(sub(size, request.scope.withheld))
                            : size;
    EntryBracket* anchor = nullptr;
    for (auto* b : kept)
      if (mem.anchor && b->key == *mem.anchor) {
        anchor = b;
        break;
      }
    if (anchor && kept_sum < target && !(anchor->stop && anchor->stop->in_flight) &&
        !(anchor->target && anchor->target->in_flight)) {
      // The anchor takes up the whole shortfall. With an anchor of 2, an adopted bracket of 1 and
      // a target of 5, the sum is 3, so the anchor grows to 4.
      const auto to = add(anchor->size(), sub(target, kept_sum));
      if (anchor->stop) resize_leg(*anchor->stop, to, StepReason::grow, plan.steps);
      if (anchor->target) resize_leg(*anchor->target, to, StepReason::grow, plan.steps);
    }
    bool attached = false;
    // The set still holds brackets cancelled earlier in this build, so an attach is planned only
    // when there were none to begin with.
    if (set.brackets.empty() && target > ExactDecimal()) {
      const core::Side entry_side = request.qty.negative() ? core::Side::sell : core::Side::buy;
      const AskedBracket* chosen = nullptr;
      const Order* chosen_entry = nullptr;
      for (const auto& a : request.asked) {
        const auto* entry = find_order(request.orders, a.entry_order_id);
        if (!entry || entry->filled_qty.is_zero() || entry->request.side != entry_side) continue;
        // The most recently updated filled entry on the position's side wins; on equal times the
        // later one in the list does.
        if (!chosen_entry || entry->updated_at >= chosen_entry->updated_at) {
          chosen = &a;
          chosen_entry = entry;
        }
      }
      if (chosen && (chosen->bracket.stop_loss || chosen->bracket.take_profit || chosen->bracket.stop_ticks ||
                     chosen->bracket.target_ticks)) {
        // The attached bracket covers the whole target quantity, not just the fill of the chosen
        // entry.
        plan.steps.push_back(AttachStep{chosen->entry_order_id, target, chosen->bracket});
        attached = true;
        // That makes the requests of the other filled entries redundant too, so they are forgotten
        // even while an entry is still working.
        for (const auto& a : request.asked)
          if (const auto* entry = find_order(request.orders, a.entry_order_id); entry && !entry->filled_qty.is_zero())
            plan.forget_asked.push_back(a.entry_order_id);
      }
    }
    // With neither an anchor nor an attach, requests of filled entries are kept, so a later build
    // can still attach one.
    for (auto& id : ended_asked(request, mem.anchor.has_value() || attached)) plan.forget_asked.push_back(id);
  }

  for (auto& e : exits) {
    // Each standalone exit is held to the position size by itself; it is not added to the
    // brackets' sum.
    if (!e.exit_side || e.leg.remaining <= size) continue;
    // resize_leg leaves an in-flight order as it is, so the excess is reported through the flag.
    if (e.leg.in_flight) plan.unsettled = true;
    resize_leg(e.leg, size, StepReason::shrink, plan.steps);
  }
  plan.memory = std::move(mem);
  finish(plan);
  return plan;
}

// Folds all brackets into one that covers the whole position. A flat position, an unsettled set or
// fewer than two brackets gives a plan without steps.
ProtectionPlan ProtectionPlan::merge(const PlanRequest& request) {
  ProtectionPlan plan;
  auto set = collect_brackets(request);
  if (request.qty.is_zero() || set.unsettled || set.brackets.size() < 2) {
    plan.unsettled = set.unsettled;
    return plan;
  }
  const bool short_position = request.qty.negative();
  const auto keeper = pick_keeper(set.brackets, short_position, true);
  // The best stop and target are searched separately. For a long position with brackets 95/110 and
  // 97/120, the second is the keeper, and its target is re-priced from 120 to 110.
  std::optional<ExactDecimal> stop, target;
  for (const auto& b : set.brackets) {
    if (auto s = stop_price(b); s && (!stop || (short_position ? *s < *stop : *s > *stop))) stop = s;
    if (auto t = target_price(b); t && (!target || (short_position ? *t > *target : *t < *target))) target = t;
  }
  for (std::size_t i = 0; i < set.brackets.size(); ++i) {
    if (i == keeper) continue;
    const auto& b = set.brackets[i];
    if (b.stop) cancel_leg(*b.stop, StepReason::merge, plan.steps);
    if (b.target) cancel_leg(*b.target, StepReason::merge, plan.steps);
  }
  auto& k = set.brackets[keeper];
  // The merged stop is the tightest of all, so a re-price only ever tightens the keeper's.
  if (auto now = stop_price(k); now && stop && *now != *stop)
    plan.steps.push_back(RepriceStep{k.stop->order->id, *now, *stop, OrderRole::stop_loss});
  if (auto now = target_price(k); now && target && *now != *target)
    plan.steps.push_back(RepriceStep{k.target->order->id, *now, *target, OrderRole::take_profit});
  const auto size = request.qty.abs();
  // In-flight legs were ruled out at the top, so these resizes take effect: brackets of 2 and 3 on
  // a position of 5 leave the keeper at 5.
  if (k.stop) resize_leg(*k.stop, size, StepReason::merge, plan.steps);
  if (k.target) resize_leg(*k.target, size, StepReason::merge, plan.steps);
  // The keeper becomes the anchor with nothing adopted, so a later build outside the per-entry
  // mode grows this bracket when the position does.
  plan.memory = BracketMemory{k.key, {}, short_position ? PositionSide::short_side : PositionSide::long_side};
  finish(plan);
  return plan;
}

}  // namespace corvane::broker::protect
