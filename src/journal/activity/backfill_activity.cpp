/*
 * Rebuilds order events for the broker's stored orders, using the audited calls and known fills,
 * and adds them to the journal. Everything is read first, then written to the repository, and the
 * orders and events enter `state` last. A repository error is returned at once, and no stored
 * orders means nothing to do.
 */
#include "journal/activity/backfill_activity.hpp"

#include <algorithm>
#include <map>

#include "journal/activity/reconstruct_order_events.hpp"

namespace corvane::journal {

// Leaving out known orders keeps the journal's own copies from being replaced.
std::vector<core::Order> keep_new_orders(const std::vector<core::Order>& orders, const std::set<std::string>& known) {
  std::vector<core::Order> out;
  for (const core::Order& o : orders)
    if (!known.contains(o.id.text())) out.push_back(o);
  return out;
}

store::StoreResult<void> backfill_activity(const JournalRepo& repo, JournalState& state, core::Timestamp now) {
  auto orders = repo.broker_orders();
  if (!orders) return std::unexpected(orders.error());
  if (orders->empty()) return {};
  auto calls = repo.audited_order_calls(std::nullopt);
  if (!calls) return std::unexpected(calls.error());

  std::map<std::string, core::Timestamp> first_fills;
  for (const auto& [key, fills] : state.fills) {
    for (const JournalFill& f : fills) {
      if (!f.fill.order_id) continue;
      // `emplace` leaves an existing entry alone, so the minimum then keeps the earliest fill of
      // each order across all lists.
      auto [it, fresh] = first_fills.emplace(f.fill.order_id->text(), f.fill.ts);
      if (!fresh) it->second = std::min(it->second, f.fill.ts);
    }
  }
  std::set<std::string> known;
  for (const auto& [id, order] : state.orders) known.insert(id);

  std::vector<OrderEvent> events = reconstruct_order_events(*orders, *calls, first_fills, known, state.specs);
  std::int64_t seq = state.next_event_seq;
  for (OrderEvent& e : events) e.seq = seq++;
  const std::vector<core::Order> kept = keep_new_orders(*orders, known);
  if (auto stored = repo.record_order_activity(events, kept); !stored) return std::unexpected(stored.error());
  // The counter advances only after the store accepted the events, so a failed write uses up no
  // numbers.
  state.next_event_seq = seq;

  std::set<std::string> accounts;
  for (const core::Order& o : kept) accounts.insert(o.request.account_id.text());
  for (const std::string& account : accounts) {
    if (auto marked = repo.mark_activity_account(account, std::nullopt, now); !marked)
      return std::unexpected(marked.error());
    auto it = state.activity_accounts.find(account);
    if (it == state.activity_accounts.end())
      it = state.activity_accounts.emplace(account, ActivityAccount{account, std::nullopt, std::nullopt}).first;
    // An account already present keeps its other fields.
    it->second.backfilled_at = now;
  }
  for (const core::Order& o : kept) state.orders.insert_or_assign(o.id.text(), o);
  for (OrderEvent& e : events) state.order_events[TradeKey{e.account_id, e.instrument}].push_back(std::move(e));
  // Rebuilt events get the highest numbers but may be older than those already listed, so the
  // lists are sorted again by time, then by number.
  for (auto& [key, list] : state.order_events)
    std::stable_sort(list.begin(), list.end(), [](const OrderEvent& a, const OrderEvent& b) {
      if (a.ts != b.ts) return a.ts < b.ts;
      return a.seq < b.seq;
    });
  return {};
}

}  // namespace corvane::journal
