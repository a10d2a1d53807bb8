/*
 * Groups order events into one track per order, decides what each order was to the trade, and
 * reads the summary off the stop and target tracks. The numbered steps depend on each other: legs
 * pick the tracks, tracks give the paths and moves, and the risk, breakeven and unprotected
 * figures read the finished stop path. Figures over time are bounded by the opening and `end`, and
 * prices are turned into ticks with one shared tick size. Tracks hold pointers to the caller's
 * events, so those must stay alive during the call; the result itself carries ids, times and
 * prices.
 */
#include "journal/activity/measure_trade_activity.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "journal/activity/order_timeline.hpp"

namespace corvane::journal {

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// The scale sets the decimals kept: 10 keeps one, so 1.26 becomes 1.3, and 100 keeps two.
double round_to(double x, double scale) { return std::round(x * scale) / scale; }
double secs_between(core::Timestamp a, core::Timestamp b) {
  return round_to(static_cast<double>(b.ns - a.ns) / 1e9, 10.0);
}

bool is_stop_type(core::OrderType t) { return t == core::OrderType::stop || t == core::OrderType::stop_limit; }

// The price an order stands at, read the way its first event says.
std::optional<double> leg_price(const OrderEvent& first, const OrderEvent& e) {
  if (is_stop_type(first.order_type)) return e.stop_price;
  if (first.order_type == core::OrderType::limit) return e.limit_price;
  // For a type without a price field of its own the role decides: a stop loss reads the stop
  // price, everything else the limit price.
  return first.role == core::OrderRole::stop_loss ? e.stop_price : e.limit_price;
}

// Needs events in time order, as it stops at the first later one. Of several events at one time
// the last wins; null means the order had no event yet.
const OrderEvent* last_at_or_before(const OrderTimeline& tl, core::Timestamp t) {
  const OrderEvent* state = nullptr;
  for (const OrderEvent* e : tl.events) {
    if (e->ts > t) break;
    state = e;
  }
  return state;
}

bool works_at(const OrderTimeline& tl, core::Timestamp t) { return works_within(tl, t, t); }

struct Track {
  std::string id;
  OrderTimeline tl;
  const OrderEvent& first() const { return *tl.head; }
};

}  // namespace

