#include "runtime/net/http_client.hpp"

#include <cctype>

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

struct TlsSetup {
  std::optional<asio::ssl::context> context;
  std::string error;
};

// One client context for the process: the system trust store, peers verified.
TlsSetup& tls_setup() {
  static TlsSetup setup = []() -> TlsSetup {
    try {
      asio::ssl::context c(asio::ssl::context::tls_client);
      error_code ec;
      c.set_default_verify_paths(ec);
      if (ec) return {std::nullopt, "the trust store cannot be loaded: " + ec.message()};
      c.set_verify_mode(asio::ssl::verify_peer);
      return {std::move(c), {}};
    } catch (const std::exception& e) {
      return {std::nullopt, e.what()};
    }
  }();
  return setup;
}

std::string describe(std::string_view step, const error_code& ec) { return fmt::format("{}: {}", step, ec.message()); }

// RFC 9110 token characters.
bool header_name_ok(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool header_value_ok(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

std::string host_field(const Target& target) {
  return target.port == (target.tls ? "443" : "80") ? target.host : target.host + ":" + target.port;
}

asio::awaitable<std::expected<beast::tcp_stream, std::string>> connect(asio::any_io_executor ex, const Target& target,
                                                                       std::optional<std::chrono::milliseconds> limit) {
  tcp::resolver resolver(ex);
  auto [rec, endpoints] = co_await resolver.async_resolve(target.host, target.port, kTok);
  if (rec) co_return std::unexpected(describe("resolve", rec));
  beast::tcp_stream stream(ex);
  if (limit) stream.expires_after(*limit);
  auto [cec, ep] = co_await stream.async_connect(endpoints, kTok);
  (void)ep;
  if (cec == beast::error::timeout) co_return std::unexpected(std::string("connect: timed out"));
  if (cec) co_return std::unexpected(describe("connect", cec));
  stream.expires_never();
  co_return std::move(stream);
}

// The certificate chain and the host name checked; none when the handshake passed.
asio::awaitable<std::optional<std::string>> handshake(asio::ssl::stream<beast::tcp_stream>& tls, const std::string& host) {
  auto* param = SSL_get0_param(tls.native_handle());
  error_code not_ip;
  (void)asio::ip::make_address(host, not_ip);
  const bool named = not_ip ? X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
                                  SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()) == 1
                            : X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  if (!named) co_return std::string("TLS: cannot set the server name");
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTok);
  if (!hec) co_return std::nullopt;
  const long verify = SSL_get_verify_result(tls.native_handle());
  if (verify != X509_V_OK)
    co_return fmt::format("TLS: the certificate is not accepted ({})", X509_verify_cert_error_string(verify));
  co_return describe("TLS", hec);
}

class BeastClient final : public HttpClient {
 public:
  BeastClient(asio::any_io_executor ex, HttpSettings settings) : ex_(std::move(ex)), settings_(std::move(settings)) {
    if (settings_.origin && is_loopback_origin(*settings_.origin)) origin_ = parse_target(*settings_.origin);
  }

  asio::awaitable<std::expected<unsigned, std::string>> post_json(std::string url, std::string body) const override {
    auto target = aimed(url);
    if (!target) co_return std::unexpected(std::move(target.error()));
    asio::steady_timer deadline(ex_, settings_.request_timeout);
    auto run = post_exchange(std::move(*target), std::move(body));
    auto outcome = co_await (std::move(run) || deadline.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) co_return std::unexpected(std::string("timed out"));
    co_return std::get<0>(std::move(outcome));
  }

  asio::awaitable<std::expected<GetAnswer, GetFailure>> get(GetRequest request) const override {
    const auto failed = [](std::string text) {
      return std::unexpected(GetFailure{GetFailure::Kind::failed, std::move(text)});
    };
    for (const auto& [name, value] : request.headers) {
      if (!header_name_ok(name)) co_return failed("a header name cannot be sent");
      if (!header_value_ok(value)) co_return failed("the header " + name + " holds a control character");
    }
    auto target = aimed(request.url);
    if (!target) co_return failed(std::move(target.error()));
    asio::steady_timer deadline(ex_, request.timeout);
    auto run = get_exchange(std::move(*target), std::move(request));
    auto outcome = co_await (std::move(run) || deadline.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) co_return std::unexpected(GetFailure{GetFailure::Kind::timed_out, "timed out"});
    co_return std::get<0>(std::move(outcome));
  }

