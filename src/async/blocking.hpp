#pragma once
// A separate pool of threads for work that blocks (SQLite, compression, scripts), so the
// task threads never wait on it. spawn_blocking runs a function there and gives its
// result to the awaiting task; an exception thrown by the function is rethrown in the
// task (try_spawn_blocking answers its text instead). The function object is destroyed on
// the pool before the task resumes. Cancelling the awaiting task stops the wait at once;
// the function itself runs to its end and its result is dropped.
// Threading: safe from any thread.
//
// g++ 12 destroys a brace-initialised aggregate or a lambda closure that is created
// inside a co_await expression twice (a capture such as a shared_ptr is released twice).
// Create the function object in a named local and move it in:
//   auto work = [db] { return db->load(); };
//   auto rows = co_await spawn_blocking(pool, std::move(work));
#include <cstddef>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/system_error.hpp>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads) : pool_(threads) {}
  ~BlockingPool() { join(); }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  boost::asio::thread_pool::executor_type executor() { return pool_.get_executor(); }
  // Waits for queued work to finish; no new work should be posted meanwhile.
  void join() { pool_.join(); }
  void stop() { pool_.stop(); }
  // Destroys, without running them, the jobs still queued once the pool is stopped and
  // joined. Work posted later is queued and destroyed with the pool (or by another call).
  void destroy_queued() { pool_.destroy_queued(); }

 private:
  struct Pool : boost::asio::thread_pool {
    using thread_pool::thread_pool;
    void destroy_queued() { shutdown(); }
  };
  Pool pool_;
};

namespace detail {
template <class R>
class BlockingState : public WaitQueue {
 public:
  using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
  std::optional<Stored> value_;  // under mutex()
  std::exception_ptr error_;
  bool done_ = false;
};
}  // namespace detail

template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
boost::asio::awaitable<R> spawn_blocking(BlockingPool& pool, F f) {
  auto state = std::make_shared<detail::BlockingState<R>>();
  boost::asio::post(pool.executor(), [state, f = std::optional<std::decay_t<F>>(std::move(f))]() mutable {
    std::exception_ptr error;
    std::optional<typename detail::BlockingState<R>::Stored> value;
    try {
      if constexpr (std::is_void_v<R>) {
        (*f)();
        value.emplace(true);
      } else {
        value.emplace((*f)());
      }
    } catch (...) {
      error = std::current_exception();
    }
    // The function and what it captured go before the task resumes, so what the task sees
    // as released after the wait is released (a weak pointer to it has expired).
    f.reset();
    {
      std::lock_guard lock(state->mutex());
      state->value_ = std::move(value);
      state->error_ = error;
      state->done_ = true;
    }
    state->wake_all();
  });
  co_await state->wait([state = state.get()] { return !state->done_; });
  std::unique_lock lock(state->mutex());
  if (state->error_) {
    auto e = state->error_;
    lock.unlock();
    std::rethrow_exception(e);
  }
  if constexpr (!std::is_void_v<R>) co_return std::move(*state->value_);
}

// spawn_blocking with an exception the function throws (or a failure of the job) answered
// as its text; a cancellation of the awaiting task is still thrown.
template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
boost::asio::awaitable<std::expected<R, std::string>> try_spawn_blocking(BlockingPool& pool, F f) {
  std::string failure;
  try {
    if constexpr (std::is_void_v<R>) {
      co_await spawn_blocking(pool, std::move(f));
      co_return std::expected<R, std::string>{};
    } else {
      co_return std::expected<R, std::string>(co_await spawn_blocking(pool, std::move(f)));
    }
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::operation_aborted) throw;
    failure = e.what();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  co_return std::unexpected(std::move(failure));
}

}  // namespace corvane::async
