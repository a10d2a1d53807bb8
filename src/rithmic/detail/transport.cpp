#include "rithmic/detail/transport.hpp"

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <openssl/ssl.h>

namespace corvane::rithmic::detail {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);

struct Target {
  bool tls = false;
  std::string host;       // for resolving and certificate checks (no brackets)
  std::string port;
  std::string host_header;
  std::string path;
};

asio::ssl::context& client_tls_context() {
  static asio::ssl::context ctx = [] {
    asio::ssl::context c(asio::ssl::context::tls_client);
    c.set_default_verify_paths();
    c.set_verify_mode(asio::ssl::verify_peer);
    return c;
  }();
  return ctx;
}

void configure_websocket(auto& stream) {
  // The caller bounds the handshake; an idle plant is caught by its heartbeats.
  stream.set_option(ws::stream_base::timeout{ws::stream_base::none(), ws::stream_base::none(), false});
  stream.set_option(ws::stream_base::decorator(
      [](ws::request_type& req) { req.set(beast::http::field::user_agent, "Corvane"); }));
  stream.binary(true);
  stream.read_message_max(64 * 1024 * 1024);
}

template <class Stream>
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
    if constexpr (kTls) {
      auto& tls = stream_->next_layer();
      if (!SSL_set_tlsext_host_name(tls.native_handle(), target_.host.c_str())) {
        what = "TLS: cannot set the server name";
        co_return error_code(asio::error::invalid_argument);
      }
      tls.set_verify_callback(asio::ssl::host_name_verification(target_.host));
      auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTok);
      if (hec) {
        const long verify = SSL_get_verify_result(tls.native_handle());
        if (verify != X509_V_OK) what = std::string("TLS: ") + X509_verify_cert_error_string(verify);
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
    auto [ec, n] = co_await stream_->async_read(buffer, kTok);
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
  static constexpr bool kTls = !std::is_same_v<Stream, ws::stream<beast::tcp_stream>>;
  tcp::resolver resolver_;
  Target target_;
  std::optional<Stream> stream_;
  bool shut_ = false;
};

}  // namespace

Deadline::Deadline(asio::strand<asio::any_io_executor> strand, std::shared_ptr<async::Clock> clock,
                   async::MonoTime at, Transport& transport)
    : state_(std::make_shared<State>()) {
  asio::co_spawn(
      strand,
      [clock = std::move(clock), state = state_, raw = &transport, at]() -> asio::awaitable<void> {
        co_await clock->sleep_until(at);
        if (state->done) co_return;  // the transport may be gone by now
        state->fired = true;
        raw->shut();
      },
      asio::bind_cancellation_slot(state_->stop.slot(), asio::detached));
}

void Deadline::disarm() {
  if (state_->done) return;
  state_->done = true;
  state_->stop.emit(asio::cancellation_type::terminal);
}

std::unique_ptr<Transport> make_transport(asio::any_io_executor ex, std::string_view url, std::string& error) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) {
    error = "the gateway address is not a URL";
    return nullptr;
  }
  Target t;
  const auto scheme = parsed->scheme();
  if (scheme == "wss") t.tls = true;
  else if (scheme != "ws") {
    error = "the gateway address is not a WebSocket URL";
    return nullptr;
  }
  if (parsed->host_type() == boost::urls::host_type::ipv6) {
    t.host = parsed->host_ipv6_address().to_string();
  } else {
    t.host = parsed->host();
  }
  if (t.host.empty()) {
    error = "the gateway address has no host";
    return nullptr;
  }
  t.port = parsed->has_port() ? std::string(parsed->port()) : std::string(t.tls ? "443" : "80");
  t.host_header = std::string(parsed->encoded_host_and_port());
  t.path = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  if (parsed->has_query()) t.path += "?" + std::string(parsed->encoded_query());
  if (t.tls)
    return std::make_unique<WsTransport<ws::stream<beast::ssl_stream<beast::tcp_stream>>>>(ex, std::move(t));
  return std::make_unique<WsTransport<ws::stream<beast::tcp_stream>>>(ex, std::move(t));
}

}  // namespace corvane::rithmic::detail
