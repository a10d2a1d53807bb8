/*
 * Keeps a map from frame key to a follower count and a task handle, read and changed under one
 * mutex. acquire raises the count and hands out a LiveFollow, whose destructor calls release to
 * lower it again. At zero, or on stop_all, entries leave the map and their tasks are aborted.
 */
#include "indicators/series/series_tasks.hpp"

#include <random>
#include <utility>
#include <vector>

namespace corvane::indicators {

namespace {

std::size_t random_seed() {
  std::random_device rd;
  return (static_cast<std::size_t>(rd()) << 32) ^ rd();
}

}  // namespace

LiveFollow::~LiveFollow() {
  if (auto registry = registry_.lock()) registry->release(key_);
}

SeriesTasks::SeriesTasks(Spawn spawn)
    : spawn_(std::move(spawn)), entries_(0, FrameKeyHash{random_seed()}) {}

SeriesTasks::~SeriesTasks() { stop_all(); }

std::unique_ptr<LiveFollow> SeriesTasks::acquire(const FrameKey& key, EntryPtr entry) {
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      // The spawn runs before the insertion, so a throwing spawn leaves no entry behind.
      entries_.emplace(key, Entry{1, spawn_(key, std::move(entry))});
    } else {
      Entry& e = it->second;
      if (!e.task.valid() || e.task.is_finished()) e.task = spawn_(key, std::move(entry));
      e.followers += 1;
    }
  }
  return std::make_unique<LiveFollow>(key, weak_from_this());
}

void SeriesTasks::release(const FrameKey& key) {
  // Declared outside the locked block, so the handle is destroyed after the mutex is released.
  async::TaskHandle<void> ended;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    // From two followers the count drops to 1 and the task stays; from one it reaches 0 and the
    // entry goes.
    if (--it->second.followers > 0) return;
    ended = std::move(it->second.task);
    entries_.erase(it);
    ended.abort();
  }
}

void SeriesTasks::stop_all() {
  std::vector<async::TaskHandle<void>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto& [_, e] : entries_) {
      e.task.abort();
      ended.push_back(std::move(e.task));
    }
    entries_.clear();
  }
}

std::uint64_t SeriesTasks::followers(const FrameKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  return it == entries_.end() ? 0 : it->second.followers;
}

bool SeriesTasks::running(const FrameKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  // An ended task can stay in the map, so a key may have followers while this is false.
  return it != entries_.end() && it->second.task.valid() && !it->second.task.is_finished();
}

std::size_t SeriesTasks::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace corvane::indicators
