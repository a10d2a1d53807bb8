/*
 * Turns order reports into order states and events. Each report passes through the same steps:
 * resolve its basket to an order id, derive the next state, attach it to a parent if it is a
 * bracket leg, publish it if it differs, then bring the held legs of its own bracket into line.
 * Reports that cannot be placed while a send is in flight wait in the account's held list until
 * they are replayed. Fills take a separate path, where an id set and a time-sorted list keep each
 * id once.
 */
#include "rithmic/account/notifications.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/text.hpp"
#include "rithmic/account/brackets.hpp"
#include "rithmic/proto/order.pb.h"

namespace corvane::rithmic {
namespace rp = corvane::rprotocol;

namespace {

// price_type 3 and 4 (stop limit, stop market) report a stop leg, 1 (limit) a target.
std::optional<LegKind> leg_kind_of(const rp::RithmicOrderNotification& n) {
  if (!n.has_price_type()) return std::nullopt;
  switch (static_cast<int>(n.price_type())) {
    case 3:
    case 4: return LegKind::stop;
    case 1: return LegKind::target;
    default: return std::nullopt;
  }
}

// The basket ids of linked_basket_ids: cut at every comma and blank, empty pieces dropped.
std::vector<std::string> linked_baskets(const rp::RithmicOrderNotification& n) {
  std::vector<std::string> out;
  if (!n.has_linked_basket_ids()) return out;
  std::string piece;
  const auto flush = [&] {
    const auto trimmed = core::trim_unicode_whitespace(piece);
    if (!trimmed.empty()) out.emplace_back(trimmed);
    piece.clear();
  };
  for (const char c : n.linked_basket_ids()) {
    // In "12, 34" the comma and the blank both cut, and the empty piece between them is dropped by
    // flush.
    if (c == ',' || c == ' ') flush();
    else piece.push_back(c);
  }
  // The last id has no separator behind it, so it needs its own flush.
  flush();
  return out;
}

bool is_leg(core::OrderRole role) { return role == core::OrderRole::stop_loss || role == core::OrderRole::take_profit; }

core::OrderRole role_of(LegKind kind) {
  return kind == LegKind::stop ? core::OrderRole::stop_loss : core::OrderRole::take_profit;
}

// The order's own price: a stop's stop price, a limit's or stop-limit's limit price.
std::optional<core::Price> own_price(const core::Order& o) {
  switch (o.request.order_type) {
    case core::OrderType::stop: return o.request.stop_price;
    case core::OrderType::limit:
    case core::OrderType::stop_limit: return o.request.limit_price;
    // A market order has no price of its own; callers then leave the legs where they are.
    default: return std::nullopt;
  }
}

}  // namespace

std::string order_id_for_basket(const RithmicAccount& account, std::string_view connection_id,
                                std::string_view basket_id) {
  // The alias wins, so a leg created under its own id before it had a basket keeps that id in
  // later reports.
  if (auto it = account.basket_aliases.find(std::string(basket_id)); it != account.basket_aliases.end())
    return it->second;
  return fmt::format("{}-{}", connection_id, basket_id);
}

void apply_order_notification(RithmicAccount& account, std::string_view connection_id,
                              const rp::RithmicOrderNotification& n, core::Timestamp now, Events& events) {
  if (!n.has_basket_id() || n.basket_id().empty()) return;
  const std::string& basket = n.basket_id();
  const auto kind = leg_kind_of(n);
  const auto links = linked_baskets(n);

  // A leg found by its links while its order is still unknown.
  std::optional<std::string> found_parent;
  const bool known = account.basket_aliases.contains(basket) ||
                     account.orders.contains(fmt::format("{}-{}", connection_id, basket));
  if (!known) {
    // Nothing has been changed yet, so the whole report can be applied later. It is copied because
    // the caller owns n.
    if (account.guards->any_in_flight(account.entry.account_id.text())) {
      account.held_reports.push_back(std::make_shared<rp::RithmicOrderNotification>(n));
      return;
    }
    if (kind) {
      for (const auto& [key, bracket] : account.held_brackets) {
        // The key is the entry's own basket, and an entry is not its own leg.
        if (key == basket) continue;
        const bool by_original = n.has_original_basket_id() && n.original_basket_id() == key;
        const bool by_link = std::find(links.begin(), links.end(), key) != links.end();
        const bool by_tag = n.has_user_tag() && !n.user_tag().empty() && n.user_tag() == bracket.entry_tag;
        if (!by_original && !by_link && !by_tag) continue;
        found_parent = bracket.entry_order_id;
        const auto& leg_id = *kind == LegKind::stop ? bracket.stop_leg_id : bracket.target_leg_id;
        if (leg_id) {
          // Only a leg without a broker id is bound to this basket. If the leg already has one,
          // the report keeps the id derived from its basket but still gets the parent found above.
          if (const auto* leg = account.find_order(*leg_id); leg && !leg->broker_order_id)
            account.basket_aliases[basket] = *leg_id;
        }
        break;
      }
    }
  }

  // Resolved only after the search above, since a new alias changes the answer from the derived id
  // to the held leg's id.
  const auto order_id = order_id_for_basket(account, connection_id, basket);
  const core::Order* existing_ptr = account.find_order(order_id);
  // A copy, so that later comparisons see the order as it was before this report, whatever the
  // calls in between do to the account.
  const std::optional<core::Order> existing = existing_ptr ? std::optional(*existing_ptr) : std::nullopt;
  auto next = order_from_notification(existing ? &*existing : nullptr, n, account.context(connection_id), now);
  if (!next) return;
  next->id = core::OrderId(order_id);
  account.guards->order_reported(account.entry.account_id.text(), order_id);

  if (!found_parent && !existing && kind) {
    if (n.has_original_basket_id() && !n.original_basket_id().empty() && n.original_basket_id() != basket) {
      found_parent = order_id_for_basket(account, connection_id, n.original_basket_id());
    } else {
      // A linked basket counts only if it is already known as a leg: it is then a sibling, so its
      // parent is taken, not the linked order itself.
      for (const auto& piece : links) {
        if (piece == basket) continue;
        const auto* linked = account.find_order(order_id_for_basket(account, connection_id, piece));
        if (linked && is_leg(linked->role) && linked->parent_id) {
          found_parent = linked->parent_id->text();
          break;
        }
      }
    }
  }
  if (found_parent) {
    next->parent_id = core::OrderId(*found_parent);
    // found_parent is set only in branches that require kind, so kind holds a value here.
    next->role = role_of(*kind);
  } else if (auto take = take_in_by_price(account, *next)) {
    spdlog::info(
        "corvane_rithmic::broker: rithmic bracket leg taken in by its price from the fill basket={} original={} "
        "linked={} tagged={} bracket_type={}",
        basket, n.original_basket_id(), n.linked_basket_ids(), n.has_user_tag() && !n.user_tag().empty(),
        static_cast<int>(n.bracket_type()));
    // From here adopt_as_leg takes over under the held leg's id; the tag and bracket steps below
    // are not run for this report.
    adopt_as_leg(account, std::move(*next), take->kind, take->parent_id, take->leg_id, now, events);
    return;
  }

  if (is_leg(next->role)) {
    next->request.reduce_only = true;
    next->request.client_order_id.reset();
  }
  // A reason equal to the stored one is left alone, so text that was already reworded is not
  // passed through rejection_reason again. When that gives nothing, the original text stays.
  if (next->status == core::OrderStatus::rejected && next->reason && !(existing && existing->reason == next->reason))
    next->reason = rejection_reason(*next->reason).value_or(*next->reason);

  if (n.has_user_tag() && !n.user_tag().empty()) {
    const auto& tag = n.user_tag();
    // Only an entry claims the tag, since a leg's report can carry its entry's tag and would
    // otherwise overwrite the entry's id. The guards are told of the tag in either case.
    if (next->role == core::OrderRole::entry) account.tagged_entries[tag] = next->id.text();
    account.guards->reported(account.entry.account_id.text(), tag);
  }

  // Brackets are keyed by the entry's basket, so a report for a leg normally finds none and ends
  // after publishing.
  const auto bracket_it = account.held_brackets.find(basket);
  if (!existing || *existing != *next) {
    account.orders[next->id.text()] = *next;
    events.emplace_back(*next);

    // An unfilled entry that moved carries its held legs along.
    if (next->role == core::OrderRole::entry && next->filled_qty.is_zero() && core::is_live(next->status) &&
        bracket_it != account.held_brackets.end()) {
      const auto price = own_price(*next);
      // If a limit entry moves from 100 to 101, the reference becomes 101 and both legs are
      // repriced; a report that leaves the price at 100 moves nothing.
      if (price && *price != bracket_it->second.reference_price) {
        bracket_it->second.reference_price = *price;
        reprice_legs(account, bracket_it->second, {LegKind::stop, LegKind::target}, now, events);
      }
    }
  }

  if (bracket_it == account.held_brackets.end()) return;
  // A copy, because take_in_legs_by_price is handed the whole account and the iterator should not
  // be relied on after it.
  const auto bracket = bracket_it->second;
  if (!next->filled_qty.is_zero()) {
    take_in_legs_by_price(account, now, events);
    if (bracket.stop_leg_id) {
      auto* stop = account.find_order(*bracket.stop_leg_id);
      const auto* entry = account.find_order(bracket.entry_order_id);
      // The stop's rules follow the average fill price: if a further partial fill moves it from
      // 100 to 101, entry_price moves too and the stop is published again. An equal price
      // publishes nothing.
      if (stop && stop->stop_rules && entry && entry->avg_fill_price &&
          (!stop->stop_rules->entry_price || *stop->stop_rules->entry_price != *entry->avg_fill_price)) {
        stop->stop_rules->entry_price = entry->avg_fill_price;
        stop->updated_at = now;
        events.emplace_back(*stop);
      }
    }
  } else if (!core::is_live(next->status)) {
    for (const auto& leg_id : {bracket.stop_leg_id, bracket.target_leg_id}) {
      if (!leg_id) continue;
      auto* leg = account.find_order(*leg_id);
      // Only legs still held locally are cancelled here; one with a broker id is left to its own
      // reports.
      if (!leg || leg->broker_order_id || !core::is_live(leg->status)) continue;
      leg->status = core::OrderStatus::cancelled;
      leg->reason = kEntryEndedUnfilled;
      leg->updated_at = now;
      events.emplace_back(*leg);
    }
  }
}

void replay_held_reports(RithmicAccount& account, std::string_view connection_id, core::Timestamp now, Events& events) {
  // The list is moved out first because applying a report may append to held_reports again, which
  // would invalidate a loop running over it.
  auto held = std::move(account.held_reports);
  account.held_reports.clear();
  for (const auto& n : held) apply_order_notification(account, connection_id, *n, now, events);
}

std::optional<core::Fill> fill_for_account(const RithmicAccount& account, std::string_view connection_id,
                                           const rp::ExchangeOrderNotification& n) {
  auto fill = fill_from_exchange_notification(n, account.context(connection_id));
  // Without a basket, the fill keeps whatever order id the conversion gave it.
  if (fill && n.has_basket_id() && !n.basket_id().empty())
    fill->order_id = core::OrderId(order_id_for_basket(account, connection_id, n.basket_id()));
  return fill;
}

bool record_fill(RithmicAccount& account, core::Fill fill) {
  // The id is claimed before the insertion, so a replayed fill leaves the list untouched.
  if (!account.seen_fill_ids.insert(fill.id.text()).second) return false;
  // upper_bound puts a fill behind those with the same timestamp, so ties stay in the order they
  // were recorded.
  const auto at = std::upper_bound(account.fills.begin(), account.fills.end(), fill.ts,
                                   [](core::Timestamp ts, const core::Fill& f) { return ts < f.ts; });
  account.fills.insert(at, std::move(fill));
  return true;
}

}  // namespace corvane::rithmic
