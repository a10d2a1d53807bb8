/*
 * Turns time-ordered prints into aggressor events, grades them against a trade date's model and
 * follows what the market did afterwards. The joiner keeps one open event that a print either
 * extends or closes. The scan step converts closed events into records, appends the selected ones
 * to a bounded list and queues the prices that will decide their outcome. Later prints, and then
 * the end of the read, settle that queue by writing into the kept records. The running number
 * links the two lists, and a print passed to the outcome step before its event was scanned cannot
 * decide that event.
 */
#include "market/orderflow/big_trades.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/calendar.hpp"

namespace corvane::market {
namespace {

// Width of one slot of a model's reach table; reach_for divides the time since the session's open
// by it, so it has to match the grouping the table was built with.
constexpr std::int64_t kHalfHourNs = 1'800'000'000'000;

// The joiner's arithmetic runs for every live print. The prices and sizes of one feed
// share their scales, so the common case (equal scales, one sign, far from the range's
// edge) is answered here without a call; ExactDecimal answers every other one.
using core::uint128;

[[gnu::always_inline]] inline core::ExactDecimal mul(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  const uint128 ma = a.magnitude(), mb = b.magnitude();
  // Two magnitudes below 2^64 have a product that fits 128 bits, so the multiplication cannot
  // wrap. from_parts may still refuse the result, and the checked call then decides.
  if ((ma >> 64) == 0 && (mb >> 64) == 0) {
    const uint128 p = ma * mb;
    if (auto exact = core::ExactDecimal::from_parts(p, a.negative() != b.negative(), a.scale() + b.scale())) return *exact;
  }
  // A product that cannot be represented becomes zero, whereas add and sub keep their left
  // operand.
  return a.checked_mul(b).value_or(core::ExactDecimal());
}
[[gnu::always_inline]] inline core::ExactDecimal add(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  // With one scale and one sign the magnitudes add directly: 1.25 + 2.50 at scale 2 is 125 + 250 =
  // 375, or 3.75.
  if (a.scale() == b.scale() && a.negative() == b.negative())
    if (auto exact = core::ExactDecimal::from_parts(a.magnitude() + b.magnitude(), a.negative(), a.scale())) return *exact;
  // On overflow the sum stays at its left operand, so a running total stops growing instead of
  // wrapping.
  return a.checked_add(b).value_or(a);
}
// a <=> b.
[[gnu::always_inline]] inline std::strong_ordering order(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  if (a.scale() != b.scale()) return a <=> b;
  if (a.negative() != b.negative()) return a.negative() ? std::strong_ordering::less : std::strong_ordering::greater;
  const auto magnitudes = a.magnitude() <=> b.magnitude();
  // For two negatives the larger magnitude is the smaller number: -3 against -2 compares greater
  // by magnitude, and 0 <=> greater turns that into less.
  return a.negative() ? 0 <=> magnitudes : magnitudes;
}
[[gnu::always_inline]] inline bool less(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return order(a, b) < 0;
}
core::ExactDecimal sub(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_sub(b).value_or(a);
}

// size x average price x multiplier, in floats, against the minimum notional. The exact
// average is a decimal division and, at its full precision, a slow float conversion; the
// quotient of the two sums in floats lies within a few units in the last place of it, so
// it decides alone unless the product falls within a hair of the minimum.
bool notional_reaches(const AggressorEvent& e, const BigTradeFloors& f) {
  // A zero size would divide by zero below; it goes to the last line, where the product is zero.
  if (!e.size.is_zero()) {
    const double size = e.size.to_f64();
    // For a size of 8, a sum of 160,000 and a multiplier of 20 this is 8 x 20,000 x 20 =
    // 3,200,000, clear of the default minimum. For 500,000 the hair is 0.0005 either way, and only
    // products in that band need the exact average.
    const double quick = size * (e.notional_sum.to_f64() / size) * f.multiplier;
    constexpr double kHair = 1e-9;
    // The second comparison matters for a negative minimum, where scaling by 1 + kHair moves the
    // bound down rather than up.
    if (quick >= f.min_notional * (1 + kHair) && quick > f.min_notional) return true;
    if (quick < f.min_notional * (1 - kHair) && quick < f.min_notional) return false;
  }
  return e.size.to_f64() * e.average_price().to_f64() * f.multiplier >= f.min_notional;
}

}  // namespace

core::Price AggressorEvent::average_price() const {
  if (size == core::ExactDecimal()) return last_price;
  // A quotient the decimal cannot hold also falls back to the last price.
  return notional_sum.checked_div(size).value_or(last_price);
}

namespace {
constexpr std::int64_t kChainNs = 5'000'000;

// Time alone identifies an order only when at least one side lacks a key; two keyed prints at one
// instant have to match by key.
bool is_same_time_unkeyed(const AggressorEvent& e, const core::Print& p) {
  return p.time == e.last_time && !(p.order_key && e.order_key);
}

// later - earlier within 5 ms, for later >= earlier, without a signed overflow.
bool within_chain_of(std::int64_t earlier, std::int64_t later) {
  return later >= earlier && static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier) <=
                                 static_cast<std::uint64_t>(kChainNs);
}
}  // namespace

