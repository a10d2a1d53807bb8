#pragma once
// JournalService: the journal's one in-memory state and its operations, shared by the
// journal module's tool handlers, its topic and (later) its recorder.
//
// Fills are the truth. They enter only through store_new_fills (numbered, stored with
// insert-or-ignore, then recorded: reversing fills split for good, the touched trade keys
// rebuilt) and every change is announced once on `journal.changes` with a revision that
// counts the changes since start. Readers share one measured trade list, built by the
// first reader after a change and never changed once handed out.
//
// Threading: safe from any thread. One std::shared_mutex guards the state; it is never
// held across a co_await and never while publishing. Operations marked "blocking" do
// file or database work: run them through async::spawn_blocking. open runs before any
// other caller can reach the service.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/limits.hpp"
#include "core/time_zone.hpp"
#include "host/bus.hpp"
#include "host/tool_error.hpp"
#include "journal/model/catalog.hpp"
#include "journal/model/common.hpp"
#include "journal/model/days.hpp"
#include "journal/model/filter.hpp"
#include "journal/model/edits.hpp"
#include "journal/model/trash.hpp"
#include "journal/model/import_records.hpp"
#include "journal/import/export_readers.hpp"
#include "journal/import/imported_row.hpp"
#include "journal/model/calendar.hpp"
#include "journal/model/stats.hpp"
#include "journal/model/common.hpp"
#include "journal/model/trash.hpp"
#include "journal/model/trade_detail.hpp"
#include "journal/repo/journal_repo.hpp"
#include "journal/service/journal_state.hpp"
#include "journal/specs/contract_symbol.hpp"
#include "journal/trades/fill_splits.hpp"
#include "store/blob_store.hpp"
#include "store/store.hpp"

namespace corvane::journal {

class JournalMarket;

inline constexpr std::string_view kChangesTopic = "journal.changes";
inline constexpr std::size_t kChangesCapacity = 256;

// Where a store's fills came from: the origin they get and the reason it publishes.
enum class FillStoreKind : std::uint8_t { fills, import, manual };

// What a store of new fills did: the trades of the keys it touched and how many fills
// were new.
struct StoredFills {
  std::vector<std::string> trade_ids;
  std::uint64_t inserted = 0;
  // The trades holding a new fill that now have order activity: the changes kept for
  // their orders before the fill came are linked to them only now.
  std::vector<std::string> activity_ids;
};

// A trade logged by hand as the journal now shows it; `joined` when its entry fell inside
// another trade of that account and contract, which it is now part of.
struct LoggedTrade {
  JournalTrade trade;
  bool joined = false;
};

// The trade list and the positions into it that a filter keeps, in increasing order.
struct TradeSelection {
  TradeList trades;
  std::vector<std::size_t> positions;
};

class JournalService {
 public:
  struct Parts {
    store::Store db;
    std::optional<store::BlobStore> blobs;   // none: attachments are off
    std::shared_ptr<host::Bus> bus;          // none: changes are counted, not published
    std::shared_ptr<JournalMarket> market;   // none: specs from the futures table only
    async::BlockingPool* blocking = nullptr; // for the asynchronous operations; a few of its
                                             // threads share the rebuilds (open, the list)
    const async::Clock* wall = async::system_clock().get();
    core::DisplayZone zone;                  // the user's display zone, shared
  };

  // Reads every journal table into a fresh state, splits reversing fills that are still
  // whole, rebuilds every key's trips and seeds the default checklist when it is empty.
  // The first storage error ends it. Blocking; with a blocking pool the fills' bodies are
  // read and the keys built side by side on a few of its threads, to the same state.
  static store::StoreResult<std::shared_ptr<JournalService>> open(Parts parts);

