/*
 * Wraps single HTTP stream operations as coroutines that return an error code instead of throwing.
 * Awaiting with as_tuple turns a failure into a plain value, so callers have to check what they
 * get back. Streams, buffers, parsers and responses are taken by reference and must live until the
 * awaited call ends.
 */
#include "runtime/server/http_stream_ops.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace corvane::runtime::server {

namespace asio = boost::asio;
using asio::awaitable;
using boost::system::error_code;

awaitable<error_code> write_response(boost::beast::tcp_stream& stream, Response& response) {
  auto [ec, n] = co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
  (void)n;
  co_return ec;
}

awaitable<error_code> write_continue(boost::beast::tcp_stream& stream) {
  http::response<http::empty_body> go_on{http::status::continue_, 11};
  auto [ec, n] = co_await http::async_write(stream, go_on, asio::as_tuple(asio::use_awaitable));
  (void)n;
  co_return ec;
}

awaitable<error_code> read_more(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                                std::size_t most) {
  // prepare() only reserves space; without commit(n) the received bytes would stay outside the
  // readable part. On an error nothing is committed.
  auto [ec, n] = co_await stream.async_read_some(buffer.prepare(most), asio::as_tuple(asio::use_awaitable));
  if (!ec) buffer.commit(n);
  co_return ec;
}

awaitable<error_code> read_header(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                                  RequestParser& parser) {
  auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  (void)n;
  co_return ec;
}

awaitable<error_code> read_body_part(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                                     RequestParser& parser) {
  // One call may leave the body unfinished, so the caller repeats it with the same buffer, which
  // keeps bytes the parser has not consumed.
  auto [ec, n] = co_await http::async_read_some(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  (void)n;
  co_return ec;
}

}  // namespace corvane::runtime::server