std::optional<TradeActivityBasis> measure_trade_activity(const TradeFacts& facts,
                                                         const std::vector<std::vector<const OrderEvent*>>& orders) {
  const bool is_long = facts.side == core::Side::buy;
  // A last moment before the opening is lifted to the opening, so the span is never negative.
  const core::Timestamp end{std::max(facts.opened_at.ns, facts.last_at.ns)};
  const double tick = facts.tick_size > 0 ? facts.tick_size : 0.01;

  // 1. Entry and exit ids, and each order's first opening fill.
  std::set<std::string> entry_ids;
  std::set<std::string> exit_ids;
  std::map<std::string, core::Timestamp> first_open;
  for (const TradeFactsFill& f : facts.fills) {
    if (!f.order_id) continue;
    if (f.opens) {
      // An order whose fills both close and open lands in both sets; the leg step tests entries
      // first, so it counts as an entry.
      entry_ids.insert(*f.order_id);
      // emplace keeps the first value, which is the earliest opening fill because the fills come
      // in time order.
      first_open.emplace(*f.order_id, f.t);
    } else {
      exit_ids.insert(*f.order_id);
    }
  }

  // 2. Tracks by order id, byte order.
  std::map<std::string, Track> by_id;
  for (const auto& events : orders)
    for (const OrderEvent* e : events) {
      // Lists that share an order id merge into one track, whose head is the first event met.
      auto [it, made] = by_id.try_emplace(e->order_id);
      Track& track = it->second;
      if (made) {
        track.id = e->order_id;
        track.tl.head = e;
        if (e->parent_id)
          if (auto open = first_open.find(*e->parent_id); open != first_open.end()) track.tl.activated_at = open->second;
      }
      track.tl.events.push_back(e);
    }
  std::vector<const Track*> tracks;
  // These pointers stay valid because nothing is added to or removed from the map after this
  // point.
  for (const auto& [id, track] : by_id) tracks.push_back(&track);

  // 3. Legs.
  TradeActivityBasis out;
  std::vector<const Track*> stops;
  std::vector<const Track*> targets;
  for (const Track* t : tracks) {
    const OrderEvent& f = t->first();
    if (entry_ids.contains(t->id)) {
      out.legs[t->id] = Leg::entry;
      continue;
    }
    // A child of an entry order is a leg whether or not it ever worked. Other orders must be on
    // the opposite side, look protective and have worked during the trade.
    const bool child = f.parent_id && entry_ids.contains(*f.parent_id);
    bool covers = child;
    if (!covers && f.side != facts.side) {
      const bool protective = is_stop_type(f.order_type) || f.order_type == core::OrderType::limit ||
                              (f.order_type == core::OrderType::market &&
                               (f.role == core::OrderRole::stop_loss || f.role == core::OrderRole::take_profit));
      covers = protective && works_within(t->tl, facts.opened_at, end);
    }
    if (covers) {
      const bool stop = is_stop_type(f.order_type) ||
                        (f.order_type == core::OrderType::market && f.role == core::OrderRole::stop_loss);
      out.legs[t->id] = stop ? Leg::stop : Leg::target;
      (stop ? stops : targets).push_back(t);
    } else if (exit_ids.contains(t->id)) {
      // What remains with a closing fill, such as a plain market close, is an exit. An order that
      // passes none of these tests gets no leg and stays out of the figures.
      out.legs[t->id] = Leg::exit;
    }
  }

  // 4. Nothing known of the trade's orders.
  if (out.legs.empty() && (!facts.recorded_since || *facts.recorded_since > facts.opened_at)) return std::nullopt;

  // 5. Paths.
  auto timelines = [](const std::vector<const Track*>& ts) {
    std::vector<OrderTimeline> out;
    for (const Track* t : ts) out.push_back(t->tl);
    return out;
  };
  // With several stops working the tightest is drawn: for a long with stops at 98 and 99 the path
  // shows 99. Targets likewise show the nearest.
  out.activity.stop_path = step_path(facts.opened_at, end, timelines(stops), is_long, stop_is_tighter);
  out.activity.target_path = step_path(facts.opened_at, end, timelines(targets), is_long, target_is_nearer);

  // A stop going from 95 to 97 is tightened for a long and widened for a short. Equal prices must
  // be dropped before the call, since they have no direction.
  auto direction_of = [&](double from, double to) {
    const bool down = to < from;
    return (is_long ? down : !down) ? MoveDirection::widened : MoveDirection::tightened;
  };
  auto ticks_of = [&](double from, double to) { return round_to(std::abs(to - from) / tick, 100.0); };
  auto in_span = [&](core::Timestamp ts) { return facts.opened_at <= ts && ts <= end; };

  // 6. Direct moves.
  for (const Track* t : stops)
    for (const OrderEvent* e : t->tl.events) {
      // A move without a known start or end price has no size or direction, so it is not counted.
      if (e->kind != OrderEventKind::stop_moved || !in_span(e->ts) || !e->from || !e->to) continue;
      if (std::abs(*e->to - *e->from) <= 1e-9) continue;
      out.activity.moves.push_back({e->ts, e->order_id, *e->from, *e->to, ticks_of(*e->from, *e->to),
                           direction_of(*e->from, *e->to), false});
    }

  // 7. Cancel and replace.
  std::set<const Track*> used;
  // Each cancelled stop is paired with the stop that started working closest to the cancel, at
  // most 10 seconds before or after it, and the pair is counted as one move.
  for (const Track* x : stops)
    for (const OrderEvent* c : x->tl.events) {
      if (c->kind != OrderEventKind::cancelled || !in_span(c->ts)) continue;
      if (c->reason) {
        const bool blank = std::all_of(c->reason->begin(), c->reason->end(),
                                       [](unsigned char ch) { return std::isspace(ch) != 0; });
        // A cancel with any other stated reason is not taken as half of a replacement; a missing
        // or blank reason passes.
        if (!blank && *c->reason != "Cancelled.") continue;
      }
      // At the cancel's own time the order may already read as cancelled, so its price and working
      // state are taken 1 ns earlier.
      const core::Timestamp just_before{c->ts.ns - 1};
      const OrderEvent* before = last_at_or_before(x->tl, just_before);
      if (!before || !works_at(x->tl, just_before)) continue;
      const std::optional<double> price_before = leg_price(x->first(), *before);
      if (!price_before) continue;
      const core::Timestamp from{c->ts.ns - 10 * kSecond};
      const core::Timestamp to{c->ts.ns + 10 * kSecond};
      const Track* winner = nullptr;
      core::Timestamp winner_start;
      std::int64_t winner_gap = 0;
      for (const Track* y : stops) {
        // A stop already working at the window's start stood beside the cancelled one, so it is no
        // replacement. One already paired is skipped, so that a single new stop is not counted
        // twice.
        if (y == x || used.contains(y) || works_at(y->tl, from)) continue;
        const auto start = first_working_at_or_after(y->tl, from);
        if (!start || *start > to) continue;
        const std::int64_t gap = std::abs(start->ns - c->ts.ns);
        // The strict comparison keeps the lower order id when two candidates are equally close.
        if (!winner || gap < winner_gap) {
          winner = y;
          winner_start = *start;
          winner_gap = gap;
        }
      }
      if (!winner) continue;
      const OrderEvent* at_start = last_at_or_before(winner->tl, winner_start);
      const std::optional<double> price_after = at_start ? leg_price(winner->first(), *at_start) : std::nullopt;
      // A replacement at the same price is no move, and it is left unused so that another cancel
      // may still pair with it.
      if (!price_after || std::abs(*price_after - *price_before) <= 1e-9) continue;
      used.insert(winner);
      // The move is dated when both halves are done: a new stop working at second 3 and the old
      // one cancelled at second 5 give second 5.
      out.activity.moves.push_back({core::Timestamp{std::max(c->ts.ns, winner_start.ns)}, winner->id, *price_before,
                           *price_after, ticks_of(*price_before, *price_after),
                           direction_of(*price_before, *price_after), true});
    }

  // 8. Move counts.
  std::stable_sort(out.activity.moves.begin(), out.activity.moves.end(), [](const StopMove& a, const StopMove& b) { return a.t < b.t; });
  ActivitySummary& s = out.activity.summary;
  s.stop_moves = static_cast<std::uint32_t>(out.activity.moves.size());
  for (const StopMove& m : out.activity.moves) (m.direction == MoveDirection::tightened ? s.tightened : s.widened) += 1;
  // The first tightening is not a trail step, so three tightenings give 2. The test keeps the
  // unsigned count from wrapping below zero.
  s.trail_steps = s.tightened > 0 ? s.tightened - 1 : 0;
  if (!out.activity.moves.empty()) s.first_move_secs = secs_between(facts.opened_at, out.activity.moves.front().t);

  // Weighs the opening fills up to `t` by quantity: 1 at 100 and 1 at 104 give 102. Without such a
  // fill it returns 0.
  auto average_entry = [&](core::Timestamp t) {
    double qty = 0;
    double notional = 0;
    for (const TradeFactsFill& f : facts.fills)
      if (f.opens && f.t <= t) {
        qty += f.qty;
        notional += f.qty * f.price;
      }
    return qty > 0 ? notional / qty : 0.0;
  };
  // Positive while the stop is on the losing side of the entry, negative once it is past it.
  auto distance = [&](double entry, double stop) { return is_long ? entry - stop : stop - entry; };

  // 9. Initial stop and target.
  const auto first_stop = std::find_if(out.activity.stop_path.begin(), out.activity.stop_path.end(),
                                       [](const PathStep& p) { return p.price.has_value(); });
  if (first_stop != out.activity.stop_path.end()) {
    s.initial_stop = first_stop->price;
    s.initial_stop_at = first_stop->t;
    // The entry is averaged at the time of the stop, so quantity added later does not change this
    // figure.
    s.initial_risk_ticks = round_to(distance(average_entry(first_stop->t), *first_stop->price) / tick, 100.0);
  }
  s.never_protected = first_stop == out.activity.stop_path.end();
  for (const PathStep& p : out.activity.target_path)
    if (p.price) {
      s.initial_target = p.price;
      break;
    }

  // 10. Initial risk.
  auto stop_for_fill = [&](const TradeFactsFill& f) -> std::optional<double> {
    std::optional<double> own;
    if (f.order_id)
      for (const Track* t : stops) {
        if (t->first().parent_id != f.order_id) continue;
        // The price is read where the bracket stop first works within the trade, so moving it
        // afterwards leaves the initial risk alone.
        const auto start = first_working_at_or_after(t->tl, facts.opened_at);
        if (!start) continue;
        const OrderEvent* state = last_at_or_before(t->tl, *start);
        const std::optional<double> price = state ? leg_price(t->first(), *state) : std::nullopt;
        if (!price) continue;
        // With several stops under one entry the furthest counts, which gives the larger risk.
        if (!own || (is_long ? *price < *own : *price > *own)) own = price;
      }
    if (own) return own;
    // Without a bracket stop of its own, a fill takes the stop in force at its time, else the
    // first one that appears later.
    const PathStep* in_force = nullptr;
    for (const PathStep& p : out.activity.stop_path)
      if (p.t <= f.t) in_force = &p;
    if (in_force && in_force->price) return in_force->price;
    for (const PathStep& p : out.activity.stop_path)
      if (p.t > f.t && p.price) return p.price;
    return std::nullopt;
  };
  double risk = 0;
  bool all_covered = true;
  for (const TradeFactsFill& f : facts.fills) {
    if (!f.opens) continue;
    const auto stop = stop_for_fill(f);
    if (!stop) {
      // One fill without a stop drops the whole figure, since a partial sum would understate the
      // risk.
      all_covered = false;
      break;
    }
    // A long fill of 2 at 100 with a stop at 98 and a point value of 50 adds 200. A stop beyond
    // the fill price adds 0 and does not offset other fills.
    risk += std::max(0.0, distance(f.price, *stop)) * facts.point_value * f.qty;
  }
  if (all_covered && risk > 1e-9) {
    s.initial_risk = round_to(risk, 100.0);
    // Tested again after rounding, because a risk of 0.004 becomes 0 and would be divided by.
    if (facts.closed && *s.initial_risk > 0) s.r_initial = round_to(facts.net / *s.initial_risk, 100.0);
  }

  // 11-13. Breakeven, worst stop, unprotected time.
  std::optional<double> worst;
  for (std::size_t i = 0; i < out.activity.stop_path.size(); ++i) {
    const PathStep& p = out.activity.stop_path[i];
    if (!p.price) {
      const core::Timestamp next = i + 1 < out.activity.stop_path.size() ? out.activity.stop_path[i + 1].t : end;
      // Nanoseconds are summed here and turned into seconds after the loop, so rounding happens
      // once. The last step runs to `end`.
      s.unprotected_secs += static_cast<double>(std::max<std::int64_t>(0, next.ns - p.t.ns));
      continue;
    }
    const double entry = average_entry(p.t);
    // A hundredth of a tick of slack is allowed: for a long with average entry 100 and tick 0.25,
    // a stop at 99.9975 or above counts. The first such step is kept.
    if (!s.breakeven_at && (is_long ? *p.price >= entry - 0.01 * tick : *p.price <= entry + 0.01 * tick)) {
      s.breakeven_at = p.t;
      s.breakeven_secs = secs_between(facts.opened_at, p.t);
    }
    const double d = distance(entry, *p.price);
    if (!worst || d > *worst) {
      worst = d;
      s.worst_stop = p.price;
      s.worst_stop_ticks = round_to(d / tick, 100.0);
    }
  }
  s.unprotected_secs = round_to(s.unprotected_secs / 1e9, 10.0);

  // 14. How it ended.
  if (facts.closed && !facts.fills.empty()) {
    // Searched from the back, so the last closing fill decides how the trade ended.
    const auto closing = std::find_if(facts.fills.rbegin(), facts.fills.rend(),
                                      [](const TradeFactsFill& f) { return !f.opens; });
    if (closing != facts.fills.rend()) {
      const auto leg = closing->order_id ? out.legs.find(*closing->order_id) : out.legs.end();
      if (leg != out.legs.end() && leg->second == Leg::stop) {
        s.ended_by = EndedBy::stop;
      } else if (leg != out.legs.end() && leg->second == Leg::target) {
        // The fill's own role is consulted below just when its order has no leg; a known leg takes
        // precedence.
        s.ended_by = EndedBy::target;
      } else if (leg == out.legs.end() && closing->role == core::OrderRole::stop_loss) {
        s.ended_by = EndedBy::stop;
      } else if (leg == out.legs.end() && closing->role == core::OrderRole::take_profit) {
        s.ended_by = EndedBy::target;
      } else if (closing->order_id) {
        bool liquidated = false;
        if (auto track = by_id.find(*closing->order_id); track != by_id.end())
          for (const OrderEvent* e : track->second.tl.events)
            if (e->reason && e->reason->starts_with("Liquidated")) liquidated = true;
        s.ended_by = liquidated ? EndedBy::liquidation : EndedBy::manual;
      }
    }
  }

  // 15. Count and coverage.
  s.orders = static_cast<std::uint32_t>(out.legs.size());
  bool complete = facts.recorded_since && *facts.recorded_since <= facts.opened_at;
  const core::Timestamp covered_to{end.ns + 5 * kSecond};
  // A single event that was not seen live, up to 5 seconds past the end, makes the coverage
  // partial. The lookup cannot fail, as each leg id came from a track.
  for (const auto& [id, leg] : out.legs)
    for (const OrderEvent* e : by_id.at(id).tl.events)
      if (e->ts <= covered_to && e->source != EventSource::live) complete = false;
  s.coverage = complete ? Coverage::complete : Coverage::partial;

  // 16. Window.
  out.rows_from = facts.opened_at;
  // The window reaches back to the earliest event of an entry order, so an entry placed well
  // before its fill is listed too.
  for (const auto& [id, leg] : out.legs)
    if (leg == Leg::entry) out.rows_from.ns = std::min(out.rows_from.ns, by_id.at(id).tl.events.front()->ts.ns);
  out.rows_to = covered_to;
  out.activity.end = end;
  out.tick_size = tick;
  out.side = facts.side;
  return out;
}

}  // namespace corvane::journal