EventJoiner::EventJoiner(core::Price tick_size, bool join_orders, bool reach_limit)
    : tick_size_(tick_size), reach_(mul(tick_size, core::ExactDecimal(2))), join_orders_(join_orders),
      reach_limit_(reach_limit) {}

// Judges a print against the event without changing either. The order of the tests matters: side
// first, then identity by key or time, then price. An early same_order answer skips the price
// tests, so moving them up would split orders that now stay whole.
Continuation EventJoiner::continues(const AggressorEvent& e, const core::Print& p) const {
  if (p.aggressor != e.side) return Continuation::no;
  // Without a known side there is no direction to test for a retreat, so such prints join only at
  // the same time and price and never chain over the 5 ms.
  if (p.aggressor == core::Aggressor::unknown)
    return p.time == e.last_time && p.price == e.last_price ? Continuation::same_order : Continuation::no;
  const bool keys_match = p.order_key && e.order_key && *p.order_key == *e.order_key;
  const bool later = p.time > e.last_time;
  const bool within_chain = within_chain_of(e.last_time, p.time);
  bool same_order = false;  // the print is the same order by step 5a
  if (join_orders_) {
    // With join_orders_ on, a matching key joins whatever the print's time or price. With it off,
    // a matching key still has to pass the time and price tests below.
    if (keys_match) return Continuation::same_order;
    if (is_same_time_unkeyed(e, p)) return Continuation::same_order;
    if (!within_chain) return Continuation::no;
  } else if (p.time == e.last_time) {
    same_order = !(p.order_key && e.order_key);
  } else if (!later || !within_chain) {
    return Continuation::no;
  }
  const bool buy = p.aggressor == core::Aggressor::buy;
  // A retreat is measured from the last price, not from the extreme; an equal price still
  // continues.
  if (buy ? less(p.price, e.last_price) : less(e.last_price, p.price)) return Continuation::no;
  if (!reach_limit_) return keys_match || same_order ? Continuation::same_order : Continuation::new_order;
  // Within the event's range needs no sum; only a print past its extreme is measured.
  const bool inside = buy ? (!less(e.high, p.price) || !less(add(e.high, reach_), p.price))
                          : (!less(p.price, e.low) || !less(p.price, sub(e.low, reach_)));
  // With a tick of 0.25 and a high of 5000.00, a buy at 5000.50 is inside and one at 5000.75 is
  // not. A joined print moves the extreme, so a run of small steps can travel much further than
  // two ticks in total.
  if (!inside) return Continuation::no;
  return keys_match || same_order ? Continuation::same_order : Continuation::new_order;
}

