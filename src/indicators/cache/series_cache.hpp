#pragma once
// The series cache: one frame entry per frame key for as long as somebody uses it, the frames
// nobody holds kept within a byte budget (least recently used dropped first), and the runner
// of frame jobs.
//
// `run_frame_job` takes a compute permit (at most `permits` jobs at once across all frames;
// a closed limiter lets jobs run without one), then the entry's frame lock, and runs the job
// on the blocking pool. The job writes the frame's size into the entry and releases the lock,
// then the permit, then its share of the entry; the runner then re-accounts the entry under
// the cache's mutex and rethrows an exception that escaped the job.
//
// Threading: safe from any thread. The cache's mutex guards the store only; it is never held
// across a wait or together with a frame lock, and evicted entries are dropped after it.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/semaphore.hpp"
#include "async/task.hpp"
#include "indicators/cache/bar_reader.hpp"
#include "indicators/cache/cache_store.hpp"
#include "indicators/cache/flow_reader.hpp"
#include "indicators/cache/frame_jobs.hpp"
#include "indicators/cache/series_publisher.hpp"
#include "market/history/history_context.hpp"

namespace corvane::indicators {

// How far back a caller wants a frame's history: back to a time, or at least a count of bars.
struct BackWant {
  enum class Kind : std::uint8_t { since, bars };
  Kind kind = Kind::bars;
  std::int64_t since = 0;
  std::uint64_t bars = 0;
  static BackWant Since(std::int64_t t) { return {Kind::since, t, 0}; }
  static BackWant Bars(std::uint64_t n) { return {Kind::bars, 0, n}; }
};

// A span of stored bars that the bar history rewrote, [from, to).
using HistoryCorrection = market::HistoryNotice;

class SeriesCache : public std::enable_shared_from_this<SeriesCache> {
 public:
  static constexpr std::uint64_t kBudget = 67'108'864;
  static constexpr std::size_t kPermits = 4;
  static constexpr std::uint64_t kPrintBudget = 5'000'000;

  struct Options {
    async::BlockingPool* pool = nullptr;
    std::shared_ptr<async::Semaphore> permits;
    std::uint64_t budget = kBudget;
    std::shared_ptr<const SeriesPublisher> publisher;
    std::shared_ptr<BarReader> reader;               // time bars and sources
    std::shared_ptr<PrintBarSource> print_bars;     // none without a market hub
    std::shared_ptr<const async::Clock> clock;       // its wall time is now; none: the system clock
    std::shared_ptr<FlowReader> flows;               // none without a market hub
  };

  static constexpr std::uint64_t kMaxFrameBars = 50'000;

  explicit SeriesCache(Options options);
  static std::shared_ptr<SeriesCache> create(Options options) {
    return std::make_shared<SeriesCache>(std::move(options));
  }

  // The entry of `key`, made with `spec` when the key is new (an equal key with another spec
  // gets the existing entry). Never evicts the entry it hands out.
  EntryPtr frame_entry(const FrameKey& key, const BarSpec& spec);
  // Gives back an entry taken for one request; an entry nobody else holds is then accounted
  // as idle at once.
  void release_frame(EntryPtr entry);

  template <class Job>
  using JobResult = std::invoke_result_t<Job&, BarFrame&, const JobContext&>;

  template <class Job>
  boost::asio::awaitable<JobResult<Job>> run_frame_job(EntryPtr entry, Job job);

