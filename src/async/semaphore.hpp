#pragma once
// A counting semaphore for tasks: `acquire` waits without blocking a thread until one of
// the permits is free, in the order the tasks asked (FIFO); the permit returns when its
// guard goes. A task cancelled while waiting leaves the queue. Bounds how many pieces of
// one kind of work (script runs, say) are under way at once.
// Threading: safe from any thread.
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

class AsyncSemaphore {
  class State : public detail::WaitQueue {
   public:
    std::size_t free_ = 0;  // under mutex()
    void release() {
      std::optional<detail::Waiter> next;
      {
        std::lock_guard lock(mutex());
        // The permit passes straight to the oldest waiter.
        if (!take_front_locked(next)) {
          ++free_;
          return;
        }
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
      if (state_) std::exchange(state_, nullptr)->release();
    }

   private:
    friend class AsyncSemaphore;
    explicit Permit(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  explicit AsyncSemaphore(std::size_t permits) : state_(std::make_shared<State>()) { state_->free_ = permits; }

  boost::asio::awaitable<Permit> acquire() {
    auto state = state_;
    co_await state->wait([state = state.get()] {
      if (state->free_ > 0 && state->empty_locked()) {
        --state->free_;
        return false;
      }
      return true;
    });
    co_return Permit(state);
  }

  std::size_t available() const {
    std::lock_guard lock(state_->mutex());
    return state_->free_;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::async
