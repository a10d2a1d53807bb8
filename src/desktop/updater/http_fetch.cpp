/*
 * Runs a GET as a loop of rounds: each round parses the current URL, opens a fresh connection,
 * sends one request and comes back with a redirect's target or the final head. The URL is checked
 * at the top of every round, so the scheme and loopback rules hold for the first address and for
 * each hop alike. Body bytes reach the callback from inside the round, before the caller has the
 * final head. Network errors are returned as values and passed up unchanged. The TLS context is
 * built on first use and then shared by later calls.
 */
#include "desktop/updater/http_fetch.hpp"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace corvane::desktop {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using boost::system::error_code;
// Awaited operations give back a tuple that starts with the error code instead of throwing, which
// is why each call below unpacks and tests it.
constexpr auto kTok = asio::as_tuple(asio::use_awaitable);

struct Target {
  bool tls = true;
  std::string host;
  std::string port;
  std::string path;
};

bool loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  error_code ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback();
}

std::optional<Target> parse_target(std::string_view text) {
  auto url = boost::urls::parse_absolute_uri(text);
  if (!url || !url->has_authority() || url->host().empty()) return std::nullopt;
  Target t;
  if (url->scheme() == "https") t.tls = true;
  else if (url->scheme() == "http") t.tls = false;
  else return std::nullopt;
  // host_address drops the brackets of an IPv6 literal, the form the resolver, make_address and
  // the certificate check take; talk puts them back for the Host header.
  t.host = url->host_address();
  t.port = url->has_port() ? std::string(url->port()) : (t.tls ? "443" : "80");
  t.path = std::string(url->encoded_target());
  // The request line needs a target, so a URL that ends after its host asks for the root.
  if (t.path.empty()) t.path = "/";
  return t;
}

std::unexpected<FetchFailure> failed(std::string text) {
  return std::unexpected(FetchFailure{FetchFailure::Kind::failed, std::move(text)});
}
std::unexpected<FetchFailure> too_large() {
  return std::unexpected(FetchFailure{FetchFailure::Kind::too_large, "the answer is too large"});
}
std::string describe(std::string_view step, const error_code& ec) { return fmt::format("{}: {}", step, ec.message()); }

// Holds either a usable context or the reason why none could be made.
struct TlsSetup {
  std::optional<asio::ssl::context> context;
  std::string error;
};

TlsSetup& tls_setup() {
  // The static is initialised once, even with concurrent first calls. A failure is kept as well,
  // so later https fetches report the same text without another attempt.
  static TlsSetup setup = []() -> TlsSetup {
    try {
      asio::ssl::context c(asio::ssl::context::tls_client);
      error_code ec;
      c.set_default_verify_paths(ec);
      if (ec) return {std::nullopt, "the trust store cannot be loaded: " + ec.message()};
      // An OpenSSL client does not insist on a valid chain by default; this makes the handshake
      // fail on one that the trust store does not back.
      c.set_verify_mode(asio::ssl::verify_peer);
      return {std::move(c), {}};
    } catch (const std::exception& e) {
      return {std::nullopt, e.what()};
    }
  }();
  return setup;
}

// Gives nothing on success and an error text otherwise. The expected name has to be set before the
// handshake, because OpenSSL compares it while it verifies the certificate.
asio::awaitable<std::optional<std::string>> handshake(asio::ssl::stream<beast::tcp_stream>& tls, const std::string& host) {
  auto* param = SSL_get0_param(tls.native_handle());
  error_code not_ip;
  (void)asio::ip::make_address(host, not_ip);
  // A host name is set both as the name to match and as the SNI name. A literal address is matched
  // against the certificate's IP entries instead and sends no SNI, which is not defined for
  // addresses.
  const bool named = not_ip ? X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
                                  SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()) == 1
                            : X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  if (!named) co_return std::string("TLS: cannot set the server name");
  // A wildcard must stand for a whole label: "*" before a domain still matches, "w*" does not.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  auto [ec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTok);
  if (!ec) co_return std::nullopt;
  // The verify result separates a rejected certificate from other handshake errors, so the text
  // can name the real cause.
  const long verify = SSL_get_verify_result(tls.native_handle());
  if (verify != X509_V_OK)
    co_return fmt::format("TLS: the certificate is not accepted ({})", X509_verify_cert_error_string(verify));
  co_return describe("TLS", ec);
}

