/*
 * Sends one HTTP request to a port on the loopback address and returns the status and body, or the
 * error text of the step that failed. Connect, write and read run in turn on the caller's
 * executor, and each one reports into the same error code, which has to be checked before the next
 * step overwrites it.
 */
#include "runtime/mcp_stdio/http_exchange.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace corvane::runtime::mcp_stdio {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

asio::awaitable<std::expected<HttpResponse, std::string>> http_exchange(HttpRequest request,
                                                                        std::chrono::steady_clock::duration limit) {
  auto ex = co_await asio::this_coro::executor;
  beast::tcp_stream stream(ex);
  boost::system::error_code ec;
  // With this token a failed step sets ec instead of throwing.
  auto token = asio::redirect_error(asio::use_awaitable, ec);

  stream.expires_after(limit);
  co_await stream.async_connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), request.port), token);
  if (ec == beast::error::timeout) co_return std::unexpected(std::string("connect timed out"));
  if (ec) co_return std::unexpected(ec.message());
  // The time limit covers the connect alone; without this line it would also cut off an answer
  // that takes long to compute.
  stream.expires_never();

  http::request<http::string_body> req;
  req.method_string(request.method);
  req.target(request.path);
  req.version(11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(request.port));
  req.set(http::field::accept, "application/json, text/event-stream");
  req.set(http::field::content_type, "application/json");
  // Taken before the body is moved into the request below, when its size is still known.
  req.set(http::field::content_length, std::to_string(request.body.size()));
  req.set(http::field::connection, "close");
  if (request.token) req.set(http::field::authorization, "Bearer " + *request.token);
  req.body() = std::move(request.body);

  co_await http::async_write(stream, req, token);
  if (ec) co_return std::unexpected(ec.message());

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Beast limits the size of a response body by default; none lifts that, so a large answer is
  // read whole.
  parser.body_limit(boost::none);
  co_await http::async_read(stream, buffer, parser, token);
  if (ec) co_return std::unexpected(ec.message());
  auto res = parser.release();
  // The answer is complete by now, so an error from the shutdown is not looked at.
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  co_return HttpResponse{res.result_int(), std::move(res.body())};
}

}  // namespace corvane::runtime::mcp_stdio
