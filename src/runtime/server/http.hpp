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
#include <utility>

#include "core/json/value.hpp"

namespace corvane::runtime::server {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A taken-over connection's place under the server's connection cap: held until
// released or destroyed. The holder may name how the server closes it to make room
// (`when_shed`); until then the server cannot shed it. Move-only; an empty slot does
// nothing. Safe from any thread.
class ConnectionSlot {
 public:
  using Release = std::function<void()>;
  using WhenShed = std::function<void(std::function<void()> close)>;

  ConnectionSlot() = default;
  ConnectionSlot(Release release, WhenShed when_shed)
      : release_(std::move(release)), when_shed_(std::move(when_shed)) {}
  ConnectionSlot(ConnectionSlot&& other) noexcept
      : release_(std::exchange(other.release_, nullptr)), when_shed_(std::exchange(other.when_shed_, nullptr)) {}
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept {
    if (this != &other) {
      release();
      release_ = std::exchange(other.release_, nullptr);
      when_shed_ = std::exchange(other.when_shed_, nullptr);
    }
    return *this;
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ~ConnectionSlot() { release(); }

  // `close` may be called once, from any thread, while the slot is held.
  void when_shed(std::function<void()> close) {
    if (release_ && when_shed_) when_shed_(std::move(close));
  }
  void release() {
    when_shed_ = nullptr;
    if (auto f = std::exchange(release_, nullptr)) f();
  }

 private:
  Release release_;
  WhenShed when_shed_;
};

// What a handler answers: a response to write, or (for a protocol upgrade) a
// continuation that takes the connection over and answers the request itself.
// The continuation runs after the connection has left the HTTP server's count, so the
// server's graceful stop no longer waits for it; it keeps a place under the server's
// connection cap until it releases its slot (a WebSocket does once it is proven).
struct Reply {
  using TakeOver = std::function<boost::asio::awaitable<void>(boost::beast::tcp_stream stream, Request request,
                                                              ConnectionSlot slot)>;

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
// The same with the JSON text already written.
Response json_text_response(http::status status, std::string text);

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