  // One study's values over a span of bars, with the source text of the bars.
  struct Computed {
    StudyOutput output;
    std::string source;
  };
  // Computations (compute.cpp). `span.limit` is clamped by the caller. Each answers the
  // failing read's error unchanged, or internal "the indicator did not compute" when the
  // frame holds no output for the study.
  //
  // Over the key's cached frame: an existing frame is brought up to date; a new one is
  // filled, extended back to the span (`from`, else `limit` bars) and to the open of its
  // first row's period. The study's order flow (from the window's first bar) and opening
  // windows are read, then the study is computed in the frame, where it stays. A study
  // that reads neither and whose values the frame holds current is answered from the frame
  // under its lock, without a job. A span the frame cannot cover is computed on a detached
  // frame instead.
  boost::asio::awaitable<ToolResult<Computed>> compute(ComputeSpan span, StudyKey key, StudyPtr study, BarSpec settings,
                                                       FrameKey frame_key);
  // Over a frame of this call alone: the span's bars (with `warm_up`, also those from the
  // open of the first bar's period), the study's order flow and opening windows; nothing is
  // cached.
  boost::asio::awaitable<ToolResult<Computed>> compute_detached(ComputeSpan span, StudyKey key, StudyPtr study,
                                                                BarSpec settings, FrameKey frame_key, bool warm_up);

  // Opening windows. The one-minute bars of each window, in window order; a window that
  // cannot be read is logged at debug level and left out.
  boost::asio::awaitable<std::vector<TimedUpdate>> read_opening_windows(std::vector<OpeningWindow> windows,
                                                                        const FrameKey& key);
  // The windows the frame's studies (and `rule`) still need, read and applied in one job;
  // dropped when the frame was started over meanwhile.
  boost::asio::awaitable<void> load_openings(EntryPtr entry, std::optional<Opening> rule);

  // Fills. Each answers the first failing read's error unchanged; the frame then stays as
  // the completed steps left it.
  //
  // Brings the frame up to date before use: a frame of another source than the one serving
  // its instrument now starts over (and is read back to its old oldest bar); with `force`
  // (or the entry's pending flag) the newest bars are re-read from the settled mark; the
  // corrected spans queued on the frame are re-read.
  boost::asio::awaitable<ToolResult<void>> fill_frame(EntryPtr entry, bool force);
  // Reads older bars until the want is met, within 50,000 bars; the oldest bar held after.
  boost::asio::awaitable<ToolResult<std::optional<std::int64_t>>> extend_back(EntryPtr entry, BackWant want);
  boost::asio::awaitable<ToolResult<void>> fill_print_bars(EntryPtr entry);
  // A chart scrolled back to `from`: the frame filled (forced when no series task keeps it
  // current), extended back to `from`, its order flow read from there, and its series
  // recomputed and published. Answers the later of the frame's first bar and `from`; none
  // when the instrument has no bars.
  boost::asio::awaitable<ToolResult<std::optional<std::int64_t>>> reach(EntryPtr entry, std::int64_t from);
  boost::asio::awaitable<ToolResult<std::string>> resolve_source(const FrameKey& key);

  // Order flow. None of these fails towards the caller: order flow that cannot be read now
  // is not attached, and the studies compute with what the frame holds.
  //
  // The order flow of the frame's marked bars from the session holding `since` on, for
  // `need` (none: the frame's own), applied in one job.
  boost::asio::awaitable<void> load_order_flow(EntryPtr entry, std::optional<PrintNeed> need, std::int64_t since);
  // One batch per answered read; a group's uncovered oldest times are asked again until an
  // answer covers them, covers none of them, or fails (logged, the group dropped).
  boost::asio::awaitable<std::vector<std::pair<MarkedGroup, BarFlows>>> read_order_flow_groups(
      std::vector<MarkedGroup> groups, const FrameKey& key);
  // The order flow of the bars from `start` on (re-read bars), applied as the newest.
  boost::asio::awaitable<void> refresh_recent_flow(EntryPtr entry, std::int64_t start);
  boost::asio::awaitable<void> read_recent_flow(EntryPtr entry, MarkedGroup window, FrameStatus status);
  boost::asio::awaitable<ToolResult<TimeBars>> read_bars(const TimeBarRequest& request);

  // Queues the corrected span on every cached frame of its instrument, source and base
  // resolution, drops the opening windows over it and wakes the frames' followers; with none
  // (corrections were missed), every frame over its whole span.
  boost::asio::awaitable<void> mark_corrected(std::optional<HistoryCorrection> correction);
  // The task that hands the history's notices to `mark_corrected` while the cache lives;
  // none without a history context.
  static std::optional<async::TaskHandle<void>> start_bar_updates(const std::shared_ptr<SeriesCache>& cache,
                                                                  const std::shared_ptr<market::HistoryContext>& history,
                                                                  boost::asio::any_io_executor executor);

