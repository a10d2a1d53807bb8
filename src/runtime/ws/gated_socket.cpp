#include "runtime/ws/gated_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>

#include <cerrno>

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
  // A socket with room takes the bytes now, without a write operation and the completion
  // it would queue (a trip through the pool's queue, often a wake-up of an idle thread,
  // for every answer to a window that keeps up). Whatever it does not take goes out as
  // before, right behind what it took: nothing else writes meanwhile (this runs on the
  // strand, no write of the stream is under way, and the stream's writes wait while
  // raw_busy_ is set).
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    const auto* data = static_cast<const char*>(bytes.data()) + taken;
    const ssize_t n = ::send(next_.socket().native_handle(), data, bytes.size() - taken, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket is full (EAGAIN), or failed: the write below waits for room, or meets the
    // failure, as it did before.
    break;
  }
  if (taken == bytes.size()) co_return boost::system::error_code{};
  bytes += taken;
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
