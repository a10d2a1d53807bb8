// Corrected spans from the bar history, queued on the cached frames they concern.
#include <limits>

#include <boost/asio/co_spawn.hpp>

#include "core/bar_buckets.hpp"
#include "indicators/cache/series_cache.hpp"

namespace corvane::indicators {

namespace {

constexpr std::int64_t kMinTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kDay = 86'400'000'000'000;

// The stored resolution a time-bar key's bars are built from.
core::TimeUnit base_unit(core::TimeUnit u) { return u == core::TimeUnit::hours ? core::TimeUnit::minutes : u; }

// A four-hour key is concerned by a correction of one-minute bars, a daily key by one of one-day
// bars. Print-bar keys match none.
bool concerns(const FrameKey& key, const HistoryCorrection& c) {
  const auto* tf = std::get_if<core::Timeframe>(&key.bars);
  return tf && key.instrument == c.instrument && c.tf.count == 1 && c.tf.unit == base_unit(tf->unit);
}

}  // namespace

// Only queues spans and wakes the waiting tasks; the reads happen in a later fill. No correction
// means that everything held may be wrong.
boost::asio::awaitable<void> SeriesCache::mark_corrected(std::optional<HistoryCorrection> correction) {
  std::vector<EntryPtr> entries;
  {
    // The entries are copied out so the cache's mutex is released before the first co_await on a
    // frame lock.
    std::lock_guard lock(mutex_);
    entries = store_.entries_where([&](const FrameKey& k) { return !correction || concerns(k, *correction); });
  }
  for (auto& entry : entries) {
    auto guard = co_await entry->lock.lock();
    BarFrame& f = entry->frame;
    std::int64_t lo = kMinTime, hi = kMaxTime;
    if (correction) {
      const auto* tf = std::get_if<core::Timeframe>(&entry->key.bars);
      if (!tf || !f.source || *f.source != correction->source) continue;
      const auto cal = f.rows.spec().calendar;
      const auto unit = core::bucket_unit(tf->unit);
      lo = core::bucket_start(cal, core::Timestamp{correction->from}, tf->count, unit).ns;
      // The corrected span excludes its end, hence to - 1. On five-minute bars, 10:03 to 10:10
      // gives the opens 10:00 and 10:05; without the - 1 the 10:10 bar would be included.
      hi = core::bucket_start(cal, core::Timestamp{correction->to - 1}, tf->count, unit).ns;
    }
    if (f.rows.size() > 0) {
      // Without a correction hi is already the largest time, and adding a day would overflow.
      const std::int64_t until = hi > kMaxTime - kDay ? kMaxTime : hi + kDay;
      auto& timed = f.rows.timed();
      for (auto it = timed.begin(); it != timed.end();) {
        if (it->first <= until && it->second.end > lo) {
          it = timed.erase(it);
        } else {
          ++it;
        }
      }
      // Clamped to the rows held: a correction wholly outside them gives start > end and queues
      // nothing.
      const std::int64_t start = std::max(f.rows.rows().front().time, lo);
      const std::int64_t end = std::min(f.rows.rows().back().time, hi);
      const std::pair span{start, end};
      if (start <= end && std::find(f.corrections.begin(), f.corrections.end(), span) == f.corrections.end())
        f.corrections.push_back(span);
    }
    // Unlocked first so that a woken task can take the frame lock at once.
    guard.unlock();
    entry->changed.notify_one();
  }
}

namespace {

// The weak pointer keeps this task from holding the cache alive; it ends at the first message
// after the cache is gone.
boost::asio::awaitable<void> listen(std::weak_ptr<SeriesCache> weak, async::Receiver<market::HistoryNotice> rx) {
  for (;;) {
    auto got = co_await rx.recv();
    auto cache = weak.lock();
    if (!cache) co_return;
    if (auto* notice = std::get_if<market::HistoryNotice>(&got)) {
      co_await cache->mark_corrected(std::move(*notice));
    } else if (std::holds_alternative<async::Lagged>(got)) {
      // Notices were missed and their spans are unknown, so all frames are marked in full.
      co_await cache->mark_corrected(std::nullopt);
    } else {
      co_return;
    }
  }
}

}  // namespace

std::optional<async::TaskHandle<void>> SeriesCache::start_bar_updates(
    const std::shared_ptr<SeriesCache>& cache, const std::shared_ptr<market::HistoryContext>& history,
    boost::asio::any_io_executor executor) {
  if (!history) return std::nullopt;
  // Subscribed before the task is spawned, so the subscription does not wait for the task to
  // start.
  auto rx = history->subscribe_notices();
  return async::spawn(executor, listen(cache, std::move(rx)), "indicators bar updates");
}

}  // namespace corvane::indicators
