#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "rithmic/detail/ws_transport.hpp"

namespace corvane::rithmic::detail {

boost::asio::ssl::context& client_tls_context() {
  static boost::asio::ssl::context ctx = [] {
    boost::asio::ssl::context c(boost::asio::ssl::context::tls_client);
    c.set_default_verify_paths();
    c.set_verify_mode(boost::asio::ssl::verify_peer);
    return c;
  }();
  return ctx;
}

std::unique_ptr<Transport> make_tls_transport(boost::asio::any_io_executor ex, Target target) {
  namespace beast = boost::beast;
  // Asio's TLS stream, whose WebSocket teardown has one declaration: Beast's own
  // ssl_stream declares its teardown twice, which clang takes as ambiguous.
  using Stream = beast::websocket::stream<boost::asio::ssl::stream<beast::tcp_stream>>;
  return std::make_unique<ws_transport::WsTransport<Stream, true>>(ex, std::move(target));
}

}  // namespace corvane::rithmic::detail
