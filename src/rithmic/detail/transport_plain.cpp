/*
 * Instantiates the WebSocket transport over a bare TCP stream; the false argument compiles the TLS
 * steps out of it.
 */
#include "rithmic/detail/ws_transport.hpp"

namespace corvane::rithmic::detail {

std::unique_ptr<Transport> make_plain_transport(boost::asio::any_io_executor ex, Target target) {
  namespace ws = boost::beast::websocket;
  return std::make_unique<ws_transport::WsTransport<ws::stream<boost::beast::tcp_stream>, false>>(
      ex, std::move(target));
}

}  // namespace corvane::rithmic::detail
