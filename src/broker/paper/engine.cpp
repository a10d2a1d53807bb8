/*
 * Simulates order matching, positions, margin and trading days in memory, with `now` supplied by
 * the caller. Operations roll the day first and report what they altered in a PaperChanges. Quotes
 * set marks and queue estimates; prints trigger and fill resting orders; a new order is also tried
 * against the stored quote at once. Each fill runs through apply_fill, which books position,
 * account and order and then lets sync_bracket adjust the legs. orders_ owns the orders and
 * several indexes point into it, so edits must go through store_order, change_order and retire to
 * keep indexes and exposure sums right.
 */
#include "broker/paper/engine.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "broker/protect/stop_rules.hpp"
#include "broker/words.hpp"
#include "core/calendar.hpp"
#include "core/futures_roots.hpp"
#include "core/generated_id.hpp"
#include "core/order_parts.hpp"
#include "core/tick_math.hpp"

namespace corvane::broker::paper {

using core::ExactDecimal;
using core::Money;
using core::Order;
using core::OrderId;
using core::OrderRole;
using core::OrderStatus;
using core::OrderType;
using core::Price;
using core::Qty;
using core::Side;
using core::Timestamp;

namespace {

// Quantities and prices of real contracts stay far inside the decimal range; an
// overflow would be a broken invariant, so it keeps the left operand rather than wrap.
ExactDecimal add(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_add(b).value_or(a); }
ExactDecimal sub(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_sub(b).value_or(a); }
// An overflowing product becomes zero, unlike add and sub, which keep their left operand.
ExactDecimal mul(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_mul(b).value_or(ExactDecimal{}); }
// Quotients carry 28 significant digits (halves to even), the precision the engine's
// averages are defined at; the decimal type itself may hold one more.
ExactDecimal div(const ExactDecimal& a, const ExactDecimal& b) {
  // A quotient that cannot be formed counts as zero, so callers that divide by a quantity or a
  // multiplier get a number either way.
  auto q = a.checked_div(b).value_or(ExactDecimal{});
  // The significant digits are those of the magnitude (none for zero).
  std::size_t significant = 0;
  for (auto m = q.magnitude(); m != 0; m /= 10) ++significant;
  if (significant <= 28 || q.scale() == 0) return q;
  // Only decimal places are given up, never digits left of the point. A quotient of 29 digits at
  // scale 28 drops one place and is rounded at scale 27.
  auto drop = std::min<std::size_t>(significant - 28, q.scale());
  return q.round_dp(q.scale() - static_cast<unsigned>(drop), core::RoundingMode::kHalfEven);
}
ExactDecimal zero() { return ExactDecimal{}; }
ExactDecimal max0(const ExactDecimal& a) { return a.negative() ? ExactDecimal{} : a; }

bool is_working(OrderStatus s) { return s == OrderStatus::working || s == OrderStatus::partially_filled; }
bool is_final(OrderStatus s) { return !core::is_live(s); }

Qty remaining(const Order& o) { return sub(o.request.qty, o.filled_qty); }

// Positions are signed, long above zero and short below, while orders and fills carry a positive
// quantity and a side. This turns the second form into the first.
ExactDecimal signed_qty(Side side, const ExactDecimal& q) { return side == Side::buy ? q : q.negated(); }

// Cost basis of an open position: |qty| x avg x multiplier, to 12 places.
ExactDecimal cost_basis(const core::Position& p, const ExactDecimal& m) {
  // The quantity is taken without its sign, so a short has a positive basis too: 2 short at
  // 5000.25 with a multiplier of 50 gives 500025. Rounding to 12 places removes the tail an
  // average such as 33.333... leaves, so 3 of them give 100 again.
  return mul(mul(p.qty.abs(), p.avg_price), m).round_dp(12, core::RoundingMode::kHalfEven);
}

std::string type_word(OrderType t) { return std::string(core::order_type_word(t)); }

}  // namespace

// ---- change set ----

void PaperChanges::record(const Order& order) {
  // Keeps one entry per order with its latest state, at the place of its first change. The entry
  // is a copy, so an order altered again afterwards has to be recorded again.
  for (auto& o : orders)
    if (o.id == order.id) {
      o = order;
      return;
    }
  orders.push_back(order);
}

// One entry per account and instrument, replaced by the newest. A position that closed is recorded
// as well, with quantity zero, which is how listeners learn that it is gone.
void PaperChanges::record(const core::Position& position) {
  for (auto& p : positions)
    if (p.account_id == position.account_id && p.instrument == position.instrument) {
      p = position;
      return;
    }
  positions.push_back(position);
}

void PaperChanges::touch(const core::AccountId& account) {
  if (std::find(accounts.begin(), accounts.end(), account) == accounts.end()) accounts.push_back(account);
}

void PaperChanges::merge(PaperChanges other) {
  for (auto& o : other.orders) record(o);
  // Fills are appended without a search for duplicates, since each is an event of its own and not
  // a state that a later one replaces.
  for (auto& f : other.fills) fills.push_back(std::move(f));
  for (auto& p : other.positions) record(p);
  for (auto& a : other.accounts) touch(a);
}

std::string PaperEngineError::message() const {
  switch (kind) {
    case Kind::unknown_account: return "account " + text;
    case Kind::no_market_data: return "no market data for " + text;
    case Kind::unknown_order: return "order " + text;
    case Kind::rejected: return text;
  }
  return text;
}

// An unknown account or order becomes not_found and absent market data unavailable. A rejection
// passes its sentence on word for word, so rejection texts are written for the trader.
BrokerError PaperEngineError::to_broker_error() const {
  switch (kind) {
    case Kind::unknown_account:
    case Kind::unknown_order: return BrokerError::not_found(message());
    case Kind::no_market_data: return BrokerError::unavailable(message());
    case Kind::rejected: return BrokerError::rejected(text);
  }
  return BrokerError::rejected(text);
}

namespace {
PaperEngineError rejected(std::string text) { return {PaperEngineError::Kind::rejected, std::move(text)}; }
PaperEngineError unknown_order(const OrderId& id) { return {PaperEngineError::Kind::unknown_order, id.text()}; }
PaperEngineError no_market_data(const core::InstrumentId& i) { return {PaperEngineError::Kind::no_market_data, i.str()}; }
PaperEngineError unknown_account(const core::AccountId& a) { return {PaperEngineError::Kind::unknown_account, a.text()}; }
}  // namespace

// ---- buying power ----

Qty paper_max_order_qty(std::string_view root) {
  while (!root.empty() && (root.front() == ' ' || root.front() == '\t')) root.remove_prefix(1);
  while (!root.empty() && (root.back() == ' ' || root.back() == '\t')) root.remove_suffix(1);
  std::string upper(root);
  // The cast to unsigned char is required because toupper is undefined for negative char values.
  // With the blanks trimmed above, " mes " is matched as "MES" and gets 500; a root not named
  // below gets 100.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "MES" || upper == "MNQ") return Qty(ExactDecimal(500));
  return Qty(ExactDecimal(100));
}

// Judges only what an order opens, so an order that merely reduces a position gets no check here.
// The tail ends each message, which lets a new order and a modification say what became of them.
std::vector<core::PreTradeCheck> paper_margin_checks(const PaperMarginFacts& f, std::string_view tail) {
  std::vector<core::PreTradeCheck> out;
  if (f.opening_qty <= zero()) return out;
  auto room = sub(f.equity, f.margin_now);
  switch (f.margin) {
    case MarginFigure::known: {
      auto needed = sub(f.margin_after, f.margin_now);
      // Both conditions matter. With equity 10000, margin now 4000 and margin after 12000, the
      // order needs 8000 and is blocked, the message naming 6000 of buying power. An order that
      // does not raise the margin passes even when the account is already beyond its equity.
      if (needed > zero() && f.margin_after > f.equity)
        out.push_back({"paper_margin", core::CheckSeverity::block,
                       fmt::format("{} {} {} {} of margin; the account has {} of buying power. {}",
                                   plain_decimal(f.order_qty), f.root,
                                   f.order_qty == ExactDecimal(1) ? "needs" : "need", format_money(needed),
                                   format_money(max0(room)), tail)});
      break;
    }
    // A future without a margin figure cannot be weighed, so opening it is blocked outright.
    case MarginFigure::missing_future:
      out.push_back({"paper_margin_unknown", core::CheckSeverity::block,
                     fmt::format("Paper has no margin for {}, so it does not open positions in it. Exits work. {}",
                                 f.root, tail)});
      break;
    case MarginFigure::missing:
      // Other instruments without a figure need only some buying power left; how much the order
      // would use is not known here.
      if (room <= zero())
        out.push_back({"paper_buying_power", core::CheckSeverity::block,
                       fmt::format("The account has no buying power ({}): no new positions. Exits work. {}",
                                   format_money(room), tail)});
      break;
  }
  // The limit applies to the opening part: an order for 150 of which 90 open a position passes a
  // limit of 100.
  if (f.max_order_qty && f.opening_qty > *f.max_order_qty)
    out.push_back({"paper_order_qty", core::CheckSeverity::block,
                   fmt::format("{} {} in one order: paper takes at most {} {} an order. {}",
                               plain_decimal(f.opening_qty), f.root, plain_decimal(*f.max_order_qty), f.root, tail)});
  return out;
}

// ---- construction and loading ----

PaperEngine::PaperEngine(EngineConfig config, IdSource ids) : config_(std::move(config)), ids_(std::move(ids)) {
  // new_id calls the source without testing it, so an empty one is replaced here.
  if (!ids_) ids_ = [](std::string_view prefix) { return core::new_prefixed_id(prefix); };
}

void PaperEngine::set_commissions(ExactDecimal standard, ExactDecimal micro) {
  config_.commission_standard = standard;
  config_.commission_micro = micro;
}

std::string PaperEngine::new_id(std::string_view prefix) { return ids_(prefix); }

void PaperEngine::register_instrument(core::ContractSpec spec, bool tradable) {
  // Registering again replaces the spec but keeps the stored quote and data time of the
  // instrument. The cached session segment is dropped because it was found with the previous
  // sessions.
  auto& m = markets_[spec.instrument.str()];
  m.spec = std::move(spec);
  m.open_segment.reset();
  m.tradable = tradable;
}

void PaperEngine::load_account(PaperAccount account) {
  auto key = account.account.id.text();
  accounts_.insert_or_assign(std::move(key), std::move(account));
  // Forgetting the day makes the next roll_days look at every account, this one included. Setting
  // marks_awaited_ makes the next quote check whether the loaded account still waits for a day
  // mark.
  accounts_on_.reset();
  marks_awaited_ = true;
}

void PaperEngine::load_order(Order order) {
  // Counts the fills made before the load as already passed on to the legs. Otherwise the next
  // sync_bracket would add them again: an entry with 3 filled and legs open for 3 would end up
  // with legs for 6.
  if (order.role == OrderRole::entry && order.filled_qty > zero()) leg_qty_[order.id.text()] = order.filled_qty;
  store_order(std::move(order), true);
}

// ---- order indexes ----

namespace {
// A reach (PrintReach, QueueReach) of an instrument's live orders as of the order
// change count `as_of`: kept while no order changed, else worked out again.
template <class Reach>
const Reach& current_reach(Reach& r, std::uint64_t as_of, const std::vector<const Order*>& live) {
  if (r.known && r.as_of == as_of) return r;
  // take only widens a reach, so the work has to start from an empty one.
  r = Reach{};
  r.known = true;
  r.as_of = as_of;
  for (const auto* o : live) r.take(*o);
  return r;
}
// Widens a reach that is current by a new order; one out of date is worked out anew when
// next asked.
template <class Reach>
void widen_current(std::unordered_map<std::string, Reach>& reaches, std::uint64_t as_of, const Order& added) {
  auto it = reaches.find(added.request.instrument.str());
  if (it != reaches.end() && it->second.known && it->second.as_of == as_of) it->second.take(added);
}
// Order for the binary searches in live_. The list is sorted by id text on insertion, so searches
// must use the same comparison or they miss entries.
bool id_before(const Order* o, const std::string& id) { return o->id.text() < id; }
bool id_text_before(const OrderId& o, const std::string& id) { return o.text() < id; }
std::string client_key(const core::AccountId& account, const std::string& client_order_id) {
  std::string key = account.text();
  // The separator keeps account "a" with id "bc" apart from account "ab" with id "c".
  key += '\n';
  key += client_order_id;
  return key;
}
}  // namespace

// Stores a new order, or meets one whose id is known. Then `replace` decides: false returns the
// stored order untouched, true swaps its contents in place, so pointers held by the indexes stay
// valid.
Order& PaperEngine::store_order(Order order, bool replace) {
  if (auto found = by_id_.find(order.id.text()); found != by_id_.end()) {
    // The caller gets a mutable reference to an existing order, so the cached reaches can no
    // longer be relied on.
    ++order_changes_;
    auto it = found->second;
    if (!replace) return it->second;
    // The old contents must still be in place here, because the index entries are found through
    // the old account, instrument, parent and client id.
    unindex_order(it->second);
    unlist_for_account(it);
    it->second = std::move(order);
    list_for_account(it);
    index_order(it->second);
    return it->second;
  }
  // A new order changes no other: what was worked out from the orders stays true with it
  // added, so it is widened by it in place of being worked out again.
  auto key = order.id.text();
  // The order goes into orders_ first, since the other indexes hold iterators or pointers to the
  // stored object.
  auto it = orders_.emplace(std::move(key), std::move(order)).first;
  by_id_.emplace(it->first, it);
  list_for_account(it);
  index_order(it->second);
  widen_current(reach_, order_changes_, it->second);
  widen_current(queue_reach_, order_changes_, it->second);
  return it->second;
}

void PaperEngine::list_for_account(OrderMap::iterator it) {
  by_account_[it->second.request.account_id.text()].insert_or_assign(it->first, &it->second);
}

// Finds the list through the stored order's account, so it has to run before that order is
// replaced or erased. An emptied list is removed, which lets account_orders answer null for an
// account without orders.
void PaperEngine::unlist_for_account(OrderMap::iterator it) {
  auto list = by_account_.find(it->second.request.account_id.text());
  if (list == by_account_.end()) return;
  list->second.erase(it->first);
  if (list->second.empty()) by_account_.erase(list);
}

const PaperEngine::AccountOrders* PaperEngine::account_orders(const core::AccountId& account) const {
  auto it = by_account_.find(account.text());
  return it == by_account_.end() ? nullptr : &it->second;
}

// Enters an order in the live list with its exposure, in its parent's legs and in the client id
// index. unindex_order is the reverse, and the two must stay in step.
void PaperEngine::index_order(Order& o) {
  const auto& id = o.id.text();
  if (core::is_live(o.status)) {
    auto& list = live_[o.request.instrument.str()];
    list.insert(std::lower_bound(list.begin(), list.end(), id, id_before), &o);
    count_live(o, true);
  }
  if (o.parent_id) {
    auto& legs = children_[o.parent_id->text()];
    auto at = std::lower_bound(legs.begin(), legs.end(), id, id_text_before);
    // The insertion is skipped when the leg is already listed, so each leg appears once.
    if (at == legs.end() || *at != o.id) legs.insert(at, o.id);
  }
  if (o.request.client_order_id) {
    auto [it, added] = by_client_id_.try_emplace(client_key(o.request.account_id, *o.request.client_order_id), &o);
    // Loaded orders can share a client id; the lowest order id wins whatever the loading order.
    // This is the order place_order returns for a repeated request.
    if (!added && id < it->second->id.text()) it->second = &o;
  }
}

// Takes an order out of the live list and its quantity out of the exposure sums. It does not look
// at the status, so it works before or after the status is made final, and a second call changes
// nothing because the order is no longer listed.
void PaperEngine::retire(const Order& o) {
  auto it = live_.find(o.request.instrument.str());
  if (it == live_.end()) return;
  auto& list = it->second;
  auto at = std::lower_bound(list.begin(), list.end(), o.id.text(), id_before);
  if (at != list.end() && *at == &o) {
    list.erase(at);
    count_live(o, false);
  }
  // An emptied list is erased, so a pointer from live_orders may dangle after an order ends.
  // Callers therefore collect ids first and change orders afterwards.
  if (list.empty()) live_.erase(it);
}

// ---- live exposure ----

void PaperEngine::OpenSum::add(const ExactDecimal& q) {
  // The qualified name reaches the free function, which the member of the same name hides.
  total = ::corvane::broker::paper::add(total, q);
  ++scales[q.scale()];
}

void PaperEngine::OpenSum::remove(const ExactDecimal& q) {
  total = sub(total, q);
  // Must be given the same quantity at the same scale as the matching add, or the counts per scale
  // drift away from the terms.
  --scales[q.scale()];
}

ExactDecimal PaperEngine::OpenSum::value() const {
  // Finds the largest scale still in use, so the sum looks as if only the remaining terms had been
  // added. After adding 1.50 and 2 and removing 1.50 the total is 2.00, but only scale 0 is
  // counted, so the result is 2. With no terms left it is zero.
  for (unsigned s = ExactDecimal::kMaxScale + 1; s-- > 0;)
    if (scales[s] != 0) return total.rescale(s).value_or(total);
  return zero();
}

namespace {
// What a live order adds to its side's open quantity.
ExactDecimal open_term(const Order& o) { return max0(remaining(o)); }
}  // namespace

void PaperEngine::count_live(const Order& o, bool entering) {
  auto& per_account = exposure_[o.request.account_id.text()];
  auto& e = per_account[o.request.instrument.str()];
  // Reduce-only orders are counted as orders but left out of both sums, since they are not to add
  // exposure.
  if (!o.request.reduce_only) {
    auto& side = o.request.side == Side::buy ? e.buys : e.sells;
    entering ? side.add(open_term(o)) : side.remove(open_term(o));
  }
  if (entering) {
    ++e.orders;
    return;
  }
  // Entries go with their last order, so the margin walk meets only instruments that have live
  // orders.
  if (--e.orders == 0) {
    per_account.erase(o.request.instrument.str());
    if (per_account.empty()) exposure_.erase(o.request.account_id.text());
  }
}

// An order is in the live index exactly while its status is live: every change to a
// final status retires it.
template <class F>
void PaperEngine::change_order(Order& o, F&& change) {
  // Takes the order's open quantity out, applies the change and puts the new quantity back: for an
  // order of 5 whose filled quantity goes from 0 to 2, the sum loses 5 and gains 3. Liveness is
  // read before the change, so `change` must not end the order or move it to another instrument; a
  // final status is set afterwards, followed by retire.
  const bool listed = core::is_live(o.status);
  if (listed) count_live(o, false);
  std::forward<F>(change)();
  if (listed) count_live(o, true);
}

void PaperEngine::unindex_order(const Order& o) {
  // Reads the instrument and the open quantity from the order, so it must run while these are
  // still as they were indexed.
  retire(o);
  if (o.request.client_order_id) {
    auto key = client_key(o.request.account_id, *o.request.client_order_id);
    auto it = by_client_id_.find(key);
    if (it != by_client_id_.end() && it->second == &o) {
      // Another order may share the id (loaded ones can): the next in id order takes over.
      by_client_id_.erase(it);
      if (const auto* same_account = account_orders(o.request.account_id))
        for (const auto& [_, other] : *same_account)
          if (other != &o && other->request.client_order_id == o.request.client_order_id) {
            by_client_id_.emplace(std::move(key), other);
            break;
          }
    }
  }
  if (!o.parent_id) return;
  auto it = children_.find(o.parent_id->text());
  if (it == children_.end()) return;
  auto& legs = it->second;
  auto at = std::lower_bound(legs.begin(), legs.end(), o.id.text(), id_text_before);
  // Only this order leaves its parent's list; its siblings stay under the same parent.
  if (at != legs.end() && *at == o.id) legs.erase(at);
  if (legs.empty()) children_.erase(it);
}

PaperEngine::OrderMap::iterator PaperEngine::find_order(std::string_view id) {
  // The iterator returned allows changes, so the look-up itself counts as one and makes the cached
  // reaches be worked out again. Code that only reads should use the const overload or read_order,
  // which leave the count alone.
  ++order_changes_;
  auto it = by_id_.find(id);
  return it == by_id_.end() ? orders_.end() : it->second;
}

PaperEngine::OrderMap::const_iterator PaperEngine::find_order(std::string_view id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? orders_.end() : OrderMap::const_iterator(it->second);
}

// For ids known to be stored, such as those taken from an index; an absent id throws. Callers that
// may meet an unknown id use find_order and test the result.
Order& PaperEngine::order_at(std::string_view id) {
  auto it = find_order(id);
  if (it == orders_.end()) throw std::out_of_range("paper order " + std::string(id));
  return it->second;
}

const Order& PaperEngine::read_order(std::string_view id) const {
  auto it = find_order(id);
  if (it == orders_.end()) throw std::out_of_range("paper order " + std::string(id));
  return it->second;
}

const std::vector<const Order*>* PaperEngine::live_orders(const core::InstrumentId& instrument) const {
  auto it = live_.find(instrument.str());
  return it == live_.end() ? nullptr : &it->second;
}

void PaperEngine::load_position(core::Position position) {
  // Flat positions are not kept, in line with apply_fill_to_position, which erases a position once
  // it reaches zero.
  if (position.qty.is_zero()) return;
  PositionKey key{position.account_id.text(), position.instrument.str()};
  positions_.insert_or_assign(std::move(key), std::move(position));
}

void PaperEngine::load_fill(core::Fill fill) { fills_.push_back(std::move(fill)); }

// ---- reads ----

bool PaperEngine::has_account(const core::AccountId& a) const { return accounts_.contains(a.text()); }

const PaperAccount* PaperEngine::account(const core::AccountId& a) const {
  auto it = accounts_.find(a.text());
  return it == accounts_.end() ? nullptr : &it->second;
}

std::vector<core::TradingAccount> PaperEngine::trading_accounts() const {
  std::vector<core::TradingAccount> out;
  for (const auto& [_, a] : accounts_) out.push_back(a.account);
  return out;
}

std::optional<Order> PaperEngine::order(const OrderId& id) const {
  auto it = find_order(id.text());
  if (it == orders_.end()) return std::nullopt;
  return it->second;
}

std::vector<Order> PaperEngine::orders(const core::AccountId& account) const {
  std::vector<Order> out;
  if (const auto* list = account_orders(account)) {
    out.reserve(list->size());
    for (const auto& [_, o] : *list) out.push_back(*o);
  }
  return out;
}

std::vector<core::Fill> PaperEngine::fills(const std::optional<core::AccountId>& account, Timestamp since) const {
  std::vector<core::Fill> out;
  for (const auto& f : fills_)
    if (f.ts >= since && (!account || f.account_id == *account)) out.push_back(f);
  return out;
}

PaperEngine::PositionRange PaperEngine::positions_of(const std::string& account) const {
  // The account is the first part of the key, so its positions are adjacent and the walk can stop
  // at the first key of another account. The range holds iterators into positions_.
  auto first = positions_.lower_bound(PositionKey{account, std::string()});
  auto last = first;
  while (last != positions_.end() && last->first.first == account) ++last;
  return {first, last};
}

std::vector<core::Position> PaperEngine::positions(const std::optional<core::AccountId>& account) const {
  std::vector<core::Position> out;
  if (!account) {
    for (const auto& [_, p] : positions_) out.push_back(p);
    return out;
  }
  for (const auto& [_, p] : positions_of(account->text())) out.push_back(p);
  return out;
}

const PaperEngine::Market* PaperEngine::market(const core::InstrumentId& i) const { return market_by_text(i.str()); }

const PaperEngine::Market* PaperEngine::market_by_text(const std::string& instrument) const {
  auto it = markets_.find(instrument);
  return it == markets_.end() ? nullptr : &it->second;
}

PaperEngine::Market* PaperEngine::market(const core::InstrumentId& i) {
  auto it = markets_.find(i.str());
  return it == markets_.end() ? nullptr : &it->second;
}

const core::ContractSpec* PaperEngine::contract(const core::InstrumentId& i) const {
  const auto* m = market(i);
  return m ? &m->spec : nullptr;
}

std::optional<Price> PaperEngine::mark_of(const Market& m) const {
  if (!m.quote) return std::nullopt;
  const auto& q = *m.quote;
  // The last trade comes first, then the middle of bid and ask, then whichever side exists. With
  // no last, bid 100.00 and ask 100.50 give 100.25.
  if (q.last) return q.last;
  if (q.bid && q.ask) return Price(div(add(*q.bid, *q.ask), ExactDecimal(2)));
  if (q.bid) return q.bid;
  return q.ask;
}

std::optional<Price> PaperEngine::mark_price(const core::InstrumentId& i) const {
  const auto* m = market(i);
  return m ? mark_of(*m) : std::nullopt;
}

// The price an order would meet: the other side of the stored quote, else its last.
std::optional<Price> PaperEngine::quote_price(const Market& m, Side side) const {
  if (!m.quote) return std::nullopt;
  const auto& opposite = side == Side::buy ? m.quote->ask : m.quote->bid;
  if (opposite) return opposite;
  return m.quote->last;
}

// Fresh enough to fill at: the instrument's data and the stored quote itself are both
// within the age limit. Prints keep the data time fresh, but a quote that has not
// changed for longer than the limit no longer says where the market is.
bool PaperEngine::fresh(const Market& m, Timestamp now) const {
  // An instrument without a data time is never fresh, which is the state note_live_data sets when
  // live data ends.
  if (!m.data_time || now.ns - m.data_time->ns > config_.max_data_age_ns) return false;
  if (!m.quote) return false;
  // A quote stamped later than `now` counts as having age zero.
  auto quoted = std::min(m.quote->ts.ns, now.ns);
  return now.ns - quoted <= config_.max_data_age_ns;
}

// Whether the contract trades at `now`: the segment found last answers while `now` is
// inside it, the calendar otherwise.
bool PaperEngine::open_at(const Market& m, Timestamp now) const {
  if (m.open_segment && m.open_segment->start <= now && now < m.open_segment->end) return true;
  // The segment is a cache that is altered even through a const Market. It must be emptied before
  // the search, because the return value is simply whether a segment is held.
  m.open_segment.reset();
  // As core::is_open decides it, keeping the segment found.
  if (const auto s = core::session(m.spec.sessions, core::trade_date(m.spec.sessions, now)))
    for (const auto& seg : s->segments)
      if (seg.start <= now && now < seg.end) m.open_segment = seg;
  return m.open_segment.has_value();
}

core::Qty PaperEngine::position_qty(const core::AccountId& a, const core::InstrumentId& i) const {
  auto it = positions_.find({a.text(), i.str()});
  return it == positions_.end() ? Qty{} : it->second.qty;
}

std::optional<core::Position> PaperEngine::position(const core::AccountId& a, const core::InstrumentId& i) const {
  auto it = positions_.find({a.text(), i.str()});
  if (it == positions_.end()) return std::nullopt;
  return it->second;
}

std::vector<core::InstrumentId> PaperEngine::instruments_to_follow() const {
  std::set<std::string> seen;
  std::vector<core::InstrumentId> out;
  // An instrument can have both live orders and a position, in several accounts; the set lets it
  // through once.
  auto add_one = [&](const core::InstrumentId& i) {
    if (seen.insert(i.str()).second) out.push_back(i);
  };
  for (const auto& [_, live] : live_)
    if (!live.empty()) add_one(live.front()->request.instrument);
  for (const auto& [_, p] : positions_) add_one(p.instrument);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.str() < b.str(); });
  return out;
}

