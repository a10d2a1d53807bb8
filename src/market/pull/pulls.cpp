/*
 * Keeps the live pulls in memory and mirrors each change to the tick store, the pull index and the
 * change signal. Callers change a pull through start, resume, cancel and release; the runner takes
 * work with next_job and reports through note_piece, set_current and finish_day. The methods share
 * one pattern: change state under a short lock, let it go, then touch the index or the disk, and
 * signal. restore refills the map from disk, and refresh brings finished pulls back to work when
 * new days or due retries appear.
 */
#include "market/pull/pulls.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "market/pull/pull_messages.hpp"

namespace corvane::market {

// A pull can span a roll, so its days may fall under several series: two days on one contract and
// a third on the next give two entries, with two dates and one.
SavedDays group_saved_days(const core::RangePull& pull) {
  SavedDays out;
  for (const auto& d : pull.days) out[{d.source, d.contract}].insert(d.date);
  return out;
}

namespace {

// Days after the pull's last day up to the earlier of `to` and today whose hours for
// the scope have ended by `now`, with the last day's contract and connection.
std::vector<core::PullDay> days_to_today(const core::RangePull& pull, core::Timestamp now) {
  std::vector<core::PullDay> out;
  // The last day supplies the contract and connection for the new ones, so a pull without days
  // cannot be extended.
  if (pull.days.empty()) return out;
  const auto& last_day = pull.days.back();
  const auto first = core::add_days(last_day.date, 1);
  // With the last day on the 10th, a request up to the 20th and today the 13th, the 11th to the
  // 13th are considered. Once the last day reaches the request's end, the range is empty.
  const auto last = std::min(core::trade_date(pull.calendar, now), pull.request.to);
  if (last < first) return out;
  for (const auto& session : core::sessions_between(pull.calendar, first, last)) {
    const auto spans = core::session_spans(pull.calendar, session.trade_date, pull.request.scope);
    // A session still open is left out and joins on a later refresh. Hours ending exactly at now
    // count as ended.
    if (spans.empty() || spans.back().end > now) continue;
    out.push_back({session.trade_date, last_day.contract, last_day.source, core::DayWaiting{}});
  }
  return out;
}

}  // namespace

// The pool is kept as a plain pointer and must outlive the registry; the store, the saved trades
// and the clock are shared.
Pulls::Pulls(std::shared_ptr<const store::TickStore> ticks, std::shared_ptr<SavedTrades> saved,
             std::shared_ptr<async::Clock> clock, async::BlockingPool& pool, PullPlanner planner)
    : ticks_(std::move(ticks)),
      saved_(std::move(saved)),
      clock_(std::move(clock)),
      pool_(&pool),
      planner_(std::move(planner)) {}

std::int64_t Pulls::mono_ns() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_->now().time_since_epoch()).count();
}

// The number itself carries no meaning; raising it is what wakes the waiters.
void Pulls::signal() {
  changed_.modify([](std::uint64_t& v) { ++v; });
}

// The signal ends the runner's idle wait, so its next refresh sees the new setting without waiting
// for the timeout.
void Pulls::set_auto_download(bool on) {
  auto_download_.store(on);
  signal();
}

boost::asio::awaitable<std::expected<core::PullSummary, PullError>> Pulls::start(core::PullRequest request,
                                                                                 bool automatic) {
  const auto now = clock_->utc_now();
  auto planned = co_await planner_(std::move(request), now);
  if (!planned) co_return std::unexpected(std::move(planned.error()));
  // Copied out first, as the plan may be moved into the map below while the id is still needed.
  const std::string id = planned->id;
  SavedDays group;
  {
    std::lock_guard lock(mutex_);
    auto it = pulls_.find(id);
    if (it == pulls_.end()) {
      planned->automatic = automatic;
      it = pulls_.emplace(id, std::move(*planned)).first;
    } else {
      it->second.add_days(planned->days);
    }
    // Built under the lock from the merged pull, so it holds the earlier days as well as those
    // just planned, and handed to the index after the lock is dropped.
    group = group_saved_days(it->second);
  }
  if (saved_) saved_->pull_index().put(id, std::move(group));
  co_return co_await resume(id);
}

boost::asio::awaitable<std::expected<core::PullSummary, PullError>> Pulls::resume(std::string id) {
  {
    std::lock_guard lock(mutex_);
    auto it = pulls_.find(id);
    if (it == pulls_.end()) co_return std::unexpected(PullError::unknown_pull(id));
    it->second.state = core::PullState::running;
    it->second.retry_open_days();
  }
  {
    std::lock_guard lock(pace_mutex_);
    // Dropping the pace keeps the time spent stopped out of the new run's timing.
    pace_.erase(id);
  }
  co_await persist(id);
  signal();
  // Looked up afresh, so a pull released during the disk write answers as unknown.
  co_return summary(id);
}

