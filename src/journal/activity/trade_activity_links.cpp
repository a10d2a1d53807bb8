/*
 * Ties the trades of one key to the order events and fills stored under the same key, and keeps
 * the measured results in the journal state. refresh_trade_activity drives it: it sets settled
 * trades aside, drops the other results, indexes events by order and fills by id, and passes each
 * remaining trade to build_trade_activity, which prepares the facts for measure_trade_activity.
 * The results by trade id and the id list by key change together, so the list tells the next
 * refresh what to drop. activity_row stands apart and touches no state.
 */
#include "journal/activity/trade_activity_links.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "journal/activity/measure_trade_activity.hpp"

namespace corvane::journal {

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// What the activity measurement is given for one trade.
struct ActivityTradeInput {
  const ActivityAccount* coverage = nullptr;
  const RoundTrip* trip = nullptr;
  // Closing time, or for an open trade the latest event or fill time known for the key.
  core::Timestamp end;
  double tick_size = 0;
  double point_value = 0;
};

// Measures one trade from its own fills and the orders near it: those whose events reach
// into [from, to], or that are still live.
std::optional<TradeActivityBasis> build_trade_activity(
    const ActivityTradeInput& input,
    const std::map<std::string, std::vector<const OrderEvent*>>& events_by_order,
    const std::unordered_map<std::string, const JournalFill*>& fills, core::Timestamp from, core::Timestamp to) {
  const RoundTrip& trip = *input.trip;
  TradeFacts facts;
  if (input.coverage) facts.recorded_since = input.coverage->live_since;
  for (const TripExecution& e : trip.executions) {
    TradeFactsFill f;
    f.t = e.time;
    f.qty = e.qty.to_f64();
    f.price = e.price.to_f64();
    f.opens = e.kind == ExecutionKind::entry || e.kind == ExecutionKind::scale_in;
    // An execution whose fill is not found still counts, with its order id and role left at their
    // defaults.
    if (auto fill = fills.find(e.fill_id); fill != fills.end()) {
      if (fill->second->fill.order_id) f.order_id = fill->second->fill.order_id->text();
      f.role = fill->second->role;
    }
    facts.fills.push_back(std::move(f));
  }
  facts.opened_at = trip.opened_at;
  facts.last_at = input.end;
  // Rounding to cents removes the noise of subtracting doubles: gross 125.50 less fees 4.28 gives
  // 121.22.
  facts.net = std::round((trip.gross.to_f64() - trip.fees.to_f64()) * 100.0) / 100.0;
  facts.tick_size = input.tick_size;
  facts.point_value = input.point_value;
  facts.side = trip.record.side;
  facts.closed = trip.record.status == TradeStatus::closed;

  std::vector<std::vector<const OrderEvent*>> orders;
  for (const auto& [id, events] : events_by_order) {
    // Reading front and back needs non-empty lists in time order. With a window of 09:59:59 to
    // 10:05:05, an order with events from 09:50 to 10:00 is near; one last changed at 09:58 comes
    // in only if it is still live.
    const bool near = events.front()->ts <= to && events.back()->ts >= from;
    if (near || core::is_live(events.back()->status)) orders.push_back(events);
  }
  return measure_trade_activity(facts, orders);
}

}  // namespace

std::set<std::string> settled_trade_ids(const std::vector<RoundTrip>& trades, std::optional<core::Timestamp> since) {
  std::set<std::string> out;
  if (!since) return out;
  for (const RoundTrip& t : trades) {
    if (t.record.status != TradeStatus::closed || !t.closed_at) continue;
    // The 5 s match the margin refresh_trade_activity adds after a close, so events from `since`
    // on lie outside a settled trade's window. With `since` at 100 s, a close at 94 s is settled
    // and one at 95 s is not.
    if (t.closed_at->ns + 5 * kSecond < since->ns) out.insert(t.record.id);
  }
  return out;
}

void keep_listed_ids(std::vector<std::string>& ids, const std::set<std::string>& keep) {
  std::erase_if(ids, [&](const std::string& id) { return !keep.contains(id); });
}