std::vector<OrderId> PaperEngine::children_of(const OrderId& parent) const {
  auto it = children_.find(parent.text());
  return it == children_.end() ? std::vector<OrderId>{} : it->second;
}

// Only futures carry a fee. The micro rate needs a root that the table knows and marks as micro; a
// future without a root, or with an unknown one, pays the standard rate.
ExactDecimal PaperEngine::fee_per_contract(const core::ContractSpec& spec) const {
  if (spec.asset_class != core::AssetClass::future) return zero();
  if (spec.root) {
    const auto* row = core::futures_root_lookup(*spec.root);
    if (row && row->is_micro()) return config_.commission_micro;
  }
  return config_.commission_standard;
}

// ---- valuation ----

Money PaperEngine::value_position(const core::Position& p, const Price& mark, const core::ContractSpec& spec) {
  if (p.qty.is_zero()) return Money{zero(), spec.currency};
  // Value at the mark less the cost basis, with the sign turned for a short. Short 2 at 5000,
  // marked 4990 with a multiplier of 50: 499000 less 500000 is -1000, which becomes a gain of
  // 1000.
  auto value = sub(mul(mul(p.qty.abs(), mark), spec.multiplier), cost_basis(p, spec.multiplier));
  return Money{p.qty.negative() ? value.negated() : value, spec.currency};
}

