/*
 * Ties the life of one shared task per instrument to a subscriber count: acquire raises it and
 * hands out a guard, whose destructor lowers it through release.
 */
#include "concepts/concept_watchers.hpp"

namespace corvane::concepts {

ConceptWatchGuard::~ConceptWatchGuard() {
  if (auto watchers = watchers_.lock()) watchers->release(instrument_);
}

std::unique_ptr<ConceptWatchGuard> ConceptWatchers::acquire(const std::string& instrument, const Starter& start) {
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(instrument);
    if (it == entries_.end()) {
      entries_.emplace(instrument, Entry{1, start()});
    } else {
      if (!it->second.task.valid() || it->second.task.is_finished()) it->second.task = start();
      ++it->second.count;
    }
  }
  // The registry must be owned by a shared_ptr: otherwise weak_from_this is empty and the guard
  // can never give its count back.
  return std::make_unique<ConceptWatchGuard>(instrument, weak_from_this());
}

void ConceptWatchers::release(const std::string& instrument) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(instrument);
  if (it == entries_.end()) return;
  // With two guards, the first release leaves 1 and returns; the second reaches 0 and aborts the
  // task.
  if (--it->second.count > 0) return;
  // A finished task keeps its result; a running one stops at its next wait.
  it->second.task.abort();
  entries_.erase(it);
}

std::size_t ConceptWatchers::subscribers(const std::string& instrument) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(instrument);
  return it == entries_.end() ? 0 : it->second.count;
}

}  // namespace corvane::concepts
