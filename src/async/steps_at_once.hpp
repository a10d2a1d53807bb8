#pragma once
// Many steps started at the same moment, each a task of its own, and one wait for all
// of them. `start` runs a step at once on the calling thread until it first waits (a
// read that answers from memory never does): a step that ends there costs no queued
// start or completion, and only the steps that do wait stay alive, each resumed by what
// it waits for, so a slow step holds up only itself. The caller then waits for the ones
// still running, with a deadline or a cancellation of its own if it likes.
//
// A step's result (or its exception) is kept in its slot, taken once by the caller;
// a step that ends after the caller stopped waiting keeps its result to itself. A step
// can also be an operation and a plain function that takes its result on the same task,
// which saves the coroutine frame of a step that only awaits one operation and goes on.
//
// A step's task is the one co_spawn would make (Asio's coroutine thread, with a
// cancellation slot of its own), started without co_spawn's queued start and completion.
//
// Threading: `start` and `cancel` from one task on `ex`, the executor every step runs
// on (`cancel` passes a terminal cancellation to every step still running, and a
// cancellation is emitted on the executor of the operation it cancels); the other
// members are safe from any thread.
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

// What a step of `void` keeps in its slot.
struct StepEnded {};

template <class T>
class StepsAtOnce final : public detail::WaitQueue {
  using Kept = std::conditional_t<std::is_void_v<T>, StepEnded, T>;

 public:
  // Called with a step's index and exception once it throws, whenever that is.
  using OnCrash = std::function<void(std::size_t, std::exception_ptr)>;

  static std::shared_ptr<StepsAtOnce> make(std::size_t count, OnCrash on_crash = {}) {
    return std::shared_ptr<StepsAtOnce>(new StepsAtOnce(count, std::move(on_crash)));
  }

  // Starts step `i` (once per index) and runs it until it first waits or ends.
  void start(const boost::asio::any_io_executor& ex, std::size_t i, boost::asio::awaitable<T> step) {
    start(ex, i, std::move(step), Pass{});
  }

  // Starts step `i` as an operation and what follows it: `op` runs as `start` runs a
  // step, and once it ends `then` takes its result (nothing for an `op` of void), on the
  // same task; what `then` answers is the step's result, what either throws its crash.
  // The step costs one coroutine frame less than one that awaits `op` and goes on.
  template <class R, class Then>
  void start(const boost::asio::any_io_executor& ex, std::size_t i, boost::asio::awaitable<R> op, Then then) {
    using Thread = boost::asio::detail::awaitable_thread<boost::asio::any_io_executor>;
    // A step that ended here hands its signal (and the memory of its slot's handler) on
    // to the next one; only the steps that wait hold one each.
    if (!spare_) spare_ = &slots_[signals_used_++].own;
    auto* signal = std::exchange(spare_, nullptr);
    slots_[i].signal = signal;
    auto slot = signal->slot();
    Thread thread(entry(std::static_pointer_cast<StepsAtOnce>(shared_from_this()), i, std::move(op), std::move(then)),
                  ex, slot, boost::asio::cancellation_state(slot));
    // Marks the step in launch on this thread, for `finish` to see without a lock: no
    // other thread ever sees its own mark name this step.
    ended_in_launch_ = false;
    {
      const Marked marked(Launch{this, i});
      thread.launch();
    }
    // Only a step whose task ended on this thread, inside launch, is surely done with
    // its signal; one resumed elsewhere may still be unwinding there.
    if (ended_in_launch_) spare_ = signal;
  }

  // Completes once every started step ended (at once when they all did), with
  // operation_aborted when cancelled through the handler's slot; the steps go on.
  template <class Token>
  auto async_all_ended(Token&& token) {
    return async_wait([self = this] { return self->left_.load(std::memory_order_acquire) > 0; }, 0,
                      std::forward<Token>(token));
  }

  // Whether every started step ended.
  bool all_ended() const { return left_.load(std::memory_order_acquire) == 0; }

