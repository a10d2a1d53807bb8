#pragma once
// An asynchronous mutex: tasks wait for it without blocking a thread, and get it in the
// order in which they asked (FIFO). A task cancelled while waiting leaves the queue.
// The guard may be held across co_await; that is what this lock is for.
// Threading: safe from any thread.
#include <memory>
#include <optional>
#include <utility>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

class AsyncMutex {
  class State : public detail::WaitQueue {
   public:
    bool locked_ = false;  // under mutex()
    void unlock() {
      std::optional<detail::Waiter> next;
      {
        std::lock_guard lock(mutex());
        // Ownership passes straight to the oldest waiter; the lock stays held.
        if (!take_front_locked(next)) {
          locked_ = false;
          return;
        }
      }
      detail::post_completion(std::move(*next), {});
    }
  };

 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
    Guard& operator=(Guard&& other) noexcept {
      unlock();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Guard() { unlock(); }
    void unlock() {
      if (state_) std::exchange(state_, nullptr)->unlock();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  AsyncMutex() : state_(std::make_shared<State>()) {}

  boost::asio::awaitable<Guard> lock() {
    auto state = state_;
    co_await state->wait([state = state.get()] {
      if (!state->locked_ && state->empty_locked()) {
        state->locked_ = true;
        return false;
      }
      return true;
    });
    co_return Guard(state);
  }

  std::optional<Guard> try_lock() {
    std::lock_guard lock(state_->mutex());
    if (state_->locked_ || !state_->empty_locked()) return std::nullopt;
    state_->locked_ = true;
    return Guard(state_);
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::async
