/*
 * Counts holders per key under one mutex: acquire adds one and hands out a guard, whose destructor
 * gives it back through release.
 */
#include "async/shared_tasks.hpp"

namespace corvane::async {

SharedTaskGuard::~SharedTaskGuard() {
  if (auto tasks = tasks_.lock()) tasks->release(key_);
}

std::unique_ptr<SharedTaskGuard> SharedTasks::acquire(const std::string& key, const Starter& start) {
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      entries_.emplace(key, Entry{1, start()});
    } else {
      // valid() comes first: is_finished() dereferences the state, which an empty handle lacks.
      if (!it->second.task.valid() || it->second.task.is_finished()) it->second.task = start();
      ++it->second.count;
    }
  }
  // A shared_ptr must own the registry, else this weak pointer is empty and the guard releases
  // nothing.
  return std::make_unique<SharedTaskGuard>(key, weak_from_this());
}

void SharedTasks::release(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  if (--it->second.count > 0) return;
  // A finished task keeps its result; a running one stops at its next wait.
  it->second.task.abort();
  // Dropping the handle only detaches the task, so the abort has to come before.
  entries_.erase(it);
}

std::size_t SharedTasks::holders(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  return it == entries_.end() ? 0 : it->second.count;
}

}  // namespace corvane::async