boost::asio::awaitable<std::expected<core::PullSummary, PullError>> Pulls::cancel(std::string id) {
  {
    std::lock_guard lock(mutex_);
    auto it = pulls_.find(id);
    if (it == pulls_.end()) co_return std::unexpected(PullError::unknown_pull(id));
    // A done pull stays done on purpose of this test: refresh skips cancelled pulls but can still
    // extend done ones.
    if (it->second.state == core::PullState::running) it->second.state = core::PullState::cancelled;
  }
  {
    std::lock_guard lock(pace_mutex_);
    pace_.erase(id);
  }
  co_await persist(id);
  signal();
  co_return summary(id);
}

boost::asio::awaitable<std::expected<void, PullError>> Pulls::release(std::string id) {
  {
    std::lock_guard lock(mutex_);
    auto it = pulls_.find(id);
    if (it == pulls_.end()) co_return std::unexpected(PullError::unknown_pull(id));
    pulls_.erase(it);
  }
  if (saved_) saved_->pull_index().remove(id);
  {
    std::lock_guard lock(pace_mutex_);
    pace_.erase(id);
  }
  // The pull has already left the map, which is what makes persist delete the row.
  co_await persist(id);
  signal();
  co_return std::expected<void, PullError>{};
}

// Takes the disk lock before copying the pull and holds it until the write ends, so writes land in
// the order their copies were made. Otherwise a slow write could put an older form over a newer
// one, or bring back a row that a release had deleted.
boost::asio::awaitable<void> Pulls::persist(std::string id) {
  auto disk = co_await disk_.lock();
  std::optional<std::string> body;
  {
    std::lock_guard lock(mutex_);
    if (auto it = pulls_.find(id); it != pulls_.end()) {
      std::string text;
      text.reserve(128);
      core::json::append_text(it->second, text);
      body = std::move(text);
    }
  }
  const auto updated = clock_->utc_now();
  auto write = [ticks = ticks_, id, body = std::move(body), updated]() -> std::optional<std::string> {
    if (body) {
      if (auto put = ticks->put_pull(id, *body, updated.ns); !put) return put.error().to_string();
    } else if (auto gone = ticks->delete_pull(id); !gone) {
      return gone.error().to_string();
    }
    return std::nullopt;
  };
  // The plain registry lock is already free here; only the asynchronous disk lock is held across
  // the wait.
  auto error = co_await async::spawn_blocking(*pool_, std::move(write));
  if (error) spdlog::warn("corvane_market::pull: a pull was not kept on disk; pull={} error={}", id, *error);
}

// The caller must hold the registry lock, as the pull is read by reference. The current and pace
// locks are taken one after the other, never together.
std::expected<core::PullSummary, PullError> Pulls::summary_locked(const core::RangePull& pull) const {
  std::optional<core::RunningPull> current;
  {
    std::lock_guard lock(current_mutex_);
    current = current_;
  }
  std::optional<core::RunnerTiming> timing;
  {
    std::lock_guard lock(pace_mutex_);
    if (auto it = pace_.find(pull.id); it != pace_.end()) timing = it->second;
  }
  return core::PullSummary::build(pull, current, timing, mono_ns());
}

std::expected<core::PullSummary, PullError> Pulls::summary(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = pulls_.find(id);
  if (it == pulls_.end()) return std::unexpected(PullError::unknown_pull(std::string(id)));
  return summary_locked(it->second);
}

std::vector<core::PullSummary> Pulls::summaries() const {
  std::lock_guard lock(mutex_);
  // The current day, the pace and the time are read once, so all summaries in one answer describe
  // the same moment.
  std::optional<core::RunningPull> current;
  {
    std::lock_guard c(current_mutex_);
    current = current_;
  }
  std::unordered_map<std::string, core::RunnerTiming> pace;
  {
    std::lock_guard p(pace_mutex_);
    pace = pace_;
  }
  const auto now = mono_ns();
  std::vector<std::pair<core::Timestamp, core::PullSummary>> built;
  built.reserve(pulls_.size());
  for (const auto& [id, pull] : pulls_) {
    std::optional<core::RunnerTiming> timing;
    if (auto it = pace.find(id); it != pace.end()) timing = it->second;
    built.emplace_back(pull.created, core::PullSummary::build(pull, current, timing, now));
  }
  // The map is walked in id order and the sort is stable, which gives pulls created at the same
  // time a fixed order.
  std::stable_sort(built.begin(), built.end(), [](const auto& a, const auto& b) { return a.first.ns > b.first.ns; });
  std::vector<core::PullSummary> out;
  out.reserve(built.size());
  for (auto& [created, s] : built) out.push_back(std::move(s));
  return out;
}

std::optional<core::RangePull> Pulls::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = pulls_.find(id);
  if (it == pulls_.end()) return std::nullopt;
  return it->second;
}

