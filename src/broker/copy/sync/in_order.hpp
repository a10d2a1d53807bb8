#pragma once
// Runs a list of steps at the same time and answers their results in the list's order;
// or runs one step per index, a few indexes at a time, on as many workers.
// Threading: call from a task; each step runs on the caller's executor.
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane::broker::copy::sync {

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

// `step(i)` (an awaitable<void>) for every i below `count`, on at most `workers` tasks
// that each take the next index as they finish one: a step that waits holds up only its
// own worker, and a list of steps that mostly answer at once costs a few tasks, not one
// per step. `step` must outlive the wait; the steps of different workers run at the same
// time, so each writes only its own index's slot. Cancellation and the first exception
// are handled as by all_in_order.
template <class Step>
boost::asio::awaitable<void> each_at_once(std::size_t count, std::size_t workers, Step& step) {
  if (count == 0) co_return;
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  auto worker = [](std::shared_ptr<std::atomic<std::size_t>> next, std::size_t count,
                   Step* step) -> boost::asio::awaitable<bool> {
    for (std::size_t i = next->fetch_add(1); i < count; i = next->fetch_add(1)) co_await (*step)(i);
    co_return true;
  };
  std::vector<boost::asio::awaitable<bool>> list;
  const std::size_t n = workers == 0 ? 1 : (workers < count ? workers : count);
  list.reserve(n);
  for (std::size_t w = 0; w < n; ++w) list.push_back(worker(next, count, &step));
  co_await all_in_order(std::move(list));
}

}  // namespace corvane::broker::copy::sync