// Timeouts are set on the TCP layer, and these overloads let talk reach it the same way with or
// without TLS.
beast::tcp_stream& tcp_of(beast::tcp_stream& s) { return s; }
beast::tcp_stream& tcp_of(asio::ssl::stream<beast::tcp_stream>& s) { return s.next_layer(); }

// One answer: a redirect's Location, or the final head after its body went to on_chunk.
struct Round {
  FetchHead head;
  std::optional<std::string> location;
};

// Needs a stream that is already connected and, for https, past its handshake. Redirects and other
// non-2xx answers return after the head with the body unread, so the connection is not fit for
// another request.
template <class Stream>
asio::awaitable<std::expected<Round, FetchFailure>> talk(Stream& stream, const Target& target,
                                                         const FetchOptions& options, const FetchChunk& on_chunk) {
  http::request<http::empty_body> req{http::verb::get, target.path, 11};
  // IPv6 literals get their brackets back, and the port is named only when it is not the scheme's
  // default: ::1 on port 8080 becomes [::1]:8080, while a name on 443 over TLS stays bare.
  const std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
  req.set(http::field::host, target.port == (target.tls ? "443" : "80") ? host : host + ":" + target.port);
  req.set(http::field::user_agent, options.user_agent);
  if (!options.accept.empty()) req.set(http::field::accept, options.accept);
  // The expiry is a deadline, not a per-operation setting, so it is renewed before each step;
  // otherwise a long but steady download would be cut off.
  tcp_of(stream).expires_after(options.idle_timeout);
  auto [wec, written] = co_await http::async_write(stream, req, kTok);
  (void)written;
  if (wec) co_return failed(describe("send", wec));

  // Reading the head can pull in the first body bytes too. They stay in this buffer, so the body
  // reads must go on using the same one.
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);  // our own limit below, in 64 bits
  tcp_of(stream).expires_after(options.idle_timeout);
  auto [hec, head_read] = co_await http::async_read_header(stream, buffer, parser, kTok);
  (void)head_read;
  if (hec) co_return failed(describe("answer", hec));
  Round round;
  const auto& res = parser.get();
  round.head.status = res.result_int();
  round.head.reason = std::string(res.reason());
  if (auto n = parser.content_length()) round.head.length = *n;
  // A 3xx answer without a Location leaves the location empty, and fetch then takes it as the
  // final answer.
  if (round.head.status >= 300 && round.head.status < 400) {
    if (auto it = res.find(http::field::location); it != res.end()) round.location = std::string(it->value());
    co_return round;
  }
  if (round.head.status < 200 || round.head.status >= 300) co_return round;
  // A length equal to the limit passes. An answer that names no length, such as a chunked one, is
  // caught by the running count below.
  if (round.head.length && *round.head.length > options.body_limit) co_return too_large();

  std::array<std::uint8_t, 64 * 1024> chunk{};
  std::uint64_t received = 0;
  while (!parser.is_done()) {
    // The parser lowers size to the space still unused, so the buffer is offered afresh each time:
    // 65536 offered and 60000 left means 5536 bytes arrived.
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    tcp_of(stream).expires_after(options.idle_timeout);
    // What has arrived, not a full buffer: progress follows the bytes as they come.
    auto [rec, n] = co_await http::async_read_some(stream, buffer, parser, kTok);
    (void)n;
    // need_buffer only reports that the offered space is full, so it is cleared and the bytes are
    // handed on as usual.
    if (rec == http::error::need_buffer) rec = {};
    if (rec == beast::error::timeout) co_return failed("answer: timed out");
    if (rec) co_return failed(describe("answer", rec));
    const std::size_t got = chunk.size() - parser.get().body().size;
    // A read may consume nothing but framing, such as a chunk header.
    if (got == 0) continue;
    received += got;
    // Tested before the callback, so on_chunk never gets bytes past the limit. Earlier chunks have
    // been delivered by then, so a caller must discard them on failure.
    if (received > options.body_limit) co_return too_large();
    // The span points into the reused array and holds these bytes only during the call.
    on_chunk(std::span<const std::uint8_t>(chunk.data(), got), round.head);
  }
  co_return round;
}

