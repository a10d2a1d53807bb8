#pragma once
// Turns for a task that drains a backlog without waiting. The consumers it wakes on its
// way are queued behind it on its own thread (see `continuing` in task.hpp) and run only
// once it stops; a task that hands items over in batches of kTurnBatch and then takes
// `next_turn` lets them take each batch before it hands over the next, so none of them
// falls behind its channel while the backlog lasts.
// Threading: call from the task itself.
#include <cstddef>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane::async {

inline constexpr std::size_t kTurnBatch = 64;

// Queues the rest of this task behind what it has queued so far, on the same thread.
inline boost::asio::awaitable<void> next_turn() {
  auto ex = co_await boost::asio::this_coro::executor;
  co_await boost::asio::defer(ex, boost::asio::use_awaitable);
}

// Counts the items of a batch: true once every kTurnBatch items, when a turn is due.
class TurnCounter {
 public:
  bool due() { return ++count_ % kTurnBatch == 0; }

 private:
  std::size_t count_ = 0;
};

}  // namespace corvane::async
