#pragma once
// Spawned tasks with handles. A task runs on its own strand of the given executor, or,
// given a strand, on that strand itself (its steps are serialised there already); its
// handle can abort it (the task's pending wait ends with operation_aborted and every
// later co_await throws, so code after the await never runs), detach it, wait for its
// end (done, as often as wanted) or take its result (join, once). Dropping a handle
// detaches the task: it keeps running.
//
// An exception that escapes a task is a crashed task: it is logged ("task crashed",
// with the task's name and the exception's text) and reported to whoever joins. The
// operation_aborted that ends an aborted task is no crash: it is logged at debug.
// Threading: handles may be used from any thread.
#include <atomic>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

struct TaskError {
  enum class Kind { aborted, crashed };
  Kind kind = Kind::aborted;
  std::string message;  // the exception's text for a crash
  bool aborted() const { return kind == Kind::aborted; }
};

namespace detail {

// Logs a crash; decides whether an exception is the task's own abort (also when it comes
// wrapped, as a race whose every side was cancelled reports it).
std::optional<TaskError> classify_task_exception(std::exception_ptr e, bool abort_requested,
                                                 const std::string& name);

// The strand a task spawned on `ex` runs on, held type-erased: `ex` itself when it is a
// strand (one of the task's own inside it would queue every step twice), else a new one,
// over the io_context's own executor where `ex` is one. Each property asked of a strand
// (never blocking, an allocator, a continuation: several at nearly every step of a task)
// makes a new strand, and one over the type-erased executor is too big for the
// erasure's inline room, so each of those was an allocation; one over the io_context's
// executor fits.
boost::asio::any_io_executor task_strand(const boost::asio::any_io_executor& ex);

template <class T>
class TaskState : public WaitQueue {
 public:
  using Result = std::expected<T, TaskError>;
  TaskState(boost::asio::any_io_executor strand, std::string name)
      : strand_(std::move(strand)), name_(std::move(name)) {}

  void finish(Result r) {
    {
      std::lock_guard lock(mutex());
      result_.emplace(std::move(r));
    }
    wake_all();
  }

  boost::asio::any_io_executor strand_;  // a strand (task_strand)
  std::string name_;
  boost::asio::cancellation_signal signal_;  // emitted only on strand_
  std::atomic<bool> abort_requested_{false};
  std::optional<Result> result_;  // under mutex()
  bool taken_ = false;
};

}  // namespace detail

template <class T>
class TaskHandle {
 public:
  using Result = std::expected<T, TaskError>;

  TaskHandle() = default;
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&&) noexcept = default;
  ~TaskHandle() = default;  // detaches

  // Asks the task to stop at its current or next await. Safe from any thread, any time;
  // a task that already finished keeps its result.
  void abort() {
    if (!state_) return;
    state_->abort_requested_.store(true);
    auto state = state_;
    boost::asio::post(state->strand_, [state] {
      state->signal_.emit(boost::asio::cancellation_type::terminal);
    });
  }

  // Lets the task run on without this handle.
  void detach() { state_.reset(); }

  bool valid() const { return state_ != nullptr; }

  bool is_finished() const {
    std::lock_guard lock(state_->mutex());
    return state_->result_.has_value();
  }

  // Waits for the task to end without taking its result. Any number of tasks may wait,
  // any number of times, and join() still answers afterwards: this, not join, is the
  // wait to race against a timer or a cancellation (see deadline.hpp). With `deferred`
  // or another token it completes with an error code, operation_aborted when cancelled.
  template <class Token = boost::asio::use_awaitable_t<>>
  auto done(Token&& token = {}) {
    return state_->async_wait([state = state_.get()] { return !state->result_.has_value(); }, 0,
                              std::forward<Token>(token));
  }

  // Waits for the task to end and takes its result: its value, or aborted, or crashed.
  // The result is handed out once; a second join answers a crash "result already taken".
  // A join that loses a race still takes the result, so never race it: race done().
  boost::asio::awaitable<Result> join() {
    auto state = state_;
    co_await state->wait([state = state.get()] { return !state->result_.has_value(); });
    std::lock_guard lock(state->mutex());
    if (state->taken_)
      co_return std::unexpected(TaskError{TaskError::Kind::crashed, "result already taken"});
    state->taken_ = true;
    co_return std::move(*state->result_);
  }

 private:
  template <class U, class Executor>
  friend TaskHandle<U> spawn(const Executor&, boost::asio::awaitable<U>, std::string);
  explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `body` on a new strand of `ex`, or on `ex` itself when that is a strand.
