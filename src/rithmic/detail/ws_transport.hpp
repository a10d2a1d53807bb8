#pragma once
// The WebSocket transport over one kind of stream. Included only by the two units that
// instantiate it (plain TCP and TLS); everything else sees the Transport interface.
#include <optional>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "async/continued.hpp"
#include "rithmic/detail/transport.hpp"

namespace corvane::rithmic::detail {

// The shared client context of every TLS transport: system trust store, peer verified.
boost::asio::ssl::context& client_tls_context();

namespace ws_transport {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

inline constexpr auto kTok = asio::as_tuple(asio::use_awaitable);

inline void configure_websocket(auto& stream) {
  // The caller bounds the handshake; an idle plant is caught by its heartbeats.
  stream.set_option(ws::stream_base::timeout{ws::stream_base::none(), ws::stream_base::none(), false});
  stream.set_option(ws::stream_base::decorator(
      [](ws::request_type& req) { req.set(beast::http::field::user_agent, "Corvane"); }));
  stream.binary(true);
  stream.read_message_max(64 * 1024 * 1024);
}

template <class Stream, bool kTls>
class WsTransport final : public Transport {
 public:
  WsTransport(asio::any_io_executor ex, Target target) : resolver_(ex), target_(std::move(target)) {
    if constexpr (kTls) stream_.emplace(ex, client_tls_context());
    else stream_.emplace(ex);
  }

  asio::awaitable<error_code> open(std::string& what) override {
    auto [rec, endpoints] = co_await resolver_.async_resolve(target_.host, target_.port, kTok);
    if (rec) co_return rec;
    // A shut between two steps found nothing to cancel; the next step must not start.
    if (shut_) co_return error_code(asio::error::operation_aborted);
    auto& tcp_layer = beast::get_lowest_layer(*stream_);
    auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, kTok);
    if (cec) co_return cec;
    if (shut_) co_return error_code(asio::error::operation_aborted);
    (void)ep;
    // Requests go out as they are written: with Nagle's algorithm a request sent while
    // the one before is still unacknowledged (orders copied to several accounts on one
    // plant, a heartbeat beside an order) waits in the send queue for that ACK.
    error_code nodelay_ignored;
    tcp_layer.socket().set_option(asio::ip::tcp::no_delay(true), nodelay_ignored);
    if constexpr (kTls) {
      auto& tls = stream_->next_layer();
      // OpenSSL checks the name during chain verification, so a wrong name fails with a
      // verify result of its own ("hostname mismatch"), not a bare handshake error. An
      // address literal is checked against the certificate's IP addresses and is sent
      // without a server name.
      auto* param = SSL_get0_param(tls.native_handle());
      error_code not_ip;
      (void)asio::ip::make_address(target_.host, not_ip);
      const bool named = not_ip ? X509_VERIFY_PARAM_set1_host(param, target_.host.c_str(), target_.host.size()) == 1 &&
                                      SSL_set_tlsext_host_name(tls.native_handle(), target_.host.c_str()) == 1
                                : X509_VERIFY_PARAM_set1_ip_asc(param, target_.host.c_str()) == 1;
      if (!named) {
        what = "TLS: cannot set the server name";
        co_return error_code(asio::error::invalid_argument);
      }
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTok);
      if (hec) {
        const long verify = SSL_get_verify_result(tls.native_handle());
        if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
          what = std::string("TLS: the gateway's certificate is for another name (") +
                 X509_verify_cert_error_string(verify) + ")";
        else if (verify != X509_V_OK)
          what = std::string("TLS: the gateway's certificate is not trusted (") + X509_verify_cert_error_string(verify) +
                 ")";
        co_return hec;
      }
      if (shut_) co_return error_code(asio::error::operation_aborted);
    }
    // The handshake has its own time limit from here on; the caller's covers the rest.
    tcp_layer.expires_never();
    configure_websocket(*stream_);
    auto [wec] = co_await stream_->async_handshake(target_.host_header, target_.path, kTok);
    co_return wec;
  }

  asio::awaitable<error_code> write(std::string_view bytes) override {
    auto [ec, n] = co_await stream_->async_write(asio::buffer(bytes.data(), bytes.size()), kTok);
    (void)n;
    co_return ec;
  }

  asio::awaitable<ReadResult> read(beast::flat_buffer& buffer) override {
    // The plant's reader goes on with the next message on the thread that read this one:
    // in a burst the socket holds it already, and its completion would otherwise wake
    // another thread of the pool for it (see continued.hpp).
    const auto start = [this, &buffer](auto handler) {
      stream_->async_read(buffer, async::continued(std::move(handler)));
    };
    using Token = const asio::as_tuple_t<asio::use_awaitable_t<>>&;
    auto [ec, n] = co_await asio::async_initiate<Token, void(error_code, std::size_t)>(start, kTok);
    (void)n;
    co_return ReadResult{ec, !ec && stream_->got_binary()};
  }

  asio::awaitable<void> close() override {
    if (stream_->is_open()) co_await stream_->async_close(ws::close_code::normal, kTok);
  }

  void shut() override {
    shut_ = true;
    resolver_.cancel();
    error_code ignored;
    beast::get_lowest_layer(*stream_).socket().close(ignored);
  }

 private:
  tcp::resolver resolver_;
  Target target_;
  std::optional<Stream> stream_;
  bool shut_ = false;
};

}  // namespace ws_transport
}  // namespace corvane::rithmic::detail