// Needs an open event, which push checks first. A refused print leaves the event untouched, so the
// caller can still hand it out as closed.
bool EventJoiner::join(const core::Print& p) {
  const auto c = continues(*open_, p);
  if (c == Continuation::no) return false;
  auto& e = *open_;
  e.size = add(e.size, p.size);
  e.notional_sum = add(e.notional_sum, mul(p.price, p.size));
  // Levels counts how often the range was extended, not distinct prices: 100 then 102 gives 2, and
  // a later 101 adds nothing.
  if (less(p.price, e.low)) {
    e.low = p.price;
    ++e.levels;
  } else if (less(e.high, p.price)) {
    e.high = p.price;
    ++e.levels;
  }
  e.last_price = p.price;
  // A print that joined by key may carry an earlier time, so the maximum keeps last_time from
  // moving back.
  e.last_time = std::max(e.last_time, p.time);
  ++e.prints;
  if (c == Continuation::new_order) ++e.orders;
  // The newest known key wins, so further prints of an order that continued the event match it; a
  // print without a key keeps the earlier one.
  if (p.order_key) e.order_key = p.order_key;
  return true;
}

void EventJoiner::open(const core::Print& p) {
  // Filled in place: an event built aside and moved in costs more than the rest of a
  // print's step.
  auto& next = open_ ? *open_ : open_.emplace();
  // The storage may still hold the closed event, so every field has to be assigned here; a field
  // added to AggressorEvent and not set would carry over its old value.
  next.order_key = p.order_key;
  next.first_time = next.last_time = p.time;
  next.size = p.size;
  next.notional_sum = mul(p.price, p.size);
  next.first_price = next.last_price = next.low = next.high = p.price;
  next.levels = next.prints = next.orders = 1;
  next.side = p.aggressor;
}

std::optional<AggressorEvent> EventJoiner::push(const core::Print& p) {
  std::optional<AggressorEvent> closed;
  // The event must be copied inside the callback, because its storage is overwritten by the new
  // print as soon as the callback returns.
  push(p, [&closed](const AggressorEvent& e) { closed = e; });
  return closed;
}

// The exchange leaves the optional empty; a plain move would leave it engaged, and the next print
// could join a moved-from event.
std::optional<AggressorEvent> EventJoiner::take_open() { return std::exchange(open_, std::nullopt); }

namespace {
std::int8_t side_number(core::Aggressor a) {
  return a == core::Aggressor::buy ? 1 : a == core::Aggressor::sell ? -1 : 0;
}
}  // namespace

TradeRow trade_row(const core::Print& p) {
  TradeRow r;
  r.order_key = p.order_key;
  r.t = p.time;
  r.price = p.price.to_f64();
  r.size = p.size.to_f64();
  r.side = side_number(p.aggressor);
  r.last = r.price;
  return r;
}

TradeRow trade_row(const AggressorEvent& e) {
  TradeRow r;
  r.order_key = e.order_key;
  r.t = e.first_time;
  // The row carries the average price and the first time of the event; the price it ended at goes
  // into last.
  r.price = e.average_price().to_f64();
  r.size = e.size.to_f64();
  r.side = side_number(e.side);
  r.prints = e.prints;
  r.last = e.last_price.to_f64();
  return r;
}

std::vector<TradeRow> trade_rows(std::span<const core::Print> prints, const core::Price& tick_size,
                                 const std::optional<core::Qty>& min_size, bool join) {
  std::vector<TradeRow> rows;
  // With joining the threshold applies to the event's total: for a minimum of 10, joined prints of
  // 4 and 6 pass together, while unjoined both are dropped.
  const auto big_enough = [&](const core::Qty& size) { return !min_size || size >= *min_size; };
  if (!join) {
    for (const auto& p : prints)
      if (big_enough(p.size)) rows.push_back(trade_row(p));
    return rows;
  }
  EventJoiner joiner(tick_size, true, true);
  const auto keep = [&](const std::optional<AggressorEvent>& e) {
    if (e && big_enough(e->size)) rows.push_back(trade_row(*e));
  };
  for (const auto& p : prints) keep(joiner.push(p));
  // The last event has no following print to close it, so it is taken out by hand.
  keep(joiner.take_open());
  return rows;
}

