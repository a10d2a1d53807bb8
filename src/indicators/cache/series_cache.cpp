/*
 * Guards the store of frame entries with a mutex and gives back subscribers' wanted series.
 * Inserting an entry or updating its size can evict others, and these are carried out of the
 * locked block so that their frames are destroyed once the mutex is free. Frame contents are under
 * each entry's own lock, which coroutines await and unwant_now polls.
 */
#include "indicators/cache/series_cache.hpp"

#include <random>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace corvane::indicators {

namespace {

std::size_t random_seed() {
  std::random_device rd;
  // The first draw fills the upper half and the second the lower, which needs a 64-bit size_t.
  return (static_cast<std::size_t>(rd()) << 32) ^ rd();
}

}  // namespace

SeriesCache::SeriesCache(Options options)
    : pool_(options.pool),
      reader_(std::move(options.reader)),
      print_bars_(std::move(options.print_bars)),
      flows_(std::move(options.flows)),
      clock_(options.clock ? std::move(options.clock) : async::system_clock()),
      permits_(options.permits ? std::move(options.permits) : std::make_shared<async::Semaphore>(kPermits)),
      publisher_(std::move(options.publisher)),
      store_(options.budget, random_seed()) {}

EntryPtr SeriesCache::frame_entry(const FrameKey& key, const BarSpec& spec) {
  Evicted evicted;
  EntryPtr mine;
  {
    // Lookup and insertion share one lock, so two callers racing on a new key get the same entry.
    std::lock_guard lock(mutex_);
    if (EntryPtr found = store_.lookup(key)) return found;
    auto entry = std::make_shared<FrameEntry>(key, spec);
    mine = entry;  // held by the caller during its own insertion, so never evicted by it
    evicted = store_.insert(key, std::move(entry));
  }
  evicted.clear();
  return mine;
}

void SeriesCache::release_frame(EntryPtr entry) {
  // The key is copied because the entry may die at the reset, which must come before accounting so
  // that this caller no longer counts as a holder.
  const FrameKey key = entry->key;
  entry.reset();
  account(key);
}

void SeriesCache::account(const FrameKey& key) {
  Evicted evicted;
  {
    std::lock_guard lock(mutex_);
    evicted = store_.update_size(key);
  }
  evicted.clear();
}

std::pair<std::uint64_t, std::size_t> SeriesCache::store_totals() const {
  std::lock_guard lock(mutex_);
  return {store_.total(), store_.count()};
}

EntryPtr SeriesCache::lookup(const FrameKey& key) {
  std::lock_guard lock(mutex_);
  return store_.lookup(key);
}

boost::asio::awaitable<std::vector<CustomSeries>> FrameEntry::custom_series() {
  auto guard = co_await lock.lock();
  std::vector<CustomSeries> out;
  for (const auto& [key, w] : frame.wanted) {
    if (!w.study_key.custom()) continue;
    out.push_back({key, w.params.instrument, w.params.tf, w.params.print_bars, w.params.session, w.params.inputs});
  }
  co_return out;
}

namespace {

// For callers that cannot await the lock: retries every 200 microseconds until it is free.
void unwant_now(const EntryPtr& entry, const std::string& key) {
  for (;;) {
    if (auto guard = entry->lock.try_lock()) {
      entry->frame.unwant_series(key);
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

boost::asio::awaitable<void> unwant_later(EntryPtr entry, std::string key) {
  auto guard = co_await entry->lock.lock();
  entry->frame.unwant_series(key);
}

}  // namespace

SeriesHold::~SeriesHold() {
  // A moved-from hold has no entry and so gives nothing back.
  if (!entry_) return;
  // Polling here could block the very thread that the lock's holder needs to resume on, so the
  // work goes to a coroutine that owns the entry and key.
  if (io_ && io_->get_executor().running_in_this_thread()) {
    boost::asio::co_spawn(*io_, unwant_later(std::move(entry_), std::move(series_key_)), boost::asio::detached);
    return;
  }
  unwant_now(entry_, series_key_);
}

}  // namespace corvane::indicators