 private:
  // The URL's target, moved to the test origin when one is set; refused when it cannot be
  // used or is plain http to another computer.
  std::expected<Target, std::string> aimed(std::string_view url) const {
    auto target = parse_target(url);
    if (!target) return std::unexpected(std::string("the URL cannot be used"));
    if (origin_) {
      target->tls = origin_->tls;
      target->host = origin_->host;
      target->port = origin_->port;
    }
    if (!target->tls && !loopback_host(target->host))
      return std::unexpected(std::string("plain http is refused outside this computer"));
    if (target->tls && !tls_setup().context) return std::unexpected("TLS: " + tls_setup().error);
    return *target;
  }

  asio::awaitable<std::expected<unsigned, std::string>> post_exchange(Target target, std::string body) const {
    auto stream = co_await connect(ex_, target, settings_.connect_timeout);
    if (!stream) co_return std::unexpected(std::move(stream.error()));
    http::request<http::string_body> req{http::verb::post, target.path, 11};
    req.set(http::field::host, host_field(target));
    req.set(http::field::user_agent, settings_.user_agent);
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(body);
    req.prepare_payload();

    if (!target.tls) co_return co_await send_for_status(*stream, req);
    asio::ssl::stream<beast::tcp_stream> tls(std::move(*stream), *tls_setup().context);
    if (auto refused = co_await handshake(tls, target.host)) co_return std::unexpected(std::move(*refused));
    co_return co_await send_for_status(tls, req);
  }

  asio::awaitable<std::expected<GetAnswer, GetFailure>> get_exchange(Target target, GetRequest request) const {
    auto stream = co_await connect(ex_, target, std::nullopt);
    if (!stream) co_return std::unexpected(GetFailure{GetFailure::Kind::failed, std::move(stream.error())});
    http::request<http::empty_body> req{http::verb::get, target.path, 11};
    req.set(http::field::host, host_field(target));
    bool agent = false;
    for (const auto& [name, value] : request.headers) agent = agent || beast::iequals(name, "User-Agent");
    if (!agent) req.set(http::field::user_agent, settings_.user_agent);
    for (const auto& [name, value] : request.headers) req.insert(name, value);

    if (!target.tls) co_return co_await send_for_body(*stream, req, request.body_limit);
    asio::ssl::stream<beast::tcp_stream> tls(std::move(*stream), *tls_setup().context);
    if (auto refused = co_await handshake(tls, target.host))
      co_return std::unexpected(GetFailure{GetFailure::Kind::failed, std::move(*refused)});
    co_return co_await send_for_body(tls, req, request.body_limit);
  }

  template <class Stream>
  static asio::awaitable<std::expected<unsigned, std::string>> send_for_status(Stream& stream,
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

  template <class Stream>
  static asio::awaitable<std::expected<GetAnswer, GetFailure>> send_for_body(Stream& stream,
                                                                            http::request<http::empty_body>& req,
                                                                            std::size_t limit) {
    auto [wec, written] = co_await http::async_write(stream, req, kTok);
    (void)written;
    if (wec) co_return std::unexpected(GetFailure{GetFailure::Kind::failed, describe("send", wec)});
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(limit);
    auto [rec, read] = co_await http::async_read(stream, buffer, parser, kTok);
    (void)read;
    if (rec == http::error::body_limit)
      co_return std::unexpected(GetFailure{GetFailure::Kind::too_large, "the answer is too large"});
    if (rec) co_return std::unexpected(GetFailure{GetFailure::Kind::failed, describe("answer", rec)});
    co_return GetAnswer{parser.get().result_int(), std::move(parser.get().body())};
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

std::optional<std::string> tls_unavailable() {
  if (tls_setup().context) return std::nullopt;
  return tls_setup().error;
}

std::shared_ptr<HttpClient> make_http_client(asio::any_io_executor ex, HttpSettings settings) {
  return std::make_shared<BeastClient>(std::move(ex), std::move(settings));
}

}  // namespace corvane::runtime::net