ChunkCut backward_chunk_cut(std::span<const core::Print> chunk) {
  // For times of 0, 2 and 10 ms the pause lies before the third print, giving 2. The explicit
  // later-than test is needed because within_chain_of is also false for a time that runs
  // backwards.
  for (std::size_t i = 1; i < chunk.size(); ++i) {
    // Times are in order; a pause is a later print more than 5 ms after the one before.
    // The prints after it are all newer than the chunk's oldest time, so none of their
    // time fell past the read's limit.
    if (!within_chain_of(chunk[i - 1].time, chunk[i].time) && chunk[i].time > chunk[i - 1].time) return {i, false};
  }
  if (chunk.empty()) return {};
  // No pause: the next chunk ends at the oldest kept time, exclusive, so it must take
  // the prints of the chunk's oldest time, some of which may lie past this read's limit.
  std::size_t cut = 0;
  while (cut < chunk.size() && chunk[cut].time == chunk.front().time) ++cut;
  // Times of 0, 0 and 3 ms give a cut of 2, but a chunk of one single time, even of one print,
  // would leave nothing to keep and is reported as whole_time.
  if (cut == chunk.size()) return {0, true};
  return {cut, false};
}

BigTradeFloors BigTradeFloors::for_contract(std::optional<std::string_view> root, const core::ContractSpec& spec) {
  // The caller's root takes precedence over the spec's; with neither, the comparisons below fail
  // and the floor is 1.
  if (!root && spec.root) root = *spec.root;
  BigTradeFloors f;
  f.floor = core::ExactDecimal(root == "ES" ? 20 : root == "NQ" ? 8 : 1);
  const double step = spec.qty_step.to_f64();
  // Written so that zero, negative and NaN steps all end at the lower bound.
  f.qty_step = step > 1e-12 ? step : 1e-12;
  f.multiplier = spec.multiplier.to_f64();
  f.tick_size = spec.tick_size;
  return f;
}

std::int64_t ticks_between(const core::ExactDecimal& a, const core::ExactDecimal& b, const core::Price& tick) {
  if (tick == core::ExactDecimal()) return 0;
  const auto diff = a.checked_sub(b);
  if (!diff) return 0;
  const auto q = diff->checked_div(tick);
  if (!q) return 0;
  // The sign is kept: 100.50 - 101.00 with a tick of 0.25 is -2. A half goes to the even
  // neighbour, so 2.5 ticks become 2.
  return q->round_dp(0, core::RoundingMode::kHalfEven).to_i64().value_or(0);
}

bool clears_floors(const AggressorEvent& event, const BigTradeFloors& floors) {
  return event.side != core::Aggressor::unknown && !less(event.size, floors.floor) && notional_reaches(event, floors);
}

std::optional<BigTradeTier> tier_of(const AggressorEvent& event, const BigTradeFloors& floors,
                                    const BigTradeModel* model) {
  if (!model || !model->cuts || !clears_floors(event, floors)) return std::nullopt;
  // Tested from the highest cut down, so the first match is the tier: with cuts of 30, 60 and 120
  // a size of 75 is medium. This relies on the cuts being in descending order from high to low.
  if (event.size >= model->cuts->high) return BigTradeTier::high;
  if (event.size >= model->cuts->medium) return BigTradeTier::medium;
  if (event.size >= model->cuts->low) return BigTradeTier::low;
  return std::nullopt;
}

BigTrade big_trade_record(const AggressorEvent& event, const BigTradeFloors& floors, const BigTradeModel* model) {
  BigTrade b;
  b.t = core::Timestamp{event.first_time};
  b.duration_ns = event.last_time - event.first_time;
  b.side = event.side;
  b.size = event.size;
  // The exact average may not terminate, for example 10 / 3, so the record holds 3.33333333.
  b.price = event.average_price().round_dp(8, core::RoundingMode::kHalfEven).normalized();
  b.first_price = event.first_price;
  b.last_price = event.last_price;
  b.levels = event.levels;
  const std::int64_t range = ticks_between(event.low, event.high, floors.tick_size);
  // Low minus high gives a negative count, such as -4 for one point of 0.25 ticks. Subtracting in
  // unsigned arithmetic yields 4 and also handles the most negative value, which signed negation
  // could not.
  const std::uint64_t magnitude = range < 0 ? 0 - static_cast<std::uint64_t>(range) : static_cast<std::uint64_t>(range);
  b.range_ticks = static_cast<std::uint32_t>(std::min<std::uint64_t>(magnitude, std::numeric_limits<std::uint32_t>::max()));
  b.prints = event.prints;
  b.orders = event.orders;
  b.tier = tier_of(event, floors, model);
  return b;
}

