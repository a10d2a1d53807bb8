#pragma once
// The layer under a connection's WebSocket, between the stream and its socket. Once told
// to gather, it keeps the bytes of every write instead of sending them (each such write
// completes at once), until a flush sends them all in one write: a burst of frames then
// costs the socket one send instead of one each. Writes that come while a flush is under
// way are kept too and follow in the same flush, so no two writes interleave on the
// wire. Otherwise writes go straight through (the handshake, the stream's own answers).
// Used on the connection's thread.
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace corvane::fake_rithmic {

template <class Next>
class GatheringLayer {
 public:
  using next_layer_type = Next;
  using executor_type = typename Next::executor_type;

  template <class... Args>
  explicit GatheringLayer(Args&&... args) : next_(std::forward<Args>(args)...) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    namespace asio = boost::asio;
    return asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          if (!gathering_) {
            next_.async_write_some(b, std::move(handler));
            return;
          }
          const auto n = asio::buffer_size(b);
          const auto at = held_.size();
          held_.resize(at + n);
          asio::buffer_copy(asio::buffer(held_.data() + at, n), b);
          auto ex = asio::get_associated_executor(handler, next_.get_executor());
          asio::post(ex, [h = std::move(handler), n]() mutable { std::move(h)(boost::beast::error_code{}, n); });
        },
        token, buffers);
  }

  void gather() { gathering_ = true; }

  // Sends what was kept, and what comes meanwhile; writes go through again after it.
  boost::asio::awaitable<boost::beast::error_code> flush() {
    namespace asio = boost::asio;
    boost::beast::error_code ec;
    while (!ec && !held_.empty()) {
      std::string out;
      out.swap(held_);
      auto [wec, n] = co_await asio::async_write(next_, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
      (void)n;
      ec = wec;
    }
    held_.clear();
    gathering_ = false;
    co_return ec;
  }

  // What was kept so far, in one write that waits while the socket is full; it goes on
  // gathering after it.
  void flush_blocking() {
    if (held_.empty()) return;
    boost::beast::error_code ignored;
    boost::asio::write(next_, boost::asio::buffer(held_), ignored);
    held_.clear();
  }

 private:
  Next next_;
  std::string held_;
  bool gathering_ = false;
};

// The stream's teardown at close is the socket's.
template <class Next>
void teardown(boost::beast::role_type role, GatheringLayer<Next>& layer, boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, layer.next_layer(), ec);
}

template <class Next, class Handler>
void async_teardown(boost::beast::role_type role, GatheringLayer<Next>& layer, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, layer.next_layer(), std::forward<Handler>(handler));
}

}  // namespace corvane::fake_rithmic
