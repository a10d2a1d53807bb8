#pragma once
// Runs a list of steps at the same time and answers their results in the list's order.
// Threading: call from a task; each step runs on the caller's executor.
#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane::async {

// A cancelled wait is passed on to every step, and the answer comes only once all ended.
template <class T>
boost::asio::awaitable<std::vector<T>> all_in_order(std::vector<boost::asio::awaitable<T>> steps) {
  namespace asio = boost::asio;
  if (steps.empty()) co_return std::vector<T>{};
  auto ex = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(ex, std::declval<asio::awaitable<T>>(), asio::deferred));
  std::vector<Op> ops;
  ops.reserve(steps.size());
  for (auto& step : steps) ops.push_back(asio::co_spawn(ex, std::move(step), asio::deferred));
  auto [order, errors, results] = co_await asio::experimental::make_parallel_group(std::move(ops))
                                      .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
  co_return std::move(results);
}

}  // namespace corvane::async