std::uint32_t reach_for(const AggressorEvent& event, const BigTradeModel* model) {
  if (!model) return 2;
  const auto date = core::trade_date(model->calendar, core::Timestamp{event.first_time});
  const auto session = core::session(model->calendar, date);
  if (!session) return 2;
  const std::int64_t diff = event.first_time - session->open.ns;
  std::int64_t slot = diff / kHalfHourNs;
  // Division truncates toward zero, so an event 1 ns before the open would land in slot 0; the
  // step down makes it -1, which is rejected below. An event 75 minutes after the open is in slot
  // 2.
  if (diff % kHalfHourNs != 0 && diff < 0) --slot;
  if (slot < 0 || static_cast<std::uint64_t>(slot) >= model->reach_ticks.size()) return 2;
  return model->reach_ticks[static_cast<std::size_t>(slot)];
}

std::optional<OutcomeTargets> outcome_targets(const AggressorEvent& event, const core::Price& tick,
                                              std::uint32_t reach) {
  if (event.side == core::Aggressor::unknown) return std::nullopt;
  const auto reach_price = mul(tick, core::ExactDecimal(static_cast<std::int64_t>(reach)));
  const auto average = event.average_price();
  OutcomeTargets t;
  t.last_time = event.last_time;
  t.reach_ticks = reach;
  t.direction = event.side;
  // Pushed is measured from the event's extreme and absorbed from its average. A buy with high
  // 5001.00, average 5000.50, tick 0.25 and reach 4 gives pushed 5002.00 and absorbed 4999.50; a
  // sell mirrors this from its low.
  if (event.side == core::Aggressor::buy) {
    t.pushed = add(event.high, reach_price);
    t.absorbed = sub(average, reach_price);
  } else {
    t.pushed = sub(event.low, reach_price);
    t.absorbed = add(average, reach_price);
  }
  return t;
}

void scan_big_trades(const BigTradeScan& scan, BigTradeBatch& batch, BigTradeResults& results) {
  for (const auto& p : batch.prints) {
    if (p.t >= scan.from && p.t < scan.to && p.kind != 2) ++results.prints;
  }
  // Emptied once counted, so passing the same batch object again does not count these prints
  // twice.
  batch.prints.clear();

  for (const auto& event : batch.events) {
    // An event belongs to the span by its first print; one that began before `from` is skipped
    // even if it ended inside.
    if (event.first_time < scan.from || event.first_time >= scan.to) continue;
    const auto date = core::trade_date(scan.calendar, core::Timestamp{event.first_time});
    const auto found = scan.models.find(date);
    // A date without a model leaves the tier empty and the reach at 2, so Auto keeps nothing from
    // it while Manual still can.
    const BigTradeModel* model = found == scan.models.end() ? nullptr : found->second.get();
    BigTrade trade = big_trade_record(event, scan.floors, model);

    bool keep = false;
    if (const auto* automatic = std::get_if<BigTradesAuto>(&scan.selection)) {
      keep = trade.tier && std::find(automatic->tiers.begin(), automatic->tiers.end(), *trade.tier) !=
                               automatic->tiers.end();
    } else {
      const auto& manual = std::get<BigTradesManual>(scan.selection);
      // Both bounds are inclusive. Only size is tested, so Manual can keep events below the floors
      // or of unknown side.
      keep = trade.size >= manual.min_size && (!manual.max_size || trade.size <= *manual.max_size);
    }
    if (!keep) continue;

    // The counts and volumes cover each selected event, including those later pushed out of the
    // kept list.
    ++results.count;
    if (trade.tier == BigTradeTier::high) ++results.tiers.high;
    if (trade.tier == BigTradeTier::medium) ++results.tiers.medium;
    if (trade.tier == BigTradeTier::low) ++results.tiers.low;
    if (trade.side == core::Aggressor::buy) results.buy_volume = add(results.buy_volume, trade.size);
    if (trade.side == core::Aggressor::sell) results.sell_volume = add(results.sell_volume, trade.size);

    const auto targets = outcome_targets(event, scan.floors.tick_size, reach_for(event, model));

    if (scan.limit == 0) {
      // Nothing is kept; the event still counts.
      ++results.appended;
      results.pending.clear();
      continue;
    }
    if (results.kept.size() >= scan.limit) results.kept.pop_front();
    results.kept.push_back(std::move(trade));
    const std::uint64_t number = results.appended++;
    if (targets) results.pending.push_back(PendingOutcome{number, *targets});
    // With a limit of 3, event number 7 leaves 5, 6 and 7 kept: 7 + 1 - 3 = 5. Pending outcomes
    // below that have lost their record and are dropped.
    const std::uint64_t oldest = number + 1 - results.kept.size();
    std::erase_if(results.pending, [&](const PendingOutcome& p) { return p.number < oldest; });
  }
}

