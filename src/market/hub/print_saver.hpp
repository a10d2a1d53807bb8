#pragma once
// Saving recorded prints to disk. A PrintSaver collects the prints of one
// recording; on every 250 ms tick of the trade stream it hands the settled
// part (every print older than the newest moment, which may still grow) to
// the saved prints registry (SavedTrades) as one covered span, and at the end
// of the recording it hands the rest. The registry writes the spans in the
// order given, one transaction per trade date, on the blocking pool.
//
// What a crash can lose: the prints not yet handed over (at most one tick,
// plus the newest moment) and the spans queued but not yet committed. A span
// that was committed is whole on disk: the store marks coverage and stores
// the prints in one transaction, so nothing committed is ever lost.
//
// Threading: SavedTrades is safe from any thread. A PrintSaver is a value kept
// behind its owner's `saver` lock.
#include <condition_variable>
#include <cstdint>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "async/blocking.hpp"
#include "core/instrument.hpp"
#include "core/json/value.hpp"
#include "core/print.hpp"
#include "core/session_calendar.hpp"
#include "market/saved_series.hpp"

namespace corvane::market {

// The store rows of prints, in their order.
StoredPrint stored_print(const core::Print& print);
std::vector<StoredPrint> stored_prints(std::span<const core::Print> prints);

// Saves the rows of [from, to) of a series now, one transaction per trade date of
// the calendar, marking each piece covered. Blocks on the tick store. Calls
// `after_piece` with each written piece's trade date. Answers the prints written.
StoreResult<std::uint64_t> save_print_span(const store::TickStore& ticks, const SeriesKey& key,
                                           core::SessionCalendar calendar, std::vector<StoredPrint> rows,
                                           std::int64_t from, std::int64_t to,
                                           const std::function<void(core::CalendarDate)>& after_piece = {});

class SavedTrades;

// Protects one saved day of a series from pruning while it exists. Holds only a
// weak link: dropping it after the registry is gone does nothing.
class DayPin {
 public:
  DayPin() = default;
  DayPin(const DayPin&) = delete;
  DayPin& operator=(const DayPin&) = delete;
  DayPin(DayPin&& o) noexcept { *this = std::move(o); }
  DayPin& operator=(DayPin&& o) noexcept;
  ~DayPin() { release(); }
  const SeriesKey& key() const { return key_; }
  core::CalendarDate date() const { return date_; }
  void release();

 private:
  friend class SavedTrades;
  SeriesKey key_;
  core::CalendarDate date_;
  std::weak_ptr<SavedTrades> registry_;
};

// The trade dates of one pull, grouped by series (source, contract).
using SavedDays = std::map<std::pair<std::string, std::string>, std::set<core::CalendarDate>>;

// The days of every pull not yet released, by pull id; they are kept past the
// keeping limit. Safe from any thread (one lock, held for one map operation).
class SavedIndex {
 public:
  // Stores a pull's days, replacing what the same id held before.
  void put(std::string_view pull_id, SavedDays days);
  // Forgets a pull's days (its release).
  void remove(std::string_view pull_id);
  // Adds the days any pull holds of the series to `out`.
  void add_days_of(const std::pair<std::string, std::string>& series, std::set<core::CalendarDate>& out) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, SavedDays, std::less<>> pulls_;
};

// The saved prints registry: the one way the market code saves prints to the
// tick store and decides which saved trade dates may go. Per series the newest
// `kept_sessions` saved dates stay; older ones are deleted unless a DayPin holds
// them or a pull not yet released lists them (the pull index).
//
// Recorded prints reach the store through one serial job on the blocking pool,
// in arrival order, one span at a time; a failed span is logged "recorded
// trades were not saved" and the next goes on.
//
// Threading: safe from any thread. Its four locks (pins, pull index, newest
// dates, writer queue) are each held for one map operation, never two at once,
// and never across a store call. Every save and prune blocks on the store.
class SavedTrades : public std::enable_shared_from_this<SavedTrades> {
 public:
  // `pool` must outlive the registry's queued work (drain() before it goes).
  static std::shared_ptr<SavedTrades> start(std::shared_ptr<const store::TickStore> ticks, async::BlockingPool& pool);

