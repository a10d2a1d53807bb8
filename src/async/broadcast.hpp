#pragma once
// A bounded broadcast channel: one sending side, any number of receivers, each of
// which sees every value sent after it was created. Sending never blocks: a full
// channel overwrites its oldest slot, and a receiver that fell behind by more than the
// capacity is told how many values it missed and resumes at the oldest one still held.
//
// Threading: Sender and Receiver may be used from any thread; one Receiver object is
// used by one task at a time. No lock is held while a receiver's task runs.
#include <cassert>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

// A receiver fell behind: `missed` values were skipped.
struct Lagged {
  std::uint64_t missed = 0;
  friend bool operator==(const Lagged&, const Lagged&) = default;
};
// Every sender is gone and the receiver has read everything.
struct Closed {
  friend bool operator==(const Closed&, const Closed&) = default;
};

template <class T>
using RecvResult = std::variant<T, Lagged, Closed>;

namespace detail {
template <class T>
class BroadcastState : public WaitQueue {
 public:
  explicit BroadcastState(std::size_t capacity) : slots_(capacity) {}

  // Under mutex().
  std::vector<std::optional<T>> slots_;
  std::uint64_t tail_ = 0;  // position of the next value to be written
  std::size_t receivers_ = 0;
  std::size_t senders_ = 1;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  // Sends to every current receiver; answers how many there were (0 is not an error:
  // the value is then simply held in the ring until overwritten).
  std::size_t send(T value) {
    std::vector<detail::Waiter> ready;
    std::size_t receivers;
    std::optional<T> overwritten;  // dropped after the lock is released
    {
      std::lock_guard lock(state_->mutex());
      auto& slot = state_->slots_[state_->tail_ % state_->slots_.size()];
      overwritten.swap(slot);
      slot = std::move(value);
      ++state_->tail_;
      receivers = state_->receivers_;
      state_->take_all_locked(ready);
    }
    for (auto& h : ready) detail::post_completion(std::move(h), {});
    return receivers;
  }

  // A receiver positioned at the live tail.
  Receiver<T> subscribe() const;

  std::size_t receiver_count() const {
    std::lock_guard lock(state_->mutex());
    return state_->receivers_;
  }

  Sender(const Sender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex());
    ++state_->senders_;
  }
  Sender& operator=(const Sender& other) {
    Sender copy(other);
    swap(copy);
    return *this;
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender&& other) noexcept {
    Sender moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~Sender() { release(); }
  void swap(Sender& other) noexcept { state_.swap(other.state_); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_broadcast(std::size_t);
  explicit Sender(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    std::vector<detail::Waiter> ready;
    {
      std::lock_guard lock(state_->mutex());
      if (--state_->senders_ == 0) state_->take_all_locked(ready);
    }
    for (auto& h : ready) detail::post_completion(std::move(h), {});
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class Receiver {
 public:
  // The next value, a lag notice, or Closed; nullopt when nothing is ready yet.
  std::optional<RecvResult<T>> try_recv() {
    std::lock_guard lock(state_->mutex());
    return poll_locked();
  }

  // Waits for the next value, a lag notice, or Closed. Cancellable.
  boost::asio::awaitable<RecvResult<T>> recv() {
    for (;;) {
      if (auto r = try_recv()) co_return std::move(*r);
      co_await state_->wait([this] { return !ready_locked(); });
    }
  }

  // Waits until recv would answer at once (a value, a lag notice or Closed) without
  // taking anything, so a caller can race it with a timer and lose no value. Cancellable.
  boost::asio::awaitable<void> ready() {
    co_await state_->wait([this] { return !ready_locked(); });
  }

  // Skips everything pending: the next value received is the next one sent.
  void skip_to_tail() {
    std::lock_guard lock(state_->mutex());
    next_ = state_->tail_;
  }

  // A further receiver at the live tail.
  Receiver resubscribe() const {
    std::lock_guard lock(state_->mutex());
    ++state_->receivers_;
    return Receiver(state_, state_->tail_);
  }

  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)), next_(other.next_) {}
  Receiver& operator=(Receiver&& other) noexcept {
    Receiver moved(std::move(other));
    std::swap(state_, moved.state_);
    std::swap(next_, moved.next_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex());
    --state_->receivers_;
  }

 private:
  friend class Sender<T>;
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_broadcast(std::size_t);
  Receiver(std::shared_ptr<detail::BroadcastState<T>> state, std::uint64_t next)
      : state_(std::move(state)), next_(next) {}

  bool ready_locked() const { return next_ != state_->tail_ || state_->senders_ == 0; }

  std::optional<RecvResult<T>> poll_locked() {
    const std::uint64_t tail = state_->tail_;
    const std::uint64_t capacity = state_->slots_.size();
    if (next_ == tail) {
      if (state_->senders_ == 0) return RecvResult<T>{Closed{}};
      return std::nullopt;
    }
    if (tail - next_ > capacity) {
      const std::uint64_t oldest = tail - capacity;
      const std::uint64_t missed = oldest - next_;
      next_ = oldest;
      return RecvResult<T>{Lagged{missed}};
    }
    const auto& slot = state_->slots_[next_ % capacity];
    ++next_;
    return RecvResult<T>{std::in_place_index<0>, *slot};
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;
};

template <class T>
Receiver<T> Sender<T>::subscribe() const {
  std::lock_guard lock(state_->mutex());
  ++state_->receivers_;
  return Receiver<T>(state_, state_->tail_);
}

// A channel holding the last `capacity` values (at least 1). Capacities above half the
// largest machine word are a programming error.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_broadcast(std::size_t capacity) {
  assert(capacity <= std::numeric_limits<std::size_t>::max() / 2);
  if (capacity == 0) capacity = 1;
  auto state = std::make_shared<detail::BroadcastState<T>>(capacity);
  state->receivers_ = 1;
  return {Sender<T>(state), Receiver<T>(state, 0)};
}

}  // namespace corvane::async
