#pragma once
// A oneshot channel: one value, sent at most once, received at most once.
// Threading: the two ends may live on different threads; each end is used by one task.
#include <memory>
#include <optional>
#include <utility>

#include "async/broadcast.hpp"  // Closed
#include "async/detail/wait_queue.hpp"

namespace corvane::async {

namespace detail {
template <class T>
class OneshotState : public WaitQueue {
 public:
  std::optional<T> value_;  // under mutex()
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};
}  // namespace detail

template <class T>
class OneshotSender {
 public:
  // False when the receiver is already gone or a value was sent before (the value is
  // then dropped).
  bool send(T value) {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mutex());
      if (!state_->receiver_gone_) {
        state_->value_ = std::move(value);
        delivered = true;
      }
    }
    release();
    return delivered;
  }

  // True once the receiving end was dropped.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex());
    return state_->receiver_gone_;
  }

  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    release();
    state_ = std::move(other.state_);
    return *this;
  }
  ~OneshotSender() { release(); }

 private:
  template <class U>
  friend auto make_oneshot();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex());
      state_->sender_gone_ = true;
    }
    state_->wake_all();
    state_.reset();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  // The value, or Closed when the sender went away without sending. Cancellable.
  boost::asio::awaitable<std::variant<T, Closed>> recv() {
    auto state = state_;
    co_await state->wait([state = state.get()] { return !state->value_ && !state->sender_gone_; });
    std::lock_guard lock(state->mutex());
    if (state->value_) {
      std::variant<T, Closed> out{std::in_place_index<0>, std::move(*state->value_)};
      state->value_.reset();
      co_return out;
    }
    co_return Closed{};
  }

  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&&) noexcept = default;
  ~OneshotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex());
    state_->receiver_gone_ = true;
  }

 private:
  template <class U>
  friend auto make_oneshot();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
auto make_oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return std::pair<OneshotSender<T>, OneshotReceiver<T>>{OneshotSender<T>(state),
                                                         OneshotReceiver<T>(state)};
}

}  // namespace corvane::async