template <class T, class Executor>
TaskHandle<T> spawn(const Executor& ex, boost::asio::awaitable<T> body, std::string name = "task") {
  using State = detail::TaskState<T>;
  auto state = std::make_shared<State>(detail::task_strand(boost::asio::any_io_executor(ex)), std::move(name));
  auto fail = [state](std::exception_ptr e) {
    auto err = detail::classify_task_exception(e, state->abort_requested_.load(), state->name_);
    state->finish(std::unexpected(std::move(*err)));
  };
  if constexpr (std::is_void_v<T>) {
    auto run = [](std::shared_ptr<State> st, boost::asio::awaitable<void> b) -> boost::asio::awaitable<void> {
      if (st->abort_requested_.load()) throw boost::system::system_error(boost::asio::error::operation_aborted);
      co_await std::move(b);
    };
    boost::asio::co_spawn(state->strand_, run(state, std::move(body)),
                          boost::asio::bind_cancellation_slot(
                              state->signal_.slot(), [state, fail](std::exception_ptr e) {
                                if (e) fail(e);
                                else state->finish({});
                              }));
  } else {
    // co_spawn hands a default-constructed value to a failed task's completion, so the
    // value travels in an optional and T needs no default constructor.
    auto run = [](std::shared_ptr<State> st, boost::asio::awaitable<T> b) -> boost::asio::awaitable<std::optional<T>> {
      if (st->abort_requested_.load()) throw boost::system::system_error(boost::asio::error::operation_aborted);
      co_return std::optional<T>(std::in_place, co_await std::move(b));
    };
    boost::asio::co_spawn(state->strand_, run(state, std::move(body)),
                          boost::asio::bind_cancellation_slot(
                              state->signal_.slot(), [state, fail](std::exception_ptr e, std::optional<T> v) {
                                // Checked, not assumed: a value is there whenever no
                                // exception is (g++ 12 otherwise warns of a read of it).
                                if (!e && v) state->finish(std::move(*v));
                                else if (e) fail(e);
                                else fail(std::make_exception_ptr(std::logic_error("task ended without its value")));
                              }));
  }
  return TaskHandle<T>(std::move(state));
}

// An executor, and a strand, for a chain of short steps that follow one another, such
// as a network connection's or a market stream's (a task spawned on `continuing(ex)`
// gets such a strand). A step queued on it from a thread of its pool is run by that
// thread when it is free, not handed to an idle thread woken for it: for a step this
// short, the wake-up and the move to another core cost more than the step. Steps queued
// from anywhere else (another context, a foreign thread) are scheduled as usual, and a
// thread that finds more queued work than its own still wakes others to share it.
inline boost::asio::any_io_executor continuing(const boost::asio::any_io_executor& ex) {
  return boost::asio::prefer(ex, boost::asio::execution::relationship.continuation);
}
inline boost::asio::strand<boost::asio::any_io_executor> make_continuation_strand(
    const boost::asio::any_io_executor& ex) {
  return boost::asio::make_strand(continuing(ex));
}

// Aborts the task when dropped; for tasks that must not outlive their owner.
template <class T>
class AbortOnDrop {
 public:
  AbortOnDrop() = default;
  explicit AbortOnDrop(TaskHandle<T> h) : handle_(std::move(h)) {}
  AbortOnDrop(AbortOnDrop&&) noexcept = default;
  AbortOnDrop& operator=(AbortOnDrop&& other) noexcept {
    handle_.abort();
    handle_ = std::move(other.handle_);
    return *this;
  }
  ~AbortOnDrop() { handle_.abort(); }
  TaskHandle<T>& handle() { return handle_; }

 private:
  TaskHandle<T> handle_;
};

}  // namespace corvane::async