  // Queues the rows of [from, to) of the series for the writer, which saves them by
  // trade date and marks the span covered. Nothing for an empty span or the source
  // "replay" (the rows are dropped).
  void write_span(const SeriesKey& key, core::SessionCalendar calendar, std::vector<StoredPrint> rows,
                  std::int64_t from, std::int64_t to);
  // Saves the rows of [from, to) now (blocking, on the calling thread), cut by trade
  // date. When a written piece moves the series' newest saved date forward (not its
  // first piece since start-up), the series is pruned; a failed prune is logged "old
  // saved trades were not pruned" and does not fail the save. A "replay" series saves
  // nothing. Answers the prints written.
  StoreResult<std::uint64_t> save_trades_by_day(const SeriesKey& key, core::SessionCalendar calendar,
                                                std::vector<StoredPrint> rows, std::int64_t from, std::int64_t to);
  // Deletes the series' saved dates older than the newest kept_sessions that are
  // not protected; answers them.
  StoreResult<std::vector<core::CalendarDate>> prune_saved_trades(const SeriesKey& key);
  // Prunes every saved series with a valid instrument id, in the store's order; the
  // first failure ends the walk. Answers the dates deleted in all.
  StoreResult<std::uint64_t> prune_all_saved_trades();
  // The dates of the series held by a pin or a pull.
  std::set<core::CalendarDate> protected_days(const SeriesKey& key) const;
  // Pins one saved day of a series against pruning.
  DayPin day_state_for(const SeriesKey& key, core::CalendarDate date);

  // The index of the days of every pull not yet released.
  SavedIndex& pull_index() { return pull_index_; }

  // How many trade dates of each series stay whatever their protection.
  void set_kept_sessions(std::uint64_t sessions) { kept_sessions_.store(sessions); }
  std::uint64_t kept_sessions() const { return kept_sessions_.load(); }

  // Keeps the contract under the series key, on the blocking pool; a failure
  // is logged and otherwise ignored. Nothing for the source "replay".
  void keep_saved_contract(const SeriesKey& key, const core::ContractSpec& spec);
  // Blocks until every queued span is written (or failed and logged).
  void drain();

  // Called after each committed span with its series and end (for tests and
  // progress); runs on the writer, must not block.
  void on_committed(std::function<void(const SeriesKey&, std::int64_t to)> f);

  const std::shared_ptr<const store::TickStore>& ticks() const { return ticks_; }
  async::BlockingPool& pool() const { return *pool_; }

 private:
  friend class DayPin;
  SavedTrades(std::shared_ptr<const store::TickStore> ticks, async::BlockingPool& pool)
      : ticks_(std::move(ticks)), pool_(&pool) {}
  struct Span {
    SeriesKey key;
    core::SessionCalendar calendar;
    std::vector<StoredPrint> rows;
    std::int64_t from = 0;
    std::int64_t to = 0;
  };
  using Series = std::pair<std::string, std::string>;
  void run();
  void write(Span& span);
  void unpin(const SeriesKey& key, core::CalendarDate date);

  std::shared_ptr<const store::TickStore> ticks_;
  async::BlockingPool* pool_;
  std::atomic<std::uint64_t> kept_sessions_{60};

  // The writer queue.
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Span> queue_;
  bool writing_ = false;
  std::function<void(const SeriesKey&, std::int64_t)> committed_;

  mutable std::mutex pins_mutex_;
  std::map<Series, std::map<core::CalendarDate, std::uint64_t>> pins_;
  SavedIndex pull_index_;
  std::mutex newest_mutex_;
  std::map<Series, core::CalendarDate> newest_days_;
};

// The keeping limit from the value of market.savedTradeSessions: a non-negative
// integer n gives n, but 2 below 3; anything else, and no value, 60.
std::uint64_t saved_trade_sessions(const core::json::Value* value);
// Sets the registry's keeping limit from the setting's value and prunes every
// series (a failure is logged "old saved trades were not pruned"). Blocking.
void apply_saved_trade_sessions(SavedTrades& registry, const core::json::Value* value);

// The queue of one recording's prints not yet handed to the store.
struct PrintSaver {
  SeriesKey key;
  std::shared_ptr<SavedTrades> store;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
  std::optional<std::int64_t> watermark;  // handed over up to here
  std::vector<StoredPrint> pending;

  // Queues a batch; the first batch's smallest time starts the watermark.
  void add(std::span<const core::Print> prints);
  // Hands [watermark, T) to the store, T the newest pending time; the prints
  // at T stay, since more of that moment may still come.
  void flush_settled();
  // Hands everything pending as [watermark, T + 1).
  void finish();
};

}  // namespace corvane::market
