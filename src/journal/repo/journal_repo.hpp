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
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <map>

#include "async/clock.hpp"
#include "async/parallel_jobs.hpp"
#include "core/instrument.hpp"
#include "core/json/value.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "journal/activity/audited_call.hpp"
#include "journal/model/order_event.hpp"
#include "journal/model/activity_records.hpp"
#include "journal/model/days.hpp"
#include "journal/model/filter.hpp"
#include "journal/model/settings.hpp"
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

// Where a fill in the Trash went: the trade it formed ("" when the row names none) and when.
struct TrashMark {
  std::string_view trade;
  core::Timestamp trashed_at;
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

// A stored file's record with the digest of its bytes in the blob store.
struct StoredAttachment {
  AttachmentInfo info;
  std::string sha256;
  friend bool operator==(const StoredAttachment&, const StoredAttachment&) = default;
};

// A day's row: its entry, first start and last save.
struct StoredDay {
  std::string content;
  std::optional<core::Timestamp> started_at;
  core::Timestamp updated_at;
  friend bool operator==(const StoredDay&, const StoredDay&) = default;
};

// A day and its entry text.
struct DayText {
  std::string day;
  std::string content;
  friend bool operator==(const DayText&, const DayText&) = default;
};

struct StoredSetup {
  std::string id;
  core::Timestamp created_at;
  SetupBody body;
  friend bool operator==(const StoredSetup&, const StoredSetup&) = default;
};

class JournalRepo {
 public:
  // `clock` stamps the rows' times; it must outlive the repository.
  explicit JournalRepo(store::Store store, const async::Clock& clock = *async::system_clock())
      : store_(std::move(store)), clock_(&clock) {}

  // ---- Fills ----
  // The fills that were new, in the order given (an id stored already, or repeated in
  // the list, is left out). One transaction, one cached statement.
  store::StoreResult<std::vector<JournalFill>> insert_fills(std::span<const JournalFill> fills) const;
  // Every live fill in ts, seq, fill_id order; a body that does not read fails the read.
  store::StoreResult<std::vector<JournalFill>> list_fills() const;
  // Every fill, live or in the Trash, in ts, seq, fill_id order, in one pass over the
  // table: each body is read into a fresh JournalFill that `sink` takes, with the fill's
  // Trash mark, or none when it is live. A body that does not read fails the read; the
  // fills before it were handed over already. The mark's view lives for the call.
  using FillSink = std::function<void(JournalFill&&, const std::optional<TrashMark>&)>;
  store::StoreResult<void> each_fill(const FillSink& sink) const;
  // As `each_fill`, but in the table's own order, for a caller that orders the fills
  // itself (SQLite then sorts nothing). Answers whether every row's ts, seq and fill_id
  // columns hold its body's values, so that ordering the fills by their bodies gives the
  // order of `each_fill`; when they do not, or a body fails to read, the caller reads
  // again with `each_fill`, which gives the error of the first bad row in that order.
  // The rows are stepped on the calling thread and their bodies read in stretches on it
  // and on `helpers`; `sink` is still called on the calling thread, in table order, with
  // the fills before the first row that does not read or agree.
  store::StoreResult<bool> each_fill_unsorted(const FillSink& sink, async::Helpers helpers = {}) const;
  // Rewrites the body of `rewritten` and inserts `added` (ignored when stored), under the
  // write lock taken at once.
  store::StoreResult<void> split_fill(const JournalFill& rewritten, const JournalFill& added) const;
  // One split to store: the body of `rewritten` rewritten and `added` inserted.
  struct FillRewrite {
    const JournalFill* rewritten;
    const JournalFill* added;
  };
  // Every split as split_fill stores it, under one write lock taken at once, the two
  // statements prepared once. Each split stands in a savepoint of its own, so one that
  // fails is undone whole and alone: `failed` hears its index and error. When the whole
  // fails (the lock, the commit), `failed` hears every split not reported yet.
  using SplitFailed = std::function<void(std::size_t, const store::StoreError&)>;
  void split_fills(std::span<const FillRewrite> splits, const SplitFailed& failed) const;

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
  // A known account changes only its name and time.
  store::StoreResult<void> upsert_account(const StoredAccount& account) const;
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

