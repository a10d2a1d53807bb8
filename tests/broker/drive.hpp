#pragma once
// Runs one coroutine on an io_context that also carries long-lived tasks (the router's
// event forwarders), handler by handler until the coroutine has its result.
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace corvane::broker::testing {

template <class T>
T drive(boost::asio::io_context& io, boost::asio::awaitable<T> a) {
  std::optional<T> out;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(a)); }, boost::asio::detached);
  io.restart();
  while (!out) io.run_one();
  return std::move(*out);
}

inline void drive(boost::asio::io_context& io, boost::asio::awaitable<void> a) {
  auto done = [](boost::asio::awaitable<void> inner) -> boost::asio::awaitable<bool> {
    co_await std::move(inner);
    co_return true;
  };
  drive(io, done(std::move(a)));
}

}  // namespace corvane::broker::testing