std::optional<Money> PaperEngine::net_liq(const core::AccountId& a) const {
  const auto* acct = account(a);
  if (!acct) return std::nullopt;
  auto total = acct->balance.amount;
  for (const auto& p : positions(a))
    if (p.unrealized_pnl) total = add(total, p.unrealized_pnl->amount);
  return Money{total, acct->balance.currency};
}

std::optional<core::AccountSummary> PaperEngine::account_summary(const core::AccountId& a, Timestamp now) const {
  const auto* acct = account(a);
  if (!acct) return std::nullopt;
  auto cur = acct->balance.currency;
  // `awaiting` gathers the open result of positions whose start-of-day value is not known yet. Day
  // profit leaves it out, because roll_days left it out of the day's starting value too.
  ExactDecimal open, awaiting;
  for (const auto& p : positions(a)) {
    if (!p.unrealized_pnl) continue;
    open = add(open, p.unrealized_pnl->amount);
    if (std::find(acct->awaiting_day_mark.begin(), acct->awaiting_day_mark.end(), p.instrument) !=
        acct->awaiting_day_mark.end())
      awaiting = add(awaiting, p.unrealized_pnl->amount);
  }
  auto nl = *net_liq(a);
  core::AccountSummary s;
  s.account_id = a;
  s.balance = acct->balance;
  s.net_liq = nl;
  s.open_pnl = Money{open, cur};
  s.buying_power = buying_power(a).value_or(Money{zero(), cur});
  // With a starting value of 50000 and net liquidation of 50300, of which 300 comes from an
  // awaiting position, the day shows 0 and not 300.
  s.day_pnl = Money{sub(sub(nl.amount, awaiting), acct->day_start_net_liq.amount), cur};
  s.realized_today = acct->realized_today;
  s.fees_today = acct->fees_today;
  // Solved from day profit = realized + unrealized - fees. A day result of 180 with 100 realized
  // and 4 in fees leaves 84.
  s.unrealized_today = Money{add(sub(s.day_pnl.amount, acct->realized_today.amount), acct->fees_today.amount), cur};
  s.as_of = now;
  return s;
}

std::optional<ExactDecimal> PaperEngine::margin_per_contract(const core::InstrumentId& i) const {
  const auto* m = market(i);
  return m ? margin_of(m->spec) : std::nullopt;
}

std::optional<ExactDecimal> PaperEngine::margin_of(const core::ContractSpec& spec) {
  // No figure exists for anything but a future, for a spec without a root or for a root the table
  // lacks. margin_now_and_after then leaves the instrument out of both sums.
  if (spec.asset_class != core::AssetClass::future || !spec.root) return std::nullopt;
  const auto* row = core::futures_root_lookup(*spec.root);
  if (!row) return std::nullopt;
  return ExactDecimal(row->margin);
}

ExactDecimal PaperEngine::margin_in_use(const core::AccountId& a, const std::optional<OrderId>& excluded,
                                        const std::optional<AddedOrder>& added) const {
  // Returns the second figure; with nothing excluded or added it equals the margin now.
  return margin_now_and_after(a, excluded, added).second;
}

// Both figures from the running sums of the account's live orders; each equals what a
// walk adding the orders' open quantities would give, to the scale.
std::pair<ExactDecimal, ExactDecimal> PaperEngine::margin_now_and_after(const core::AccountId& a,
                                                                        const std::optional<OrderId>& excluded,
                                                                        const std::optional<AddedOrder>& added) const {
  const std::map<std::string, LiveExposure>* live = nullptr;
  if (auto it = exposure_.find(a.text()); it != exposure_.end()) live = &it->second;
  // Collects the instruments with a position and those with live orders, so that each contributes
  // once.
  std::set<std::string> instruments;
  for (const auto& [_, p] : positions_of(a.text())) instruments.insert(p.instrument.str());
  if (live)
    for (const auto& [instrument, e] : *live) instruments.insert(instrument);
  // An instrument only the added order brings is not in the margin now.
  const bool added_only = added && instruments.insert(added->instrument.str()).second;
  // The excluded order leaves the figure after, when it is one of the sums' terms.
  const Order* out = nullptr;
  // An order is taken out only if it was counted: live, of this account and not reduce-only.
  // Removing any other would pull the sum below its real terms.
  if (excluded)
    if (auto it = find_order(excluded->text()); it != orders_.end() && core::is_live(it->second.status) &&
                                                  it->second.request.account_id == a && !it->second.request.reduce_only)
      out = &it->second;
  ExactDecimal total_now, total_after;
  for (const auto& text : instruments) {
    const auto* m = market_by_text(text);
    auto margin = m ? margin_of(m->spec) : std::nullopt;
    if (!margin) continue;
    ExactDecimal buys, sells, buys_after, sells_after;
    if (live)
      if (auto it = live->find(text); it != live->end()) {
        buys = buys_after = it->second.buys.value();
        sells = sells_after = it->second.sells.value();
        if (out && out->request.instrument.str() == text) {
          // Works on a copy of the running sum, so the order is left out of the figure only and
          // stays in the engine's own books.
          auto rest = out->request.side == Side::buy ? it->second.buys : it->second.sells;
          rest.remove(open_term(*out));
          (out->request.side == Side::buy ? buys_after : sells_after) = rest.value();
        }
      }
    if (added && added->instrument.str() == text)
      (added->side == Side::buy ? buys_after : sells_after) =
          add(added->side == Side::buy ? buys_after : sells_after, added->qty);
    auto pos_it = positions_.find({a.text(), text});
    const Qty pos = pos_it == positions_.end() ? Qty{} : pos_it->second.qty;
    auto exposure = [&](const ExactDecimal& b, const ExactDecimal& s) {
      // The worst case if one side's orders all filled: the larger of position plus buys and
      // position less sells. Long 2 with 1 to buy and 6 to sell gives max(3, 4) = 4 contracts of
      // margin.
      return std::max(add(pos, b).abs(), sub(pos, s).abs());
    };
    if (!added_only || added->instrument.str() != text)
      total_now = add(total_now, mul(exposure(buys, sells), *margin));
    total_after = add(total_after, mul(exposure(buys_after, sells_after), *margin));
  }
  return {total_now, total_after};
}

std::optional<Money> PaperEngine::buying_power(const core::AccountId& a) const {
  auto nl = net_liq(a);
  if (!nl) return std::nullopt;
  // Can be negative, when the margin in use exceeds the account's value.
  return Money{sub(nl->amount, margin_in_use(a, std::nullopt, std::nullopt)), nl->currency};
}

// ---- positions and fills ----

