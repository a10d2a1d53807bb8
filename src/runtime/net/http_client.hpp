#pragma once
// A small outbound HTTP client for posting JSON to outside services (the Discord
// webhook). One request per call, no retry, no redirects followed; the answer's body is
// never read, only its status. https verifies the certificate chain against the system
// trust store and the host name (SNI sent); http is taken only for a loopback host.
//
// Failure texts never hold the request URL: they name what failed ("the URL cannot be
// used", "connect: …", "TLS: …", "timed out") so a secret in a URL cannot leak through
// them.
//
// Safe to share: every call owns its connection; the client itself is immutable.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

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

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // POSTs `body` with Content-Type application/json; answers the status, or the text of
  // what kept the request from being answered.
  virtual boost::asio::awaitable<std::expected<unsigned, std::string>> post_json(std::string url,
                                                                                std::string body) const = 0;
};

std::shared_ptr<HttpClient> make_http_client(boost::asio::any_io_executor ex, HttpSettings settings);

// Whether `origin` is http(s)://HOST[:PORT] with a loopback host (the only origins a
// test seam may point a client at).
bool is_loopback_origin(std::string_view origin);

}  // namespace corvane::runtime::net
