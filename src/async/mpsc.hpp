#pragma once
// An unbounded multi-producer, single-consumer queue. Sending never waits: it is a
// push under a mutex. The one receiver takes items in the order they were sent; once
// every sender is gone, or the queue was closed, it drains what is left and then
// answers Closed. An empty queue that is still open is never the end.
//
// A send takes the waiting receiver off the list under the same lock as its push (and
// the close likewise), so a receiver that waited is only ever woken for an item it has
// not yet taken, or for the close: had the waking thread let go of the lock between
// the push and the wake, the receiver could take the item meanwhile, wait again, and
// then be woken by that send for nothing.
//
// Threading: senders are copyable and usable from any thread; the receiver is used by
// one task at a time.
#include <cassert>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "async/broadcast.hpp"  // Closed
#include "async/detail/wait_queue.hpp"

namespace corvane::async {

namespace detail {
template <class T>
class MpscState : public WaitQueue {
 public:
  std::deque<T> items_;     // under mutex()
  std::size_t senders_ = 0;  // under mutex()
  bool closed_ = false;      // under mutex(): no more sends are taken
};
}  // namespace detail

template <class T>
class MpscSender {
 public:
  // False (the item is dropped) once the queue is closed or the receiver is gone. An
  // item handed over as an rvalue is moved once, into the queue.
  bool send(T&& item) const { return push(std::move(item)); }
  bool send(const T& item) const { return push(item); }

  MpscSender(const MpscSender& other) : state_(other.state_) { acquire(); }
  MpscSender& operator=(const MpscSender& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      acquire();
    }
    return *this;
  }
  MpscSender(MpscSender&& other) noexcept = default;
  MpscSender& operator=(MpscSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~MpscSender() { release(); }

  // Lets go of this sender early; the queue closes when the last one goes.
  void reset() { release(); }

 private:
  template <class U>
  friend auto make_mpsc();
  explicit MpscSender(std::shared_ptr<detail::MpscState<T>> s) : state_(std::move(s)) { acquire(); }
  template <class U>
  bool push(U&& item) const {
    if (!state_) return false;
    std::vector<detail::Waiter> woken;
    {
      std::lock_guard lock(state_->mutex());
      if (state_->closed_) return false;
      state_->items_.push_back(std::forward<U>(item));
      state_->take_all_locked(woken);
    }
    detail::post_completions(std::move(woken));
    return true;
  }
  void acquire() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex());
    ++state_->senders_;
  }
  void release() {
    if (!state_) return;
    std::vector<detail::Waiter> woken;
    {
      std::lock_guard lock(state_->mutex());
      if (--state_->senders_ == 0) {
        state_->closed_ = true;
        state_->take_all_locked(woken);
      }
    }
    detail::post_completions(std::move(woken));
    state_.reset();
  }
  std::shared_ptr<detail::MpscState<T>> state_;
};

template <class T>
class MpscReceiver {
 public:
  // The next item, or Closed once the queue is closed and empty. Cancellable.
  boost::asio::awaitable<std::variant<T, Closed>> recv() {
    auto state = state_;
    for (;;) {
      co_await state->wait([s = state.get()] { return s->items_.empty() && !s->closed_; });
      if (auto next = poll()) co_return std::move(*next);
    }
  }

  // Waits until an item is queued or the queue is closed, taking nothing, as an
  // operation for any completion token (with `deferred` it can lose a race quietly).
  // Its handler may find the queue empty and open all the same when anything but this
  // wait took the item meanwhile: read the queue with poll() and wait again then.
  template <class Token>
  auto async_wait_ready(Token&& token) {
    return state_->async_wait([s = state_.get()] { return s->items_.empty() && !s->closed_; }, 0,
                              std::forward<Token>(token));
  }
  // Whether recv would answer at once (an item is queued, or the queue is closed).
  bool is_ready() const {
    std::lock_guard lock(state_->mutex());
    return !state_->items_.empty() || state_->closed_;
  }
  // Waits until recv would answer at once, taking nothing. Cancellable.
  boost::asio::awaitable<void> ready() {
    auto state = state_;
    co_await state->wait([s = state.get()] { return s->items_.empty() && !s->closed_; });
  }
  // Without waiting: the next item, Closed once the queue is closed and empty, nothing
  // while it is empty and open.
  std::optional<std::variant<T, Closed>> poll() {
    std::lock_guard lock(state_->mutex());
    if (state_->items_.empty()) {
      if (!state_->closed_) return std::nullopt;
      return std::variant<T, Closed>{Closed{}};
    }
    std::optional<std::variant<T, Closed>> out(std::in_place, std::in_place_index<0>, std::move(state_->items_.front()));
    state_->items_.pop_front();
    return out;
  }

  // The next item when one is queued, without waiting.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex());
    if (state_->items_.empty()) return std::nullopt;
    std::optional<T> out(std::move(state_->items_.front()));
    state_->items_.pop_front();
    return out;
  }

  // Without waiting: every queued item at once, in order, for a task that takes many in
  // a row. `out` must be empty; the queue's storage is traded for it, so nothing is
  // moved. False once the queue is closed and empty (nothing more comes); true with
  // `out` still empty while the queue is empty and open.
  bool take_all(std::deque<T>& out) {
    assert(out.empty());
    std::lock_guard lock(state_->mutex());
    if (state_->items_.empty()) return !state_->closed_;
    state_->items_.swap(out);
    return true;
  }

  // Takes no more sends; what is queued can still be received.
  void close() {
    std::vector<detail::Waiter> woken;
    {
      std::lock_guard lock(state_->mutex());
      state_->closed_ = true;
      state_->take_all_locked(woken);
    }
    detail::post_completions(std::move(woken));
  }

  MpscReceiver(MpscReceiver&&) noexcept = default;
  MpscReceiver& operator=(MpscReceiver&&) noexcept = default;
  ~MpscReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex());
    state_->closed_ = true;
    state_->items_.clear();
  }

 private:
  template <class U>
  friend auto make_mpsc();
  explicit MpscReceiver(std::shared_ptr<detail::MpscState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::MpscState<T>> state_;
};

template <class T>
auto make_mpsc() {
  auto state = std::make_shared<detail::MpscState<T>>();
  return std::pair<MpscSender<T>, MpscReceiver<T>>{MpscSender<T>(state), MpscReceiver<T>(state)};
}

}  // namespace corvane::async
