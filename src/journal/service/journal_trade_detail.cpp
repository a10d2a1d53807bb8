// journal.get_trade: one trade as the trade screen shows it.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "core/json/declare.hpp"
#include "journal/activity/attribution.hpp"
#include "journal/activity/trade_activity_links.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

namespace {

// Nanoseconds, since both constants are applied to Timestamp::ns. A trade whose rows run from
// 10:00:00 to 10:05:00 is matched against the audited calls from 9:58:00 to 10:06:00.
constexpr std::int64_t kTradeCallsBefore = 120'000'000'000;
constexpr std::int64_t kTradeCallsAfter = 60'000'000'000;

// Halves round away from zero: 2.346 becomes 234.6, then 235, then 2.35, and -2.346 becomes -2.35.
// Each row is rounded by itself, so the rows' rounded fees need not add up to the rounded total.
double to_cents(double x) { return std::round(x * 100.0) / 100.0; }

host::ToolErrorInfo no_trade(std::string_view id) {
  return host::ToolErrorInfo(host::ToolErrorCode::not_found, "no trade " + std::string(id));
}

}  // namespace

// Works in three steps: the trade and its neighbours come from the shared list, everything else
// held in memory is copied out under one shared lock, and the store is read after that lock is
// released. Any failed store read fails the whole call.
std::expected<TradeDetail, host::ToolErrorInfo> JournalService::get_trade(const GetTradeInput& input) {
  // The handler has measured the excursion first (forced); this reads what is kept.
  const TradeSelection selection = filtered_trades(input.filter.value_or(TradeFilter{}));
  const auto& list = *selection.trades;
  // The whole list is searched, not only the positions the filter kept, so a trade outside the
  // filter still opens; it just has no neighbours.
  const auto found = std::find_if(list.begin(), list.end(), [&](const JournalTrade& t) { return t.id == input.id; });
  if (found == list.end()) return std::unexpected(no_trade(input.id));
  TradeDetail out;
  out.trade = *found;
  const std::size_t at = static_cast<std::size_t>(found - list.begin());
  const auto& kept = selection.positions;
  // Positions are indexes into the list. With positions {2, 5, 9} and the trade at 5, prev_id is
  // that of list[2] and next_id that of list[9]; at either end the missing neighbour stays unset.
  if (auto pos = std::find(kept.begin(), kept.end(), at); pos != kept.end()) {
    if (pos != kept.begin()) out.prev_id = list[*(pos - 1)].id;
    if (pos + 1 != kept.end()) out.next_id = list[*(pos + 1)].id;
  }

  std::vector<TripExecution> executions;
  std::unordered_map<std::string, std::optional<core::OrderRole>> roles;
  std::shared_ptr<const TradeActivityBasis> basis;
  std::vector<OrderEvent> events;
  std::optional<core::Timestamp> live_since;
  {
    std::shared_lock lock(mutex_);
    // Points into state_.trades, so it holds only under this lock; what is needed later is copied
    // out. The list read above may be older than the state, which is why the trade can be missing
    // here although it was found there.
    const RoundTrip* trip = nullptr;
    TradeKey key;
    for (const auto& [k, trips] : state_.trades) {
      for (const RoundTrip& t : trips)
        if (t.record.id == input.id) {
          trip = &t;
          key = k;
          break;
        }
      if (trip) break;
    }
    if (!trip) return std::unexpected(no_trade(input.id));
    executions = trip->executions;
    if (auto meta = state_.trade_meta.find(input.id); meta != state_.trade_meta.end()) out.notes = meta->second.notes;
    if (out.trade.setup_id) {
      const auto setup = std::find_if(state_.setups.begin(), state_.setups.end(),
                                      [&](const StoredSetup& s) { return s.id == *out.trade.setup_id; });
      // The walk goes over the setup's present rules: a rule without a tick is shown unchecked,
      // and a tick whose rule is gone from the setup is not shown.
      const auto ticks = state_.rule_ticks.find(input.id);
      if (setup != state_.setups.end())
        for (const SetupRule& rule : setup->body.rules) {
          bool checked = false;
          if (ticks != state_.rule_ticks.end())
            if (auto tick = ticks->second.find(rule.id); tick != ticks->second.end()) checked = tick->second;
          out.rules.push_back({rule.id, rule.text, rule.category, checked});
        }
    }
    if (auto instrument = core::InstrumentId::from_str(trip->record.instrument)) {
      const core::ContractSpec spec = journal_spec_for(state_.specs, *instrument);
      out.point_value = spec.multiplier.to_f64();
      out.tick_size = spec.tick_size.to_f64();
    }
    // Covers every fill of the account and instrument, not just this trade's; the execution rows
    // pick theirs out by fill id below.
    if (auto fills = state_.fills.find(key); fills != state_.fills.end())
      for (const JournalFill& f : fills->second) roles.emplace(f.fill.id.text(), f.role);
    if (auto activity = state_.activity.find(input.id); activity != state_.activity.end()) {
      // Sharing the pointer keeps the basis alive after the lock is released. The events are
      // copied, because trade_activity keeps pointers to them while it queries the store.
      basis = activity->second;
      if (auto group = state_.order_events.find(key); group != state_.order_events.end()) events = group->second;
      if (auto account = state_.activity_accounts.find(key.first); account != state_.activity_accounts.end())
        live_since = account->second.live_since;
    }
  }
  if (basis) {
    auto activity = trade_activity(input.id, *basis, events, live_since);
    if (!activity) return std::unexpected(activity.error());
    out.activity = std::move(*activity);
  }

  for (const TripExecution& e : executions) {
    ExecutionRow row;
    row.fill_id = e.fill_id;
    row.kind = e.kind;
    row.side = e.side;
    row.qty = e.qty.to_f64();
    row.price = e.price.to_f64();
    row.ts = e.time;
    row.fee = to_cents(e.fee.to_f64());
    if (e.realized) row.realized = to_cents(e.realized->to_f64());
    // An entry role is left off the row, just like an unknown one; only the other roles are
    // spelled out.
    if (auto role = roles.find(e.fill_id); role != roles.end() && role->second && *role->second != core::OrderRole::entry)
      row.role = std::string(json::word_of(*role->second));
    out.executions.push_back(std::move(row));
  }
  if (out.trade.status == TradeStatus::closed && !out.trade.mae) out.excursion_note = std::string(kNoExcursionNote);

  auto files = repo_.list_attachments("trade", input.id);
  if (!files) return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, files.error().to_string()));
  for (auto& f : *files) out.attachments.push_back(std::move(f.info));
  auto drawings = repo_.get_trade_drawings(input.id);
  if (!drawings) return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, drawings.error().to_string()));
  out.drawings = std::move(*drawings);
  return out;
}

