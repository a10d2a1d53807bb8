#pragma once
// Many steps begun at once on as few tasks as their waits need. A task runs a step, and
// when that step ends it begins the next one not yet begun; the caller starts a new task
// only while steps are left and the tasks it started wait. Steps that never wait (reads
// answered from memory) so all run on one task, one after another, with none of the cost
// of a task each; a step that waits holds up only its own task, and the caller begins the
// steps after it on another at once. Every step is begun without waiting for any other's
// end, as with StepsAtOnce, and a step's crash is thrown once all ended.
//
// With `turn_every`, after every that many tasks started while steps are left, the caller
// goes to the back of the executor's queue before it starts more: the tasks whose waits
// are over by then end their steps and take on the next ones, and the memory the ended
// steps let go of serves the new ones, rather than every step of a large set being in
// flight together.
//
// Threading: the caller's task starts the tasks on its executor; each step runs on one of
// them; every step's index is taken by exactly one task.
#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

namespace detail {

class FewTasks final : public detail::WaitQueue {
 public:
  explicit FewTasks(std::size_t count) : count_(count), left_(count) {}

  // The next step not yet begun, or `count` when none is left.
  std::size_t take() {
    const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    return i < count_ ? i : count_;
  }
  bool all_begun() const { return next_.load(std::memory_order_relaxed) >= count_; }
  std::size_t count() const { return count_; }

  void ended(std::size_t i, std::exception_ptr crash) {
    if (crash) {
      std::lock_guard lock(mutex());
      if (!crash_ || i < crash_index_) {
        crash_ = crash;
        crash_index_ = i;
      }
    }
    if (left_.fetch_sub(1, std::memory_order_acq_rel) == 1) wake_all();
  }

  template <class Token>
  auto async_all_ended(Token&& token) {
    return async_wait([self = this] { return self->left_.load(std::memory_order_acquire) > 0; }, 0,
                      std::forward<Token>(token));
  }
  bool all_ended() const { return left_.load(std::memory_order_acquire) == 0; }

  // Only the caller's task touches the signals: it starts the tasks and cancels them.
  boost::asio::cancellation_signal& new_signal() { return signals_.emplace_back(); }
  void cancel() {
    for (auto& s : signals_) s.emit(boost::asio::cancellation_type::terminal);
  }

  std::exception_ptr first_crash() {
    std::lock_guard lock(mutex());
    return crash_;
  }

 private:
  const std::size_t count_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> left_;
  std::exception_ptr crash_;
  std::size_t crash_index_ = 0;
  std::deque<boost::asio::cancellation_signal> signals_;  // one per task started
};

// The bottom frame of one task: steps taken one after another until none is left.
template <class Step>
boost::asio::awaitable<boost::asio::detail::awaitable_thread_entry_point> few_tasks_entry(
    std::shared_ptr<FewTasks> tasks, Step* step) {
  for (std::size_t i = tasks->take(); i < tasks->count(); i = tasks->take()) {
    std::exception_ptr crash;
    try {
      co_await (*step)(i);
    } catch (...) {
      crash = std::current_exception();
    }
    tasks->ended(i, crash);
  }
}

}  // namespace detail

// `step(i)`, an awaitable<void>, for every i below `count`, begun at once on few tasks
// (above); the first exception in index order is thrown once all ended. A cancellation
// of the caller is passed on to every task, and the wait still lasts until all ended,
// then throws operation_aborted. `step` must outlive the wait.
template <class Step>
boost::asio::awaitable<void> each_on_few_tasks(std::size_t count, Step& step, std::size_t turn_every = 0) {
  if (count == 0) co_return;
  using Thread = boost::asio::detail::awaitable_thread<boost::asio::any_io_executor>;
  auto ex = co_await boost::asio::this_coro::executor;
  auto tasks = std::make_shared<detail::FewTasks>(count);
  for (std::size_t started = 1; !tasks->all_begun(); ++started) {
    auto& signal = tasks->new_signal();
    auto slot = signal.slot();
    Thread thread(detail::few_tasks_entry(tasks, &step), ex, slot, boost::asio::cancellation_state(slot));
    thread.launch();
    // A task back from its launch waits on a step (else it would have taken them all).
    if (turn_every && started % turn_every == 0 && !tasks->all_begun())
      co_await boost::asio::post(ex, boost::asio::use_awaitable);
  }
  bool cancelled = false;
  while (!tasks->all_ended()) {
    boost::system::error_code ec;
    co_await tasks->async_all_ended(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (!ec) break;
    cancelled = true;
    tasks->cancel();
    co_await boost::asio::this_coro::reset_cancellation_state();
  }
  if (cancelled) throw boost::system::system_error(boost::asio::error::operation_aborted);
  if (auto e = tasks->first_crash()) std::rethrow_exception(e);
}

}  // namespace corvane::async