  const std::shared_ptr<async::Semaphore>& permits() const { return permits_; }
  const std::shared_ptr<const SeriesPublisher>& publisher() const { return publisher_; }
  std::uint64_t print_budget() const { return kPrintBudget; }
  // For tests and logs: the store's total of recorded sizes and its entry count.
  std::pair<std::uint64_t, std::size_t> store_totals() const;

 private:
  void account(const FrameKey& key);
  EntryPtr lookup(const FrameKey& key);
  boost::asio::awaitable<ToolResult<void>> fill_steps(EntryPtr entry, bool force);
  std::int64_t now() const;

  async::BlockingPool* pool_;
  std::shared_ptr<BarReader> reader_;
  std::shared_ptr<PrintBarSource> print_bars_;
  std::shared_ptr<FlowReader> flows_;
  std::shared_ptr<const async::Clock> clock_;
  std::shared_ptr<async::Semaphore> permits_;
  std::shared_ptr<const SeriesPublisher> publisher_;
  mutable std::mutex mutex_;
  CacheStore store_;  // under mutex_
};

namespace detail {

// Releases what a running job holds, in the order the lock discipline wants, also when the
// job unwinds: the size estimate (under the lock), the lock, the permit, the entry.
struct JobRelease {
  async::AsyncMutex::Guard& guard;
  std::optional<async::Semaphore::Permit>& permit;
  EntryPtr& entry;
  ~JobRelease() {
    entry->size.store(entry->frame.size_bytes(), std::memory_order_relaxed);
    guard.unlock();
    permit.reset();
    entry.reset();
  }
};

}  // namespace detail

template <class Job>
boost::asio::awaitable<SeriesCache::JobResult<Job>> SeriesCache::run_frame_job(EntryPtr entry, Job job) {
  using R = JobResult<Job>;
  JobContext ctx{publisher_, entry->key.instrument, std::chrono::steady_clock::now()};
  std::optional<async::Semaphore::Permit> permit = co_await permits_->acquire();
  async::AsyncMutex::Guard guard = co_await entry->lock.lock();
  auto work = [job = std::move(job), ctx = std::move(ctx), guard = std::move(guard), permit = std::move(permit),
               held = entry]() mutable -> R {
    detail::JobRelease release{guard, permit, held};
    BarFrame& frame = held->frame;
    return job(frame, ctx);
  };
  std::exception_ptr failure;
  if constexpr (std::is_void_v<R>) {
    try {
      co_await async::spawn_blocking(*pool_, std::move(work));
    } catch (...) {
      failure = std::current_exception();
    }
    account(entry->key);
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<R> result;
    try {
      result.emplace(co_await async::spawn_blocking(*pool_, std::move(work)));
    } catch (...) {
      failure = std::current_exception();
    }
    account(entry->key);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
  }
}

// A subscriber's hold on one wanted series of a frame. Dropping it gives the subscriber's
// count back (`BarFrame::unwant_series`): on a new task when dropped on a thread of `io`,
// otherwise at once on the dropping thread, which waits for the frame lock. The entry is not
// restamped or re-accounted.
class SeriesHold {
 public:
  SeriesHold(std::string series_key, EntryPtr entry, boost::asio::io_context* io)
      : series_key_(std::move(series_key)), entry_(std::move(entry)), io_(io) {}
  SeriesHold(SeriesHold&&) noexcept = default;
  SeriesHold& operator=(SeriesHold&&) = delete;
  SeriesHold(const SeriesHold&) = delete;
  ~SeriesHold();

  const std::string& series_key() const { return series_key_; }
  const EntryPtr& entry() const { return entry_; }

 private:
  std::string series_key_;
  EntryPtr entry_;
  boost::asio::io_context* io_;
};

}  // namespace corvane::indicators
