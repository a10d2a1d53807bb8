#pragma once
// Pulls: the one registry of the trade pulls not yet released. It holds the live pulls,
// the runner's current-day record and each pull's pace (what the summaries read),
// keeps every pull in the tick store's `tick_pulls` so that it survives a restart,
// keeps each pull's days in the saved-prints registry's pull index so that the keeping
// limit does not prune them, and signals every change (the runner and the coverage-card
// follower wait on it).
//
// Threading: safe from any thread. Lock order: the disk lock (async, held across one
// write of `tick_pulls`), the registry lock, the current lock, the pace lock; the three
// plain locks are held for map operations only, never across a wait.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/watch.hpp"
#include "core/pulls.hpp"
#include "market/hub/print_saver.hpp"
#include "market/pull/pull_error.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

// Plans a request at `now` (plan_pull against the router, in the runtime).
using PullPlanner =
    std::function<boost::asio::awaitable<std::expected<core::RangePull, PullError>>(core::PullRequest, core::Timestamp)>;

// The days of a pull grouped by series (connection, contract), whatever their status.
SavedDays group_saved_days(const core::RangePull& pull);

// One day for the runner: the newest waiting or retry day of the oldest running pull.
struct PullJob {
  std::string pull_id;
  core::PullDay day;
  std::uint32_t tries = 0;  // a retry day's count, else 0
  core::Scope scope = core::Scope::rth;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
};

struct NextPullJob {
  std::optional<PullJob> job;
  std::vector<std::string> done;  // running pulls found with nothing to fetch, now done
};

class Pulls : public std::enable_shared_from_this<Pulls> {
 public:
  Pulls(std::shared_ptr<const store::TickStore> ticks, std::shared_ptr<SavedTrades> saved,
        std::shared_ptr<async::Clock> clock, async::BlockingPool& pool, PullPlanner planner);

  // Plans and registers a pull, or merges the planned days into the pull of the same id
  // (its other days, `created` and `auto` flag kept), then resumes it.
  boost::asio::awaitable<std::expected<core::PullSummary, PullError>> start(core::PullRequest request, bool automatic);
  // Running again; "later" and "failed" days become "retry"; the pace starts over.
  boost::asio::awaitable<std::expected<core::PullSummary, PullError>> resume(std::string id);
  // A running pull becomes cancelled (a cancelled or done one stays); the pace goes.
  boost::asio::awaitable<std::expected<core::PullSummary, PullError>> cancel(std::string id);
  // Removes the pull, its days from the pull index, its pace and its row.
  boost::asio::awaitable<std::expected<void, PullError>> release(std::string id);
  // Writes the pull's current form to `tick_pulls`, or deletes its row when it is gone.
  // A failure is logged "a pull was not kept on disk"; the live pull is untouched.
  boost::asio::awaitable<void> persist(std::string id);

  std::expected<core::PullSummary, PullError> summary(std::string_view id) const;
  // Every pull, newest `created` first (equal times in id order).
  std::vector<core::PullSummary> summaries() const;
  // A copy of the pull, if registered.
  std::optional<core::RangePull> find(std::string_view id) const;

  // Reads every kept pull back (blocking; at start-up, before the first full prune).
  // An unreadable row is logged "a saved pull is unreadable" and skipped.
  void restore();

  // ---- the runner's operations ----
  NextPullJob next_job();
  bool is_running(std::string_view id) const;
  // Counts an answered piece in the pull's pace (created at the first note).
  void note_piece(std::string_view id, bool answered);
  // Replaces the current-day record and signals, unless nothing changed.
  void set_current(std::optional<core::RunningPull> current);
  // Clears the current-day record and, when the job's day is still waiting or retry,
  // gives it the status; signals.
  void finish_day(const PullJob& job, core::DayStatus status);
  // With automatic download on: wakes due retries and extends every pull that is not
  // cancelled to today; changed pulls run again. Answers the ids changed.
  std::vector<std::string> refresh(core::Timestamp now);

  // A copy of market.autoDownload.
  bool auto_download() const { return auto_download_.load(); }
  void set_auto_download(bool on);

  // The change signal: every change of a pull or of the current day.
  async::WatchReceiver<std::uint64_t> changes() const { return changed_.subscribe(); }
  void signal();

  async::Clock& clock() const { return *clock_; }
  const std::shared_ptr<async::Clock>& clock_handle() const { return clock_; }
  async::BlockingPool& pool() const { return *pool_; }
  const std::shared_ptr<const store::TickStore>& ticks() const { return ticks_; }
  const std::shared_ptr<SavedTrades>& saved() const { return saved_; }

 private:
  std::expected<core::PullSummary, PullError> summary_locked(const core::RangePull& pull) const;
  std::int64_t mono_ns() const;

  std::shared_ptr<const store::TickStore> ticks_;
  std::shared_ptr<SavedTrades> saved_;
  std::shared_ptr<async::Clock> clock_;
  async::BlockingPool* pool_;
  PullPlanner planner_;
  std::atomic<bool> auto_download_{true};

  async::AsyncMutex disk_;
  mutable std::mutex mutex_;  // the registry lock
  std::map<std::string, core::RangePull, std::less<>> pulls_;
  mutable std::mutex current_mutex_;
  std::optional<core::RunningPull> current_;
  mutable std::mutex pace_mutex_;
  std::unordered_map<std::string, core::RunnerTiming> pace_;
  async::WatchSender<std::uint64_t> changed_{0};
};

}  // namespace corvane::market