asio::awaitable<std::expected<Round, FetchFailure>> one_round(asio::any_io_executor ex, const Target& target,
                                                              const FetchOptions& options, const FetchChunk& on_chunk) {
  if (target.tls && !tls_setup().context) co_return failed("TLS: " + tls_setup().error);
  tcp::resolver resolver(ex);
  auto [rec, endpoints] = co_await resolver.async_resolve(target.host, target.port, kTok);
  if (rec) co_return failed(describe("resolve", rec));
  beast::tcp_stream tcp_layer(ex);
  tcp_layer.expires_after(options.connect_timeout);
  auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, kTok);
  (void)ep;
  if (cec == beast::error::timeout) co_return failed("connect: timed out");
  if (cec) co_return failed(describe("connect", cec));
  if (!target.tls) co_return co_await talk(tcp_layer, target, options, on_chunk);
  // Renewed so that the handshake gets the full connect timeout, not what connecting left of it.
  tcp_layer.expires_after(options.connect_timeout);
  asio::ssl::stream<beast::tcp_stream> tls(std::move(tcp_layer), *tls_setup().context);
  if (auto refused = co_await handshake(tls, target.host)) co_return failed(std::move(*refused));
  co_return co_await talk(tls, target, options, on_chunk);
}

// A Location resolved against the URL it came from.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
  // Relative references are allowed: base path /a/b with Location c gives /a/c. The fragment is
  // dropped below because it is not part of a request.
  auto b = boost::urls::parse_absolute_uri(base);
  auto ref = boost::urls::parse_uri_reference(location);
  if (!b || !ref) return std::nullopt;
  boost::urls::url out;
  if (!boost::urls::resolve(*b, *ref, out)) return std::nullopt;
  out.remove_fragment();
  return std::string(out.buffer());
}

}  // namespace

bool is_loopback_http(std::string_view url) {
  const auto t = parse_target(url);
  return t && !t->tls && loopback_host(t->host);
}

bool redirect_allowed(std::string_view from, std::string_view to) {
  const auto f = parse_target(from), t = parse_target(to);
  if (!f || !t) return false;
  if (t->tls) return true;
  return !f->tls && loopback_host(t->host);
}

asio::awaitable<std::expected<FetchHead, FetchFailure>> fetch(asio::any_io_executor ex, std::string url,
                                                              FetchOptions options, FetchChunk on_chunk) {
  for (int redirects = 0;; ++redirects) {
    auto target = parse_target(url);
    if (!target) co_return failed("the URL cannot be used");
    // The redirect check does not see the first URL, so this line guards it.
    if (!target->tls && !loopback_host(target->host)) co_return failed("plain http is refused outside this computer");
    auto round = co_await one_round(ex, *target, options, on_chunk);
    if (!round) co_return std::unexpected(std::move(round.error()));
    if (!round->location) co_return std::move(round->head);
    // With the default of 5, up to six requests go out; a redirect in the sixth answer fails here.
    if (redirects >= options.max_redirects) co_return failed("too many redirects");
    auto next = resolve_location(url, *round->location);
    // The hop is judged against the URL that just answered, not the first one, so after one https
    // address plain http is out for good.
    if (!next || !redirect_allowed(url, *next)) co_return failed("a redirect away from https is refused");
    url = std::move(*next);
  }
}

}  // namespace corvane::desktop
