#include "runtime/net/http_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace corvane::runtime::net {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;
constexpr auto kTok = asio::as_tuple(asio::use_awaitable);

struct Target {
  bool tls = true;
  std::string host;
  std::string port;
  std::string path;  // path and query, as given
};

std::optional<Target> parse_target(std::string_view text) {
  auto url = boost::urls::parse_absolute_uri(text);
  if (!url || !url->has_authority() || url->host().empty()) return std::nullopt;
  Target t;
  const auto scheme = url->scheme();
  if (scheme == "https") t.tls = true;
  else if (scheme == "http") t.tls = false;
  else return std::nullopt;
  t.host = url->host_address();
  t.port = url->has_port() ? std::string(url->port()) : (t.tls ? "443" : "80");
  t.path = std::string(url->encoded_target());
  if (t.path.empty()) t.path = "/";
  return t;
}

bool loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  error_code ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback();
}

asio::ssl::context& tls_context() {
  static asio::ssl::context ctx = [] {
    asio::ssl::context c(asio::ssl::context::tls_client);
    c.set_default_verify_paths();
    c.set_verify_mode(asio::ssl::verify_peer);
    return c;
  }();
  return ctx;
}

std::string describe(std::string_view step, const error_code& ec) { return fmt::format("{}: {}", step, ec.message()); }

class BeastClient final : public HttpClient {
 public:
  BeastClient(asio::any_io_executor ex, HttpSettings settings) : ex_(std::move(ex)), settings_(std::move(settings)) {
    if (settings_.origin && is_loopback_origin(*settings_.origin)) origin_ = parse_target(*settings_.origin);
  }

  asio::awaitable<std::expected<unsigned, std::string>> post_json(std::string url, std::string body) const override {
    auto target = parse_target(url);
    if (!target) co_return std::unexpected(std::string("the URL cannot be used"));
    if (origin_) {
      target->tls = origin_->tls;
      target->host = origin_->host;
      target->port = origin_->port;
    }
    if (!target->tls && !loopback_host(target->host))
      co_return std::unexpected(std::string("plain http is refused outside this computer"));
    asio::steady_timer deadline(ex_, settings_.request_timeout);
    auto run = exchange(*target, std::move(body));
    auto outcome = co_await (std::move(run) || deadline.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) co_return std::unexpected(std::string("timed out"));
    co_return std::get<0>(std::move(outcome));
  }

 private:
  asio::awaitable<std::expected<unsigned, std::string>> exchange(Target target, std::string body) const {
    tcp::resolver resolver(ex_);
    auto [rec, endpoints] = co_await resolver.async_resolve(target.host, target.port, kTok);
    if (rec) co_return std::unexpected(describe("resolve", rec));
    beast::tcp_stream tcp_layer(ex_);
    tcp_layer.expires_after(settings_.connect_timeout);
    auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, kTok);
    (void)ep;
    if (cec == beast::error::timeout) co_return std::unexpected(std::string("connect: timed out"));
    if (cec) co_return std::unexpected(describe("connect", cec));
    tcp_layer.expires_never();

    http::request<http::string_body> req{http::verb::post, target.path, 11};
    req.set(http::field::host, target.port == (target.tls ? "443" : "80") ? target.host
                                                                           : target.host + ":" + target.port);
    req.set(http::field::user_agent, settings_.user_agent);
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(body);
    req.prepare_payload();

    if (!target.tls) co_return co_await send(tcp_layer, req);
    asio::ssl::stream<beast::tcp_stream> tls(std::move(tcp_layer), tls_context());
    auto* param = SSL_get0_param(tls.native_handle());
    error_code not_ip;
    (void)asio::ip::make_address(target.host, not_ip);
    const bool named = not_ip ? X509_VERIFY_PARAM_set1_host(param, target.host.c_str(), target.host.size()) == 1 &&
                                    SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str()) == 1
                              : X509_VERIFY_PARAM_set1_ip_asc(param, target.host.c_str()) == 1;
    if (!named) co_return std::unexpected(std::string("TLS: cannot set the server name"));
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTok);
    if (hec) {
      const long verify = SSL_get_verify_result(tls.native_handle());
      if (verify != X509_V_OK)
        co_return std::unexpected(fmt::format("TLS: the certificate is not accepted ({})",
                                              X509_verify_cert_error_string(verify)));
      co_return std::unexpected(describe("TLS", hec));
    }
    co_return co_await send(tls, req);
  }

  template <class Stream>
  static asio::awaitable<std::expected<unsigned, std::string>> send(Stream& stream,
                                                                   http::request<http::string_body>& req) {
    auto [wec, written] = co_await http::async_write(stream, req, kTok);
    (void)written;
    if (wec) co_return std::unexpected(describe("send", wec));
    // Only the head: the body is never read.
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);
    auto [rec, read] = co_await http::async_read_header(stream, buffer, parser, kTok);
    (void)read;
    if (rec) co_return std::unexpected(describe("answer", rec));
    co_return parser.get().result_int();
  }

  asio::any_io_executor ex_;
  HttpSettings settings_;
  std::optional<Target> origin_;
};

}  // namespace

bool is_loopback_origin(std::string_view origin) {
  const auto target = parse_target(origin);
  return target && (target->path == "/" || target->path.empty()) && loopback_host(target->host);
}

std::shared_ptr<HttpClient> make_http_client(asio::any_io_executor ex, HttpSettings settings) {
  return std::make_shared<BeastClient>(std::move(ex), std::move(settings));
}

}  // namespace corvane::runtime::net
