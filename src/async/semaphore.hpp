#pragma once
// A counting semaphore for tasks: `acquire` waits without blocking a thread until a unit
// is free and hands it out as a Permit, which gives the unit back when dropped. Once the
// semaphore is closed, waiting and later acquires answer no permit at once, so callers
// that only use it to bound concurrency carry on without one. A task cancelled while
// waiting leaves the queue. Waiters are woken oldest first, but a unit freed while a woken
// waiter is on its way may go to a newer caller.
// Threading: safe from any thread.
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

class Semaphore {
  class State : public detail::WaitQueue {
   public:
    explicit State(std::size_t n) : available_(n) {}
    std::size_t available_;  // under mutex()
    bool closed_ = false;    // under mutex()
    void release(std::size_t n) {
      std::optional<detail::Waiter> next;
      {
        std::lock_guard lock(mutex());
        available_ += n;
        if (!take_front_locked(next)) return;
      }
      detail::post_completion(std::move(*next), {});
    }
  };

 public:
  class Permit {
   public:
    Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}
    Permit& operator=(Permit&& other) noexcept {
      release();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Permit() { release(); }
    void release() {
      if (state_) std::exchange(state_, nullptr)->release(1);
    }

   private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  explicit Semaphore(std::size_t permits) : state_(std::make_shared<State>(permits)) {}

  // One unit, or none once the semaphore is closed.
  boost::asio::awaitable<std::optional<Permit>> acquire() {
    auto state = state_;
    bool granted = false;
    for (;;) {
      co_await state->wait([s = state.get(), g = &granted] {
        if (s->closed_) return false;
        if (s->available_ > 0) {
          --s->available_;
          *g = true;
          return false;
        }
        return true;
      });
      if (granted) co_return Permit(state);
      std::lock_guard lock(state->mutex());
      if (state->closed_) co_return std::nullopt;
    }
  }

  std::optional<Permit> try_acquire() {
    std::lock_guard lock(state_->mutex());
    if (state_->closed_ || state_->available_ == 0) return std::nullopt;
    --state_->available_;
    return Permit(state_);
  }

  // Wakes every waiter without a permit; permits held go on until dropped.
  void close() {
    std::vector<detail::Waiter> ready;
    {
      std::lock_guard lock(state_->mutex());
      state_->closed_ = true;
      state_->take_all_locked(ready);
    }
    detail::post_completions(std::move(ready));
  }

  std::size_t available() const {
    std::lock_guard lock(state_->mutex());
    return state_->available_;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::async
