/*
 * Holds the state that bar reads and background fills share, and runs the registry that starts,
 * wakes and ends one fill task per instrument. register_fill adds a subscriber under a fresh
 * generation number and spawns a task if none is running; the task comes back through fill_reach
 * to learn how far to go and whether it still owns its entry. Dropping a FillInterest removes the
 * subscriber and wakes the task, which then clears the entry itself. stop_fills closes the
 * registry before it aborts the tasks, so later registrations are turned down.
 */
#include "market/history/history_context.hpp"

#include "market/history/history_fill.hpp"
#include "market/history/history_read.hpp"

namespace corvane::market {

namespace {

std::shared_ptr<async::AsyncMutex> lock_of(std::mutex& mutex,
                                           std::map<HistoryKey, std::shared_ptr<async::AsyncMutex>>& locks,
                                           const HistoryKey& key) {
  std::lock_guard guard(mutex);
  // The slot is created and filled under the same lock, so two first callers for one key get the
  // same mutex. The shared pointer lets a caller wait on it after the map's lock is released.
  auto& slot = locks[key];
  if (!slot) slot = std::make_shared<async::AsyncMutex>();
  return slot;
}

}  // namespace

HistoryContext::HistoryContext(std::shared_ptr<const store::BarStore> bars, std::shared_ptr<async::Clock> clock,
                               async::BlockingPool& blocking)
    : bars_(std::move(bars)),
      clock_(std::move(clock)),
      blocking_(blocking),
      notices_(async::make_broadcast<HistoryNotice>(kNoticeSlots).first) {}

boost::asio::awaitable<MarketResult<BarHistory>> HistoryContext::read(ProviderPtr connection,
                                                                      BarHistoryRequest request, HistoryMode mode) {
  return read_history(*this, std::move(connection), std::move(request), mode);
}

std::shared_ptr<async::AsyncMutex> HistoryContext::series_read_lock(const HistoryKey& key) {
  return lock_of(series_mutex_, series_locks_, key);
}

std::shared_ptr<async::AsyncMutex> HistoryContext::tail_fetch_lock(const HistoryKey& key) {
  return lock_of(tail_lock_mutex_, tail_locks_, key);
}

void HistoryContext::notify(HistoryNotice notice) { notices_.send(std::move(notice)); }

std::optional<TailEntry> HistoryContext::cached_tail(const HistoryKey& key) const {
  std::lock_guard guard(tails_mutex_);
  // Hands out a copy, so the caller can use the bars while another fetch replaces the entry.
  if (auto it = tails_.find(key); it != tails_.end()) return it->second;
  return std::nullopt;
}

void HistoryContext::cache_tail(const HistoryKey& key, TailEntry entry) {
  std::lock_guard guard(tails_mutex_);
  tails_.insert_or_assign(key, std::move(entry));
}

bool HistoryContext::purged(const HistoryKey& key) const {
  std::lock_guard guard(purged_mutex_);
  return purged_.contains(key);
}

void HistoryContext::mark_purged(const HistoryKey& key) {
  std::lock_guard guard(purged_mutex_);
  purged_.insert(key);
}

FillInterest::~FillInterest() {
  // The weak pointer keeps an interest from prolonging the context's life; once the context is
  // gone there is nothing to release. release_fill takes fill_mutex_, so an interest must not be
  // destroyed while that mutex is held.
  if (auto ctx = context_.lock()) ctx->release_fill(instrument_, generation_);
}

std::optional<std::uint32_t> fill_reach_sessions(core::Timeframe tf) {
  std::uint64_t minutes = 0;
  if (tf.unit == core::TimeUnit::minutes) minutes = tf.count;
  else if (tf.unit == core::TimeUnit::hours) minutes = std::uint64_t{tf.count} * 60;
  else return std::nullopt;
  // Hours are already in minutes here: a 1-hour timeframe is 60 and reaches 250 sessions, while 5
  // minutes falls in the middle band with 120.
  if (minutes < 5) return 30;
  if (minutes < 15) return 120;
  return 250;
}

std::shared_ptr<FillInterest> HistoryContext::register_fill(boost::asio::any_io_executor executor,
                                                            std::weak_ptr<MarketRouter> router, std::string instrument,
                                                            core::Timeframe tf, HistoryPublisher publisher) {
  const auto reach = fill_reach_sessions(tf);
  if (!reach) return nullptr;
  const auto generation = fill_generation_.fetch_add(1);
  bool start = false;
  {
    std::lock_guard guard(fill_mutex_);
    if (stopping_) return nullptr;
    auto& entry = fills_[instrument];
    if (!entry.wake) entry.wake = std::make_shared<async::WatchSender<std::uint64_t>>(0);
    entry.subscribers[generation] = *reach;
    // Wakes a task that is waiting out a failure or has finished its work, so that it sees the new
    // subscriber's reach.
    entry.wake->modify([](std::uint64_t& v) { ++v; });
    entry.filling = true;
    if (!entry.running) {
      // The task owns the entry under the number of the subscriber that started it and keeps it
      // after that subscriber leaves, as long as others remain. Later interests add their reach,
      // but their executor, router and publisher go unused while it runs.
      entry.running = generation;
      start = true;
    }
  }
  // Spawned with the registry unlocked: the task may start at once on this thread,
  // and its first step takes the registry's lock.
  if (start) {
    auto task = async::spawn(
        executor, history_fill_task(instrument, shared_from_this(), std::move(router), std::move(publisher), generation),
        "history fill");
    std::lock_guard guard(fill_mutex_);
    // stop_fills may have emptied the task list between the two locked sections, so a task spawned
    // in that gap is aborted here.
    if (stopping_) task.abort();
    // Drops the handles of ended fills, which would otherwise pile up as instruments come and go.
    std::erase_if(fill_tasks_, [](const async::TaskHandle<void>& t) { return t.is_finished(); });
    fill_tasks_.push_back(std::move(task));
  }
  return std::make_shared<FillInterest>(std::move(instrument), weak_from_this(), generation);
}

std::optional<HistoryContext::FillReach> HistoryContext::fill_reach(const std::string& instrument,
                                                                    std::uint64_t generation) {
  std::lock_guard guard(fill_mutex_);
  if (stopping_) return std::nullopt;
  auto it = fills_.find(instrument);
  // A different number means the entry was removed and registered anew, so the old task must end
  // and leave it to the new one.
  if (it == fills_.end() || it->second.running != generation) return std::nullopt;
  // The check and the removal share one lock: a new interest either arrives before and keeps this
  // task going, or arrives after and starts a fresh entry with its own task.
  if (it->second.subscribers.empty()) {
    fills_.erase(it);
    return std::nullopt;
  }
  std::uint32_t reach = 0;
  for (const auto& [_, r] : it->second.subscribers) reach = std::max(reach, r);
  return FillReach{reach, it->second.wake->subscribe()};
}

void HistoryContext::release_fill(const std::string& instrument, std::uint64_t generation) {
  std::lock_guard guard(fill_mutex_);
  auto it = fills_.find(instrument);
  if (it == fills_.end()) return;
  it->second.subscribers.erase(generation);
  // The entry stays even when this was its last subscriber; the woken task removes it in
  // fill_reach.
  it->second.wake->modify([](std::uint64_t& v) { ++v; });
}

void HistoryContext::set_filling(const std::string& instrument, bool filling) {
  std::lock_guard guard(fill_mutex_);
  // Looks up without inserting, so a late report from a task can't bring back a removed entry.
  if (auto it = fills_.find(instrument); it != fills_.end()) it->second.filling = filling;
}

bool HistoryContext::is_filling(const std::string& instrument) const {
  std::lock_guard guard(fill_mutex_);
  auto it = fills_.find(instrument);
  return it != fills_.end() && it->second.filling;
}

boost::asio::awaitable<void> HistoryContext::stop_fills() {
  std::vector<async::TaskHandle<void>> tasks;
  {
    std::lock_guard guard(fill_mutex_);
    stopping_ = true;
    // Moved out because the waits below must not hold the mutex, which ending tasks may need for
    // their own registry calls.
    tasks = std::move(fill_tasks_);
    for (auto& [_, entry] : fills_) entry.wake->modify([](std::uint64_t& v) { ++v; });
  }
  // All tasks are told to stop before the first wait, so they wind down together and not one after
  // another.
  for (auto& task : tasks) task.abort();
  for (auto& task : tasks) co_await task.done();
}

}  // namespace corvane::market
