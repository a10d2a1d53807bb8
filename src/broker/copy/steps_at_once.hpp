#pragma once
// Many steps started at the same moment, each a task of its own, and one wait for all
// of them. `start` runs a step at once on the calling thread until it first waits (a
// read that answers from memory never does): a step that ends there costs no queued
// start or completion, and only the steps that do wait stay alive, each resumed by what
// it waits for, so a slow step holds up only itself. The caller then waits for the ones
// still running, with a deadline or a cancellation of its own if it likes.
//
// A step's result (or its exception) is kept in its slot, taken once by the caller;
// a step that ends after the caller stopped waiting keeps its result to itself.
//
// A step's task is the one co_spawn would make (Asio's coroutine thread, with a
// cancellation slot of its own), started without co_spawn's queued start and completion.
//
// Threading: `start` and `cancel` from one task on `ex`, the executor every step runs
// on (`cancel` passes a terminal cancellation to every step still running, and a
// cancellation is emitted on the executor of the operation it cancels); the other
// members are safe from any thread.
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

namespace corvane::broker::copy {

// What a step of `void` keeps in its slot.
struct StepEnded {};

template <class T>
class StepsAtOnce final : public async::detail::WaitQueue {
  using Kept = std::conditional_t<std::is_void_v<T>, StepEnded, T>;

 public:
  // Called with a step's index and exception once it throws, whenever that is.
  using OnCrash = std::function<void(std::size_t, std::exception_ptr)>;

  static std::shared_ptr<StepsAtOnce> make(std::size_t count, OnCrash on_crash = {}) {
    return std::shared_ptr<StepsAtOnce>(new StepsAtOnce(count, std::move(on_crash)));
  }

  // Starts step `i` (once per index) and runs it until it first waits or ends.
  void start(const boost::asio::any_io_executor& ex, std::size_t i, boost::asio::awaitable<T> step) {
    using Thread = boost::asio::detail::awaitable_thread<boost::asio::any_io_executor>;
    // A step that ended here hands its signal (and the memory of its slot's handler) on
    // to the next one; only the steps that wait hold one each.
    auto* signal = spare_ ? std::exchange(spare_, nullptr)
                          : signals_.emplace_back(std::make_unique<boost::asio::cancellation_signal>()).get();
    signal_of_[i] = signal;
    auto slot = signal->slot();
    auto self = std::static_pointer_cast<StepsAtOnce>(shared_from_this());
    Thread thread(entry(std::move(self), i, std::move(step)), ex, slot, boost::asio::cancellation_state(slot));
    {
      std::lock_guard lock(mutex());
      launching_ = i;
      launcher_ = std::this_thread::get_id();
      ended_in_launch_ = false;
    }
    thread.launch();
    std::lock_guard lock(mutex());
    launching_ = kNone;
    // Only a step whose task ended on this thread, inside launch, is surely done with
    // its signal; one resumed elsewhere may still be unwinding there.
    if (ended_in_launch_) spare_ = signal;
  }

  // Completes once every started step ended (at once when they all did), with
  // operation_aborted when cancelled through the handler's slot; the steps go on.
  template <class Token>
  auto async_all_ended(Token&& token) {
    return async_wait([self = this] { return self->left_ > 0; }, 0, std::forward<Token>(token));
  }

  // Whether every started step ended.
  bool all_ended() const {
    std::lock_guard lock(mutex());
    return left_ == 0;
  }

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
    std::vector<std::size_t> running;
    {
      std::lock_guard lock(mutex());
      for (std::size_t i = 0; i < ended_.size(); ++i)
        if (!ended_[i]) running.push_back(i);
    }
    for (auto i : running) signal_of_[i]->emit(boost::asio::cancellation_type::terminal);
  }

  bool ended(std::size_t i) const {
    std::lock_guard lock(mutex());
    return ended_[i];
  }

  // Step i's result, once, if it ended without throwing.
  std::optional<Kept> take(std::size_t i) {
    std::lock_guard lock(mutex());
    return std::exchange(kept_[i], std::nullopt);
  }

  // The first exception of a step that threw, in index order; null when none did.
  std::exception_ptr first_crash() const {
    std::lock_guard lock(mutex());
    for (const auto& e : crashes_)
      if (e) return e;
    return nullptr;
  }

 private:
  StepsAtOnce(std::size_t count, OnCrash on_crash)
      : signal_of_(count, nullptr), ended_(count, false), kept_(count), crashes_(count), left_(count),
        on_crash_(std::move(on_crash)) {}

  // The bottom frame of a step's task: its result into its slot.
  static boost::asio::awaitable<boost::asio::detail::awaitable_thread_entry_point> entry(
      std::shared_ptr<StepsAtOnce> self, std::size_t i, boost::asio::awaitable<T> step) {
    std::optional<Kept> kept;
    std::exception_ptr crash;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(step);
        kept.emplace();
      } else {
        kept.emplace(co_await std::move(step));
      }
    } catch (...) {
      crash = std::current_exception();
    }
    self->finish(i, std::move(kept), crash);
  }

  void finish(std::size_t i, std::optional<Kept> kept, std::exception_ptr crash) {
    std::vector<async::detail::Waiter> woken;
    {
      std::lock_guard lock(mutex());
      ended_[i] = true;
      if (launching_ == i && launcher_ == std::this_thread::get_id()) ended_in_launch_ = true;
      kept_[i] = std::move(kept);
      crashes_[i] = crash;
      if (--left_ == 0) take_all_locked(woken);
    }
    if (crash && on_crash_) {
      try {
        on_crash_(i, crash);
      } catch (...) {  // a hook that fails must not unwind the step's own task
      }
    }
    for (auto& w : woken) async::detail::post_completion(std::move(w), {});
  }

  // Touched only by the task that starts and cancels the steps.
  std::vector<std::unique_ptr<boost::asio::cancellation_signal>> signals_;
  std::vector<boost::asio::cancellation_signal*> signal_of_;  // per step
  boost::asio::cancellation_signal* spare_ = nullptr;          // of a step that ended in start
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t launching_ = kNone;                          // under mutex(): the step in start
  std::thread::id launcher_;                               // under mutex()
  bool ended_in_launch_ = false;                           // under mutex()
  std::vector<bool> ended_;                                // under mutex()
  std::vector<std::optional<Kept>> kept_;                  // under mutex()
  std::vector<std::exception_ptr> crashes_;                // under mutex()
  std::size_t left_;                                       // under mutex()
  OnCrash on_crash_;
};

// `step(i)` for every i below `count`, all started at once (see StepsAtOnce); the first
// exception in index order is thrown once all ended. `step` must outlive the wait.
template <class Step>
boost::asio::awaitable<void> each_at_once(std::size_t count, Step& step) {
  if (count == 0) co_return;
  auto ex = co_await boost::asio::this_coro::executor;
  auto steps = StepsAtOnce<void>::make(count);
  for (std::size_t i = 0; i < count; ++i) steps->start(ex, i, step(i));
  if (!steps->all_ended()) co_await steps->wait_all();
  if (auto e = steps->first_crash()) std::rethrow_exception(e);
}

}  // namespace corvane::broker::copy