  // The shared measured list, newest opened first, ties by id. Never fails.
  TradeList journal_trades();
  TradeSelection filtered_trades(const TradeFilter& filter);
  // One sorted page of the trades a filter keeps, with their count and their bucket.
  ListTradesOutput list_trades(const ListTradesInput& input);
  bool trade_exists(std::string_view trade_id);
  // One trade with its executions and their roles, notes, files, its setup's rules as
  // ticked, its neighbours under the filter, its contract's point value and tick size,
  // its order activity and its drawings; its tool handler measures the excursion first.
  // Blocking (two database reads).
  std::expected<TradeDetail, host::ToolErrorInfo> get_trade(const GetTradeInput& input);
  // One trade's activity for its view: the measured part copied, the account's live
  // time added, and a row, with who made it, for each event of the trade's orders within
  // its window (`events`: its account and instrument's, in kept order). Only the audit
  // read can fail (internal). Blocking; takes no lock.
  std::expected<TradeActivity, host::ToolErrorInfo> trade_activity(std::string_view trade_id,
                                                                   const TradeActivityBasis& basis,
                                                                   const std::vector<OrderEvent>& events,
                                                                   std::optional<core::Timestamp> live_since);
  // The recorded order changes the input keeps, oldest first (the newest `limit`), each
  // with who made it, and since when every account is recorded. Blocking (the audit).
  std::expected<ActivityOutput, host::ToolErrorInfo> get_activity(const GetActivityInput& input);

  // The statistics of the closed trades the input's filter keeps, measured under the read
  // lock, with since when their accounts' activity is recorded. Never fails.
  JournalStats get_stats(const GetStatsInput& input);
  // Each date of the range (default: today's month) with kept trades or an entry, the
  // range's bucket and the run of journaled trading days up to `today`. A range whose
  // start is after its end is an empty calendar. Never fails.
  CalendarOutput get_calendar(const GetCalendarInput& input, core::CalendarDate today);
  // Today in the display zone, by the service's wall clock.
  core::CalendarDate today() const;
  // The kept trades as CSV, in list order, and the file name of today's UTC date.
  ExportOutput export_trades(const ExportInput& input);

  // ---- The trader's review: edits, drawings, tags, setups, filters, settings ----
  // What the trader adds to one trade (absent keeps, null clears), stored and then kept
  // in memory, announced as "edit" with the trade's id; answers the trade rebuilt. A
  // failed store changes nothing in memory that the store did not take; when a later
  // write fails after the meta was stored, the change is announced before `internal`.
  // Blocking.
  std::expected<JournalTrade, host::ToolErrorInfo> update_trade(const UpdateTradeInput& input);
  // One trade edit per known id, in order (unknown ids passed over); the first error ends
  // the call. Blocking.
  std::expected<Changed, host::ToolErrorInfo> bulk_update(const BulkUpdateInput& input);
  // The chart's JSON kept with a live trade (1 MiB of compact text at most; [] removes
  // it), announced as "drawings". Blocking.
  std::expected<Changed, host::ToolErrorInfo> save_trade_drawings(const SaveTradeDrawingsInput& input);
  // Creates or changes a tag (names unique per group, ASCII case ignored). Blocking.
  std::expected<Tag, host::ToolErrorInfo> save_tag(const SaveTagInput& input);
  // Deletes a tag and takes it off every trade; answers how many carried it. Blocking.
  std::expected<Changed, host::ToolErrorInfo> delete_tag(std::string_view tag_id);
  // Creates or changes a setup; answers it measured over its trades. Blocking.
  std::expected<Setup, host::ToolErrorInfo> save_setup(const SaveSetupInput& input);
  // Deletes a setup and takes it off its trades (their metas stored again); answers how
  // many named it. Blocking.
  std::expected<Changed, host::ToolErrorInfo> delete_setup(std::string_view setup_id);
  // Rule compliance of the closed trades the filter keeps. Never fails.
  ComplianceOutput get_compliance(const GetComplianceInput& input);
  // Saved filters live in the store only; both announce "edit" without dropping the
  // cached list. Blocking.
  std::expected<SavedFilter, host::ToolErrorInfo> save_filter(const SaveFilterInput& input);
  std::expected<Changed, host::ToolErrorInfo> delete_filter(std::string_view filter_id);
  // Checks, stores and applies new settings, rebuilding every trade key. Blocking.
  std::expected<JournalSettings, host::ToolErrorInfo> set_settings(const SetSettingsInput& input);
  // A zone other than the one held replaces it and announces "edit"; the same zone does
  // nothing.
  void set_time_zone(const core::ExchangeTz& zone);
  // The trader's risk limits (`risk.limits`): an import's row may hold no more contracts
  // than the largest order they allow its account. Safe from any thread.
  void set_order_limits(core::LimitsSetting limits);
  // Everything the journal's screens pick from, with the revision. Blocking (three
  // store reads).
  std::expected<JournalCatalog, host::ToolErrorInfo> catalog();

