#pragma once
// Saving recorded prints to disk. A PrintSaver collects the prints of one
// recording; on every 250 ms tick of the trade stream it hands the settled
// part (every print older than the newest moment, which may still grow) to
// the PrintStore as one covered span, and at the end of the recording it
// hands the rest. The PrintStore writes the spans in the order given, one
// transaction per trade date, on the blocking pool.
//
// What a crash can lose: the prints not yet handed over (at most one tick,
// plus the newest moment) and the spans queued but not yet committed. A span
// that was committed is whole on disk: the store marks coverage and stores
// the prints in one transaction, so nothing committed is ever lost.
//
// Threading: PrintStore is safe from any thread. A PrintSaver is a value kept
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
#include <vector>

#include "async/blocking.hpp"
#include "core/instrument.hpp"
#include "core/print.hpp"
#include "core/session_calendar.hpp"
#include "market/saved_series.hpp"

namespace corvane::market {

// Saves the rows of [from, to) of a series now, one transaction per trade date of
// the calendar, marking each piece covered. Blocks on the tick store.
StoreResult<void> save_print_span(const store::TickStore& ticks, const SeriesKey& key, core::SessionCalendar calendar,
                                  std::vector<StoredPrint> rows, std::int64_t from, std::int64_t to);

class PrintStore : public std::enable_shared_from_this<PrintStore> {
 public:
  // `pool` must outlive the store's queued work (drain() before it goes).
  static std::shared_ptr<PrintStore> create(std::shared_ptr<const store::TickStore> ticks, async::BlockingPool& pool);

  // Queues the rows of [from, to) of the series; the writer stores them and
  // marks the span covered. Nothing for an empty span (the rows are dropped).
  void write_span(const SeriesKey& key, core::SessionCalendar calendar, std::vector<StoredPrint> rows,
                  std::int64_t from, std::int64_t to);
  // Saves the rows of [from, to) of the series now (blocking, on the calling thread),
  // as save_print_span does. When the span reaches a trade date newer than any this
  // store saved for the series, the series' saved days beyond the kept number of
  // sessions are deleted afterwards; a failed pruning is logged as "old saved trades
  // were not pruned" and does not fail the save. A "replay" series saves nothing.
  StoreResult<void> prune_saved_trades(const SeriesKey& key, core::SessionCalendar calendar,
                                       std::vector<StoredPrint> rows, std::int64_t from, std::int64_t to);
  // How many trade dates of each series stay on disk (market.savedTradeSessions).
  void set_kept_sessions(std::uint64_t sessions) { kept_sessions_.store(sessions); }
  std::uint64_t kept_sessions() const { return kept_sessions_.load(); }

  // Keeps the contract under the series key, on the blocking pool; a failure
  // is logged and otherwise ignored.
  void keep_contract(const SeriesKey& key, const core::ContractSpec& spec);
  // Blocks until every queued span is written (or failed and logged).
  void drain();

  // Called after each committed span with its series and end (for tests and
  // progress); runs on the writer, must not block.
  void on_committed(std::function<void(const SeriesKey&, std::int64_t to)> f);

  const std::shared_ptr<const store::TickStore>& ticks() const { return ticks_; }
  async::BlockingPool& pool() const { return *pool_; }

 private:
  PrintStore(std::shared_ptr<const store::TickStore> ticks, async::BlockingPool& pool)
      : ticks_(std::move(ticks)), pool_(&pool) {}
  struct Span {
    SeriesKey key;
    core::SessionCalendar calendar;
    std::vector<StoredPrint> rows;
    std::int64_t from = 0;
    std::int64_t to = 0;
  };
  void run();
  void write(Span& span);

  std::shared_ptr<const store::TickStore> ticks_;
  async::BlockingPool* pool_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Span> queue_;
  bool writing_ = false;
  std::function<void(const SeriesKey&, std::int64_t)> committed_;
  std::atomic<std::uint64_t> kept_sessions_{60};
  // The newest trade date saved per series (source, instrument), under mutex_.
  std::map<std::pair<std::string, std::string>, core::CalendarDate> newest_saved_;
};

// The queue of one recording's prints not yet handed to the store.
struct PrintSaver {
  SeriesKey key;
  std::shared_ptr<PrintStore> store;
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
