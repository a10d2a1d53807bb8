#include "runtime/server/http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "runtime/logging/logging.hpp"

namespace corvane::runtime::server {
namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

struct HttpServer::Conn {
  std::uint64_t id = 0;
  std::shared_ptr<beast::tcp_stream> stream;
  bool busy = false;  // under the server's mutex_
};

std::shared_ptr<HttpServer> HttpServer::create(tcp::acceptor listener, std::shared_ptr<const Router> router) {
  return std::make_shared<HttpServer>(std::move(listener), std::move(router), Private{});
}

HttpServer::HttpServer(tcp::acceptor listener, std::shared_ptr<const Router> router, Private)
    : strand_(asio::make_strand(listener.get_executor())), listener_(std::move(listener)), router_(std::move(router)) {}

void HttpServer::start() { asio::co_spawn(strand_, accept_loop(shared_from_this()), asio::detached); }

asio::awaitable<std::expected<void, std::string>> HttpServer::finished() {
  auto rx = done_.subscribe();
  while (!rx.get()) co_await rx.changed();
  co_return *rx.get();
}

asio::awaitable<void> HttpServer::accept_loop(std::shared_ptr<HttpServer> self) {
  std::optional<std::expected<void, std::string>> outcome;
  int failures = 0;
  for (;;) {
    auto [ec, socket] = co_await listener_.async_accept(asio::make_strand(listener_.get_executor()),
                                                        asio::as_tuple(asio::use_awaitable));
    if (!ec) {
      failures = 0;
      asio::co_spawn(socket.get_executor(), session(self, std::move(socket)), asio::detached);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    // Out of descriptors and the like pass; a listener that keeps failing is
    // broken for good.
    log("corvane_runtime::server")->warn("accepting a connection failed error={}", ec.message());
    if (++failures >= 100) {
      outcome = std::unexpected("accepting connections: " + ec.message());
      break;
    }
    asio::steady_timer pause(strand_, std::chrono::milliseconds(50));
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  boost::system::error_code ignored;
  listener_.close(ignored);
  done_.send(outcome ? std::move(outcome) : std::optional<std::expected<void, std::string>>(std::in_place));
}

void HttpServer::stop() {
  std::vector<std::shared_ptr<Conn>> idle;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (auto& [id, conn] : conns_)
      if (!conn->busy) idle.push_back(conn);
  }
  asio::post(strand_, [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->listener_.close(ignored);
  });
  for (auto& conn : idle) {
    std::weak_ptr<beast::tcp_stream> weak = conn->stream;
    asio::post(conn->stream->get_executor(), [weak] {
      if (auto stream = weak.lock()) {
        boost::system::error_code ignored;
        stream->socket().cancel(ignored);
      }
    });
  }
}

asio::awaitable<void> HttpServer::wait_idle() {
  auto rx = count_.subscribe();
  while (rx.get() > 0) co_await rx.changed();
}

std::shared_ptr<HttpServer::Conn> HttpServer::enter(tcp::socket socket) {
  auto conn = std::make_shared<Conn>();
  conn->stream = std::make_shared<beast::tcp_stream>(std::move(socket));
  {
    std::lock_guard lock(mutex_);
    conn->id = next_id_++;
    conns_.emplace(conn->id, conn);
  }
  count_.modify([](std::size_t& n) { ++n; });
  return conn;
}

void HttpServer::leave(const std::shared_ptr<Conn>& conn) {
  {
    std::lock_guard lock(mutex_);
    if (conns_.erase(conn->id) == 0) return;
  }
  count_.modify([](std::size_t& n) { --n; });
}

bool HttpServer::set_busy(Conn& conn, bool busy) {
  std::lock_guard lock(mutex_);
  conn.busy = busy;
  return !stopping_;
}

asio::awaitable<void> HttpServer::session(std::shared_ptr<HttpServer> self, tcp::socket socket) {
  auto conn = enter(std::move(socket));
  auto& stream = *conn->stream;
  beast::flat_buffer buffer;
  try {
    while (set_busy(*conn, false)) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kBodyLimit);
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      bool running = set_busy(*conn, true);
      if (ec) {
        if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted || ec == asio::error::eof ||
            ec == asio::error::connection_reset || !running)
          break;
        // A request that does not parse gets one plain answer; the connection then closes.
        Response bad = error_response(ec == http::error::body_limit ? http::status::payload_too_large
                                                                    : http::status::bad_request,
                                      ec == http::error::body_limit ? "request too large" : "bad request");
        set_security_headers(bad);
        bad.keep_alive(false);
        co_await http::async_write(stream, bad, asio::as_tuple(asio::use_awaitable));
        break;
      }
      Request request = parser.release();
      Reply reply;
      try {
        reply = co_await router_->route(request);
      } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted) throw;
        log("corvane_runtime::server")->error("request failed error={}", e.what());
        reply = Reply(error_response(http::status::internal_server_error, "internal error"));
        set_security_headers(reply.response);
      } catch (const std::exception& e) {
        log("corvane_runtime::server")->error("request failed error={}", e.what());
        reply = Reply(error_response(http::status::internal_server_error, "internal error"));
        set_security_headers(reply.response);
      }
      if (reply.take_over) {
        leave(conn);
        co_await reply.take_over(std::move(stream), std::move(request));
        co_return;
      }
      bool keep = reply.response.keep_alive();
      {
        std::lock_guard lock(mutex_);
        if (stopping_) keep = false;
      }
      reply.response.keep_alive(keep);
      auto [wec, written] = co_await http::async_write(stream, reply.response, asio::as_tuple(asio::use_awaitable));
      if (wec || !keep) break;
    }
  } catch (const std::exception& e) {
    log("corvane_runtime::server")->debug("connection ended error={}", e.what());
  }
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.socket().close(ignored);
  leave(conn);
}

}  // namespace corvane::runtime::server
