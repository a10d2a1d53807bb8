#pragma once
// A bounded broadcast channel: one sending side, any number of receivers, each of
// which sees every value sent after it was created. Sending never blocks: a full
// channel overwrites its oldest slot, and a receiver that fell behind by more than the
// capacity is told how many values it missed and resumes at the oldest one still held.
//
// Receivers never take the senders' lock: each keeps its own position and learns from
// the slot of that position alone whether its value is there (the slot records which
// position it holds, so an overwritten slot and one not yet written are told apart
// from the one wanted), then copies the value out under the slot's own spin flag.
// Values should therefore be cheap to copy: a shared pointer, a number. The channel's
// write index is read only to measure a lag and before sleeping, so a receiver close
// behind the sender does not pull the sender's lines to itself. Senders are
// serialised by a lock receivers never take, and a send wakes only the receivers that
// are waiting: a receiver busy draining costs the sender nothing.
//
// Threading: Sender and Receiver may be used from any thread; one Receiver object is
// used by one task at a time. No lock is held while a receiver's task runs.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "async/detail/wait_queue.hpp"
#include "async/detail/zeroed_pages.hpp"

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
// A spin-wait hint to the processor.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// Whether the processor has PREFETCHW: CPUID leaf 0x80000001, ECX bit 8 (PRFCHW), read
// here and not through __builtin_cpu_supports, whose feature names differ between g++
// and clang (clang has no "prfchw").
inline bool has_prefetchw() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 8)) != 0;
}

// Asks for the cache line at `p`, to be written soon, in the state a write needs:
// PREFETCHW where the processor has it, the plain prefetch elsewhere. Written as an
// instruction: g++ inlines a prfchw-targeted __builtin_prefetch into a caller built
// without that target and then emits no prefetch at all.
inline void prefetch_for_write(const void* p) {
  static const bool has_prefetchw = detail::has_prefetchw();
  if (has_prefetchw)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
  else
    __builtin_prefetch(p, 1, 3);
}
#else
// Asks for the cache line at `p`, to be written soon, in the state a write needs.
inline void prefetch_for_write(const void* p) { __builtin_prefetch(p, 1, 3); }
#endif

// An atomic over a plain word whose zero value is all-zero bytes, so that it can live
// in zeroed memory no constructor has written (std::atomic's constructor writes it).
template <class U>
class ZeroedAtomic {
 public:
  U load(std::memory_order order = std::memory_order_seq_cst) const { return ref().load(order); }
  void store(U value, std::memory_order order = std::memory_order_seq_cst) { ref().store(value, order); }
  U exchange(U value, std::memory_order order = std::memory_order_seq_cst) { return ref().exchange(value, order); }

 private:
  std::atomic_ref<U> ref() const { return std::atomic_ref<U>(const_cast<U&>(word_)); }
  alignas(std::atomic_ref<U>::required_alignment) U word_;
};

template <class T>
class BroadcastState : public WaitQueue {
 public:
  static constexpr std::size_t kCacheLine = 64;

  // One ring slot. `filled` is the position held plus one (0: never written); it is
  // written under the flag with the value and read without it, so a receiver can see
  // whether the slot holds its position, an older one (not sent yet) or a newer one
  // (overwritten) without writing the slot's line. The flag is held only to move a
  // value in or copy it out. A slot has a cache line to itself: a receiver close behind
  // the sender reads one slot while the sender fills the next, and on a shared line
  // each would take the line from the other every value.
  //
  // The ring starts as zeroed memory that no constructor writes (see zeroed_pages.hpp):
  // all-zero bytes are a slot never written, and its value is constructed by the first
  // write, so a ring's pages are committed as the sender first reaches them. A slot
  // holds a value exactly when `filled` is not 0.
  struct alignas(kCacheLine) Slot {
    ZeroedAtomic<bool> busy;
    ZeroedAtomic<std::uint64_t> filled;
    alignas(T) unsigned char storage[sizeof(T)];

    T& value() { return *std::launder(reinterpret_cast<T*>(storage)); }

