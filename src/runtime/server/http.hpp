#pragma once
// The message types of the local HTTP server and the small answers every
// route shares. Responses carry their whole body in memory: the server only
// answers short JSON, the interface files and WebSocket upgrades.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <string_view>

#include "core/json/value.hpp"

namespace corvane::runtime::server {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// What a handler answers: a response to write, or (for a protocol upgrade) a
// continuation that takes the connection over and answers the request itself.
// The continuation runs after the connection has left the HTTP server, so the
// server's graceful stop no longer waits for it.
struct Reply {
  using TakeOver = std::function<boost::asio::awaitable<void>(boost::beast::tcp_stream stream, Request request)>;

  Response response;
  TakeOver take_over;

  Reply() = default;
  Reply(Response r) : response(std::move(r)) {}  // NOLINT: a plain response is the common answer
  static Reply upgrade(TakeOver f) {
    Reply r;
    r.take_over = std::move(f);
    return r;
  }
};

// `status` with content-type "application/json" and the compact JSON text of
// `value` as the body.
Response json_response(http::status status, const core::json::Value& value);

// 404 {"error":"not found"}.
Response not_found();

// {"error": message} with `status`.
Response error_response(http::status status, std::string_view message);

// The four security headers every answer carries: x-content-type-options,
// x-frame-options and referrer-policy replace what the response set;
// content-security-policy is added only when the response has none (the
// sign-in callback page sets a stricter one of its own). Also used for the
// 101 and the refusals of a WebSocket handshake.
void set_security_headers(http::fields& fields);

}  // namespace corvane::runtime::server