ActivityRow activity_row(const OrderEvent& event, std::optional<std::string> trade_id, std::optional<Leg> leg,
                         Actor actor, core::Side side, double tick_size) {
  ActivityRow row;
  row.event = event;
  row.trade_id = std::move(trade_id);
  row.leg = leg;
  row.actor = std::move(actor);
  if (!event.from || !event.to) return row;
  const double from = *event.from;
  const double to = *event.to;
  // Size to a hundredth of a tick: 5000.25 to 5001.00 at 0.25 gives 3. It divides by tick_size, so
  // both uses first check that this is above 0.
  auto ticks = [&] { return std::round(std::abs(to - from) / tick_size * 100.0) / 100.0; };
  if (event.kind == OrderEventKind::stop_moved && std::abs(to - from) > 1e-9) {
    if (leg == Leg::stop) {
      // For a buy trade, a stop raised from 4990 to 4995 is tightened; for a sell trade the same
      // move is widened.
      const bool tighter = side == core::Side::buy ? to > from : to < from;
      row.direction = tighter ? MoveDirection::tightened : MoveDirection::widened;
    }
    if (tick_size > 0) row.ticks = ticks();
  } else if (event.kind == OrderEventKind::limit_moved && tick_size > 0) {
    row.ticks = ticks();
  }
  return row;
}

std::vector<std::string> refresh_trade_activity(JournalState& state, const TradeKey& key,
                                                std::optional<core::Timestamp> since) {
  const auto trades_it = state.trades.find(key);
  static const std::vector<RoundTrip> kNone;
  const std::vector<RoundTrip>& trades = trades_it == state.trades.end() ? kNone : trades_it->second;
  const std::set<std::string> settled = settled_trade_ids(trades, since);

  std::vector<std::string> old;
  // The key's entry is taken out first and comes back only if settled ids remain. Results are
  // erased while `old` still lists everything, so those of trades that no longer exist go too.
  if (auto it = state.activity_ids.find(key); it != state.activity_ids.end()) {
    old = std::move(it->second);
    state.activity_ids.erase(it);
  }
  for (const std::string& id : old)
    if (!settled.contains(id)) state.activity.erase(id);
  keep_listed_ids(old, settled);
  if (!old.empty()) state.activity_ids[key] = old;
  if (trades.empty()) return {};

  std::map<std::string, std::vector<const OrderEvent*>> events_by_order;
  core::Timestamp latest{0};
  if (auto it = state.order_events.find(key); it != state.order_events.end()) {
    for (const OrderEvent& e : it->second) {
      events_by_order[e.order_id].push_back(&e);
      latest.ns = std::max(latest.ns, e.ts.ns);
    }
  }
  const auto coverage = state.activity_accounts.find(key.first);
  // With no order of the key known, a trade has activity only when its account was
  // recorded by the time it opened (the measurement knows nothing else of it): the
  // others are not measured, and a key without any such trade needs none of the rest.
  const std::optional<core::Timestamp> recorded =
      coverage == state.activity_accounts.end() ? std::nullopt : coverage->second.live_since;
  const auto unknown = [&](const RoundTrip& t) {
    return events_by_order.empty() && !(recorded && *recorded <= t.opened_at);
  };
  if (std::all_of(trades.begin(), trades.end(), unknown)) return {};
  std::unordered_map<std::string, const JournalFill*> fills_by_id;
  if (auto it = state.fills.find(key); it != state.fills.end()) {
    for (const JournalFill& f : it->second) {
      // The first fill stays when two share an id. Both maps hold pointers into the state's own
      // lists, which must not change until the trades are measured.
      fills_by_id.emplace(f.fill.id.text(), &f);
      latest.ns = std::max(latest.ns, f.fill.ts.ns);
    }
  }
  auto instrument = core::InstrumentId::from_str(trades.front().record.instrument);
  const core::ContractSpec spec = instrument ? journal_spec_for(state.specs, *instrument) : core::ContractSpec{};

  std::vector<std::pair<std::string, TradeActivityBasis>> kept;
  for (const RoundTrip& t : trades) {
    if (settled.contains(t.record.id) || unknown(t)) continue;
    ActivityTradeInput input;
    input.coverage = coverage == state.activity_accounts.end() ? nullptr : &coverage->second;
    input.trip = &t;
    input.end = t.closed_at ? *t.closed_at : latest;
    input.tick_size = spec.tick_size.to_f64();
    input.point_value = spec.multiplier.to_f64();
    const core::Timestamp from{t.opened_at.ns - kSecond};
    const core::Timestamp to{input.end.ns + 5 * kSecond};
    // A trade without a measurement ends up with no stored result and is missing from the returned
    // ids.
    if (auto activity = build_trade_activity(input, events_by_order, fills_by_id, from, to))
      kept.emplace_back(t.record.id, std::move(*activity));
  }
  std::vector<std::string> ids;
  auto& listed = state.activity_ids[key];
  for (auto& [id, activity] : kept) {
    listed.push_back(id);
    state.activity[id] = std::make_shared<const TradeActivityBasis>(std::move(activity));
    ids.push_back(id);
  }
  if (listed.empty()) state.activity_ids.erase(key);
  return ids;
}

}  // namespace corvane::journal
