#pragma once
// A small outbound HTTP client for outside services: posting JSON (the Discord webhook;
// the answer's body is never read, only its status) and GETs that read the answer whole
// (level-source vendors). One request per call, no retry, no redirects followed (a 3xx is
// an answer like any other); https verifies the certificate chain against the system
// trust store and the host name (SNI sent); http is taken only for a loopback host.
//
// Failure texts never hold the request URL: they name what failed ("the URL cannot be
// used", "connect: …", "TLS: …", "timed out") so a secret in a URL cannot leak through
// them.
//
// Safe to share: every call owns its connection; the client itself is immutable.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace corvane::runtime::net {

struct HttpSettings {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{5'000};
  // From the start of the request until the head of the answer.
  std::chrono::milliseconds request_timeout{10'000};
  // When set ("http://127.0.0.1:PORT"), every request connects here instead of the URL's
  // own origin, keeping the URL's path (tests stand a local server in for the service).
  std::optional<std::string> origin;
};

// One GET. The headers go out in order (a name given twice, twice); a User-Agent among
// them replaces the client's own. `timeout` covers the whole exchange, from connecting to
// the last byte of the body, which is read whole up to `body_limit` bytes.
struct GetRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout{10'000};
  std::size_t body_limit = std::size_t{8} << 20;
};

struct GetAnswer {
  unsigned status = 0;
  std::string body;
};

struct GetFailure {
  enum class Kind : std::uint8_t {
    timed_out,  // no complete answer within the time-out
    too_large,  // the body is longer than the limit
    failed,     // anything else; nothing was sent when a header cannot be
  };
  Kind kind = Kind::failed;
  std::string text;  // what failed, never the URL
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // POSTs `body` with Content-Type application/json; answers the status, or the text of
  // what kept the request from being answered.
  virtual boost::asio::awaitable<std::expected<unsigned, std::string>> post_json(std::string url,
                                                                                std::string body) const = 0;
  // GETs the URL; answers the status and the whole body, whatever the status.
  virtual boost::asio::awaitable<std::expected<GetAnswer, GetFailure>> get(GetRequest request) const = 0;
};

std::shared_ptr<HttpClient> make_http_client(boost::asio::any_io_executor ex, HttpSettings settings);

// Whether `origin` is http(s)://HOST[:PORT] with a loopback host (the only origins a
// test seam may point a client at).
bool is_loopback_origin(std::string_view origin);

// Why this process cannot make verified TLS connections (the trust store cannot be
// loaded), or none.
std::optional<std::string> tls_unavailable();

}  // namespace corvane::runtime::net
