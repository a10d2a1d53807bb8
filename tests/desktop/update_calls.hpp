#pragma once
// What the updater's tests share: one update call run to its end on a test's io_context,
// its answer as text, and package bytes that are not all alike.
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/json/json.hpp"

namespace corvane::desktop::testing {

// The JSON of the call's answer, or "error: " and its text.
template <class F>
std::string run_update_call(boost::asio::io_context& io, F f) {
  std::string out;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    auto r = co_await f();
    out = r ? core::json::print(*r) : "error: " + r.error();
  }, boost::asio::detached);
  io.restart();
  io.run();
  return out;
}

inline std::string package_bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + i / 509);
  return s;
}

}  // namespace corvane::desktop::testing