std::optional<ExactDecimal> PaperEngine::apply_fill_to_position(const core::AccountId& account,
                                                                const core::InstrumentId& instrument, Side side,
                                                                const Qty& f, const Price& p,
                                                                const core::ContractSpec& spec, Timestamp now,
                                                                PaperChanges& changes) {
  // Books one fill into the signed position. A fill in the position's direction only moves the
  // average and returns nothing; one against it returns the realized result, even if that is zero,
  // so the caller can tell an opening fill from a closing one.
  const auto& m = spec.multiplier;
  PositionKey key{account.text(), instrument.str()};
  auto [it, inserted] = positions_.try_emplace(key);
  auto& pos = it->second;
  if (inserted) {
    pos.account_id = account;
    pos.instrument = instrument;
    pos.avg_price = p;
    pos.opened_at = now;
    pos.realized_pnl = Money{zero(), spec.currency};
  }
  std::optional<ExactDecimal> result;
  const ExactDecimal q = pos.qty;
  const ExactDecimal d = signed_qty(side, f);
  if (q.is_zero()) {
    pos.opened_at = now;
    pos.realized_pnl = Money{zero(), spec.currency};
  }
  if (q.is_zero() || q.negative() == d.negative()) {
    auto c = q.is_zero() ? zero() : cost_basis(pos, m);
    // Averages by cost. Long 2 at 100 plus 1 at 103 with a multiplier of 50: 10000 + 5150 = 15150,
    // divided by 3 x 50, gives 101.
    auto n = add(c, mul(mul(f, p), m));
    auto next = add(q, d);
    pos.avg_price = (q.is_zero() || m.is_zero()) ? p : Price(div(n, mul(next.abs(), m)));
    pos.qty = next;
  } else {
    const ExactDecimal s(q.negative() ? -1 : 1);
    // A fill larger than the position closes only what is there; the rest opens the other side
    // below.
    auto closed = std::min(ExactDecimal(f), q.abs());
    auto c = cost_basis(pos, m);
    auto proceeds = mul(mul(closed, p), m);
    ExactDecimal r;
    ExactDecimal remaining_cost;
    if (closed == q.abs()) {
      // A full close takes the whole remaining cost, so nothing is left over from earlier partial
      // closes.
      r = mul(s, sub(proceeds, c));
    } else {
      auto share = div(mul(c, closed), q.abs());
      // Partial results are booked in whole cents and the remaining cost absorbs the difference.
      // Long 3 costing 100 with multiplier 1, sell 1 at 40: the share is 33.33..., so 6.67 is
      // booked and 66.67 of cost remains. Selling the other 2 at 40 books 13.33, and both together
      // make the exact 20.00.
      r = mul(s, sub(proceeds, share)).round_dp(2, core::RoundingMode::kHalfAwayFromZero);
      remaining_cost = sub(c, sub(proceeds, mul(s, r)));
    }
    pos.realized_pnl.amount = add(pos.realized_pnl.amount, r);
    result = r;
    auto next = add(q, d);
    pos.qty = next;
    if (!next.is_zero()) {
      // The fill crossed zero: long 2 and sell 5 leaves short 3. That is a new position with the
      // fill's price, its own opening time and nothing realized yet, while the result of the
      // closed 2 is still returned.
      if (next.negative() != q.negative()) {
        pos.avg_price = p;
        pos.opened_at = now;
        pos.realized_pnl = Money{zero(), spec.currency};
      } else if (!m.is_zero()) {
        pos.avg_price = div(remaining_cost, mul(next.abs(), m));
      }
    }
  }
  // Before any quote the fill's own price serves as the mark.
  auto mark = mark_price(instrument).value_or(p);
  pos.mark = mark;
  pos.unrealized_pnl = value_position(pos, mark, spec);
  if (pos.qty.is_zero()) {
    // Copied before the erase, which would leave `pos` dangling, so that the closed position can
    // still be reported.
    auto last = pos;
    last.unrealized_pnl = Money{zero(), spec.currency};
    positions_.erase(it);
    changes.record(last);
  } else {
    changes.record(pos);
  }
  return result;
}

// Books up to `offered` of an order and carries the consequences through: position, account, fill
// record, the order itself, its bracket and finally reduce-only orders left without a position. It
// may run again inside itself, when sync_bracket starts a leg that fills at once.
void PaperEngine::apply_fill(const OrderId& id, const Qty& offered, const Price& price, Timestamp now,
                             PaperChanges& changes) {
  auto it = find_order(id.text());
  if (it == orders_.end()) return;
  // Its request, id and role stay as they are below; only its fill state changes.
  const Order& order = it->second;
  // Never books more than the order has left.
  Qty booked = std::min(ExactDecimal(offered), ExactDecimal(remaining(order)));
  if (order.request.reduce_only) {
    auto pos = position_qty(order.request.account_id, order.request.instrument);
    // A reduce-only order on the position's own side would enlarge it, so it is cancelled just as
    // on a flat position.
    bool own_side = !pos.is_zero() && (order.request.side == Side::buy) == !pos.negative();
    if (pos.is_zero() || own_side) {
      cancel_with_reason(id, "The position is flat: nothing to reduce.", now, changes);
      if (order.role == OrderRole::entry) sync_bracket(id, now, changes);
      return;
    }
    // Long 2 against a reduce-only sell of 5 books 2, so the order cannot turn the position
    // around.
    booked = std::min(ExactDecimal(booked), pos.abs());
  }
  const auto* m = market(order.request.instrument);
  if (booked <= zero() || !m) return;
  auto spec = m->spec;

  // Comes before the account is booked, because the realized result is known only from the
  // position.
  auto realized = apply_fill_to_position(order.request.account_id, order.request.instrument, order.request.side,
                                         booked, price, spec, now, changes);
  auto fee = mul(fee_per_contract(spec), booked);
  auto acct = accounts_.find(order.request.account_id.text());
  if (acct != accounts_.end()) {
    acct->second.book_fill(realized.value_or(zero()), fee);
    changes.touch(order.request.account_id);
  }

  core::Fill fill;
  fill.id = core::FillId(new_id("fill_"));
  fill.order_id = order.id;
  fill.account_id = order.request.account_id;
  fill.instrument = order.request.instrument;
  fill.side = order.request.side;
  fill.qty = booked;
  fill.price = price;
  fill.ts = now;
  fill.fee = Money{fee, spec.currency};
  if (realized) fill.realized_pnl = Money{*realized, spec.currency};
  fill.source = "paper";
  fills_.push_back(fill);
  changes.fills.push_back(std::move(fill));

  auto& stored = order_at(id.text());
  auto new_filled = add(stored.filled_qty, booked);
  // Weighted by the quantity filled so far, so it has to come before filled_qty is raised: 2 at
  // 100 and 1 at 103 give 303 / 3 = 101.
  stored.avg_fill_price = stored.avg_fill_price
                              ? Price(div(add(mul(*stored.avg_fill_price, stored.filled_qty), mul(price, booked)),
                                          new_filled))
                              : price;
  // The order is still live here, so the exposure sum shrinks by what was booked. If that
  // completes the order, retire below has only zero left to take out.
  change_order(stored, [&] { stored.filled_qty = new_filled; });
  if (sub(stored.request.qty, new_filled) <= zero()) {
    stored.status = OrderStatus::filled;
    stored.queue_ahead.reset();
    retire(stored);
  } else {
    stored.status = OrderStatus::partially_filled;
  }
  stored.updated_at = now;
  changes.record(stored);

  if (stored.role == OrderRole::entry) {
    // A filled entry sizes and starts its legs; a filled leg below has its parent synced, which
    // resizes or cancels the other leg.
    sync_bracket(id, now, changes);
  } else if ((stored.role == OrderRole::stop_loss || stored.role == OrderRole::take_profit) && stored.parent_id) {
    sync_bracket(*stored.parent_id, now, changes);
  }

  // Read after the bracket was synced, because a leg that filled at once may have closed the
  // position in the meantime.
  if (position_qty(order.request.account_id, order.request.instrument).is_zero()) {
    std::vector<OrderId> to_cancel;
    // Ids are collected first, since each cancellation edits the list being walked.
    if (const auto* live = live_orders(order.request.instrument))
      for (const auto* o : *live)
        if (o->request.account_id == order.request.account_id && o->request.reduce_only && is_working(o->status))
          to_cancel.push_back(o->id);
    for (const auto& oid : to_cancel) {
      auto parent = order_at(oid.text()).parent_id;
      cancel_with_reason(oid, "The position is closed.", now, changes);
      // An entry that is only partly filled is cancelled with its leg, or its remainder could open
      // the position again. An entry already final is left alone by cancel_with_reason.
      if (parent) cancel_with_reason(*parent, "The position is closed.", now, changes);
    }
  }
}

// ---- immediate fills and queue ----

namespace {
// The worse of two prices for the order's side: the higher for a buy.
Price worse_for(Side side, const Price& a, const Price& b) {
  return side == Side::buy ? std::max(ExactDecimal(a), ExactDecimal(b)) : std::min(ExactDecimal(a), ExactDecimal(b));
}
}  // namespace

// From here on a stop-limit is treated as a plain limit and a stop is not triggered a second time;
// both are decided by triggered_at.
Order& PaperEngine::mark_triggered(const OrderId& id, Timestamp now, PaperChanges& changes) {
  auto& stored = order_at(id.text());
  stored.triggered_at = now;
  stored.updated_at = now;
  changes.record(stored);
  return stored;
}

namespace {
// The queue ahead that `quote` gives a working limit with no estimate yet: the size
// shown at its price when it rests at its side's best price, none ahead when it is
// better than that; nothing when it is worse or the quote shows no price on its side.
// One comparison of the limit with the best price: a quote asks every such order of
// its instrument.
std::optional<Qty> queue_from_quote(const Order& o, const core::Quote& quote) {
  if (!is_working(o.status)) return std::nullopt;
  bool limit_like = o.request.order_type == OrderType::limit ||
                    (o.request.order_type == OrderType::stop_limit && o.triggered_at);
  if (!limit_like || o.queue_ahead || !o.request.limit_price) return std::nullopt;
  bool buy = o.request.side == Side::buy;
  const auto& own = buy ? quote.bid : quote.ask;
  if (!own) return std::nullopt;
  const auto order = *o.request.limit_price <=> *own;
  // With a bid of 100 for 25, a buy limit at 100 has 25 ahead of it, one at 100.25 has none, and
  // one at 99.75 gets no estimate until the bid comes down to it.
  if (order == 0) return buy ? quote.bid_size : quote.ask_size;
  bool better = buy ? order > 0 : order < 0;
  if (!better) return std::nullopt;
  return Qty{};
}
}  // namespace

std::optional<Qty> PaperEngine::queue_estimate(const Order& o) const {
  const auto* m = market(o.request.instrument);
  if (!m || !m->quote) return std::nullopt;
  return queue_from_quote(o, *m->quote);
}

bool PaperEngine::estimate_queue_ahead(const OrderId& id) {
  // Weighed on a const look-up: one left as it was must not count as a change.
  const auto it = std::as_const(*this).find_order(id.text());
  if (it == orders_.end()) return false;
  const auto q = queue_estimate(it->second);
  if (!q) return false;
  // The mutable look-up happens only once there is an estimate to write.
  order_at(id.text()).queue_ahead = *q;
  return true;
}

// Tries a working order against the stored quote and offers it its whole remaining quantity; the
// size shown in the quote is not considered. An order that cannot fill is left resting.
void PaperEngine::try_fill_now(const OrderId& id, Timestamp now, PaperChanges& changes) {
  // Read through a const look-up: each change below looks the order up to make it.
  auto it = std::as_const(*this).find_order(id.text());
  if (it == orders_.end() || !is_working(it->second.status)) return;
  const auto* m = market(it->second.request.instrument);
  if (!m || !m->quote) return;
  bool buy = it->second.request.side == Side::buy;
  auto p = quote_price(*m, it->second.request.side);
  // Without a price on the quote, or with one that is too old, nothing fills or triggers here.
  if (!p || !fresh(*m, now)) return;
  const Order& o = it->second;
  switch (o.request.order_type) {
    case OrderType::market: apply_fill(id, remaining(o), *p, now, changes); return;
    case OrderType::limit:
    case OrderType::stop_limit:
      if (o.request.order_type == OrderType::limit || o.triggered_at) {
        if (!o.request.limit_price) return;
        // The fill is at the quote's price, not at the limit: a buy limit of 101 against an ask of
        // 100.50 fills at 100.50.
        bool marketable = buy ? *p <= *o.request.limit_price : *p >= *o.request.limit_price;
        if (marketable) apply_fill(id, remaining(o), *p, now, changes);
        return;
      }
      // A stop-limit that has not triggered yet is handled as a stop first.
      [[fallthrough]];
    case OrderType::stop: {
      auto mark = mark_of(*m);
      if (!o.request.stop_price || !mark) return;
      bool triggers = buy ? *mark >= *o.request.stop_price : *mark <= *o.request.stop_price;
      if (!triggers) return;
      auto& stored = mark_triggered(id, now, changes);
      if (stored.request.order_type == OrderType::stop) {
        // The mark triggers the stop, but the fill takes the worse of mark and quote: a sell stop
        // at 99 with the mark at 98.75 and the bid at 98.50 fills at 98.50.
        apply_fill(id, remaining(stored), worse_for(stored.request.side, *mark, *p), now, changes);
      } else {
        // Goes one level deep: the order now has triggered_at set and takes the limit branch.
        try_fill_now(id, now, changes);
      }
      return;
    }
  }
}

// ---- market data ----

void PaperEngine::update_data_time(Market& m, Timestamp event, Timestamp now) {
  // An event stamped ahead of `now` is pulled back to it, and an older event never moves the data
  // time backwards.
  Timestamp t = std::min(event, now);
  if (!m.data_time || t >= *m.data_time) m.data_time = t;
}