void Pulls::restore() {
  auto rows = ticks_->pulls();
  if (!rows) {
    spdlog::warn("corvane_market::pull: the saved pulls were not read; error={}", rows.error().to_string());
    return;
  }
  for (auto& [id, body] : *rows) {
    auto pull = core::json::from_text<core::RangePull>(body);
    if (!pull) {
      spdlog::warn("corvane_market::pull: a saved pull is unreadable; pull={} error={}", id, pull.error().to_string());
      continue;
    }
    // Days that had failed or been put off get another attempt at start-up, but only in running
    // pulls; cancelled and done pulls come back as they were.
    if (pull->state == core::PullState::running) pull->retry_open_days();
    if (saved_) saved_->pull_index().put(id, group_saved_days(*pull));
    std::lock_guard lock(mutex_);
    // A pull already registered under the id wins over the stored row.
    pulls_.try_emplace(id, std::move(*pull));
  }
}

// Goes through the running pulls from the oldest and returns the first open day found. If the
// oldest has nothing left and the second has the 12th waiting, the answer lists the first pull as
// done and gives the 12th as the job. The lock is held throughout, which keeps the collected
// pointers valid.
NextPullJob Pulls::next_job() {
  NextPullJob out;
  std::lock_guard lock(mutex_);
  std::vector<core::RangePull*> running;
  for (auto& [id, pull] : pulls_)
    if (pull.state == core::PullState::running) running.push_back(&pull);
  std::stable_sort(running.begin(), running.end(),
                   [](const core::RangePull* a, const core::RangePull* b) { return a->created.ns < b->created.ns; });
  for (auto* pull : running) {
    // Days are stored oldest first, so walking backwards yields the newest open one.
    for (auto it = pull->days.rbegin(); it != pull->days.rend(); ++it) {
      if (!core::is_open_to_fetch(it->status)) continue;
      PullJob job;
      job.pull_id = pull->id;
      job.day = *it;
      // Only a retry day carries a count; a waiting day keeps the default of 0.
      if (const auto* retry = std::get_if<core::DayRetry>(&it->status)) job.tries = retry->tries;
      job.scope = pull->request.scope;
      job.calendar = pull->calendar;
      out.job = std::move(job);
      return out;
    }
    pull->state = core::PullState::done;
    out.done.push_back(pull->id);
  }
  return out;
}

bool Pulls::is_running(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = pulls_.find(id);
  return it != pulls_.end() && it->second.state == core::PullState::running;
}

void Pulls::note_piece(std::string_view id, bool answered) {
  {
    std::lock_guard lock(pace_mutex_);
    auto [it, inserted] = pace_.try_emplace(std::string(id));
    if (inserted) it->second.started_mono_ns = mono_ns();
    if (answered) ++it->second.pieces_finished;
  }
  signal();
}

void Pulls::set_current(std::optional<core::RunningPull> current) {
  {
    std::lock_guard lock(current_mutex_);
    // An equal record ends here without a signal, so the runner's repeated connection checks do
    // not wake the followers for nothing.
    if (current_ == current) return;
    current_ = std::move(current);
  }
  signal();
}

void Pulls::finish_day(const PullJob& job, core::DayStatus status) {
  {
    std::lock_guard lock(current_mutex_);
    current_.reset();
  }
  {
    std::lock_guard lock(mutex_);
    if (auto it = pulls_.find(job.pull_id); it != pulls_.end()) {
      for (auto& d : it->second.days) {
        if (d.date != job.day.date) continue;
        // A day whose status was settled while the job ran keeps it, and the job's result is
        // dropped.
        if (core::is_open_to_fetch(d.status)) d.status = std::move(status);
        break;
      }
    }
  }
  signal();
}

std::vector<std::string> Pulls::refresh(core::Timestamp now) {
  std::vector<std::string> changed;
  if (!auto_download()) return changed;
  std::vector<std::pair<std::string, SavedDays>> grown;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, pull] : pulls_) {
      if (pull.state == core::PullState::cancelled) continue;
      const bool woke = pull.wake_due_retries(now);
      // Evaluated apart from the waking above: joined in one "or" expression, a woken retry would
      // skip the extension.
      const bool extended = pull.add_days(days_to_today(pull, now));
      if (!woke && !extended) continue;
      // Brings a done pull back, since next_job looks only at running ones.
      pull.state = core::PullState::running;
      changed.push_back(id);
      // Waking a retry changes no dates, so only extended pulls need their index entry renewed.
      if (extended) grown.emplace_back(id, group_saved_days(pull));
    }
  }
  if (saved_) {
    for (auto& [id, group] : grown) saved_->pull_index().put(id, std::move(group));
  }
  if (!changed.empty()) {
    {
      std::lock_guard lock(pace_mutex_);
      for (const auto& id : changed) pace_.erase(id);
    }
    signal();
  }
  return changed;
}

}  // namespace corvane::market