  // ---- What the trader adds to trades ----
  // A body that does not read gives the default meta.
  store::StoreResult<std::map<std::string, TradeMeta, std::less<>>> list_trade_meta() const;
  store::StoreResult<void> save_trade_meta(std::string_view trade_id, const TradeMeta& meta) const;
  store::StoreResult<std::map<std::string, std::vector<std::string>>> list_trade_tags() const;
  // Replaces the trade's tags in one transaction; an unknown tag fails it whole.
  store::StoreResult<void> set_trade_tags(std::string_view trade_id, std::span<const std::string> tag_ids) const;
  store::StoreResult<std::map<std::string, std::map<std::string, bool>>> list_rule_checks() const;
  store::StoreResult<void> set_rule_check(std::string_view trade_id, std::string_view rule_id, bool checked) const;
  // An empty list deletes them.
  store::StoreResult<void> save_trade_drawings(std::string_view trade_id, std::span<const json::Value> drawings) const;
  // Empty when none is stored or the body is not an array.
  store::StoreResult<std::vector<json::Value>> get_trade_drawings(std::string_view trade_id) const;

  // ---- Tags ----
  // By group, then name, byte for byte (`uses` and `net` are the service's).
  store::StoreResult<std::vector<Tag>> list_tags() const;
  store::StoreResult<void> save_tag(const Tag& tag) const;
  store::StoreResult<std::uint64_t> delete_tag(std::string_view tag_id) const;

  // ---- Files ----
  store::StoreResult<void> add_attachment(std::string_view owner_kind, std::string_view owner_id,
                                          std::string_view sha256, const AttachmentInfo& info) const;
  store::StoreResult<std::optional<StoredAttachment>> get_attachment(std::string_view attachment_id) const;
  // Oldest first.
  store::StoreResult<std::vector<StoredAttachment>> list_attachments(std::string_view owner_kind,
                                                                     std::string_view owner_id) const;
  store::StoreResult<std::map<std::string, std::uint32_t>> trade_attachment_counts() const;
  store::StoreResult<std::uint64_t> delete_attachment(std::string_view attachment_id) const;

  // ---- Days and the checklist ----
  store::StoreResult<std::optional<StoredDay>> get_day(std::string_view day) const;
  // Replaces the content; keeps the first start time stored.
  store::StoreResult<void> save_day(std::string_view day, std::string_view content,
                                    std::optional<core::Timestamp> started_at) const;
  // Days whose entry is not blank, newest first.
  store::StoreResult<std::vector<DayText>> recent_days(std::uint32_t limit) const;
  // Days with an entry or a start, oldest first.
  store::StoreResult<std::vector<DayText>> list_days() const;
  store::StoreResult<std::map<std::string, bool>> day_checks(std::string_view day) const;
  store::StoreResult<void> set_day_check(std::string_view day, std::string_view item_id, bool checked) const;
  store::StoreResult<std::vector<ChecklistItem>> get_checklist() const;
  // Makes the stored checklist equal to `items` under the write lock; removed items take
  // their ticks with them.
  store::StoreResult<void> save_checklist(std::span<const ChecklistItem> items) const;

  // ---- Setups, saved filters, settings ----
  // Oldest first; a body that does not read gives the default body.
  store::StoreResult<std::vector<StoredSetup>> list_setups() const;
  store::StoreResult<void> save_setup(std::string_view setup_id, const SetupBody& body) const;
  store::StoreResult<std::uint64_t> delete_setup(std::string_view setup_id) const;
  // Oldest first; a body that does not read is left out; `isDefault` from its column.
  store::StoreResult<std::vector<SavedFilter>> list_filters() const;
  // A default filter takes the mark from every other one.
  store::StoreResult<void> save_filter(const SavedFilter& filter) const;
  store::StoreResult<std::uint64_t> delete_filter(std::string_view filter_id) const;
  // The defaults when nothing readable is stored.
  store::StoreResult<JournalSettings> get_settings() const;
  store::StoreResult<void> save_settings(const JournalSettings& settings) const;
  store::StoreResult<std::optional<std::string>> get_value(std::string_view key) const;
  store::StoreResult<void> set_value(std::string_view key, std::string_view value) const;

 private:
  // split_fills in one transaction up to the first split that fails (reported); answers
  // the index where the splits still to store begin.
  std::size_t split_fills_until_failure(std::span<const FillRewrite> splits, const SplitFailed& failed) const;

  std::int64_t now() const { return clock_->utc_now().ns; }

  store::Store store_;
  const async::Clock* clock_;
};

}  // namespace corvane::journal