    void lock() {
      for (int spins = 0; busy.exchange(true, std::memory_order_acquire); ++spins)
        if (spins > 64) std::this_thread::yield();
    }
    void unlock() { busy.store(false, std::memory_order_release); }
    // The value at `wanted`, or nothing when the slot holds another position.
    std::optional<T> copy_if_at(std::uint64_t wanted) {
      lock();
      std::optional<T> copy;
      if (filled.load(std::memory_order_relaxed) == wanted + 1) copy.emplace(value());
      unlock();
      return copy;
    }
    // Stores `fresh` at `at`; answers the value it replaced.
    std::optional<T> replace(std::uint64_t at, T fresh) {
      std::optional<T> old;
      lock();
      if (filled.load(std::memory_order_relaxed) == 0) {
        std::construct_at(reinterpret_cast<T*>(storage), std::move(fresh));
      } else {
        old.emplace(std::move(value()));
        value() = std::move(fresh);
      }
      filled.store(at + 1, std::memory_order_release);
      unlock();
      return old;
    }
  };
  static_assert(std::is_trivially_default_constructible_v<Slot> && std::is_trivially_destructible_v<Slot>);
  static_assert(alignof(Slot) == kCacheLine, "zeroed memory starts at a cache line, no further");

  explicit BroadcastState(std::size_t capacity)
      : slots_(static_cast<Slot*>(allocate_zeroed(ring_bytes(capacity)))),
        capacity_(capacity),
        power_of_two_(std::has_single_bit(capacity)) {}
  // Slots are written in order from the first, so those below the tail (all of them
  // once it has gone round) hold a value.
  ~BroadcastState() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      const std::uint64_t written = std::min(tail_.load(std::memory_order_relaxed), capacity_);
      for (std::uint64_t i = 0; i < written; ++i) std::destroy_at(&slots_[i].value());
    }
    free_zeroed(slots_, ring_bytes(capacity_));
  }
  static std::size_t ring_bytes(std::size_t capacity) {
    if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(Slot)) throw std::bad_alloc();
    return capacity * sizeof(Slot);
  }
  BroadcastState(const BroadcastState&) = delete;
  BroadcastState& operator=(const BroadcastState&) = delete;

  static constexpr std::uint64_t kPrefetchAhead = 4;

  std::uint64_t capacity() const { return capacity_; }
  // The slot of a position: a mask for the usual power-of-two capacities, where a
  // division would cost as much as the rest of a receive.
  Slot& slot(std::uint64_t position) {
    return slots_[power_of_two_ ? position & (capacity_ - 1) : position % capacity_];
  }

  // Writes the value at the tail; under send_mutex_ (or the sending owner's own lock).
  // The slot a few positions ahead was last written by a receiver taking its flag, a
  // lap ago: asking for that line now means it is here when its turn comes, and the
  // flag is taken without a wait.
  void write_locked(T value) {
    const std::uint64_t position = tail_.load(std::memory_order_relaxed);
    prefetch_for_write(&slot(position + kPrefetchAhead));
    // The value that falls out of the ring is released here, outside the slot's flag.
    auto old = slot(position).replace(position, std::move(value));
    tail_.store(position + 1, std::memory_order_seq_cst);
    old.reset();
  }

  // Wakes the receivers that wait, if any. Pairs with still_waiting() below: the tail
  // is stored before `waiting_` is read, and `waiting_` raised before the tail is
  // read, so a receiver either sees the new value or is woken. Both sides need the
  // store before the load, which only sequential consistency gives: with a release
  // store of the tail the sender's read of `waiting_` could be answered before the
  // store is seen, and a receiver that starts to wait in between would sleep on a
  // value already sent. The tail's line stays with the sender (receivers read it only
  // to measure a lag, to watch sparsely and before they sleep), so the store is cheap.
  void wake_waiting() {
    if (waiting_.load(std::memory_order_seq_cst) == 0) return;
    std::vector<Waiter> ready;
    {
      std::lock_guard lock(mutex());
      take_all_locked(ready);
      waiting_.store(0, std::memory_order_relaxed);
    }
    post_completions(std::move(ready));
  }

  // Under mutex(), at the start of a receiver's wait.
  bool still_waiting(std::uint64_t next) {
    waiting_.fetch_add(1, std::memory_order_seq_cst);
    if (tail_.load(std::memory_order_seq_cst) != next || senders_.load(std::memory_order_seq_cst) == 0) {
      waiting_.fetch_sub(1, std::memory_order_relaxed);
      return false;
    }
    return true;
  }

  // Fields grouped by who writes them, a cache line per group, so that a receiver
  // reading the ring's shape, or a sender reading `waiting_`, does not take the line
  // the other side is writing. Read-mostly: the ring and the counts of both sides, on
  // a line apart from the wait queue's lock, which receivers take as they sleep.
  alignas(kCacheLine) Slot* const slots_;
  const std::uint64_t capacity_;
  const bool power_of_two_;
  std::atomic<std::size_t> receivers_{0};
  std::atomic<std::size_t> senders_{1};
  // Written by senders. The tail is read by receivers only to measure a lag, to watch
  // for a value (sparsely) and before they sleep, the lock by senders only: apart, a
  // receiver reading the tail does not take the lock's line from the sender between
  // its lock, its write and its unlock.
  alignas(kCacheLine) std::atomic<std::uint64_t> tail_{0};  // position of the next value to be written
  alignas(kCacheLine) std::mutex send_mutex_;
  // Written by receivers as they start to wait: those registered since the last wake
  // (a cancelled one stays counted until then, which costs one needless lock).
  alignas(kCacheLine) std::atomic<std::size_t> waiting_{0};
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
    {
      std::lock_guard lock(state_->send_mutex_);
      state_->write_locked(std::move(value));
    }
    state_->wake_waiting();
    return state_->receivers_.load(std::memory_order_relaxed);
  }

  // send() for an owner that already keeps every send on this channel apart, under a
  // lock of its own that each send holds throughout (the bus's topic lock, say): the
  // channel's lock would only repeat it. Never mixed with send() on the same channel.
  std::size_t send_under_own_lock(T value) {
    state_->write_locked(std::move(value));
    state_->wake_waiting();
    return state_->receivers_.load(std::memory_order_relaxed);
  }

  // A receiver positioned at the live tail.
  Receiver<T> subscribe() const;

  std::size_t receiver_count() const { return state_->receivers_.load(); }

  Sender(const Sender& other) : state_(other.state_) { state_->senders_.fetch_add(1); }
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
    if (state_->senders_.fetch_sub(1) == 1) state_->wake_all();
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class Receiver {
 public:
  // The next value, a lag notice, or Closed; nullopt when nothing is ready yet.
  std::optional<RecvResult<T>> try_recv() {
    for (;;) {
      auto& slot = state_->slot(next_);
      const std::uint64_t filled = slot.filled.load(std::memory_order_acquire);
      if (filled == next_ + 1) {
        auto value = slot.copy_if_at(next_);
        // Overwritten since `filled` was read: the lag is counted on the next round.
        if (!value) continue;
        ++next_;
        return RecvResult<T>{std::in_place_index<0>, std::move(*value)};
      }
      if (filled > next_ + 1) {
        // Overwritten: position filled - 1 is written, so the tail is at least past
        // it even when its store is not seen yet.
        const std::uint64_t tail = std::max(state_->tail_.load(std::memory_order_acquire), filled);
        const std::uint64_t oldest = tail - state_->capacity();
        const std::uint64_t missed = oldest - next_;
        next_ = oldest;
        return RecvResult<T>{Lagged{missed}};
      }
      // Not sent yet. Every sender gone: whatever they sent is visible by now, so a
      // slot still empty at this position means nothing more is coming.
      if (state_->senders_.load(std::memory_order_acquire) == 0) {
        if (slot.filled.load(std::memory_order_acquire) == filled) return RecvResult<T>{Closed{}};
        continue;
      }
      return std::nullopt;
    }
  }

  // Waits for the next value, a lag notice, or Closed. Cancellable.
  boost::asio::awaitable<RecvResult<T>> recv() {
    if (auto r = try_recv()) co_return std::move(*r);
    // A receiver that has caught up watches the tail for a moment before it sleeps: a
    // busy sender's next value is usually that close, and waking a sleeping receiver
    // costs the sender far more than the watching costs the receiver. It takes the
    // values that came meanwhile as a run (see watch_briefly). Not within a run of
    // chained steps, whose sender is mostly a step queued behind this one.
    if (!detail::draining_here())
      if (auto r = watch_briefly()) co_return std::move(*r);
    for (;;) {
      auto state = state_;
      co_await state->wait([state = state.get(), next = next_] { return state->still_waiting(next); });
      if (auto r = try_recv()) co_return std::move(*r);
    }
  }

  // Waits until recv would answer at once (a value, a lag notice or Closed) without
  // taking anything, so a caller can race it with a timer and lose no value. Cancellable.
  boost::asio::awaitable<void> ready() {
    auto state = state_;
    co_await state->wait([state = state.get(), next = next_] { return state->still_waiting(next); });
  }

  // The same wait as an operation for any completion token: with `deferred` it can lose
  // a race without throwing (see deadline.hpp).
  template <class Token>
  auto async_ready(Token&& token) {
    return state_->async_wait([state = state_.get(), next = next_] { return state->still_waiting(next); }, 0,
                              std::forward<Token>(token));
  }
  // Whether recv would answer at once.
  bool is_ready() const {
    return state_->tail_.load(std::memory_order_acquire) != next_ || state_->senders_.load() == 0;
  }
  // Skips everything pending: the next value received is the next one sent.
  void skip_to_tail() { next_ = state_->tail_.load(std::memory_order_acquire); }

  // A further receiver at the live tail.
  Receiver resubscribe() const {
    state_->receivers_.fetch_add(1);
    return Receiver(state_, state_->tail_.load());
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
    if (state_) state_->receivers_.fetch_sub(1);
  }

 private:
  friend class Sender<T>;
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_broadcast(std::size_t);
  Receiver(std::shared_ptr<detail::BroadcastState<T>> state, std::uint64_t next)
      : state_(std::move(state)), next_(next) {}

  // About a microsecond of watching for values; what try_recv answers once they came.
  // A receiver that took each value as it came would then read the slot the sender
  // fills next, and the tail, taking those lines from it on every send. So the watch
  // waits for a run: every few pauses it reads the slot of the last of the next few
  // values (at most half the ring, so that waiting for them never costs a lag), which
  // the sender writes once, and takes the run when that slot holds its value or a later
  // one (every slot before it is then filled too); at the end of the watch it reads the
  // tail once and takes whatever came. The run is then read from slots the sender is
  // done with. A value that comes during the watch may so wait for the rest of it.
  std::optional<RecvResult<T>> watch_briefly() {
    const std::uint64_t run = std::clamp<std::uint64_t>(state_->capacity() / 2, 1, kRun);
    auto& last_of_run = state_->slot(next_ + run - 1);
    for (int i = 1; i <= kWatchRounds; ++i) {
      detail::cpu_relax();
      if (i % kWatchEvery == 0 && last_of_run.filled.load(std::memory_order_acquire) >= next_ + run)
        return try_recv();
    }
    if (state_->tail_.load(std::memory_order_relaxed) != next_) return try_recv();
    return std::nullopt;
  }
  static constexpr int kWatchEvery = 8;
  static constexpr int kWatchRounds = 48;
  static constexpr std::uint64_t kRun = 8;

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;
};

template <class T>
Receiver<T> Sender<T>::subscribe() const {
  state_->receivers_.fetch_add(1);
  return Receiver<T>(state_, state_->tail_.load());
}

// A channel holding the last `capacity` values (at least 1). Capacities above half the
// largest machine word are a programming error.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_broadcast(std::size_t capacity) {
  assert(capacity <= std::numeric_limits<std::size_t>::max() / 2);
  if (capacity == 0) capacity = 1;
  auto state = std::make_shared<detail::BroadcastState<T>>(capacity);
  state->receivers_.store(1);
  return {Sender<T>(state), Receiver<T>(state, 0)};
}

}  // namespace corvane::async
