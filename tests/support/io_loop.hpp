#pragma once
// Driving an io_context from a test's own thread: run an awaitable to its end, or run
// handlers until a condition holds. The bound is a safety net against a hung test, not
// a timing assumption: tests move time with a FakeClock, never by waiting.
#include <chrono>
#include <future>
#include <stdexcept>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace corvane::testing {

inline constexpr std::chrono::seconds kHangBound{30};

// Runs handlers until `done()` is true; false when the bound ran out first.
template <class Pred>
bool run_until(boost::asio::io_context& io, Pred done, std::chrono::nanoseconds bound = kHangBound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    io.restart();
    io.run_one_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs handlers until nothing is ready to run right now.
inline void run_ready(boost::asio::io_context& io) {
  io.restart();
  while (io.poll() > 0) io.restart();
}

// Spawns `op` on `io` and runs handlers until it ends; its result (or exception).
template <class T>
T run_task(boost::asio::io_context& io, boost::asio::awaitable<T> op, std::chrono::nanoseconds bound = kHangBound) {
  auto done = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
  if (!run_until(io, [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, bound))
    throw std::runtime_error("the task did not finish");
  return done.get();
}

}  // namespace corvane::testing
