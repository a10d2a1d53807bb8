#pragma once
// Everything the journal's tools read, kept in memory: loaded from the journal tables at
// start and kept in step with them. The fills are the truth; the round trips are rebuilt
// from them per trade key, and the list of measured trades is built once and shared
// until the next change. Guarded by the journal service's one reader-writer lock: read
// and written only while it is held.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/orders.hpp"
#include "journal/activity/measure_trade_activity.hpp"
#include "journal/model/order_event.hpp"
#include "journal/model/activity_records.hpp"
#include "journal/model/days.hpp"
#include "journal/model/settings.hpp"
#include "journal/model/trade.hpp"
#include "journal/model/trade_row.hpp"
#include "journal/repo/bodies.hpp"
#include "journal/repo/journal_repo.hpp"
#include "journal/specs/contract_specs.hpp"
#include "journal/trades/round_trips.hpp"
#include "journal/trades/selections.hpp"

namespace corvane::journal {

// One deleted trade's fills and the latest time any of them was trashed.
struct TrashEntry {
  core::Timestamp trashed_at;
  std::vector<JournalFill> fills;
};

// The shared, immutable list of measured trades, newest opened first, with their rows.
using TradeList = std::shared_ptr<const MeasuredTrades>;

struct JournalState {
  JournalSettings settings = JournalSettings::defaults();
  std::map<std::string, TradeMeta, std::less<>> trade_meta;
  std::vector<Tag> tags;  // group, then name
  std::map<std::string, std::vector<std::string>> trade_tags;
  std::vector<StoredSetup> setups;  // creation order
  RuleTicks rule_ticks;
  std::map<std::string, std::uint32_t> attachment_counts;
  std::map<std::string, StoredAccount, std::less<>> accounts;
  ContractSpecs specs;
  std::map<TradeKey, std::vector<JournalFill>> fills;  // each list by (ts, seq, fill id)
  std::int64_t next_seq = 1;
  std::map<TradeKey, std::vector<RoundTrip>> trades;   // closed in closing order, then open
  std::map<std::string, TrashEntry> trash;
  std::vector<std::string> journaled_days;  // sorted
  std::map<std::string, core::Order> orders;
  std::map<TradeKey, std::vector<OrderEvent>> order_events;  // by time, then seq
  std::int64_t next_event_seq = 1;
  std::map<std::string, ActivityAccount, std::less<>> activity_accounts;
  std::map<std::string, std::shared_ptr<const TradeActivityBasis>, std::less<>> activity;
  std::map<TradeKey, std::vector<std::string>> activity_ids;
  TradeList cached;
};

// Sorts one key's fills into stored order: ts, then seq, then fill id (stable).
void sort_fills(std::vector<JournalFill>& fills);

}  // namespace corvane::journal
