// What the recorder keeps through the service: broker accounts, order changes as
// numbered events linked to their trades, the first live time of each account.
#include <algorithm>
#include <mutex>

#include "journal/activity/derive_order_events.hpp"
#include "journal/activity/trade_activity_links.hpp"
#include "journal/messages.hpp"

#include <spdlog/spdlog.h>
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

// The store is written first and memory changed only when that succeeds, so a failed write leaves
// the kept account as it was and the next call tries again. An unchanged name returns early, with
// no write and with the cached state left in place.
void JournalService::keep_broker_account(std::string_view account_id, std::string_view name) {
  std::unique_lock lock(mutex_);
  if (auto it = state_.accounts.find(account_id); it != state_.accounts.end() && it->second.name == name) return;
  StoredAccount account{std::string(account_id), std::string(name), FillOrigin::broker, std::nullopt};
  if (!repo_.upsert_account(account)) return;
  // The row built above says broker with no platform, which suits only an account met for the
  // first time. For a known account just the name may change in memory.
  if (auto it = state_.accounts.find(account_id); it != state_.accounts.end()) {
    account.origin = it->second.origin;  // the stored origin and platform stay
    account.platform = it->second.platform;
  }
  state_.accounts.insert_or_assign(account.id, std::move(account));
  state_.cached.reset();
}

// Each order is compared with its last kept snapshot, the differences become numbered events, and
// the events are stored before memory takes them. The result is the ids that
// refresh_trade_activity gives for the touched keys; it is empty when no order changed.
std::expected<std::vector<std::string>, host::ToolErrorInfo> JournalService::record_order_updates(
    const std::vector<core::Order>& orders, core::Timestamp seen_at, bool resync) {
  std::unique_lock lock(mutex_);
  const EventSource source = resync ? EventSource::resync : EventSource::live;
  std::vector<OrderEvent> batch;
  std::vector<core::Order> changed;
  // The snapshots as they will stand once the batch is stored: the kept ones change
  // only after the write succeeded, or the next comparison would lose these changes.
  std::map<std::string, core::Order> newest;
  for (const core::Order& order : orders) {
    const std::string& id = order.id.text();
    std::optional<core::Order> kept;
    // The snapshots of this call come before those of the state, so an order listed twice is
    // compared with its own earlier entry. Otherwise the second comparison would derive the first
    // entry's changes again.
    if (auto it = newest.find(id); it != newest.end()) kept = it->second;
    else if (auto st = state_.orders.find(id); st != state_.orders.end()) kept = st->second;
    // An update older than the kept snapshot is dropped, as it would turn the order back. One with
    // an equal time still goes through, since two changes can carry the same updated_at.
    if (kept && order.updated_at < kept->updated_at) continue;
    auto events = derive_order_events(kept, order, seen_at, source);
    if (!events.empty()) {
      for (OrderEvent& e : events) {
        // Numbers are taken before the write and not handed back if it fails. With the next number
        // at 8, a failed batch of two leaves it at 10, so the sequence can have gaps but a number
        // is not given twice.
        e.seq = state_.next_event_seq++;
        batch.push_back(std::move(e));
      }
      changed.push_back(order);
    }
    // Done also for an order that gave no events, so that a newer updated_at counts in the age
    // check of later updates.
    newest.insert_or_assign(id, order);
  }
  // With no events there is nothing to store: the newer snapshots replace the kept ones in memory
  // only, and no trade is refreshed.
  if (batch.empty()) {
    for (auto& [id, order] : newest) state_.orders.insert_or_assign(id, std::move(order));
    return std::vector<std::string>{};
  }
  if (auto stored = repo_.record_order_activity(batch, changed); !stored)
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, stored.error().to_string()));
  for (auto& [id, order] : newest) state_.orders.insert_or_assign(id, std::move(order));

  // For each key, the earliest event time of this batch. Events at 10:05 and then 10:02 for one
  // key leave 10:02, which is handed to the refresh below.
  std::map<TradeKey, core::Timestamp> touched;
  for (OrderEvent& e : batch) {
    // The key is made and the time read before the event is moved into its list; after the move
    // its texts can no longer be relied on.
    TradeKey key{e.account_id, e.instrument};
    auto [it, fresh] = touched.emplace(key, e.ts);
    if (!fresh) it->second = std::min(it->second, e.ts);
    state_.order_events[key].push_back(std::move(e));
  }
  std::vector<std::string> ids;
  for (const auto& [key, earliest] : touched) {
    auto& group = state_.order_events[key];
    // New events were appended whatever their time, so the list is put back in time order here.
    // Events of the same time follow their sequence number, the order in which they were derived.
    std::stable_sort(group.begin(), group.end(), [](const OrderEvent& a, const OrderEvent& b) {
      if (a.ts != b.ts) return a.ts < b.ts;
      return a.seq < b.seq;
    });
    for (std::string& id : refresh_trade_activity(state_, key, earliest)) ids.push_back(std::move(id));
  }
  state_.cached.reset();
  return ids;
}

