#pragma once
// A value that one start-up step hands to its neighbours before the value exists (the
// bound port, the runtime's own views): made empty, given once, then read or followed.
// The step that makes the value gives it; the steps that need it hold the handle from
// their own start, so no one reaches into a built service afterwards.
// Threading: safe from any thread. The followers run on the thread that gives the value
// (or at once, on the caller's thread, when it is given already), outside the lock.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::core {

template <class T>
class Late {
 public:
  using Follower = std::function<void(const T&)>;

  // Only the first value counts; a second is dropped.
  void set(T value) {
    std::vector<Follower> followers;
    {
      std::lock_guard lock(mutex_);
      if (value_) return;
      value_ = std::move(value);
      followers.swap(followers_);
    }
    for (auto& follow : followers) follow(*value_);
  }

  // None until the value is given.
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // `follow` runs once with the value, when it is given.
  void when_set(Follower follow) {
    {
      std::lock_guard lock(mutex_);
      if (!value_) {
        followers_.push_back(std::move(follow));
        return;
      }
    }
    follow(*value_);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;  // under mutex_; never changes once given
  std::vector<Follower> followers_;  // under mutex_
};

template <class T>
using LateHandle = std::shared_ptr<Late<T>>;

}  // namespace corvane::core
