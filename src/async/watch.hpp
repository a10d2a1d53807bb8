#pragma once
// A watch cell: one current value that many receivers can read and wait on. A receiver
// sees the latest value, not every intermediate one.
// Threading: safe from any thread; each WatchReceiver is used by one task at a time.
#include <cstdint>
#include <memory>
#include <utility>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

namespace detail {
template <class T>
class WatchState : public WaitQueue {
 public:
  explicit WatchState(T v) : value_(std::move(v)) {}
  T value_;  // under mutex()
  std::uint64_t version_ = 0;
  std::size_t senders_ = 1;
};
}  // namespace detail

template <class T>
class WatchReceiver {
 public:
  // A copy of the current value; does not mark it seen.
  T get() const {
    std::lock_guard lock(state_->mutex());
    return state_->value_;
  }
  // A copy of the current value, marked seen.
  T get_and_update() {
    std::lock_guard lock(state_->mutex());
    seen_ = state_->version_;
    return state_->value_;
  }
  bool has_changed() const {
    std::lock_guard lock(state_->mutex());
    return seen_ != state_->version_;
  }
  // Waits until a value newer than the last one seen was sent, and marks it seen.
  // Answers false when the sender is gone and nothing newer came. Cancellable.
  boost::asio::awaitable<bool> changed() {
    auto state = state_;
    co_await state->wait([this, state = state.get()] { return seen_ == state->version_ && state->senders_ > 0; });
    std::lock_guard lock(state->mutex());
    if (seen_ == state->version_) co_return false;
    seen_ = state->version_;
    co_return true;
  }
  // Waits like changed() but marks nothing seen, as an operation for any completion
  // token: with `deferred` it can lose a race without throwing (see deadline.hpp).
  template <class Token>
  auto async_wait_changed(Token&& token) {
    return state_->async_wait([this, state = state_.get()] { return seen_ == state->version_ && state->senders_ > 0; },
                              0, std::forward<Token>(token));
  }

 private:
  template <class U>
  friend class WatchSender;
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> s, std::uint64_t seen)
      : state_(std::move(s)), seen_(seen) {}
  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

template <class T>
class WatchSender {
 public:
  explicit WatchSender(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}

  void send(T value) {
    {
      std::lock_guard lock(state_->mutex());
      state_->value_ = std::move(value);
      ++state_->version_;
    }
    state_->wake_all();
  }
  // Changes the value in place under the cell's lock; `f` must not block or await.
  template <class F>
  void modify(F&& f) {
    {
      std::lock_guard lock(state_->mutex());
      std::forward<F>(f)(state_->value_);
      ++state_->version_;
    }
    state_->wake_all();
  }
  T get() const {
    std::lock_guard lock(state_->mutex());
    return state_->value_;
  }
  // A receiver that has seen the current value.
  WatchReceiver<T> subscribe() const {
    std::lock_guard lock(state_->mutex());
    return WatchReceiver<T>(state_, state_->version_);
  }

  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&&) = delete;
  WatchSender(const WatchSender&) = delete;
  ~WatchSender() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex());
      --state_->senders_;
    }
    state_->wake_all();
  }

 private:
  std::shared_ptr<detail::WatchState<T>> state_;
};

}  // namespace corvane::async
