#pragma once
// A wake-up signal for one waiting task. `notify_one` wakes the oldest waiter, or, when
// nobody waits, is remembered (once: several notifications without a waiter count as one)
// and ends the next wait at once. A task cancelled while waiting leaves the queue.
// Threading: safe from any thread.
#include <memory>
#include <optional>
#include <utility>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

class Notify {
  class State : public detail::WaitQueue {
   public:
    bool pending_ = false;  // under mutex()
  };

 public:
  Notify() : state_(std::make_shared<State>()) {}

  void notify_one() {
    std::optional<detail::Waiter> next;
    {
      std::lock_guard lock(state_->mutex());
      if (!state_->take_front_locked(next)) {
        state_->pending_ = true;
        return;
      }
    }
    detail::post_completion(std::move(*next), {});
  }

  boost::asio::awaitable<void> notified() {
    auto state = state_;
    co_await state->wait([s = state.get()] {
      if (s->pending_) {
        s->pending_ = false;
        return false;
      }
      return true;
    });
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::async
