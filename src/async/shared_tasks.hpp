#pragma once
// One task per key, shared by every holder of that key: the first holder starts it, the
// last one to let go aborts it. A task that ended on its own stays as a finished handle
// and is replaced by the next holder's fresh task, while the live holders keep their
// count. Used for the per-instrument tasks that follow a topic's subscribers.
//
// Threading: acquire and release take the registry's lock only for the lookup, the count
// change and starting or aborting a task (both return at once); safe from any thread. A
// guard holds the registry weakly: a release after the registry is gone does nothing.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "async/task.hpp"

namespace corvane::async {

class SharedTasks;

// One holder of a key; dropping it releases the holder.
class SharedTaskGuard {
 public:
  SharedTaskGuard(std::string key, std::weak_ptr<SharedTasks> tasks) : key_(std::move(key)), tasks_(std::move(tasks)) {}
  SharedTaskGuard(const SharedTaskGuard&) = delete;
  SharedTaskGuard& operator=(const SharedTaskGuard&) = delete;
  ~SharedTaskGuard();
  const std::string& key() const { return key_; }

 private:
  std::string key_;
  std::weak_ptr<SharedTasks> tasks_;
};

class SharedTasks : public std::enable_shared_from_this<SharedTasks> {
 public:
  using Starter = std::function<TaskHandle<void>()>;

  // One more holder of `key`; `start` runs at most once, under the lock, when the key has
  // no task or only a finished one.
  std::unique_ptr<SharedTaskGuard> acquire(const std::string& key, const Starter& start);

  // The live holders of `key` (0 when none).
  std::size_t holders(const std::string& key) const;

 private:
  friend class SharedTaskGuard;
  void release(const std::string& key);

  struct Entry {
    std::size_t count = 0;
    TaskHandle<void> task;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace corvane::async