std::expected<TradeActivity, host::ToolErrorInfo> JournalService::trade_activity(
    std::string_view trade_id, const TradeActivityBasis& basis, const std::vector<OrderEvent>& events,
    std::optional<core::Timestamp> live_since) {
  std::vector<const OrderEvent*> all;
  std::vector<const OrderEvent*> own;
  all.reserve(events.size());
  for (const OrderEvent& e : events) {
    all.push_back(&e);
    // Both ends of the time range count. The legs check also guarantees that basis.legs.at finds
    // the order when the rows are built below.
    if (basis.legs.contains(e.order_id) && basis.rows_from <= e.ts && e.ts <= basis.rows_to) own.push_back(&e);
  }
  const CallWindow window{core::Timestamp{basis.rows_from.ns - kTradeCallsBefore},
                          core::Timestamp{basis.rows_to.ns + kTradeCallsAfter}};
  auto calls = repo_.audited_order_calls(window);
  if (!calls) return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, calls.error().to_string()));
  // Attribution gets the trade's own events and, beside them, all the events of the key; actors[i]
  // is read as the answer for own[i].
  const std::vector<Actor> actors = attribute_events(own, all, *calls);

  // A copy, because the basis is shared and const: the rows added here belong to this answer
  // alone.
  TradeActivity out = basis.activity;
  out.live_since = live_since;
  for (std::size_t i = 0; i < std::min(own.size(), actors.size()); ++i)
    out.rows.push_back(activity_row(*own[i], std::string(trade_id), basis.legs.at(own[i]->order_id), actors[i],
                                    basis.side, basis.tick_size));
  return out;
}

}  // namespace corvane::journal
