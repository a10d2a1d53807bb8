/*
 * Serves one connection at a time on its own thread: read a request, record it, answer with the
 * handler's reply, close, accept the next. The list of requests is shared with the test thread
 * under a mutex.
 */
#include "fake_runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace corvane::runtime::testing {
namespace asio = boost::asio;
namespace http = boost::beast::http;

FakeRuntime::FakeRuntime(Handler handler)
    : handler_(std::move(handler)),
      acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
  // Port 0 lets the system choose, so the real number is known only after binding.
  port_ = acceptor_.local_endpoint().port();
  // Queued before the thread starts, because run() returns at once when it has no work.
  accept();
  thread_ = std::thread([this] { io_.run(); });
}

FakeRuntime::~FakeRuntime() {
  io_.stop();
  thread_.join();
}

std::vector<SeenRequest> FakeRuntime::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void FakeRuntime::accept() {
  acceptor_.async_accept([this](boost::system::error_code ec, asio::ip::tcp::socket socket) {
    if (ec) return;
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);  // the bridge forwards lines of any length
    http::read(socket, buffer, parser, ec);
    const auto& req = parser.get();
    if (!ec) {
      SeenRequest seen{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
      for (const auto& f : req) seen.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      {
        std::lock_guard lock(mutex_);
        // Recorded before the reply is sent, so a client holding its answer can already find the
        // request in seen().
        seen_.push_back(seen);
      }
      auto reply = handler_(seen);
      http::response<http::string_body> res{static_cast<http::status>(reply.status), 11};
      res.body() = reply.body;
      res.prepare_payload();
      http::write(socket, res, ec);
    }
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    // Accepts again even after a failed read, which keeps the server alive.
    accept();
  });
}

}  // namespace corvane::runtime::testing