  // Waits for every step; a cancellation of the caller is passed on to the steps, and
  // the wait still lasts until all ended, then throws operation_aborted.
  boost::asio::awaitable<void> wait_all() {
    bool cancelled = false;
    for (;;) {
      boost::system::error_code ec;
      co_await async_all_ended(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (!ec) break;
      cancelled = true;
      cancel();
      co_await boost::asio::this_coro::reset_cancellation_state();
    }
    if (cancelled) throw boost::system::system_error(boost::asio::error::operation_aborted);
  }

  void cancel() {
    for (auto& s : slots_)
      if (!s.ended.load(std::memory_order_acquire) && s.signal)
        s.signal->emit(boost::asio::cancellation_type::terminal);
  }

  bool ended(std::size_t i) const { return slots_[i].ended.load(std::memory_order_acquire); }

  // Step i's result, once, if it ended without throwing.
  std::optional<Kept> take(std::size_t i) {
    auto& s = slots_[i];
    if (!s.ended.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(mutex());
    return std::exchange(s.kept, std::nullopt);
  }

  // The first exception of a step that threw, in index order; null when none did.
  std::exception_ptr first_crash() const {
    for (const auto& s : slots_)
      if (s.ended.load(std::memory_order_acquire) && s.crash) return s.crash;
    return nullptr;
  }

 private:
  // The `then` of a plain step: its result as it is.
  struct Pass {};

  // What each step keeps, side by side.
  struct Slot {
    boost::asio::cancellation_signal* signal = nullptr;  // of its task, once started: its own or a spare one
    boost::asio::cancellation_signal own;                // lent to the first step that needs one
    // Set once the two below are written; neither is written again, so a reader that
    // sees it set reads them without a lock (the result is taken under mutex()).
    std::atomic<bool> ended = false;
    std::optional<Kept> kept;
    std::exception_ptr crash;
  };

  // The step in launch on this thread, if any (see start).
  struct Launch {
    const StepsAtOnce* steps = nullptr;
    std::size_t index = 0;
  };
  static inline thread_local Launch launching;
  struct Marked {
    Launch outer;
    explicit Marked(Launch now) : outer(std::exchange(launching, now)) {}
    ~Marked() { launching = outer; }
  };

  StepsAtOnce(std::size_t count, OnCrash on_crash) : slots_(count), left_(count), on_crash_(std::move(on_crash)) {}

  // The bottom frame of a step's task: `op`, then `then`, its result into its slot.
  template <class R, class Then>
  static boost::asio::awaitable<boost::asio::detail::awaitable_thread_entry_point> entry(
      std::shared_ptr<StepsAtOnce> self, std::size_t i, boost::asio::awaitable<R> op, Then then) {
    std::optional<Kept> kept;
    std::exception_ptr crash;
    try {
      if constexpr (std::is_same_v<Then, Pass>) {
        if constexpr (std::is_void_v<T>) {
          co_await std::move(op);
          kept.emplace();
        } else {
          kept.emplace(co_await std::move(op));
        }
      } else if constexpr (std::is_void_v<R>) {
        co_await std::move(op);
        if constexpr (std::is_void_v<T>) {
          then();
          kept.emplace();
        } else {
          kept.emplace(then());
        }
      } else {
        if constexpr (std::is_void_v<T>) {
          then(co_await std::move(op));
          kept.emplace();
        } else {
          kept.emplace(then(co_await std::move(op)));
        }
      }
    } catch (...) {
      crash = std::current_exception();
    }
    self->finish(i, std::move(kept), crash);
  }

  void finish(std::size_t i, std::optional<Kept> kept, std::exception_ptr crash) {
    // Only the thread launching step i sees this mark, and only while in launch.
    if (launching.steps == this && launching.index == i) ended_in_launch_ = true;
    auto& s = slots_[i];
    s.kept = std::move(kept);
    s.crash = crash;
    s.ended.store(true, std::memory_order_release);
    // The last one wakes the waiters; a wait that begins later sees none left (it reads
    // the count under the same lock).
    std::vector<detail::Waiter> woken;
    if (left_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(mutex());
      take_all_locked(woken);
    }
    if (crash && on_crash_) {
      try {
        on_crash_(i, crash);
      } catch (...) {  // a hook that fails must not unwind the step's own task
      }
    }
    for (auto& w : woken) detail::post_completion(std::move(w), {});
  }

  // Touched only by the task that starts and cancels the steps (and, for
  // ended_in_launch_, by a step's finish inside that task's launch of it).
  std::size_t signals_used_ = 0;  // slots whose own signal was lent
  boost::asio::cancellation_signal* spare_ = nullptr;  // of a step that ended in start
  bool ended_in_launch_ = false;
  std::vector<Slot> slots_;  // per step
  std::atomic<std::size_t> left_;  // steps not ended
  OnCrash on_crash_;
};

// `begin(steps, ex, i)` for every i below `count`, each starting step i of `steps` on
// `ex` with either form of start, all at once (see StepsAtOnce); the first exception in
// index order is thrown once all ended. `begin` must outlive the wait.
template <class Begin>
boost::asio::awaitable<void> each_begun_at_once(std::size_t count, Begin& begin) {
  if (count == 0) co_return;
  auto ex = co_await boost::asio::this_coro::executor;
  auto steps = StepsAtOnce<void>::make(count);
  for (std::size_t i = 0; i < count; ++i) begin(*steps, ex, i);
  if (!steps->all_ended()) co_await steps->wait_all();
  if (auto e = steps->first_crash()) std::rethrow_exception(e);
}

// `step(i)` for every i below `count`, all started at once (see StepsAtOnce); the first
// exception in index order is thrown once all ended. `step` must outlive the wait.
template <class Step>
boost::asio::awaitable<void> each_at_once(std::size_t count, Step& step) {
  auto begin = [&step](StepsAtOnce<void>& steps, const boost::asio::any_io_executor& ex, std::size_t i) {
    steps.start(ex, i, step(i));
  };
  co_await each_begun_at_once(count, begin);
}

}  // namespace corvane::async
