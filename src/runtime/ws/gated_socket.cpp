#include "runtime/ws/gated_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/write.hpp>

namespace corvane::runtime::ws {

boost::asio::awaitable<boost::system::error_code> GatedSocket::write_raw(boost::asio::const_buffer bytes) {
  using boost::asio::as_tuple;
  using boost::asio::use_awaitable;
  using boost::asio::use_awaitable_t;
  // Wait while a write of the stream is under way. The timer is cancelled when the last
  // one completes; the wait ends after that completion has returned, and the count is
  // read again (the stream may have gone on to its next write_some).
  while (stream_writes_ > 0) {
    raw_waiting_ = true;
    idle_.expires_at(boost::asio::steady_timer::time_point::max());
    auto [ignored] = co_await idle_.async_wait(as_tuple(use_awaitable));
    (void)ignored;
    raw_waiting_ = false;
  }
  raw_busy_ = true;
  const auto start = [this, bytes](auto handler) {
    boost::asio::async_write(next_, bytes, async::continued(std::move(handler)));
  };
  using Token = const boost::asio::as_tuple_t<use_awaitable_t<>>&;
  auto [ec, n] = co_await boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
      start, as_tuple(use_awaitable));
  (void)n;
  raw_busy_ = false;
  // The stream's writes held meanwhile start now, in the order they came.
  auto held = std::move(held_);
  held_.clear();
  for (auto& start : held) start();
  co_return ec;
}

}  // namespace corvane::runtime::ws
