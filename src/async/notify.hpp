#pragma once
// A wake-up signal for one waiting task. `notify_one` wakes the oldest waiter, or, when
// nobody waits, is remembered (once: several notifications without a waiter count as one)
// and ends the next wait at once. A task cancelled while waiting leaves the queue.
// `ready` waits for a notification without taking it (for a task that waits on several
// sources at once and takes only the one it picks); `take` then takes it.
// Threading: safe from any thread.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
    std::vector<detail::Waiter> woken;
    {
      std::lock_guard lock(state_->mutex());
      bool taken = false;
      state_->take_if_locked(
          [&](std::int64_t key) {
            if (key != kTaking || taken) return false;
            taken = true;
            return true;
          },
          woken);
      if (!taken) {
        state_->pending_ = true;
        state_->take_if_locked([](std::int64_t key) { return key == kPeeking; }, woken);
      }
    }
    for (auto& w : woken) detail::post_completion(std::move(w), {});
  }

  // Whether a notification is remembered.
  bool is_pending() const {
    std::lock_guard lock(state_->mutex());
    return state_->pending_;
  }
  // Takes the remembered notification; false when there was none.
  bool take() {
    std::lock_guard lock(state_->mutex());
    return std::exchange(state_->pending_, false);
  }
  // Waits until a notification is remembered, leaving it remembered. Cancellable.
  boost::asio::awaitable<void> ready() {
    auto state = state_;
    co_await state->wait([s = state.get()] { return !s->pending_; }, kPeeking);
  }

  boost::asio::awaitable<void> notified() {
    auto state = state_;
    co_await state->wait([s = state.get()] {
      if (s->pending_) {
        s->pending_ = false;
        return false;
      }
      return true;
    }, kTaking);
  }

 private:
  static constexpr std::int64_t kTaking = 0;
  static constexpr std::int64_t kPeeking = 1;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::async
