#pragma once
// Waiting for something with a time limit, without exceptions: the side that loses the
// race is cancelled and completes with an error code instead of unwinding a coroutine.
// Only waits that take nothing belong in such a race (TaskHandle::done, never join): a
// wait that consumed a value as it lost would lose that value.
// Threading: call from a task on a strand, as every wait.
#include <array>
#include <cstddef>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "async/clock.hpp"
#include "async/task.hpp"

namespace corvane::async {

// Waits for `wait` (a deferred operation completing with an error code) or for
// `deadline` on `clock`, whichever comes first; true when `wait` completed first and
// without error. Cancelling the caller throws operation_aborted, as any wait does.
template <class Wait>
boost::asio::awaitable<bool> before_deadline(Clock& clock, MonoTime deadline, Wait wait) {
  // Both sides complete on the caller's executor; a group's operations have none of
  // their own, and would otherwise complete on the system executor's threads.
  auto ex = co_await boost::asio::this_coro::executor;
  auto sleep = clock.async_sleep_until(deadline, boost::asio::deferred);
  auto [order, waited, slept] =
      co_await boost::asio::experimental::make_parallel_group(boost::asio::bind_executor(ex, std::move(wait)),
                                                              boost::asio::bind_executor(ex, std::move(sleep)))
          .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
  if (waited == boost::asio::error::operation_aborted && slept == boost::asio::error::operation_aborted)
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  co_return order[0] == 0 && !waited;
}

// Whether `task` ended by `deadline`; its result stays for join().
template <class T>
boost::asio::awaitable<bool> ended_by(TaskHandle<T>& task, Clock& clock, MonoTime deadline) {
  if (task.is_finished()) co_return true;
  auto done = task.done(boost::asio::deferred);
  co_return co_await before_deadline(clock, deadline, std::move(done));
}

}  // namespace corvane::async