  // Every fill id of the live fills and of the Trash.
  std::set<std::string, std::less<>> known_fill_ids();
  // Numbers the fills, stores them (an import with its record, in one transaction),
  // records the new ones and publishes the change. Nothing new and no import: nothing
  // is published. A storage failure is internal with its text; numbers taken stay used.
  // Blocking.
  std::expected<StoredFills, host::ToolErrorInfo> store_new_fills(std::vector<JournalFill> fills, FillStoreKind kind,
                                                                  std::optional<ImportInfo> import = std::nullopt);
  // Adds stored fills to the book, splits reversing fills (the splits stored; a failure
  // logged) and rebuilds each touched key; the touched keys' trade ids in key order.
  // `linked`, when given, receives the ids of the trades holding one of these fills that
  // have order activity. Blocking.
  std::vector<std::string> record_fills(std::vector<JournalFill> fills, std::vector<std::string>* linked = nullptr);

  // ---- Trades logged by hand and the Trash ----
  // A trade written down by hand: checked whole before anything is written (an unknown
  // setup, a connection's account and fills that no rebuilt trade would hold refused with
  // the rest), the account found by id or name or made ("manual-" and 16 hex of its
  // lower-cased name), its entry and exit recorded as manual fills (reason "manual"),
  // notes and setup applied, and the trade that holds the entry answered as the list
  // shows it: the one it opened, or the one it joined (whose own notes stay, the new ones
  // below them). Awaits the contract spec (5 s at most) and runs its storage on the
  // blocking pool.
  boost::asio::awaitable<std::expected<LoggedTrade, host::ToolErrorInfo>> log_trade(LogTradeInput input);
  // Moves one hand-logged or imported trade to the Trash under the write lock, stamped
  // now; publishes "trash" with its id. Blocking.
  std::expected<Changed, host::ToolErrorInfo> delete_trade(const IdInput& input);
  // Moves each named trade as delete_trade does under one write lock and one time; a
  // connection's trade counts in `skipped`, an unknown id nowhere. One "trash" with the
  // moved ids in order, also when a later move fails (its error is the answer). Blocking.
  std::expected<BulkDeleteOutput, host::ToolErrorInfo> bulk_delete(const BulkDeleteInput& input);
  // Brings a trade back under its id; a failed store write leaves its Trash entry as it
  // was, deletion time included. Blocking.
  std::expected<Changed, host::ToolErrorInfo> restore_trade(const IdInput& input);
  // The Trash rebuilt from its fills, latest deleted first, then newest opened. Never fails.
  TrashOutput list_trash();
  // Deletes trashed trades for good (all when `ids` is absent; each id once) with
  // everything added to them, under the write lock; nothing taken writes and publishes
  // nothing. Blocking.
  std::expected<Changed, host::ToolErrorInfo> purge_trash(const PurgeTrashInput& input);

  // ---- Journal days, the daily checklist, files and search ----
  // Writes a day's entry (content as given), starts its journal (the first start stays)
  // and ticks checklist items, then answers the day as get_day builds it. One "edit"
  // without trade ids; a failed tick answers internal with the entry and earlier ticks
  // written and nothing published. Blocking.
  std::expected<DayEntry, host::ToolErrorInfo> save_day(const SaveDayInput& input);
  // One day: its entry, the checklist as ticked that day (an inactive item only where the
  // day ticked it), its trades of every account by entry time, their bucket, its files and
  // the nearest days with trades or a journal. Blocking.
  std::expected<DayEntry, host::ToolErrorInfo> get_day(core::CalendarDate date);
  // Replaces the checklist (blank items dropped, texts trimmed, new ids made); a removed
  // item's ticks go with it. One "edit". Blocking.
  std::expected<ChecklistOutput, host::ToolErrorInfo> save_checklist(const SaveChecklistInput& input);
  // The latest days with a written entry (1 to 100), newest first, each with the net and
  // count of its trades on the given accounts. Blocking.
  std::expected<RecentDaysOutput, host::ToolErrorInfo> recent_days(const RecentDaysInput& input);
  // Keeps an image or PDF for a trade or a day: bytes to the blob store, a row to the
  // journal, the trade's file count raised; "edit". Blocking.
  std::expected<AttachmentInfo, host::ToolErrorInfo> add_attachment(const AddAttachmentInput& input);
  // One file with its bytes in padded standard base64. Blocking.
  std::expected<AttachmentData, host::ToolErrorInfo> get_attachment(std::string_view attachment_id);
  // Removes a file's row (its blob stays) and counts the trades' files again; "edit".
  // Works without a blob store. Blocking.
  std::expected<Changed, host::ToolErrorInfo> delete_attachment(std::string_view attachment_id);
  // Trade notes (live trades, read under the read lock) and day entries (read from the
  // store after it) holding the query, newest date first, a date's trades before its day.
  // Blocking.
  std::expected<SearchOutput, host::ToolErrorInfo> search(const SearchInput& input);
  // ---- Imports from other platforms' exports ----
  // Reads an export (detected or the one asked for), finds its new fills by their content
  // ids and previews their trades; with `commit` and something new, makes the account,
  // keeps the specs and stores the fills with the import's record ("import" published).
  // Every refusal comes before any write. Blocking.
  std::expected<ImportResult, host::ToolErrorInfo> run_import(const ImportInput& input, bool commit);
  // Deletes an import's fills, live and in the Trash, with its record, and rebuilds their
  // trades; "import" is published also when nothing was there. Blocking.
  std::expected<Changed, host::ToolErrorInfo> delete_import(const IdInput& input);

