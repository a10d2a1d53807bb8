#pragma once
// JournalRepo: the journal's one SQL repository over the journal_* tables of corvane.db,
// with its reads of the paper broker's `orders` and the audit's `tool_calls`.
//
// It holds a store::Store and no other state or lock: each operation borrows one pooled
// connection for its own statements and blocks (file work, lock waits), so callers run it
// through async::spawn_blocking. A write of several statements runs in one transaction
// that commits whole; a failure rolls back and answers the first store::StoreError
// unchanged. Fills and order events are inserted with insert-or-ignore on their ids, so
// a repeated write stores nothing twice. Safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "journal/activity/audited_call.hpp"
#include "journal/activity/order_event.hpp"
#include "journal/model/activity_records.hpp"
#include "journal/model/import_records.hpp"
#include "journal/repo/bodies.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::journal {

// One fill in the Trash: the trade it formed ("" when the row names none) and when.
struct TrashedFill {
  std::string trade;
  core::Timestamp trashed_at;
  JournalFill fill;
  friend bool operator==(const TrashedFill&, const TrashedFill&) = default;
};

// One row of journal_accounts.
struct StoredAccount {
  std::string id;
  std::string name;
  FillOrigin origin = FillOrigin::broker;
  std::optional<std::string> platform;
  friend bool operator==(const StoredAccount&, const StoredAccount&) = default;
};

// An audited-call window: both bounds inclusive, on the call's start.
struct CallWindow {
  core::Timestamp from;
  core::Timestamp to;
};

// The order tools whose audited calls the journal reads, in this order.
inline constexpr std::string_view kAuditedOrderTools[] = {
    "orders.submit",  "orders.create_draft",    "orders.modify",    "orders.cancel",
    "orders.cancel_all", "orders.flatten",      "orders.merge_brackets", "orders.breakeven",
    "orders.reverse", "orders.protect",         "orders.copy",
};

class JournalRepo {
 public:
  explicit JournalRepo(store::Store store) : store_(std::move(store)) {}

  // ---- Fills ----
  // The fills that were new, in the order given (an id stored already, or repeated in
  // the list, is left out). One transaction, one cached statement.
  store::StoreResult<std::vector<JournalFill>> insert_fills(std::span<const JournalFill> fills) const;
  // Every live fill in ts, seq, fill_id order; a body that does not read fails the read.
  store::StoreResult<std::vector<JournalFill>> list_fills() const;
  // Rewrites the body of `rewritten` and inserts `added` (ignored when stored), under the
  // write lock taken at once.
  store::StoreResult<void> split_fill(const JournalFill& rewritten, const JournalFill& added) const;

  // ---- The Trash ----
  // Marks the live fills of `fill_ids` with the trade and time; answers how many moved
  // (a fill already in the Trash keeps its first marks).
  store::StoreResult<std::uint64_t> trash_fills(std::span<const std::string> fill_ids, std::string_view trade_id,
                                                core::Timestamp at) const;
  // Unmarks the trade's trashed fills; answers how many came back.
  store::StoreResult<std::uint64_t> restore_trade(std::string_view trade_id) const;
  // Deletes the trades' trashed fills (counted) and everything the trader added to them.
  store::StoreResult<std::uint64_t> purge_trash(std::span<const std::string> trade_ids) const;
  store::StoreResult<std::vector<TrashedFill>> list_trashed_fills() const;

  // ---- Imports ----
  store::StoreResult<void> add_import(const ImportInfo& info) const;
  // One immediate transaction: inserts the fills with insert-or-ignore, sets `info.fills`
  // to the number that were new, stores the import row, commits; answers the new fills.
  // A crash leaves either all of it or none.
  store::StoreResult<std::vector<JournalFill>> insert_import(std::span<const JournalFill> fills,
                                                             ImportInfo info) const;
  // Newest first; a body that does not read fails the read.
  store::StoreResult<std::vector<ImportInfo>> list_imports() const;
  // Deletes the import's fills (live and trashed; counted) and its row.
  store::StoreResult<std::uint64_t> delete_import(std::string_view import_id) const;

  // ---- Accounts and contract specs ----
  store::StoreResult<void> upsert_account(const StoredAccount& account, core::Timestamp now) const;
  store::StoreResult<std::vector<StoredAccount>> list_accounts() const;
  store::StoreResult<void> upsert_instrument(const core::ContractSpec& spec) const;
  // Specs whose body does not read are left out.
  store::StoreResult<std::vector<core::ContractSpec>> list_instruments() const;

  // ---- Order activity ----
  // Stores the events (insert-or-ignore) and the orders' last states; answers how many
  // events were new.
  store::StoreResult<std::uint64_t> record_order_activity(std::span<const OrderEvent> events,
                                                          std::span<const core::Order> orders) const;
  // In ts, seq, event_id order; unreadable bodies left out.
  store::StoreResult<std::vector<OrderEvent>> list_order_events() const;
  store::StoreResult<std::vector<core::Order>> list_order_snapshots() const;
  // The last stored state of one order: none when there is no row; a body that does not
  // read is the error.
  store::StoreResult<std::optional<core::Order>> last_order(std::string_view order_id) const;
  store::StoreResult<std::vector<ActivityAccount>> list_activity_accounts() const;
  // Keeps the first live-since ever stored and takes a new backfilled-at.
  store::StoreResult<void> mark_activity_account(std::string_view account_id,
                                                 std::optional<core::Timestamp> live_since,
                                                 std::optional<core::Timestamp> backfilled_at) const;

  // ---- Tables of other subsystems ----
  // The paper broker's stored order: none for an unknown id or an unreadable body.
  store::StoreResult<std::optional<core::Order>> broker_order(std::string_view order_id) const;
  store::StoreResult<std::vector<core::Order>> broker_orders() const;
  // Successful calls of the eleven order tools, oldest first (started_at, call_id);
  // a row whose origin does not read is left out, an input that does not read is null.
  store::StoreResult<std::vector<AuditedOrderCall>> audited_order_calls(std::optional<CallWindow> window) const;

 private:
  store::Store store_;
};

}  // namespace corvane::journal
