#pragma once
// A step of the calling task under a time limit. `run_bounded` starts `body` on the
// caller's own strand, at once, inside the caller's turn, and waits for it at most
// until `deadline`. A body that ends without waiting (most reads answer from memory)
// has its result before run_bounded looks: no strand of its own, no timer, no queue hop
// and no wait are spent on it. Only a body that waits is raced against the deadline
// (the wait and the timer as in deadline.hpp). At the deadline the body is aborted, as a
// task is (its pending wait ends with operation_aborted, and every later await
// throws), and given `grace` to end; one that still runs after that is left running on
// its own and its result is dropped.
//
// An exception that escapes the body is a crash: logged as a task's ("task crashed"
// with `name`) and answered as TaskError crashed. A run that ends or is abandoned (its
// frame destroyed while it waits) with the body still running aborts the body.
//
// Threading: call from a task on a strand, as every wait; the body runs on that strand.
// Called on any other executor, the body gets a strand of its own on it.
#include <atomic>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "async/clock.hpp"
#include "async/deadline.hpp"
#include "async/detail/wait_queue.hpp"
#include "async/task.hpp"

namespace corvane::async {

template <class T>
struct BoundedRun {
  using Result = std::expected<T, TaskError>;
  enum class End {
    in_time,        // the body ended by the deadline: `result` is its own
    stopped,        // aborted at the deadline, it ended within the grace: `result` (mostly aborted)
    still_running,  // aborted at the deadline, it still ran after the grace: no result
  };
  End end = End::in_time;
  std::optional<Result> result;
};

namespace detail {

template <class T>
class BoundedState : public WaitQueue {
 public:
  using Result = std::expected<T, TaskError>;
  explicit BoundedState(std::string name) : name_(std::move(name)) {}

  // Keeps the first result only: the body's own, or the crash of its frame.
  void finish(Result r) {
    {
      std::lock_guard lock(mutex());
      if (result_) return;
      result_.emplace(std::move(r));
    }
    wake_all();
  }
  void fail(std::exception_ptr e) {
    auto error = classify_task_exception(e, abort_requested_.load(), name_);
    finish(std::unexpected(std::move(*error)));
  }
  bool finished() const {
    std::lock_guard lock(mutex());
    return result_.has_value();
  }
  std::optional<Result> take() {
    std::lock_guard lock(mutex());
    return std::move(result_);
  }
  // The wait for the result, to race against a timer; it takes nothing.
  auto ended() {
    return async_wait([this] { return !result_.has_value(); }, 0, boost::asio::deferred);
  }
  // On the body's executor.
  void abort_here() {
    abort_requested_.store(true);
    signal_.emit(boost::asio::cancellation_type::terminal);
  }
  boost::asio::cancellation_slot slot() { return signal_.slot(); }
  bool abort_requested() const { return abort_requested_.load(); }

 private:
  std::string name_;
  boost::asio::cancellation_signal signal_;  // emitted only on the body's executor
  std::atomic<bool> abort_requested_{false};
  std::optional<Result> result_;  // under mutex()
};

// The body keeps its result in the state itself, as it ends: a body that ended inside
// run_bounded's turn is seen there at once, before the spawn's completion comes round.
template <class T>
boost::asio::awaitable<void> bounded_body(std::shared_ptr<BoundedState<T>> state, boost::asio::awaitable<T> body) {
  if (state->abort_requested()) throw boost::system::system_error(boost::asio::error::operation_aborted);
  std::exception_ptr crash;
  try {
    auto value = co_await std::move(body);
    state->finish(std::move(value));
  } catch (...) {
    crash = std::current_exception();
  }
  if (crash) state->fail(crash);
}

// The strands that make_continuation_strand (task.hpp) and make_connection_strand
// (connection_strand.hpp) make.
inline bool is_strand(const boost::asio::any_io_executor& ex) {
  return ex.target<boost::asio::strand<boost::asio::any_io_executor>>() != nullptr ||
         ex.target<boost::asio::strand<boost::asio::io_context::executor_type>>() != nullptr;
}

}  // namespace detail

template <class T>
boost::asio::awaitable<BoundedRun<T>> run_bounded(boost::asio::awaitable<T> body, Clock& clock, MonoTime deadline,
                                                  Duration grace, std::string name) {
  static_assert(!std::is_void_v<T>, "a bounded body answers a value");
  using State = detail::BoundedState<T>;
  boost::asio::any_io_executor ex = co_await boost::asio::this_coro::executor;
  // On the caller's strand the body runs now, inside this turn, and is told to stop
  // from here; on any other executor it gets a strand of its own.
  const bool here = detail::is_strand(ex);
  if (!here) ex = boost::asio::make_strand(ex);
  auto state = std::make_shared<State>(std::move(name));
  // However this run ends, a body still running is told to stop.
  struct AbortUnfinished {
    std::shared_ptr<State> state;
    boost::asio::any_io_executor ex;
    ~AbortUnfinished() {
      if (state->finished()) return;
      boost::asio::post(ex, [state = state] { state->abort_here(); });
    }
  } abort_unfinished{state, ex};

  // The spawn's completion only reports what escaped the wrapper (an abort before the
  // body's first step); the body's own end is already kept.
  boost::asio::co_spawn(ex, detail::bounded_body(state, std::move(body)),
                        boost::asio::bind_cancellation_slot(state->slot(), [state](std::exception_ptr e) {
                          if (e) state->fail(e);
                        }));
  BoundedRun<T> out;
  if (!state->finished()) {
    auto ended = state->ended();
    const bool in_time = co_await before_deadline(clock, deadline, std::move(ended));
    if (!in_time && !state->finished()) {
      if (here) state->abort_here();
      else boost::asio::post(ex, [state] { state->abort_here(); });
      auto stopped = state->ended();
      const bool ended_in_grace = co_await before_deadline(clock, clock.now() + grace, std::move(stopped));
      if (!ended_in_grace && !state->finished()) {
        out.end = BoundedRun<T>::End::still_running;
        co_return out;
      }
      out.end = BoundedRun<T>::End::stopped;
    }
  }
  out.result = state->take();
  co_return out;
}

}  // namespace corvane::async
