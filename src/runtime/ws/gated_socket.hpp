#pragma once
// The socket layer under a connection's WebSocket stream. Besides the stream's own
// writes (its messages, and the ping and close answers it makes by itself while a read
// is under way) the connection's writer may hand frames it framed itself straight to the
// socket (`write_raw`, a batch of messages in one send). The two kinds of write must
// never interleave on the wire, or a frame would land inside another: the gate lets a
// raw write start only when no write of the stream is under way, and holds the stream's
// writes that come while a raw write is under way until it has finished.
//
// Beast writes a frame as a composed operation (several write_some calls when the socket
// is full); each next call is started from the completion of the one before, on the
// strand, so a raw write woken when the count of the stream's writes falls to zero runs
// only after that completion has returned and sees whether the stream went on writing.
//
// Threading: everything runs on the stream's strand (the socket's executor must be one):
// the stream's operations, their completions and `write_raw`. One raw write at a time.
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include "async/continued.hpp"

namespace corvane::runtime::ws {

class GatedSocket {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit GatedSocket(next_layer_type socket)
      : next_(std::move(socket)), idle_(next_.get_executor(), boost::asio::steady_timer::time_point::max()) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          if (!raw_busy_) {
            start_stream_write(b, std::move(handler));
            return;
          }
          held_.emplace_back([this, b, h = std::move(handler)]() mutable { start_stream_write(b, std::move(h)); });
        },
        token, buffers);
  }

  // Writes `bytes` whole to the socket, once no write of the stream is under way; the
  // stream's writes started meanwhile wait for it. The bytes must stay valid until it
  // returns. What the socket takes at once is sent there and then, with no operation
  // started for it.
  boost::asio::awaitable<boost::system::error_code> write_raw(boost::asio::const_buffer bytes);

 private:
  template <class ConstBuffers, class Handler>
  void start_stream_write(const ConstBuffers& buffers, Handler handler) {
    ++stream_writes_;
    auto ex = boost::asio::get_associated_executor(handler, next_.get_executor());
    // Every write of this socket is started by a step of its strand and completes as
    // that step's continuation (see continued.hpp).
    next_.async_write_some(
        buffers, async::continued(boost::asio::bind_executor(
                     ex, [this, h = std::move(handler)](boost::system::error_code ec, std::size_t n) mutable {
                       if (--stream_writes_ == 0 && raw_waiting_) idle_.cancel();
                       std::move(h)(ec, n);
                     })));
  }

  next_layer_type next_;
  boost::asio::steady_timer idle_;  // a raw write waiting for the stream's writes to end
  std::size_t stream_writes_ = 0;
  bool raw_busy_ = false;
  bool raw_waiting_ = false;
  std::deque<std::move_only_function<void()>> held_;  // stream writes held behind a raw write
};

// The stream's teardown at close is the socket's.
inline void teardown(boost::beast::role_type role, GatedSocket& socket, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, socket.next_layer(), ec);
}

template <class Handler>
void async_teardown(boost::beast::role_type role, GatedSocket& socket, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, socket.next_layer(), std::forward<Handler>(handler));
}

}  // namespace corvane::runtime::ws
