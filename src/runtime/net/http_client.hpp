#pragma once
// A small outbound HTTP client for outside services (the Discord webhook, Corvane
// Cloud, level-source vendors). One request per call on a connection of its own, no
// retry, no redirects followed (a 3xx is answered like any other status). https verifies
// the certificate chain against the system trust store and the host name (SNI sent);
// http is taken only for a loopback host.
//
// Failure texts never hold the request URL: they name what failed ("the URL cannot be
// used", "connect: …", "TLS: …", "timed out", "the answer is too large") so a secret in
// a URL cannot leak through them.
//
// Safe to share: every call owns its connection; the client itself is immutable.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace corvane::runtime::net {

struct HttpSettings {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{5'000};
  // post_json: from the start of the request until the head of the answer; send: the
  // whole exchange, unless the request names its own.
  std::chrono::milliseconds request_timeout{10'000};
  // When set ("http://127.0.0.1:PORT"), every request connects here instead of the URL's
  // own origin, keeping the URL's path (tests stand a local server in for the service).
  std::optional<std::string> origin;
};

enum class HttpMethod : std::uint8_t { get, post, del };

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;
  // Sent in order (a name given twice, twice), beside the client's Host and User-Agent;
  // a Host or User-Agent named here replaces the client's own.
  std::vector<HttpHeader> headers;
  // Sent as it is; the caller names its content-type among the headers.
  std::optional<std::string> body;
  // From the connection to the last byte of the answer; none: the settings'
  // request_timeout. Connecting is bounded by the settings' connect_timeout as well.
  std::optional<std::chrono::milliseconds> timeout;
  // The longest answer body taken; a longer one fails as too_large.
  std::size_t body_limit = std::size_t{1} << 20;
};

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
};

// Why a request got no answer.
struct HttpFailure {
  enum class Kind : std::uint8_t {
    timed_out,  // no complete answer within the time-out (or no connection within connect_timeout)
    too_large,  // the body is longer than the limit
    failed,     // anything else; nothing was sent when the URL or a header cannot be
  };
  Kind kind = Kind::failed;
  std::string text;  // what failed, never the URL
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // POSTs `body` with Content-Type application/json; answers the status, or the text of
  // what kept the request from being answered. The answer's body is not read.
  virtual boost::asio::awaitable<std::expected<unsigned, std::string>> post_json(std::string url,
                                                                                std::string body) const = 0;
  // Sends `request` and reads the whole answer: its status and body, whatever the status.
  virtual boost::asio::awaitable<std::expected<HttpAnswer, HttpFailure>> send(HttpRequest request) const = 0;
};

std::shared_ptr<HttpClient> make_http_client(boost::asio::any_io_executor ex, HttpSettings settings);

// Whether `origin` is http(s)://HOST[:PORT] with a loopback host (the only origins a
// test seam may point a client at).
bool is_loopback_origin(std::string_view origin);

// Why this process cannot make verified TLS connections (the trust store cannot be
// loaded), or none.
std::optional<std::string> tls_unavailable();

}  // namespace corvane::runtime::net