// The first time wins: once live_since is set, later calls return without a write. When the write
// fails, memory stays unset, so a later call can still set it.
void JournalService::mark_live_since(std::string_view account_id, core::Timestamp since) {
  std::unique_lock lock(mutex_);
  auto it = state_.activity_accounts.find(account_id);
  if (it != state_.activity_accounts.end() && it->second.live_since) return;
  // The backfill time already kept is passed along with the write, so that marking the account
  // live hands the store both times.
  const std::optional<core::Timestamp> backfilled =
      it == state_.activity_accounts.end() ? std::nullopt : it->second.backfilled_at;
  if (!repo_.mark_activity_account(account_id, since, backfilled)) return;
  if (it == state_.activity_accounts.end())
    it = state_.activity_accounts.emplace(std::string(account_id), ActivityAccount{std::string(account_id), {}, {}})
             .first;
  it->second.live_since = since;
  // The live time belongs to the account, so the activity of each of its keys is worked out again,
  // with no earliest event time to give.
  for (const auto& [key, trips] : state_.trades)
    if (key.first == account_id) refresh_trade_activity(state_, key, std::nullopt);
  state_.cached.reset();
}

// The list is fetched before the read lock is taken, so the metas read under the lock can be newer
// than the list.
std::vector<std::string> JournalService::trades_missing_excursion(std::size_t n) {
  const TradeList list = journal_trades();
  std::shared_lock lock(mutex_);
  return excursion_candidates(*list, state_.trade_meta, n);
}

// Gives what is needed to measure a closed trade, or nullopt when there is nothing to measure: an
// unknown id, a trade still open, a result already kept, or an instrument text that does not
// parse.
std::optional<JournalService::ExcursionAsk> JournalService::excursion_ask(std::string_view trade_id, bool force) const {
  std::shared_lock lock(mutex_);
  for (const auto& [key, trips] : state_.trades) {
    for (const RoundTrip& t : trips) {
      if (t.record.id != trade_id) continue;
      if (t.record.status != TradeStatus::closed || !t.closed_at) return std::nullopt;
      if (auto meta = state_.trade_meta.find(trade_id); meta != state_.trade_meta.end()) {
        // A kept result counts only for the close it was measured to. If the trade's closing time
        // has since moved, the result is passed over and the trade can be asked for again. `force`
        // does not override a result that still matches.
        if (meta->second.excursion && meta->second.excursion->closed_at == t.closed_at->ns) return std::nullopt;
        // A trade marked as missing is not asked for again unless the caller forces it.
        if (!force && meta->second.excursion_missing) return std::nullopt;
      }
      auto instrument = core::InstrumentId::from_str(t.record.instrument);
      if (!instrument) return std::nullopt;
      ExcursionAsk ask;
      ask.instrument = t.record.instrument;
      ask.side = t.record.side;
      ask.entry = t.entry_price.to_f64();
      ask.qty = t.qty.to_f64();
      ask.point_value = journal_spec_for(state_.specs, *instrument).multiplier.to_f64();
      ask.opened_at = t.opened_at;
      ask.closed_at = *t.closed_at;
      return ask;
    }
  }
  return std::nullopt;
}

// Unlike the other writes here, memory changes first and the store is written after the lock is
// released. A failed write is only logged, and the result stays in memory.
void JournalService::keep_excursion(std::string_view trade_id, std::optional<Excursion> measured) {
  TradeMeta meta;
  {
    std::unique_lock lock(mutex_);
    auto it = state_.trade_meta.find(trade_id);
    if (it == state_.trade_meta.end()) it = state_.trade_meta.emplace(std::string(trade_id), TradeMeta{}).first;
    if (measured) {
      it->second.excursion = *measured;
      it->second.excursion_missing = false;
    } else {
      // Only the mark is set; an excursion measured earlier is left in place.
      it->second.excursion_missing = true;
    }
    state_.cached.reset();
    meta = it->second;
  }
  if (auto stored = repo_.save_trade_meta(trade_id, meta); !stored)
    spdlog::warn("corvane_journal::service: {}; trade={} error={}", msg::kExcursionNotKept, trade_id,
                 stored.error().to_string());
}

// An instrument with no kept spec gives nullopt rather than a default size.
std::optional<core::ExactDecimal> JournalService::kept_tick_size(std::string_view instrument) const {
  std::shared_lock lock(mutex_);
  const auto it = state_.specs.find(instrument);
  if (it == state_.specs.end()) return std::nullopt;
  return it->second.tick_size;
}

}  // namespace corvane::journal
