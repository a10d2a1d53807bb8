#pragma once
// One HTTP/1.1 request to 127.0.0.1 on a connection of its own, as the stdio
// bridge sends it: exactly the head lines Host, Accept, Content-Type,
// Content-Length, Connection: close and, with a token, Authorization. The
// connect is bounded by 5 seconds; writing and reading wait as long as the
// peer keeps the connection open. Run on the bridge's executor.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace corvane::runtime::mcp_stdio {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string body;
  std::optional<std::string> token;
  std::uint16_t port = 0;
};

struct HttpResponse {
  unsigned status = 0;
  std::string body;
};

// A transport failure carries its detail for diagnostics only; callers never
// show it.
boost::asio::awaitable<std::expected<HttpResponse, std::string>> http_exchange(
    HttpRequest request, std::chrono::steady_clock::duration connect_limit = std::chrono::seconds(5));

}  // namespace corvane::runtime::mcp_stdio