void PaperEngine::note_live_data(const core::InstrumentId& instrument, bool ended, Timestamp at) {
  auto* m = market(instrument);
  if (!m) return;
  if (ended) {
    // Without a data time fresh() fails, so market orders are refused until a quote or print sets
    // it again.
    m->data_time.reset();
    return;
  }
  if (!m->data_time || at > *m->data_time) m->data_time = at;
}

// Updates the stored quote, day marks, position marks and queue estimates, but fills no order. The
// day is rolled before the quote is stored, so a new day starts from the marks that stood before
// it.
PaperChanges PaperEngine::on_quote(const core::Quote& quote, Timestamp now) {
  auto changes = roll_days(now);
  auto* m = market(quote.instrument);
  if (!m) return changes;
  m->quote = quote;
  update_data_time(*m, quote.ts, now);
  const auto& spec = m->spec;  // nothing below adds a market

  // The flag spares a quote the walk over the accounts when none of them waits for a day mark.
  if (marks_awaited_) {
    bool still_awaited = false;
    for (auto& [id, acct] : accounts_) {
      if (std::find(acct.awaiting_day_mark.begin(), acct.awaiting_day_mark.end(), quote.instrument) ==
          acct.awaiting_day_mark.end()) {
        still_awaited = still_awaited || !acct.awaiting_day_mark.empty();
        continue;
      }
      std::optional<Price> day_mark;
      // The previous close is the right start-of-day price only if the quote's session is the
      // account's trading day; otherwise the current mark is used.
      if (quote.session && quote.session->trade_date == acct.day && quote.session->prev_close)
        day_mark = quote.session->prev_close;
      else
        day_mark = mark_of(*m);
      if (day_mark) {
        auto pit = positions_.find({id, quote.instrument.str()});
        // A position closed since the roll adds nothing, but its instrument is still handed over
        // as marked so that the account stops waiting for it.
        auto amount = pit == positions_.end() ? zero() : value_position(pit->second, *day_mark, spec).amount;
        if (acct.mark_day(quote.instrument, amount)) changes.touch(acct.account.id);
      }
      still_awaited = still_awaited || !acct.awaiting_day_mark.empty();
    }
    // Rebuilt from every account, so the flag falls only when the last waiting instrument is
    // marked.
    marks_awaited_ = still_awaited;
  }

  if (auto mark = mark_of(*m)) {
    for (auto& [key, pos] : positions_) {
      if (key.second != quote.instrument.str()) continue;
      auto value = value_position(pos, *mark, spec);
      // An unchanged mark and value are not reported, so a quote that moves only sizes causes no
      // position events or account writes here.
      if (pos.mark && *pos.mark == *mark && pos.unrealized_pnl && pos.unrealized_pnl->amount == value.amount &&
          pos.unrealized_pnl->currency == value.currency)
        continue;
      pos.mark = *mark;
      pos.unrealized_pnl = value;
      changes.record(pos);
      // The account's net liquidation moved with the mark, so its summary is due as well.
      changes.touch(pos.account_id);
    }
  }

  // Every quote asks the working orders without an estimate for one; only those that
  // get one are looked up to change (one order's estimate moves no other's).
  // A quote whose prices reach no such order's limit gives none an estimate, and needs no
  // walk of the orders.
  std::vector<std::pair<OrderId, Qty>> queued;
  // The orders listed live for this instrument have `m` as their market.
  if (const auto* live = live_orders(quote.instrument); live && queue_reach(quote.instrument.str(), *live).reached_by(quote))
    for (const auto* o : *live)
      if (auto q = queue_from_quote(*o, *m->quote)) queued.emplace_back(o->id, std::move(*q));
  // Changes are made after the walk, and order_at marks the reaches as out of date: these orders
  // now have an estimate and no longer belong in the queue reach.
  for (auto& [id, q] : queued) {
    auto& o = order_at(id.text());
    o.queue_ahead = std::move(q);
    changes.record(o);
  }
  return changes;
}

namespace {
// Whether a print at `p` can fill or trigger a working order: a superset of what
// `fill_on_print` acts on (a limit at the print's price may still wait in the queue).
bool may_act_on_print(const Order& o, const Price& p) {
  const bool buy = o.request.side == Side::buy;
  const auto type = o.request.order_type;
  if (type == OrderType::limit || (type == OrderType::stop_limit && o.triggered_at)) {
    if (!o.request.limit_price) return false;
    return buy ? p <= *o.request.limit_price : p >= *o.request.limit_price;
  }
  if (type == OrderType::stop || type == OrderType::stop_limit) {
    if (o.triggered_at || !o.request.stop_price) return false;
    return buy ? p >= *o.request.stop_price : p <= *o.request.stop_price;
  }
  // A market order depends on no price of its own; fill_on_print decides by the freshness of the
  // quote.
  return type == OrderType::market;
}
}  // namespace

bool PaperEngine::PrintReach::reached_by(const Price& p) const {
  // Four boundary prices answer for all orders of the instrument, so a print between them costs no
  // walk.
  return walk || (buy_limit && p <= *buy_limit) || (sell_limit && p >= *sell_limit) || (buy_stop && p >= *buy_stop) ||
         (sell_stop && p <= *sell_stop);
}

// Keeps the outermost price per kind: highest buy limit, lowest sell limit, lowest buy stop,
// highest sell stop. With buy limits at 100 and 102 it holds 102, so a print at 101 reaches the
// instrument and one at 103 does not, as far as these two go.
void PaperEngine::PrintReach::take(const Order& o) {
  if (!is_working(o.status)) return;
  const auto widen = [](std::optional<Price>& at, const Price& p, bool higher) {
    if (!at || (higher ? p > *at : p < *at)) at = p;
  };
  const bool buy = o.request.side == Side::buy;
  const auto type = o.request.order_type;
  // A stop whose rules are active may be moved by a print at whatever price, so no boundary can
  // stand for it and every print has to be walked.
  if (o.stop_rules && o.stop_rules->entry_price && !o.triggered_at) walk = true;
  else if (type == OrderType::limit || (type == OrderType::stop_limit && o.triggered_at)) {
    if (o.request.limit_price) widen(buy ? buy_limit : sell_limit, *o.request.limit_price, buy);
  } else if (type == OrderType::stop || type == OrderType::stop_limit) {
    if (!o.triggered_at && o.request.stop_price) widen(buy ? buy_stop : sell_stop, *o.request.stop_price, !buy);
  } else if (type == OrderType::market) {
    walk = true;
  }
}

// The reach of the instrument's working orders, worked out again only when an order
// may have changed since: exactly the prices at which may_act_on_print holds for one.
const PaperEngine::PrintReach& PaperEngine::print_reach(const std::string& instrument,
                                                        const std::vector<const Order*>& live) {
  return current_reach(reach_[instrument], order_changes_, live);
}

bool PaperEngine::QueueReach::reached_by(const core::Quote& q) const {
  // Limits at or better than the best price of their own side can get an estimate: a buy at or
  // above the bid, a sell at or below the ask.
  return (buy_limit && q.bid && *buy_limit >= *q.bid) || (sell_limit && q.ask && *sell_limit <= *q.ask);
}

void PaperEngine::QueueReach::take(const Order& o) {
  // Leaves out what queue_from_quote would refuse anyway: orders not working, already estimated or
  // without a limit price.
  if (!is_working(o.status) || o.queue_ahead || !o.request.limit_price) return;
  const bool limit_like = o.request.order_type == OrderType::limit ||
                          (o.request.order_type == OrderType::stop_limit && o.triggered_at);
  if (!limit_like) return;
  const auto& p = *o.request.limit_price;
  auto& at = o.request.side == Side::buy ? buy_limit : sell_limit;
  if (!at || (o.request.side == Side::buy ? p > *at : p < *at)) at = p;
}

// Worked out again only when an order may have changed since, as print_reach is.
const PaperEngine::QueueReach& PaperEngine::queue_reach(const std::string& instrument,
                                                        const std::vector<const Order*>& live) {
  return current_reach(queue_reach_[instrument], order_changes_, live);
}

