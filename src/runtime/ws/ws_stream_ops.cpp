#include "runtime/ws/ws_stream_ops.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

namespace corvane::runtime::ws {

using boost::asio::as_tuple;
using boost::asio::awaitable;
using boost::asio::use_awaitable;
using boost::system::error_code;

awaitable<error_code> accept_upgrade(WsStream& stream,
                                     const boost::beast::http::request<boost::beast::http::string_body>* request) {
  auto [ec] = request ? co_await stream.async_accept(*request, as_tuple(use_awaitable))
                      : co_await stream.async_accept(as_tuple(use_awaitable));
  co_return ec;
}

awaitable<error_code> read_message(WsStream& stream, boost::beast::flat_buffer& buffer) {
  auto [ec, n] = co_await stream.async_read(buffer, as_tuple(use_awaitable));
  (void)n;
  co_return ec;
}

awaitable<error_code> write_text(WsStream& stream, std::string_view text) {
  stream.text(true);
  auto [ec, n] = co_await stream.async_write(boost::asio::buffer(text.data(), text.size()), as_tuple(use_awaitable));
  (void)n;
  co_return ec;
}

awaitable<error_code> close_stream(WsStream& stream, boost::beast::websocket::close_reason reason) {
  auto [ec] = co_await stream.async_close(reason, as_tuple(use_awaitable));
  co_return ec;
}

}  // namespace corvane::runtime::ws
