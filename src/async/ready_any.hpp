#pragma once
// Waiting on several sources of different kinds at once, none of which is starved and
// none of which loses a value by losing the race. Each source answers two things: whether
// it is ready now (a check that takes nothing), and a wait until it is (that takes
// nothing either). The caller takes the value from the source the wait picked.
//
// A wait first checks the armed sources in rotation from a random start and answers the
// first ready one; when none is, it suspends on all of them and checks again once any
// wakes. With no source armed it waits until cancelled.
// Threading: call from a task, as every wait; the sources belong to it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <random>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "async/notify.hpp"

namespace corvane::async {

struct ReadySource {
  bool armed = false;
  std::function<bool()> ready;                             // takes nothing
  std::function<boost::asio::awaitable<void>()> wait;      // completes once ready() may be true
};

// The index of a ready armed source. `start` picks the first index checked (taken modulo
// the count), so a caller drawing it at random starves none. Cancellable.
inline boost::asio::awaitable<std::size_t> wait_ready_any(std::span<ReadySource> sources, std::size_t start) {
  const std::size_t n = sources.size();
  for (;;) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (start + k) % n;
      if (sources[i].armed && sources[i].ready()) co_return i;
    }
    auto ex = co_await boost::asio::this_coro::executor;
    using Op = decltype(boost::asio::co_spawn(ex, std::declval<boost::asio::awaitable<void>>(), boost::asio::deferred));
    std::vector<Op> ops;
    for (auto& s : sources)
      if (s.armed) ops.push_back(boost::asio::co_spawn(ex, s.wait(), boost::asio::deferred));
    if (ops.empty()) {
      Notify never;
      co_await never.notified();
      continue;
    }
    auto [order, errors] = co_await boost::asio::experimental::make_parallel_group(std::move(ops))
                               .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
    // Every side failing means the wait itself was cancelled (or a source broke).
    bool any_ok = false;
    for (const auto& e : errors) any_ok = any_ok || !e;
    if (!any_ok) std::rethrow_exception(errors[order[0]]);
  }
}

// A start index drawn uniformly among `n`.
inline std::size_t random_start(std::size_t n) {
  thread_local std::minstd_rand rng{std::random_device{}()};
  return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

}  // namespace corvane::async