  // ---- What the recorder keeps ----
  // A connection's account as a journal account (origin broker) with its current name;
  // a failed write is dropped and tried again by the next call. Blocking.
  void keep_broker_account(std::string_view account_id, std::string_view name);
  // Order snapshots, in the order reported, turned into numbered events against the
  // kept snapshots (a stale one skipped), stored, filed by trade key and linked to the
  // trades; answers the trades whose activity changed. `resync` marks a batch read in
  // one go. Blocking.
  std::expected<std::vector<std::string>, host::ToolErrorInfo> record_order_updates(
      const std::vector<core::Order>& orders, core::Timestamp seen_at, bool resync);
  // The first live time of an account stands; a failed write changes nothing. Blocking.
  void mark_live_since(std::string_view account_id, core::Timestamp since);
  // Up to `n` closed trades, newest first, whose excursion is still to be measured.
  std::vector<std::string> trades_missing_excursion(std::size_t n);
  // What measuring a trade's excursion needs, or none: not found, still open, already
  // measured for this close, or (not forced) marked missing.
  struct ExcursionAsk {
    std::string instrument;
    core::Side side = core::Side::buy;
    double entry = 0;
    double qty = 0;
    double point_value = 0;
    core::Timestamp opened_at;
    core::Timestamp closed_at;
  };
  std::optional<ExcursionAsk> excursion_ask(std::string_view trade_id, bool force) const;
  // Keeps a measured excursion (none: no bars, marked missing) in the trade's meta, drops
  // the cached list and stores the meta; a failed store is logged. Blocking.
  void keep_excursion(std::string_view trade_id, std::optional<Excursion> measured);
  const std::shared_ptr<JournalMarket>& market() const { return market_; }
  // The kept spec's tick size of an instrument, if any.
  std::optional<core::ExactDecimal> kept_tick_size(std::string_view instrument) const;

  // Counts a change and publishes it (after every lock is released).
  void publish_journal_change(std::string_view reason, std::vector<std::string> trade_ids);
  // Drops the cached list and publishes "edit".
  void mark_edited(std::vector<std::string> trade_ids);
  std::uint64_t revision() const { return revision_.load(); }

  // Afterwards a spec is kept for the instrument unless storing it failed: the market's
  // (within 5 s), else the one built for its contract root. A kept spec asks nothing.
  boost::asio::awaitable<void> ensure_contract_spec(std::string instrument);
  // Stores a spec for the instrument and keeps it; one that could not be stored is not
  // kept (the next call tries again).
  boost::asio::awaitable<void> keep_contract_spec(std::string instrument, core::ContractSpec spec);
  bool has_contract_spec(std::string_view instrument) const;

  core::DisplayZone& display_zone() { return zone_; }
  const JournalRepo& repo() const { return repo_; }
  bool attachments_on() const { return blobs_.has_value(); }
  async::BlockingPool* blocking() const { return blocking_; }

