#pragma once
// Waiting on several watch cells at once: for a task that reacts to a change of any of
// them and must neither miss one nor react twice to one value.
// Threading: call from a task on a strand, as every wait; the receivers belong to it.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "async/watch.hpp"

namespace corvane::async {

// Waits until one of `receivers` holds a value it has not seen, marks that value seen
// and answers the receiver's index. With several waiting, the first from `from` on
// (wrapping round) is taken, so a caller that passes the last index + 1 starves none;
// the others stay unseen and end the next wait at once. Answers none when a sender is
// gone and no receiver holds anything new (also for an empty list). Cancellable: a
// cancelled wait marks nothing seen.
template <class T>
boost::asio::awaitable<std::optional<std::size_t>> any_changed(std::span<WatchReceiver<T>> receivers,
                                                                std::size_t from = 0) {
  const std::size_t n = receivers.size();
  if (n == 0) co_return std::nullopt;
  auto pick = [&]() -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t i = (from + k) % n;
      if (receivers[i].has_changed()) {
        (void)receivers[i].get_and_update();
        return i;
      }
    }
    return std::nullopt;
  };
  if (auto ready = pick()) co_return ready;

  // Every operation completes on the caller's executor (see deadline.hpp).
  auto ex = co_await boost::asio::this_coro::executor;
  using Wait = decltype(boost::asio::bind_executor(ex, receivers[0].async_wait_changed(boost::asio::deferred)));
  std::vector<Wait> waits;
  waits.reserve(n);
  for (auto& r : receivers) waits.push_back(boost::asio::bind_executor(ex, r.async_wait_changed(boost::asio::deferred)));
  auto [order, errors] = co_await boost::asio::experimental::make_parallel_group(std::move(waits))
                             .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
  if (errors[order[0]] == boost::asio::error::operation_aborted)
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  // Woken by a change, or by a sender that went without one.
  co_return pick();
}

}  // namespace corvane::async