// Uses a trade to move ruled stops, trigger stops and fill resting orders. A print refreshes the
// data time but leaves the stored quote alone.
PaperChanges PaperEngine::on_market(const MarketPrint& print, Timestamp now) {
  auto changes = roll_days(now);
  auto* m = market(print.instrument);
  if (!m) return changes;
  update_data_time(*m, print.ts, now);
  const auto& spec = m->spec;  // nothing below adds a market

  const auto* live = live_orders(print.instrument);
  if (!live) return changes;
  // A print that reaches no working order's price leaves every order as it was.
  if (!print_reach(print.instrument.str(), *live).reached_by(print.price)) return changes;
  // One walk finds the stops whose rules follow prints and the orders this print can
  // reach (`fill_on_print` weighs each exactly). Only a ruled stop moves before the
  // fills, so its reach is judged after its move; nothing done for one order moves
  // another's price or trigger, so none left out could have acted. Fills go in id order.
  std::vector<std::pair<std::size_t, OrderId>> ruled, reached;
  // Only ids and list positions are kept, because the changes that follow can edit or erase the
  // live list.
  for (std::size_t i = 0; i < live->size(); ++i) {
    const auto* o = (*live)[i];
    if (!is_working(o->status)) continue;
    if (o->stop_rules && o->stop_rules->entry_price && !o->triggered_at) ruled.emplace_back(i, o->id);
    else if (may_act_on_print(*o, print.price)) reached.emplace_back(i, o->id);
  }
  for (const auto& [i, id] : ruled) {
    auto& o = order_at(id.text());
    if (o.stop_rules && o.request.stop_price) {
      // Rules work on a copy of the state, which is written back even when the stop price does not
      // move.
      auto state = *o.stop_rules;
      bool was_done = state.breakeven_done;
      auto moved =
          protect::apply_stop_rules(state, spec, o.request.side == Side::sell, print.price, *o.request.stop_price);
      o.stop_rules = state;
      if (moved) {
        o.request.stop_price = *moved;
        o.updated_at = now;
        changes.record(o);
      } else if (state.breakeven_done != was_done) {
        o.updated_at = now;
        changes.record(o);
      }
    }
    // Judged with the new stop price, so the same print can move a stop and trigger it.
    if (may_act_on_print(o, print.price)) reached.emplace_back(i, id);
  }
  // Ruled stops were appended at the end; sorting by list position restores id order. Without them
  // the list is in order already.
  if (!ruled.empty())
    std::sort(reached.begin(), reached.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Each order is looked up afresh, since an earlier fill in this loop may have cancelled a later
  // order, such as the other leg of a bracket.
  for (const auto& [_, id] : reached) fill_on_print(id, print, now, changes);
  return changes;
}

// Weighs one working order against one trade. Limits, including triggered stop-limits, are settled
// first by price and queue; what gets past them is an untriggered stop or a market order.
void PaperEngine::fill_on_print(const OrderId& id, const MarketPrint& print, Timestamp now, PaperChanges& changes) {
  auto it = find_order(id.text());
  if (it == orders_.end() || !is_working(it->second.status)) return;
  // Read before any fill below changes the stored order.
  const Order& o = it->second;
  const auto* m = market(o.request.instrument);
  if (!m) return;
  bool buy = o.request.side == Side::buy;
  const auto& P = print.price;
  // A stale stored quote prices nothing; only the print itself is known then.
  const bool quote_fresh = fresh(*m, now);

  bool as_limit = o.request.order_type == OrderType::limit ||
                  (o.request.order_type == OrderType::stop_limit && o.triggered_at);
  if (as_limit) {
    if (!o.request.limit_price) return;
    const Price L = *o.request.limit_price;
    // A trade beyond the limit means the limit's price level was used up, so the whole remainder
    // fills at the limit whatever the size of the print.
    bool through = buy ? P < L : P > L;
    if (through) {
      apply_fill(id, remaining(o), L, now, changes);
      return;
    }
    // At the limit itself the print first eats the queue. With 10 ahead, a print of 4 leaves 6; a
    // following print of 8 clears those and leaves 2 for the order. Without an estimate the
    // order's place is unknown and a print at its price does nothing.
    if (P == L && o.queue_ahead) {
      auto q = *o.queue_ahead;
      auto consumed = std::min(ExactDecimal(print.size), ExactDecimal(q));
      auto& stored = order_at(id.text());
      stored.queue_ahead = Qty(sub(q, consumed));
      changes.record(stored);
      auto rest = sub(print.size, consumed);
      if (stored.queue_ahead->is_zero() && rest > zero())
        apply_fill(id, std::min(ExactDecimal(remaining(stored)), rest), L, now, changes);
    }
    return;
  }

  switch (o.request.order_type) {
    case OrderType::stop:
    case OrderType::stop_limit: {
      if (o.triggered_at || !o.request.stop_price) return;
      const auto& S = *o.request.stop_price;
      bool triggers = buy ? P >= S : P <= S;
      if (!triggers) return;
      auto& stored = mark_triggered(id, now, changes);
      if (stored.request.order_type == OrderType::stop) {
        // With a fresh quote the stop fills at the worse of print and quote; with a stale one only
        // the print's price is used.
        std::optional<Price> ref = quote_fresh ? quote_price(*m, stored.request.side) : std::nullopt;
        apply_fill(id, remaining(stored), worse_for(stored.request.side, P, ref.value_or(P)), now, changes);
      } else {
        // Now a limit order, it gets a queue estimate in case it rests and is then tried against
        // the quote at once.
        estimate_queue_ahead(id);
        try_fill_now(id, now, changes);
      }
      return;
    }
    case OrderType::market: {
      // A market order fills at the quote and not at the print, so it goes on waiting while the
      // quote is stale.
      if (!quote_fresh) return;
      auto p = quote_price(*m, o.request.side);
      if (p) apply_fill(id, remaining(o), *p, now, changes);
      return;
    }
    case OrderType::limit: return;
  }
}

// ---- brackets ----

std::optional<PaperEngine::ResolvedBracket> PaperEngine::resolve_bracket(const core::Bracket& b,
                                                                         const std::optional<Price>& from,
                                                                         const core::ContractSpec& spec, Side side,
                                                                         bool explicit_prices) const {
  // Turns a bracket into prices. With explicit_prices a given price wins over a tick distance;
  // without it only the distances count, and a side without one stays empty.
  ResolvedBracket r;
  r.breakeven = b.breakeven;
  r.trail = b.trail;
  bool buy = side == Side::buy;
  auto away = [&](std::uint32_t n, bool down) {
    // A distance is ticks times tick size. For a buy at 5000 with ticks of 0.25, 8 stop ticks give
    // 4998 and 16 target ticks give 5004; a sell mirrors both. It dereferences `from`, so callers
    // test that first.
    auto delta = mul(ExactDecimal::from_u64(n), spec.tick_size);
    return Price(down ? sub(*from, delta) : add(*from, delta));
  };
  if (explicit_prices && b.stop_loss) r.stop = b.stop_loss;
  else if (b.stop_ticks && from) r.stop = away(*b.stop_ticks, buy);
  if (explicit_prices && b.take_profit) r.target = b.take_profit;
  else if (b.target_ticks && from) r.target = away(*b.target_ticks, !buy);
  return r;
}

// Creates the exit orders in held state, on the opposite side and for the entry's full quantity.
// They do not trade until sync_bracket or attach_legs gives them their quantity and sets them
// working.
void PaperEngine::create_legs(const Order& entry, const ResolvedBracket& b, Timestamp now, PaperChanges& changes) {
  auto make = [&](OrderRole role) {
    Order leg;
    leg.id = OrderId(new_id("ord_"));
    leg.broker_order_id = leg.id.text();
    leg.request.account_id = entry.request.account_id;
    leg.request.instrument = entry.request.instrument;
    leg.request.qty = entry.request.qty;
    leg.request.side = entry.request.side == Side::buy ? Side::sell : Side::buy;
    leg.request.tif = core::TimeInForce::gtc;
    // Keeps the legs out of the margin sums and lets apply_fill cap them at the position.
    leg.request.reduce_only = true;
    leg.role = role;
    leg.parent_id = entry.id;
    leg.draft_id = entry.draft_id;
    leg.environment = entry.environment;
    leg.status = OrderStatus::held;
    leg.created_at = now;
    leg.updated_at = now;
    return leg;
  };
  if (b.stop) {
    auto leg = make(OrderRole::stop_loss);
    leg.request.order_type = OrderType::stop;
    leg.request.stop_price = b.stop;
    // The entry price stays empty until the entry fills, and on_market leaves the rules idle while
    // it is.
    if (b.breakeven || b.trail) leg.stop_rules = core::StopRules{b.breakeven, b.trail, std::nullopt, std::nullopt, false};
    changes.record(leg);
    store_order(std::move(leg), false);
  }
  if (b.target) {
    auto leg = make(OrderRole::take_profit);
    leg.request.order_type = OrderType::limit;
    leg.request.limit_price = b.target;
    changes.record(leg);
    store_order(std::move(leg), false);
  }
}

void PaperEngine::cancel_with_reason(const OrderId& id, std::string_view reason, Timestamp now, PaperChanges& changes) {
  auto it = find_order(id.text());
  // Unknown and finished orders are passed over, so callers can cancel a group without checking
  // each member first.
  if (it == orders_.end() || is_final(it->second.status)) return;
  auto& o = it->second;
  o.status = OrderStatus::cancelled;
  o.reason = std::string(reason);
  o.queue_ahead.reset();
  o.updated_at = now;
  retire(o);
  changes.record(o);
}

// Cancels an order and lets the bracket follow. Legs of an entry that never filled are cancelled
// too; legs of a partly filled one stay to protect what was filled.
void PaperEngine::cancel_and_sync(const OrderId& id, std::string_view reason, Timestamp now, PaperChanges& changes) {
  cancel_with_reason(id, reason, now, changes);
  auto o = order(id);
  if (o && o->role == OrderRole::entry) sync_bracket(id, now, changes);
}

// Brings a bracket's legs in line with its entry, and is called after each event that touches
// either. An unfilled entry passes on its size or its end, a filled leg ends the rest of the
// bracket, and otherwise the legs are sized to the open part of the fill and started.
void PaperEngine::sync_bracket(const OrderId& entry_id, Timestamp now, PaperChanges& changes) {
  auto eit = find_order(entry_id.text());
  if (eit == orders_.end()) return;
  // A copy, because cancellations and fills further down can change the stored entry.
  const Order entry = eit->second;
  auto legs = children_of(entry_id);
  if (legs.empty()) return;

  if (entry.filled_qty.is_zero()) {
    for (const auto& id : legs) {
      auto& leg = order_at(id.text());
      if (!core::is_live(leg.status)) continue;
      if (is_final(entry.status)) {
        cancel_with_reason(id, "The entry did not fill.", now, changes);
      } else if (leg.request.qty != entry.request.qty) {
        change_order(leg, [&] { leg.request.qty = entry.request.qty; });
        leg.updated_at = now;
        changes.record(leg);
      }
    }
    return;
  }

  // One leg filled completely, so the position is taken care of: the other leg and whatever is
  // still open of the entry are cancelled.
  for (const auto& id : legs) {
    const auto& leg = order_at(id.text());
    if (leg.status != OrderStatus::filled) continue;
    auto reason = leg.role == OrderRole::take_profit ? "The target filled." : "The stop filled.";
    for (const auto& other : legs)
      if (other != id) cancel_with_reason(other, reason, now, changes);
    cancel_with_reason(entry_id, reason, now, changes);
    return;
  }

  auto known = leg_qty_.find(entry_id.text());
  // The entry's fills since the last sync: with 5 filled now and 3 remembered, 2 are new.
  auto newly = max0(sub(entry.filled_qty, known == leg_qty_.end() ? zero() : ExactDecimal(known->second)));
  // Written before any leg is started, so a sync nested in a leg's fill finds nothing new and does
  // not enlarge the legs twice.
  leg_qty_[entry_id.text()] = entry.filled_qty;
  ExactDecimal covered;
  for (const auto& id : legs) covered = add(covered, order_at(id.text()).filled_qty);
  std::optional<ExactDecimal> t;
  for (const auto& id : legs) {
    const auto& leg = order_at(id.text());
    if (!core::is_live(leg.status)) continue;
    // A held leg should cover what was filled and not yet exited; a working one keeps its
    // remainder plus the new fills. The smallest answer goes to all legs: if the stop has 1 of 4
    // filled and the target none, 3 and 4 yield 3, so the stop stays at 4 in total and the target
    // shrinks to 3.
    auto candidate = leg.status == OrderStatus::held ? max0(sub(entry.filled_qty, covered))
                                                     : add(sub(leg.request.qty, leg.filled_qty), newly);
    if (!t || candidate < *t) t = candidate;
  }
  if (!t || *t <= zero()) return;

  std::optional<ResolvedBracket> prices;
  const auto* m = market(entry.request.instrument);
  // Tick distances are measured again from the real average fill, since the legs were first priced
  // from an estimate. With an estimate of 5000, a fill at 5001 and 8 ticks of 0.25, the stop moves
  // from 4998 to 4999. Prices given outright stay.
  if (entry.request.bracket && (entry.request.bracket->stop_ticks || entry.request.bracket->target_ticks) &&
      entry.avg_fill_price && m)
    prices = resolve_bracket(*entry.request.bracket, entry.avg_fill_price, m->spec, entry.request.side, false);

  std::vector<OrderId> started;
  for (const auto& id : legs) {
    auto& leg = order_at(id.text());
    if (!core::is_live(leg.status)) continue;
    bool changed = false;
    auto qty = Qty(add(leg.filled_qty, *t));
    // A quantity that is equal but not identical is still replaced, yet does not on its own count
    // as a change to report.
    if (!leg.request.qty.identical(qty) || leg.request.qty != qty) {
      changed = changed || leg.request.qty != qty;
      change_order(leg, [&] { leg.request.qty = qty; });
    }
    bool held = leg.status == OrderStatus::held;
    // Only held legs are priced again; once a leg works, its price stays as it stands.
    if (held && prices) {
      if (leg.role == OrderRole::stop_loss && prices->stop && leg.request.stop_price != prices->stop) {
        leg.request.stop_price = prices->stop;
        changed = true;
      }
      if (leg.role == OrderRole::take_profit && prices->target && leg.request.limit_price != prices->target) {
        leg.request.limit_price = prices->target;
        changed = true;
      }
    }
    // Setting the entry price is what makes the stop's rules active, and further fills move it
    // along with the average.
    if (leg.stop_rules && leg.stop_rules->entry_price != entry.avg_fill_price) {
      leg.stop_rules->entry_price = entry.avg_fill_price;
      changed = true;
    }
    if (held) {
      leg.status = OrderStatus::working;
      started.push_back(id);
      changed = true;
    }
    if (changed) {
      leg.updated_at = now;
      changes.record(leg);
    }
  }
  // Started legs are tried only after all of them have their size, price and status. A leg that
  // fills at once syncs this bracket again, and that nested run must find its sibling complete.
  for (const auto& id : started) {
    if (estimate_queue_ahead(id)) changes.record(order_at(id.text()));
    try_fill_now(id, now, changes);
  }
}

// Gives a filled entry new legs with the caller's prices and quantity. All conditions are checked
// before the first leg is created, so a refusal leaves no half-made bracket.
EngineResult<std::pair<std::vector<Order>, PaperChanges>> PaperEngine::attach_legs(const OrderId& entry_id,
                                                                                   const core::Bracket& bracket,
                                                                                   const Qty& qty, Timestamp now) {
  auto changes = roll_days(now);
  auto eit = find_order(entry_id.text());
  if (eit == orders_.end()) return std::unexpected(unknown_order(entry_id));
  const Order entry = eit->second;
  // Tick distances need an average fill price to start from, which an unfilled entry does not
  // have.
  if (entry.role != OrderRole::entry || entry.filled_qty <= zero())
    return std::unexpected(rejected("Legs are attached to an entry that has filled."));
  const auto* m = market(entry.request.instrument);
  if (!m) return std::unexpected(no_market_data(entry.request.instrument));
  auto resolved = *resolve_bracket(bracket, entry.avg_fill_price, m->spec, entry.request.side, true);
  if (!resolved.stop && !resolved.target) return std::unexpected(rejected("No stop and no target to attach."));
  if (qty <= zero()) return std::unexpected(rejected("The quantity must be positive."));
  // Finished legs do not stand in the way; a live one does, because two sets would exit the same
  // position twice.
  for (const auto& id : children_of(entry_id))
    if (core::is_live(order_at(id.text()).status)) return std::unexpected(rejected("The entry's legs are working already."));
  // For a long entry the stop must lie below the mark and the target above it; equality is refused
  // too. Without a mark the comparison is skipped.
  if (auto mark = mark_of(*m)) {
    bool buy = entry.request.side == Side::buy;
    if (resolved.stop && (buy ? *resolved.stop >= *mark : *resolved.stop <= *mark))
      return std::unexpected(rejected(fmt::format("Stop {} is through the market ({}): it would stop out at once.",
                                                  format_price(m->spec, *resolved.stop), format_price(m->spec, *mark))));
    if (resolved.target && (buy ? *resolved.target <= *mark : *resolved.target >= *mark))
      return std::unexpected(rejected(fmt::format("Target {} is through the market ({}): it would fill at once.",
                                                  format_price(m->spec, *resolved.target), format_price(m->spec, *mark))));
  }
  create_legs(entry, resolved, now, changes);
  std::vector<OrderId> legs;
  // The list can hold finished legs from earlier brackets; held status singles out the ones just
  // created.
  for (const auto& id : children_of(entry_id)) {
    auto& leg = order_at(id.text());
    if (leg.status != OrderStatus::held) continue;
    // Replaces the entry's full quantity, which create_legs gave the leg.
    change_order(leg, [&] { leg.request.qty = qty; });
    leg.status = OrderStatus::working;
    if (leg.stop_rules) leg.stop_rules->entry_price = entry.avg_fill_price;
    leg.updated_at = now;
    changes.record(leg);
    legs.push_back(id);
  }
  // Counts the fills so far as covered by these legs, so that the next sync does not add them
  // again.
  leg_qty_[entry_id.text()] = entry.filled_qty;
  for (const auto& id : legs) {
    if (estimate_queue_ahead(id)) changes.record(order_at(id.text()));
    try_fill_now(id, now, changes);
  }
  // Read again after the fill attempts, so the caller sees a leg that has already filled or been
  // cancelled as such.
  std::vector<Order> out;
  for (const auto& id : legs) out.push_back(order_at(id.text()));
  return std::pair{std::move(out), std::move(changes)};
}

// ---- day roll, cancel, modify ----

PaperChanges PaperEngine::roll_days(Timestamp now) {
  PaperChanges changes;
  // The trading day turns at whole minutes (18:00 New York), so one look-up serves a
  // whole minute of market data.
  const std::int64_t minute = now.ns >= 0 ? now.ns / 60'000'000'000 : (now.ns + 1) / 60'000'000'000 - 1;
  if (!day_cache_ || day_cache_->first != minute) day_cache_.emplace(minute, paper_trade_date(now));
  const auto today = day_cache_->second;
  // The usual exit once all accounts are on today's date; load_account clears accounts_on_ to
  // force another look.
  if (accounts_on_ == today) return changes;
  for (auto& [id, acct] : accounts_) {
    if (acct.day == today) continue;
    // Builds the value the new day starts from: the balance plus the open result of positions that
    // have a quote. Positions without one, as after a load, are listed to be marked by their first
    // quote.
    auto total = acct.balance.amount;
    std::vector<core::InstrumentId> to_mark;
    for (const auto& [_, pos] : positions_of(id)) {
      const auto* m = market(pos.instrument);
      if (m && m->quote && pos.unrealized_pnl && !pos.qty.is_zero())
        total = add(total, pos.unrealized_pnl->amount);
      else
        to_mark.push_back(pos.instrument);
    }
    if (!to_mark.empty()) marks_awaited_ = true;
    acct.roll_day(now, Money{total, acct.balance.currency}, std::move(to_mark));
    changes.touch(acct.account.id);

    std::vector<OrderId> expiring;
    for (const auto& [_, live] : live_)
      for (const auto* o : live)
        if (o->request.account_id == acct.account.id && o->request.tif == core::TimeInForce::day)
          expiring.push_back(o->id);
    // Gathered per instrument, then sorted so that expiry follows the order ids. The ids are
    // copied out because retiring an order edits the lists.
    std::sort(expiring.begin(), expiring.end(), [](const auto& x, const auto& y) { return x.text() < y.text(); });
    for (const auto& oid : expiring) {
      auto& o = order_at(oid.text());
      // An entry that expired earlier in this loop may have cancelled this leg already.
      if (!core::is_live(o.status)) continue;
      o.status = OrderStatus::expired;
      o.reason = "Day order: the session ended.";
      o.queue_ahead.reset();
      o.updated_at = now;
      retire(o);
      changes.record(o);
      auto role = o.role;
      auto parent = o.parent_id;
      // An expired entry takes its unfilled bracket with it; an expired leg has its parent's
      // bracket brought up to date.
      if (role == OrderRole::entry) sync_bracket(oid, now, changes);
      else if (parent) sync_bracket(*parent, now, changes);
    }

    Timestamp cutoff = now;
    // The cut-off is the opening of the account's session, or `now` if that is not in the past.
    // Orders that have just expired carry `now` as their time and therefore survive this pruning.
    if (auto s = core::session(core::SessionCalendar::cme_globex, acct.day); s && s->open < now) cutoff = s->open;
    std::vector<std::string_view> pruned;
    if (const auto* list = account_orders(acct.account.id))
      for (const auto& [key, o] : *list)
        if (is_final(o->status) && o->updated_at < cutoff) pruned.push_back(key);
    // In id order, as they are listed; each key views the order's own, so it is read
    // before its order goes.
    for (const auto key : pruned) {
      auto it = by_id_.at(key);
      // Everything that refers to the order is cleared first and orders_ is erased last, because
      // each step reads the id or the fields from the stored order.
      leg_qty_.erase(it->first);
      unindex_order(it->second);
      children_.erase(it->first);
      unlist_for_account(it);
      by_id_.erase(it->first);
      orders_.erase(it);
    }
    // Fills follow the same cut-off as finished orders, so memory holds the current session only.
    std::erase_if(fills_, [&](const core::Fill& f) { return f.account_id == acct.account.id && f.ts < cutoff; });
  }
  accounts_on_ = today;
  return changes;
}

namespace {
std::string_view final_word(OrderStatus s) { return status_word(s); }
}  // namespace

// The day is rolled first, so a day order whose session has ended is answered as already expired
// instead of being cancelled.
EngineResult<std::pair<Order, PaperChanges>> PaperEngine::cancel_order(const OrderId& id, Timestamp now) {
  auto changes = roll_days(now);
  auto it = find_order(id.text());
  if (it == orders_.end()) return std::unexpected(unknown_order(id));
  if (is_final(it->second.status))
    return std::unexpected(rejected(fmt::format("The order is already {}.", final_word(it->second.status))));
  cancel_and_sync(id, "Cancelled.", now, changes);
  // Read again after the bracket was synced, so the copy returned is the final state.
  return std::pair{order_at(id.text()), std::move(changes)};
}

// Gathers the changes in a copy of the request and applies it only when every check has passed, so
// a refused modification leaves the order as it was. Queue place, bracket and legs are brought in
// line afterwards.
EngineResult<std::pair<Order, PaperChanges>> PaperEngine::modify_order(const OrderId& id, const OrderChanges& mod,
                                                                       Timestamp now) {
  auto changes = roll_days(now);
  auto it = find_order(id.text());
  if (it == orders_.end()) return std::unexpected(unknown_order(id));
  const Order old = it->second;
  if (is_final(old.status))
    return std::unexpected(rejected(fmt::format("The order is already {}.", final_word(old.status))));
  const auto* m = market(old.request.instrument);
  if (!m) return std::unexpected(no_market_data(old.request.instrument));
  auto req = old.request;
  if (mod.qty) {
    // The new quantity is the order's total, not its remainder: with 3 filled, 3 is refused and 4
    // leaves 1 open.
    if (*mod.qty <= old.filled_qty || *mod.qty <= zero())
      return std::unexpected(rejected(
          fmt::format("The quantity must stay above the {} already filled.", plain_decimal(old.filled_qty))));
    // sync_bracket sets the size of held legs and would overwrite a size given here.
    if (old.status == OrderStatus::held && old.parent_id)
      return std::unexpected(rejected(
          "A bracket's stop and target follow the entry's fills until it fills; resize the entry."));
    req.qty = *mod.qty;
  }
  if (mod.limit_price) {
    if (!old.request.limit_price)
      return std::unexpected(rejected(fmt::format("A {} order has no limit price.", type_word(old.request.order_type))));
    req.limit_price = mod.limit_price;
  }
  if (mod.stop_price) {
    if (old.triggered_at) return std::unexpected(rejected("The stop has already triggered."));
    if (!old.request.stop_price)
      return std::unexpected(rejected(fmt::format("A {} order has no stop price.", type_word(old.request.order_type))));
    req.stop_price = mod.stop_price;
  }
  ExactDecimal delta;
  if (old.role == OrderRole::entry && old.filled_qty.is_zero() && (mod.limit_price || mod.stop_price) &&
      (old.request.limit_price || old.request.stop_price)) {
    auto old_price = old.request.limit_price ? *old.request.limit_price : *old.request.stop_price;
    auto new_price = mod.limit_price ? *mod.limit_price : *mod.stop_price;
    delta = sub(new_price, old_price);
    if (!delta.is_zero() && req.bracket) {
      if (req.bracket->stop_loss) req.bracket->stop_loss = Price(add(*req.bracket->stop_loss, delta));
      if (req.bracket->take_profit) req.bracket->take_profit = Price(add(*req.bracket->take_profit, delta));
    }
  }
  if (auto valid = req.validate(m->spec); !valid) return std::unexpected(rejected(valid.error().message() + "."));
  // Margin matters only when the order grows. Passing the old order takes its open quantity out of
  // the figure, so it is not counted beside its replacement.
  if (req.qty > old.request.qty) {
    if (auto facts = margin_facts(req, m->spec, &old)) {
      auto checks = paper_margin_checks(*facts, "The order stays as it was.");
      if (!checks.empty()) return std::unexpected(rejected(checks.front().message));
    }
  }
  // A working stop must stay on the side of the mark where it has not triggered. Held legs are
  // exempt, as they are not in the market yet.
  if (old.status != OrderStatus::held && mod.stop_price) {
    if (auto mark = mark_of(*m)) {
      bool ok = req.side == Side::buy ? *mod.stop_price > *mark : *mod.stop_price < *mark;
      if (!ok)
        return std::unexpected(rejected(fmt::format("Stop {} is through the market ({}): it would fill at once. Flatten instead.",
                                                    format_price(m->spec, *mod.stop_price), format_price(m->spec, *mark))));
    }
  }

  auto& o = order_at(id.text());
  // Compared before the new request is stored, while the old limit can still be read.
  bool limit_changed = (o.request.limit_price.has_value() != req.limit_price.has_value()) ||
                       (o.request.limit_price && *o.request.limit_price != *req.limit_price);
  // The quantity may differ, so the change goes through change_order to keep the exposure sums
  // right.
  change_order(o, [&] { o.request = req; });
  o.updated_at = now;
  // A new price gives up the place in the queue, and a new estimate is made further down. A change
  // of quantity alone keeps the place.
  if (limit_changed) o.queue_ahead.reset();
  changes.record(o);
  if (o.status == OrderStatus::held && o.parent_id) {
    // A leg moved by hand keeps its price when the entry fills.
    auto pit = find_order(o.parent_id->text());
    if (pit != orders_.end() && pit->second.request.bracket) {
      auto& parent = pit->second;
      bool pinned = false;
      // sync_bracket prices held legs only from tick distances, so the distance is replaced by the
      // price that was set by hand.
      if (o.role == OrderRole::stop_loss && parent.request.bracket->stop_ticks) {
        parent.request.bracket->stop_ticks.reset();
        parent.request.bracket->stop_loss = o.request.stop_price;
        pinned = true;
      }
      if (o.role == OrderRole::take_profit && parent.request.bracket->target_ticks) {
        parent.request.bracket->target_ticks.reset();
        parent.request.bracket->take_profit = o.request.limit_price;
        pinned = true;
      }
      if (pinned) {
        parent.updated_at = now;
        changes.record(parent);
      }
    }
  }
  if (o.role == OrderRole::entry) {
    if (!delta.is_zero())
      for (const auto& cid : children_of(id)) {
        auto& leg = order_at(cid.text());
        if (leg.status != OrderStatus::held) continue;
        if (leg.request.limit_price) leg.request.limit_price = Price(add(*leg.request.limit_price, delta));
        if (leg.request.stop_price) leg.request.stop_price = Price(add(*leg.request.stop_price, delta));
        leg.updated_at = now;
        changes.record(leg);
      }
    // Passes a new quantity on to the legs while the entry is unfilled.
    sync_bracket(id, now, changes);
  }
  estimate_queue_ahead(id);
  // Only a new limit can make a resting order fill at once; a moved stop was compared with the
  // mark above.
  if (limit_changed) try_fill_now(id, now, changes);
  return std::pair{order_at(id.text()), std::move(changes)};
}

// ---- preview, checks and entry ----

std::optional<PaperMarginFacts> PaperEngine::margin_facts(const core::OrderRequest& req, const core::ContractSpec& spec,
                                                          const Order* modified) const {
  auto nl = net_liq(req.account_id);
  if (!nl) return std::nullopt;
  PaperMarginFacts f;
  f.root = spec.root ? *spec.root : std::string(req.instrument.symbol());
  // A modified order is weighed by what it would still have open: raised to 5 with 1 already
  // filled, it counts as 4.
  f.order_qty = modified ? Qty(sub(req.qty, modified->filled_qty)) : req.qty;
  f.opening_qty =
      core::split_order(position_qty(req.account_id, req.instrument), req.side, f.order_qty, req.reduce_only).opening;
  f.equity = nl->amount;
  std::optional<OrderId> excluded;
  if (modified) excluded = modified->id;
  // Treats the request as an added order and leaves out the one it replaces, so both figures come
  // from the same walk over positions and live orders.
  std::tie(f.margin_now, f.margin_after) =
      margin_now_and_after(req.account_id, excluded, AddedOrder{req.instrument, req.side, f.order_qty});
  bool future = spec.asset_class == core::AssetClass::future;
  if (future) f.max_order_qty = paper_max_order_qty(f.root);
  // Only a missing figure for a future blocks opening altogether; other instruments fall back to
  // the buying power check.
  if (margin_per_contract(req.instrument)) f.margin = MarginFigure::known;
  else f.margin = future ? MarginFigure::missing_future : MarginFigure::missing;
  return f;
}

namespace {
// The start of the first session window after `now`, looking ten trade dates ahead.
Timestamp next_open(core::SessionCalendar cal, Timestamp now) {
  auto date = core::trade_date(cal, now);
  for (int i = 0; i < 10; ++i) {
    if (auto s = core::session(cal, date))
      for (const auto& w : s->segments)
        if (w.start > now) return w.start;
    date = core::next_trade_date(cal, date);
  }
  // With no window found, `now` is returned so that the caller still has a time to print.
  return now;
}
}  // namespace

// Builds the preview and collects every objection instead of stopping at the first. An error is
// returned only for an unknown account or instrument. place_order runs the same checks, so preview
// and placement judge by the same rules.
EngineResult<core::OrderPreview> PaperEngine::check_order(const core::OrderRequest& req, Timestamp now) const {
  const auto* acct = account(req.account_id);
  if (!acct) return std::unexpected(unknown_account(req.account_id));
  const auto* m = market(req.instrument);
  if (!m) return std::unexpected(no_market_data(req.instrument));
  const auto& spec = m->spec;
  const auto symbol = std::string(req.instrument.symbol());
  const bool buy = req.side == Side::buy;
  const bool is_market = req.order_type == OrderType::market;

  core::OrderPreview pv;
  pv.request = req;
  pv.environment = acct->account.environment;
  pv.restatement = req.restatement();
  pv.reference_price = mark_of(*m);
  pv.created_at = now;

  auto qp = quote_price(*m, req.side);
  switch (req.order_type) {
    case OrderType::market: pv.est_price = qp; break;
    case OrderType::stop:
    case OrderType::stop_limit: pv.est_price = req.stop_price; break;
    case OrderType::limit:
      // A limit that can trade at once is estimated at the quote: a buy at 101 with the ask at
      // 100.50 gives 100.50, while a buy at 100 gives its own limit.
      if (qp && req.limit_price) pv.est_price = (buy ? *qp <= *req.limit_price : *qp >= *req.limit_price) ? *qp : *req.limit_price;
      else if (qp) pv.est_price = qp;
      else pv.est_price = req.limit_price.value_or(Price{});
      break;
  }
  if (pv.est_price) pv.est_value = Money{mul(mul(req.qty, *pv.est_price), spec.multiplier), spec.currency};
  pv.est_fees = Money{mul(fee_per_contract(spec), req.qty), acct->balance.currency};
  auto pos = position_qty(req.account_id, req.instrument);
  // Assumes that the order fills completely.
  pv.position_after = Qty(add(pos, signed_qty(req.side, req.qty)));

  auto block = [&](std::string code, std::string message) {
    pv.checks.push_back({std::move(code), core::CheckSeverity::block, std::move(message)});
  };
  auto valid = req.validate(spec);
  if (!valid) block("invalid", valid.error().message() + ".");
  // Profit and loss are booked into the account's own currency; a contract settled in
  // another would need a conversion paper does not make.
  if (spec.currency != acct->balance.currency)
    block("currency", fmt::format("{} settles in {}: paper accounts trade only {} contracts. Nothing sent.", symbol,
                                  core::currency_code(spec.currency), core::currency_code(acct->balance.currency)));
  if (!m->tradable) block("not_tradable", fmt::format("{} is a reference index: it does not trade.", symbol));
  // Only market orders need an open session and a fresh price; limits and stops may be placed at
  // other times and rest. The three tests exclude one another, so one reason is given.
  if (is_market) {
    if (!open_at(*m, now)) {
      block("closed", fmt::format("{} is closed. Opens {}. Nothing sent.", symbol,
                                  new_york_clock(next_open(spec.sessions, now), now)));
    } else if (!qp) {
      block("no_price", fmt::format("No price for {} yet. Nothing sent.", symbol));
    } else if (!fresh(*m, now)) {
      Timestamp since = m->quote ? std::min(m->quote->ts, now) : now;
      block("stale_price", fmt::format("No live price for {} since {}. Nothing sent.", symbol, new_york_clock(since, now)));
    }
  }
  if (req.reduce_only) {
    // The same condition under which apply_fill would cancel the order: no position, or one on the
    // order's own side.
    bool own_side = !pos.is_zero() && buy == !pos.negative();
    if (pos.is_zero() || own_side)
      block("reduce_only", fmt::format("Reduce-only {} on {} in {}: it would add risk. Nothing sent.",
                                       buy ? "BUY" : "SELL",
                                       pos.is_zero() ? "no position" : (pos.negative() ? "a short position" : "a long position"),
                                       symbol));
  }
  if ((req.order_type == OrderType::stop || req.order_type == OrderType::stop_limit) && req.stop_price) {
    if (auto mark = mark_of(*m)) {
      // A stop exactly at the mark counts as through, matching the trigger comparisons in
      // try_fill_now.
      bool through = buy ? *req.stop_price <= *mark : *req.stop_price >= *mark;
      if (through)
        block("stop_through", fmt::format("{} stop {} is {} the market ({}): it would fill at once. Use a limit.",
                                          buy ? "Buy" : "Sell", format_price(spec, *req.stop_price),
                                          buy ? "at or below" : "at or above", format_price(spec, *mark)));
    }
  }
  if (req.bracket && pv.est_price) {
    auto b = *resolve_bracket(*req.bracket, pv.est_price, spec, req.side, true);
    // Distance to the stop times quantity and multiplier: buying 2 at 5000 with the stop at 4990
    // and a multiplier of 50 risks 1000.
    if (b.stop)
      pv.risk_to_stop = Money{mul(mul(buy ? sub(*pv.est_price, *b.stop) : sub(*b.stop, *pv.est_price), req.qty),
                                  spec.multiplier),
                              spec.currency};
    // Side checks are left out for an invalid request, which already has its own block.
    if (valid) {
      if (b.stop && (buy ? *b.stop >= *pv.est_price : *b.stop <= *pv.est_price))
        block("bracket_side", fmt::format("Stop {} is {} the market ({}): it would stop out at once.",
                                          format_price(spec, *b.stop), buy ? "at or above" : "at or below",
                                          format_price(spec, *pv.est_price)));
      if (b.target && (buy ? *b.target <= *pv.est_price : *b.target >= *pv.est_price))
        block("bracket_side", fmt::format("Target {} is {} the market ({}): it would fill at once.",
                                          format_price(spec, *b.target), buy ? "at or below" : "at or above",
                                          format_price(spec, *pv.est_price)));
    }
  }
  if (auto facts = margin_facts(req, spec, nullptr)) {
    pv.buying_power_after = Money{sub(facts->equity, facts->margin_after), acct->balance.currency};
    for (auto& c : paper_margin_checks(*facts, "Nothing sent.")) pv.checks.push_back(std::move(c));
  }
  return pv;
}

// Places an order, stores it with its legs and tries it against the stored quote at once. The
// returned order shows its state after that attempt.
EngineResult<std::pair<Order, PaperChanges>> PaperEngine::place_order(core::OrderRequest req,
                                                                      std::optional<core::DraftId> draft,
                                                                      Timestamp now) {
  auto changes = roll_days(now);
  const auto* acct = account(req.account_id);
  if (!acct) return std::unexpected(unknown_account(req.account_id));
  // An empty client id counts as none; kept, it would make the account's next order with an empty
  // id look like a repeat.
  if (req.client_order_id && req.client_order_id->empty()) req.client_order_id.reset();
  if (req.client_order_id) {
    auto it = by_client_id_.find(client_key(req.account_id, *req.client_order_id));
    // A repeated client id returns the order already held, whatever became of it, and places
    // nothing. That makes it harmless to send the same request twice.
    if (it != by_client_id_.end()) return std::pair{*it->second, std::move(changes)};
  }
  auto preview = check_order(req, now);
  if (!preview) return std::unexpected(std::move(preview.error()));

  Order o;
  o.id = OrderId(new_id("ord_"));
  o.broker_order_id = o.id.text();
  o.draft_id = std::move(draft);
  o.request = req;
  o.role = req.reduce_only ? OrderRole::exit : OrderRole::entry;
  o.environment = acct->account.environment;
  o.status = OrderStatus::working;
  o.created_at = now;
  o.updated_at = now;
  // A blocked order is still stored, as rejected with the first block's message, and returned as a
  // value and not as an error. Sending its client id again therefore returns this rejection.
  for (const auto& c : preview->checks)
    if (c.severity == core::CheckSeverity::block) {
      o.status = OrderStatus::rejected;
      o.reason = c.message;
      changes.record(o);
      store_order(o, false);
      return std::pair{std::move(o), std::move(changes)};
    }
  const auto* m = market(req.instrument);
  if (!m) return std::unexpected(no_market_data(req.instrument));
  std::optional<ResolvedBracket> legs;
  if (req.bracket && preview->est_price) legs = resolve_bracket(*req.bracket, preview->est_price, m->spec, req.side, true);

  auto id = o.id;
  changes.record(o);
  store_order(o, false);
  // The legs must exist before the fill attempt, because the first fill calls sync_bracket, which
  // starts only legs it can find.
  if (legs) create_legs(o, *legs, now, changes);
  estimate_queue_ahead(id);
  try_fill_now(id, now, changes);
  // Read, not changed: an order that rests changes nothing worked out from the orders.
  const auto& stored = read_order(id.text());
  // Immediate orders had their one attempt above. One that is still live is cancelled, and
  // cancel_and_sync takes the held legs of an unfilled entry with it.
  if (core::is_live(stored.status) &&
      (stored.request.tif == core::TimeInForce::ioc || stored.request.tif == core::TimeInForce::fok))
    cancel_and_sync(id, fmt::format("{}: nothing filled at once. Cancelled.", core::time_in_force_word(stored.request.tif)),
                    now, changes);
  // Recorded again because the fill attempt or the cancellation may have changed it; record
  // replaces the earlier copy, so the order is still reported once.
  changes.record(read_order(id.text()));
  return std::pair{read_order(id.text()), std::move(changes)};
}

}  // namespace corvane::broker::paper