namespace {
constexpr std::int64_t kOutcomeWindowNs = 60'000'000'000;

// last + 60 s, saturating at the end of the range.
std::int64_t window_end(std::int64_t last) {
  return last > std::numeric_limits<std::int64_t>::max() - kOutcomeWindowNs ? std::numeric_limits<std::int64_t>::max()
                                                                            : last + kOutcomeWindowNs;
}

void settle(BigTradeResults& results, const PendingOutcome& pending, BigTradeOutcomeKind kind, std::int64_t at) {
  // The kept list holds the newest records; its first is number appended - size.
  const std::uint64_t first = results.appended - results.kept.size();
  // A record that has already left the kept list has nowhere to store an outcome; without this
  // test the subtraction below would wrap.
  if (pending.number < first) return;
  const auto index = static_cast<std::size_t>(pending.number - first);
  if (index >= results.kept.size()) return;
  results.kept[index].outcome = BigTradeOutcome{kind, core::Timestamp{at}, pending.targets.reach_ticks};
}
}  // namespace

void decide_outcomes(BigTradeResults& results, const core::Print& print) {
  // The predicate also writes the outcome before returning true, so settling and removal happen in
  // one pass.
  std::erase_if(results.pending, [&](const PendingOutcome& p) {
    const auto& t = p.targets;
    if (t.last_time >= print.time) return false;
    // A print exactly 60 s after the event can still decide it; a later one cannot, whatever its
    // price.
    if (print.time > window_end(t.last_time)) {
      settle(results, p, BigTradeOutcomeKind::neither, window_end(t.last_time));
      return true;
    }
    const bool buy = t.direction == core::Aggressor::buy;
    // For a sell the comparisons flip, since its pushed price lies below the event and its
    // absorbed price above the average.
    if (buy ? print.price >= t.pushed : print.price <= t.pushed) {
      settle(results, p, BigTradeOutcomeKind::pushed, print.time);
      return true;
    }
    if (buy ? print.price <= t.absorbed : print.price >= t.absorbed) {
      settle(results, p, BigTradeOutcomeKind::absorbed, print.time);
      return true;
    }
    return false;
  });
}

void expire_outcomes(BigTradeResults& results, std::int64_t end) {
  std::erase_if(results.pending, [&](const PendingOutcome& p) {
    // A window that ends exactly at `end` stays pending, because a print at that instant could
    // still decide it.
    if (window_end(p.targets.last_time) >= end) return false;
    settle(results, p, BigTradeOutcomeKind::neither, window_end(p.targets.last_time));
    return true;
  });
}

}  // namespace corvane::market