  // Who made an order change is read from the audit of the tool calls, which its writer
  // stores a moment after the call has answered. A barrier completes once every call
  // answered before it is stored; the activity reads wait on it first, so a change made
  // through a tool is credited to that call even when asked right after its answer.
  // Set once while the runtime is assembled, before any tool is served; without one
  // (tests) the reads go ahead at once.
  using AuditBarrier = std::function<boost::asio::awaitable<void>()>;
  void use_audit_barrier(AuditBarrier barrier) { audit_barrier_ = std::move(barrier); }
  boost::asio::awaitable<void> audit_settled() const;

  JournalService(Parts parts, JournalState state);

 private:
  // The edit of one known trade, checked, stored and announced, without rebuilding the
  // list to answer it. Takes the lock itself.
  std::expected<void, host::ToolErrorInfo> apply_trade_edit(const UpdateTradeInput& input);
  // The bounds of an import's rows for the account it goes to.
  ImportBounds import_bounds(const ImportInput& input, Platform platform) const;
  // Under the write lock.
  void refresh_key_trades(const TradeKey& key);
  // Under the write lock: one current trade to the Trash, stamped `at`.
  std::expected<void, host::ToolErrorInfo> trash_trade(std::string_view trade_id, core::Timestamp at);
  // Whether the trips of `key` rebuilt with `fresh` added (after every kept fill of the
  // same time) would hold the fill `fill_id`, priced by `spec`. Takes the read lock.
  bool would_hold(const TradeKey& key, const std::vector<JournalFill>& fresh, std::string_view fill_id,
                  const core::ContractSpec& spec) const;
  // Under a lock: the first current trip with that id, in key order.
  const RoundTrip* find_trip(std::string_view trade_id, const TradeKey** key) const;
  TradeList build_trade_list() const;

  JournalRepo repo_;
  std::optional<store::BlobStore> blobs_;
  std::shared_ptr<host::Bus> bus_;
  std::shared_ptr<JournalMarket> market_;
  async::BlockingPool* blocking_;
  AuditBarrier audit_barrier_;
  const async::Clock* wall_;
  core::DisplayZone zone_;
  mutable std::mutex limits_mutex_;
  core::LimitsSetting limits_;
  mutable std::shared_mutex mutex_;
  JournalState state_;
  std::atomic<std::uint64_t> revision_{0};
};

// The id of an account made by an import: "import-" and the first 16 hex digits of the
// SHA-256 of its name, lower-cased.
std::string imported_account_id(std::string_view name);
// A fill read from an export as the journal keeps it (origin import, fee 0 when the row has
// none, the platform's P&L as realized and reported P&L).
JournalFill imported_fill(const ParsedFill& parsed, std::string fill_id, std::string_view account_id,
                          std::string_view source);

// The calendar date of a UTC instant (whole seconds, rounded down) in `zone`.
core::CalendarDate local_date_of(std::int64_t utc_ns, const core::ExchangeTz& zone);

// A hand-logged contract text read with the entry's UTC year as the reference year.
std::optional<ContractSymbol> read_logged_contract(std::string_view symbol, core::Timestamp entry);
// The id of an account made for hand-logged trades: "manual-" and the first 16 hex digits
// of the SHA-256 of the trimmed name, lower-cased.
std::string manual_account_id(std::string_view trimmed_name);

// True when a day's entry is only spaces, tabs, line feeds and returns (or empty): such a
// day is journaled only when its journal was started, and is not a recent day.
bool is_blank_entry(std::string_view content);

// The rows of journal.recent_days: each entry that is a calendar date, in the given order,
// with the net of its closed trades (none closed: null) and the count of its trades, open
// or closed, over the trades of `accounts` (absent: every account; empty: none).
std::vector<RecentDay> recent_day_rows(const std::vector<DayText>& days, const std::vector<JournalTrade>& trades,
                                       const std::optional<std::vector<std::string>>& accounts);

// Measures one round trip of `key` with what the book keeps for its id (account name,
// meta and setup, activity, tags, files). The caller holds the lock over `state`.
JournalTrade measure_in_book(const JournalState& state, const TradeKey& key, const RoundTrip& trip,
                             const core::ContractSpec& spec);

// Stores each split (the closing part over its row, the opening part as a new row), all
// in one transaction; a split that cannot be stored is logged and the next one tried.
// Blocking.
void store_fill_splits(const JournalRepo& repo, const std::vector<FillSplit>& splits);

}  // namespace corvane::journal
