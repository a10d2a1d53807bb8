#pragma once
// The registry of followed instruments: one levels task per resolved instrument id,
// shared by every subscription of that id and aborted when the last one ends. A task
// that ended on its own stays as a finished handle and is replaced by the next
// subscriber's fresh task, while the live subscribers keep their count.
//
// Threading: acquire and release take the registry's lock only for the lookup, the
// count change and starting or aborting a task (both return at once); safe from any
// thread. A guard holds the registry weakly: a release after the registry is gone does
// nothing.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "async/task.hpp"

namespace corvane::concepts {

class ConceptWatchers;

// One subscriber of an instrument; dropping it releases the subscriber.
class ConceptWatchGuard {
 public:
  ConceptWatchGuard(std::string instrument, std::weak_ptr<ConceptWatchers> watchers)
      : instrument_(std::move(instrument)), watchers_(std::move(watchers)) {}
  ConceptWatchGuard(const ConceptWatchGuard&) = delete;
  ConceptWatchGuard& operator=(const ConceptWatchGuard&) = delete;
  ~ConceptWatchGuard();
  const std::string& instrument() const { return instrument_; }

 private:
  std::string instrument_;
  std::weak_ptr<ConceptWatchers> watchers_;
};

class ConceptWatchers : public std::enable_shared_from_this<ConceptWatchers> {
 public:
  using Starter = std::function<async::TaskHandle<void>()>;

  // One more subscriber of `instrument`; `start` runs at most once, under the lock, when
  // the instrument has no task or only a finished one.
  std::unique_ptr<ConceptWatchGuard> acquire(const std::string& instrument, const Starter& start);

  // The live subscribers of `instrument` (0 when not followed).
  std::size_t subscribers(const std::string& instrument) const;

 private:
  friend class ConceptWatchGuard;
  void release(const std::string& instrument);

  struct Entry {
    std::size_t count = 0;
    async::TaskHandle<void> task;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace corvane::concepts
