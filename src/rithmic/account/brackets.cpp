/*
 * Prices the stop and target legs of held brackets and matches reported orders to them. A leg is
 * priced from its tick distance until it has a broker order id; take_in_by_price then looks for
 * the one bracket whose leg fits an unlinked order, and adopt_as_leg moves that order onto the
 * leg's record. Changes go into the account's maps and, in the same order, into the caller's event
 * list. The last functions build requests for exit legs and find the orders of an OCO pair by tag.
 */
#include "rithmic/account/brackets.hpp"

#include <fmt/format.h>

namespace corvane::rithmic {
using core::ExactDecimal;

namespace {

const std::optional<std::string>& leg_id_of(const HeldBracket& b, LegKind kind) {
  return kind == LegKind::stop ? b.stop_leg_id : b.target_leg_id;
}
const std::optional<std::int32_t>& ticks_of(const HeldBracket& b, LegKind kind) {
  return kind == LegKind::stop ? b.stop_ticks : b.target_ticks;
}

std::optional<core::Price>& price_field(core::Order& o, LegKind kind) {
  return kind == LegKind::stop ? o.request.stop_price : o.request.limit_price;
}

// |price - expected| × 2 < tick: strictly within half a tick.
bool price_matches(const ExactDecimal& price, const ExactDecimal& expected, const ExactDecimal& tick) {
  // An overflow in the checked arithmetic counts as no match.
  const auto diff = price.checked_sub(expected);
  if (!diff) return false;
  // Doubling the difference avoids dividing the tick. With a tick of 0.25, a price 0.10 off gives
  // 0.20 and matches; one 0.125 off gives 0.25 and does not, so a price midway between two ticks
  // fits neither.
  const auto twice = diff->abs().checked_mul(ExactDecimal(2));
  return twice && *twice < tick;
}

}  // namespace

// For a buy with reference 5000 and tick 0.25, a stop of 8 ticks gives 4998 and a target of 16
// ticks gives 5004; for a sell the directions swap. If the arithmetic overflows, the result is the
// reference price itself.
ExactDecimal leg_price(const HeldBracket& bracket, LegKind kind, std::int32_t ticks, const ExactDecimal& reference) {
  const auto offset = ExactDecimal(ticks).checked_mul(bracket.tick_size).value_or(ExactDecimal());
  const bool above = (kind == LegKind::target) == (bracket.entry_side == core::Side::buy);
  const auto price = above ? reference.checked_add(offset) : reference.checked_sub(offset);
  return price.value_or(reference);
}

void reprice_legs(RithmicAccount& account, const HeldBracket& bracket, const std::vector<LegKind>& kinds,
                  core::Timestamp now, Events& events) {
  for (const auto kind : kinds) {
    const auto& leg_id = leg_id_of(bracket, kind);
    const auto& ticks = ticks_of(bracket, kind);
    if (!leg_id || !ticks) continue;
    const auto price = leg_price(bracket, kind, *ticks, bracket.reference_price);
    auto* leg = account.find_order(*leg_id);
    if (!leg || leg->broker_order_id) continue;
    auto& field = price_field(*leg, kind);
    // An unchanged price leaves the timestamp alone and produces no event, so repeated calls are
    // quiet.
    if (field && *field == price) continue;
    field = core::Price(price);
    leg->updated_at = now;
    events.emplace_back(*leg);
  }
}

std::optional<TakeIn> take_in_by_price(const RithmicAccount& account, const core::Order& order) {
  // An adopted leg has a parent id and an exit role, so it fails this test and can't be matched a
  // second time.
  if (order.role != core::OrderRole::entry || order.parent_id || !core::is_live(order.status)) return std::nullopt;
  // An order known by its own user tag stands for itself and is not a bracket's leg.
  for (const auto& [tag, id] : account.tagged_entries)
    if (id == order.id.text()) return std::nullopt;
  // A non-empty client order id is accepted only if it is the entry tag of some held bracket. An
  // order without one goes on to the price test.
  if (order.request.client_order_id && !order.request.client_order_id->empty()) {
    bool known = false;
    for (const auto& [key, b] : account.held_brackets) known = known || b.entry_tag == *order.request.client_order_id;
    if (!known) return std::nullopt;
  }
  LegKind kind;
  std::optional<core::Price> price;
  switch (order.request.order_type) {
    case core::OrderType::stop:
    case core::OrderType::stop_limit:
      kind = LegKind::stop;
      price = order.request.stop_price;
      break;
    case core::OrderType::limit:
      kind = LegKind::target;
      price = order.request.limit_price;
      break;
    default: return std::nullopt;
  }
  if (!price) return std::nullopt;

  std::optional<TakeIn> found;
  int claims = 0;
  for (const auto& [key, b] : account.held_brackets) {
    const auto* entry = account.find_order(b.entry_order_id);
    const auto& leg_id = leg_id_of(b, kind);
    if (!entry || !leg_id) continue;
    const auto* leg = account.find_order(*leg_id);
    if (!leg) continue;
    // A leg closes its entry: same instrument, opposite side, no larger than the entry. An entry
    // with nothing filled has no placed legs yet, so it can't claim the order.
    if (order.request.instrument != entry->request.instrument || order.request.side == entry->request.side ||
        order.request.qty > entry->request.qty || entry->filled_qty.is_zero())
      continue;
    if (leg->broker_order_id || !core::is_live(leg->status)) continue;
    bool matches = false;
    const auto& ticks = ticks_of(b, kind);
    // Measured from the average fill first, which can differ from the bracket's reference. With
    // reference 5000, a buy filled at 5000.50 and a stop of 8 ticks of 0.25, the expected price is
    // 4998.50.
    if (ticks && entry->avg_fill_price)
      matches = price_matches(*price, leg_price(b, kind, *ticks, *entry->avg_fill_price), b.tick_size);
    const auto& own = leg->request.stop_price ? leg->request.stop_price : leg->request.limit_price;
    // The second try is the price the leg's record shows, 4998 in that example if it was priced
    // from the reference.
    if (!matches && own) matches = price_matches(*price, *own, b.tick_size);
    if (!matches) continue;
    ++claims;
    found = TakeIn{kind, b.entry_order_id, *leg_id};
  }
  // With two claims the price can't tell which bracket owns the order, so it stays an order of its
  // own.
  if (claims != 1) return std::nullopt;
  return found;
}

void take_in_legs_by_price(RithmicAccount& account, core::Timestamp now, Events& events) {
  // Matches are collected as copies first, because adopt_as_leg erases from and writes to the map
  // being walked here.
  std::vector<std::pair<core::Order, TakeIn>> candidates;
  for (const auto& [id, order] : account.orders)
    if (auto t = take_in_by_price(account, order)) candidates.emplace_back(order, std::move(*t));
  for (auto& [order, t] : candidates) {
    const auto* leg = account.find_order(t.leg_id);
    // Two orders can match the same leg. Once the first has given it a broker order id, the second
    // is left as it is.
    if (!leg || leg->broker_order_id) continue;
    adopt_as_leg(account, std::move(order), t.kind, t.parent_id, t.leg_id, now, events);
  }
}

void adopt_as_leg(RithmicAccount& account, core::Order reported, LegKind kind, const std::string& parent_id,
                  const std::string& leg_id, core::Timestamp now, Events& events) {
  // Later reports name the basket, and this alias leads them to the leg's id.
  if (reported.broker_order_id) account.basket_aliases[*reported.broker_order_id] = leg_id;
  if (reported.id.text() != leg_id) {
    if (auto it = account.orders.find(reported.id.text()); it != account.orders.end()) {
      auto gone = std::move(it->second);
      account.orders.erase(it);
      // Only the local record ends here; no cancel is sent. Its event comes before the leg's, so a
      // listener drops the old row before the order appears under its new id.
      gone.status = core::OrderStatus::cancelled;
      gone.reason = fmt::format("Shown as its bracket's {}.", kind == LegKind::stop ? "stop" : "target");
      gone.updated_at = now;
      events.emplace_back(std::move(gone));
    }
  }
  // Copied before the leg's record is overwritten below. Status and filled quantity are the
  // reported ones.
  if (const auto* leg = account.find_order(leg_id)) {
    reported.created_at = leg->created_at;
    reported.draft_id = leg->draft_id;
    reported.stop_rules = leg->stop_rules;
  }
  reported.id = core::OrderId(leg_id);
  reported.role = kind == LegKind::stop ? core::OrderRole::stop_loss : core::OrderRole::take_profit;
  reported.parent_id = core::OrderId(parent_id);
  reported.request.reduce_only = true;
  reported.request.client_order_id.reset();
  account.orders[leg_id] = reported;
  events.emplace_back(std::move(reported));
}

// Quantity and side are the caller's and are not derived from the entry; account, instrument and
// time in force are. Without a price there is no leg to request.
std::optional<std::pair<LegKind, core::OrderRequest>> leg_request(const core::Order& entry, LegKind kind,
                                                                  std::optional<core::Price> price, core::Qty qty,
                                                                  core::Side side) {
  if (!price) return std::nullopt;
  core::OrderRequest r;
  r.account_id = entry.request.account_id;
  r.instrument = entry.request.instrument;
  r.qty = qty;
  r.side = side;
  r.reduce_only = true;
  r.tif = entry.request.tif;
  if (kind == LegKind::stop) {
    r.order_type = core::OrderType::stop;
    r.stop_price = price;
  } else {
    r.order_type = core::OrderType::limit;
    r.limit_price = price;
  }
  return std::pair{kind, std::move(r)};
}

// live_oco_leg looks for exactly this text, so another format would hide pairs already tagged.
// Base "abc" gives "abc-oco-sl-ro" for the stop.
std::string oco_leg_tag(std::string_view base_tag, LegKind kind) {
  std::string tag = fmt::format("{}{}", base_tag, kind == LegKind::stop ? "-oco-sl" : "-oco-tp");
  if (!tag.ends_with("-ro")) tag += "-ro";
  return tag;
}

// Returns a copy, which stays valid after the account table's lock is released. A tag whose order
// is unknown or no longer live gives none.
std::optional<core::Order> live_oco_leg(const RithmicAccount& account, std::string_view base_tag, LegKind kind) {
  const auto it = account.tagged_entries.find(oco_leg_tag(base_tag, kind));
  if (it == account.tagged_entries.end()) return std::nullopt;
  const auto* order = account.find_order(it->second);
  if (!order || !core::is_live(order->status)) return std::nullopt;
  return *order;
}

}  // namespace corvane::rithmic
