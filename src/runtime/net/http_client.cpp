/*
 * Sends HTTP and HTTPS requests through Boost.Beast, with a new connection for each. Both public
 * calls take the same path: target_of checks the URL and applies the test origin, request_for
 * builds the head, exchange resolves, connects and does the TLS handshake, and talk writes the
 * request and reads the answer. within runs the whole exchange against a deadline. Errors travel
 * back as values with a short text naming the step. The TLS context is shared by the process and
 * made on first use; target_of must have confirmed it before exchange uses it.
 */
#include "runtime/net/http_client.hpp"

#include <algorithm>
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
// Awaiting with this token yields the error code as the first element of a tuple instead of
// throwing it.
constexpr auto kTok = asio::as_tuple(asio::use_awaitable);

struct Target {
  bool tls = true;
  std::string host;
  std::string port;
  std::string path;  // path and query, as given
};

// Accepts only absolute http and https URLs with a host. A missing port is filled in as 443 or 80
// and an empty path as "/", so the rest of the code can rely on both being there.
std::optional<Target> parse_target(std::string_view text) {
  auto url = boost::urls::parse_absolute_uri(text);
  if (!url || !url->has_authority() || url->host().empty()) return std::nullopt;
  Target t;
  const auto scheme = url->scheme();
  if (scheme == "https") t.tls = true;
  else if (scheme == "http") t.tls = false;
  else return std::nullopt;
  // The address form drops the brackets of an IPv6 literal, which make_address and the resolver
  // need; request_for puts them back for the Host field.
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
  // Initialised once, even when several threads come here first. A failure is kept as well: later
  // calls see the same error and do not try again.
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

// Joins step and reason, for example "connect: " followed by the system's message.
std::string describe(std::string_view step, const error_code& ec) { return fmt::format("{}: {}", step, ec.message()); }

using Answered = std::expected<HttpAnswer, HttpFailure>;

std::unexpected<HttpFailure> failed(std::string text) {
  return std::unexpected(HttpFailure{HttpFailure::Kind::failed, std::move(text)});
}

http::verb verb_of(HttpMethod m) {
  switch (m) {
    case HttpMethod::get: return http::verb::get;
    case HttpMethod::post: return http::verb::post;
    case HttpMethod::del: return http::verb::delete_;
  }
  return http::verb::get;
}

// RFC 9110 token characters.
bool header_name_ok(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    // Letters, digits and the listed marks pass; a space or a colon does not, as it would break
    // the header line apart.
    const bool ok = std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Tab is the one control character allowed. A CR or LF inside a value would end the header line
// early and start another. Bytes from 0x80 up pass.
bool header_value_ok(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// The certificate chain and the host name checked; none when the handshake passed.
asio::awaitable<std::optional<std::string>> handshake(asio::ssl::stream<beast::tcp_stream>& tls, const std::string& host) {
  // The parameters belong to the TLS object and must be set before the handshake, since the chain
  // and the name are checked while it runs.
  auto* param = SSL_get0_param(tls.native_handle());
  error_code not_ip;
  (void)asio::ip::make_address(host, not_ip);
  // A name is checked against the certificate and also sent to the server, so that one with
  // several certificates can choose. An IP literal is checked against the certificate's addresses
  // and not sent, because the server name extension carries DNS names only.
  const bool named = not_ip ? X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
                                  SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()) == 1
                            : X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  if (!named) co_return std::string("TLS: cannot set the server name");
  // A wildcard must fill its whole label: *.example.com can match, w*.example.com cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTok);
  if (!hec) co_return std::nullopt;
  // When verification was the cause, its own reason says more than the general handshake error, so
  // it is reported first.
  const long verify = SSL_get_verify_result(tls.native_handle());
  if (verify != X509_V_OK)
    co_return fmt::format("TLS: the certificate is not accepted ({})", X509_verify_cert_error_string(verify));
  co_return describe("TLS", hec);
}

class BeastClient final : public HttpClient {
 public:
  BeastClient(asio::any_io_executor ex, HttpSettings settings) : ex_(std::move(ex)), settings_(std::move(settings)) {
    // An origin that is not on the loopback address is ignored, and requests then go to the hosts
    // their URLs name.
    if (settings_.origin && is_loopback_origin(*settings_.origin)) origin_ = parse_target(*settings_.origin);
  }

  asio::awaitable<std::expected<unsigned, std::string>> post_json(std::string url, std::string body) const override {
    auto target = target_of(url);
    if (!target) co_return std::unexpected(std::move(target.error()));
    auto req = request_for(*target, http::verb::post);
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(body);
    req.prepare_payload();
    // A limit of 0 makes talk stop after the head, as only the status is returned here.
    auto answer = co_await within(settings_.request_timeout, exchange(std::move(*target), std::move(req), 0));
    if (!answer) co_return std::unexpected(std::move(answer.error().text));
    co_return answer->status;
  }

  asio::awaitable<Answered> send(HttpRequest request) const override {
    // Checked before any network work, so a request with a bad header fails without opening a
    // connection.
    for (const auto& h : request.headers) {
      if (!header_name_ok(h.name)) co_return failed("a header name cannot be sent");
      if (!header_value_ok(h.value)) co_return failed("the header " + h.name + " holds a control character");
    }
    auto target = target_of(request.url);
    if (!target) co_return failed(std::move(target.error()));
    auto req = request_for(*target, verb_of(request.method));
    // request_for has already set these two. They are erased first when the caller brings its own,
    // because insert adds a field next to an existing one instead of replacing it. For other names
    // that is wanted: a header given twice is sent twice.
    for (const auto& h : request.headers)
      if (beast::iequals(h.name, "Host") || beast::iequals(h.name, "User-Agent")) req.erase(h.name);
    for (auto& h : request.headers) req.insert(h.name, h.value);
    if (request.body) req.body() = std::move(*request.body);
    // Runs after the body is in place, as the length field is worked out from it.
    req.prepare_payload();
    // At least one byte: a limit of 0 means "the head only" below.
    const std::size_t limit = std::max<std::size_t>(request.body_limit, 1);
    co_return co_await within(request.timeout.value_or(settings_.request_timeout),
                              exchange(std::move(*target), std::move(req), limit));
  }

 private:
  // The URL's target, moved to the test origin when one is set; refused when it cannot be
  // used or is plain http to another computer.
  std::expected<Target, std::string> target_of(std::string_view url) const {
    auto target = parse_target(url);
    if (!target) return std::unexpected(std::string("the URL cannot be used"));
    if (origin_) {
      target->tls = origin_->tls;
      target->host = origin_->host;
      target->port = origin_->port;
    }
    // Judged after the origin was applied, so it is the host really contacted that counts.
    if (!target->tls && !loopback_host(target->host))
      return std::unexpected(std::string("plain http is refused outside this computer"));
    // exchange dereferences the shared context without a check of its own and relies on this
    // refusal.
    if (target->tls && !tls_setup().context) return std::unexpected("TLS: " + tls_setup().error);
    return std::move(*target);
  }

  http::request<http::string_body> request_for(const Target& target, http::verb verb) const {
    http::request<http::string_body> req{verb, target.path, 11};
    // An IPv6 literal is bracketed in the Host field.
    const std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
    // The port is left out when it is the scheme's default: https on 443 gives "example.com",
    // while plain http to ::1 on 8080 gives "[::1]:8080".
    req.set(http::field::host, target.port == (target.tls ? "443" : "80") ? host : host + ":" + target.port);
    req.set(http::field::user_agent, settings_.user_agent);
    return req;
  }

  asio::awaitable<Answered> within(std::chrono::milliseconds limit, asio::awaitable<Answered> run) const {
    asio::steady_timer deadline(ex_, limit);
    // The first of the two to finish wins and the other is cancelled. The exchange starts only
    // when it is awaited here, so the deadline covers it from name lookup to the last byte.
    auto outcome = co_await (std::move(run) || deadline.async_wait(asio::use_awaitable));
    // Index 1 is the timer. The cancelled exchange's own result is dropped, so the caller sees a
    // timeout and not a cancellation error.
    if (outcome.index() == 1) co_return std::unexpected(HttpFailure{HttpFailure::Kind::timed_out, "timed out"});
    co_return std::get<0>(std::move(outcome));
  }

  // `body_limit` 0: only the head of the answer is read.
  asio::awaitable<Answered> exchange(Target target, http::request<http::string_body> req,
                                     std::size_t body_limit) const {
    tcp::resolver resolver(ex_);
    auto [rec, endpoints] = co_await resolver.async_resolve(target.host, target.port, kTok);
    if (rec) co_return failed(describe("resolve", rec));
    beast::tcp_stream tcp_layer(ex_);
    // Starts after the name lookup, so connect_timeout bounds the connect alone; the lookup is
    // bounded by the deadline in within.
    tcp_layer.expires_after(settings_.connect_timeout);
    auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, kTok);
    (void)ep;
    if (cec == beast::error::timeout)
      co_return std::unexpected(HttpFailure{HttpFailure::Kind::timed_out, "connect: timed out"});
    if (cec) co_return failed(describe("connect", cec));
    // Switches off the stream's own timer. From here on the deadline in within is what ends a
    // handshake or an answer that hangs.
    tcp_layer.expires_never();

    if (!target.tls) co_return co_await talk(tcp_layer, req, body_limit);
    // The connected socket moves into the TLS stream, and tcp_layer is not used after this.
    asio::ssl::stream<beast::tcp_stream> tls(std::move(tcp_layer), *tls_setup().context);
    if (auto refused = co_await handshake(tls, target.host)) co_return failed(std::move(*refused));
    co_return co_await talk(tls, req, body_limit);
  }

  // Shared by the plain and the TLS stream. The stream and request are taken by reference, which
  // holds because exchange keeps both in its frame while it awaits this.
  template <class Stream>
  static asio::awaitable<Answered> talk(Stream& stream, http::request<http::string_body>& req,
                                        std::size_t body_limit) {
    auto [wec, written] = co_await http::async_write(stream, req, kTok);
    (void)written;
    if (wec) co_return failed(describe("send", wec));
    beast::flat_buffer buffer;
    if (body_limit == 0) {
      http::response_parser<http::empty_body> parser;
      // Tells the parser to expect no body, whatever the length field says.
      parser.skip(true);
      auto [rec, read] = co_await http::async_read_header(stream, buffer, parser, kTok);
      (void)read;
      if (rec) co_return failed(describe("answer", rec));
      co_return HttpAnswer{parser.get().result_int(), {}};
    }
    http::response_parser<http::string_body> parser;
    parser.body_limit(body_limit);
    auto [rec, read] = co_await http::async_read(stream, buffer, parser, kTok);
    (void)read;
    // Kept apart from other read errors so that the caller can tell an oversized answer from a
    // broken connection.
    if (rec == http::error::body_limit)
      co_return std::unexpected(HttpFailure{HttpFailure::Kind::too_large, "the answer is too large"});
    if (rec) co_return failed(describe("answer", rec));
    auto res = parser.release();
    co_return HttpAnswer{res.result_int(), std::move(res.body())};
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

// Returns the reason why https cannot be used, or none when it can. The first call builds the
// shared context, so it may be the one that loads the trust store.
std::optional<std::string> tls_unavailable() {
  if (tls_setup().context) return std::nullopt;
  return tls_setup().error;
}

std::shared_ptr<HttpClient> make_http_client(asio::any_io_executor ex, HttpSettings settings) {
  return std::make_shared<BeastClient>(std::move(ex), std::move(settings));
}

}  // namespace corvane::runtime::net
