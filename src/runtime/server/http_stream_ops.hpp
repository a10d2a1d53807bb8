#pragma once
// The HTTP reads and writes of the local server as plain functions, compiled once in their
// own unit. Beast's operations are templates on the stream, the message and the completion
// token; instantiating them under the sanitizers made the server's unit one of the slowest
// of the build, so the connection loop calls these instead and stays cheap to change.
//
// Threading: as Beast's operations (one read and one write at a time, on the stream's strand).
#include <cstddef>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/server/http.hpp"

namespace corvane::runtime::server {

using RequestParser = http::request_parser<http::string_body>;

// Writes a whole response.
boost::asio::awaitable<boost::system::error_code> write_response(boost::beast::tcp_stream& stream,
                                                                 Response& response);

// Writes the interim "100 Continue".
boost::asio::awaitable<boost::system::error_code> write_continue(boost::beast::tcp_stream& stream);

// Reads whatever bytes arrive next (at most `most`) into `buffer`, committed.
boost::asio::awaitable<boost::system::error_code> read_more(boost::beast::tcp_stream& stream,
                                                            boost::beast::flat_buffer& buffer, std::size_t most);

// Reads up to the end of a request's header into `parser`.
boost::asio::awaitable<boost::system::error_code> read_header(boost::beast::tcp_stream& stream,
                                                              boost::beast::flat_buffer& buffer,
                                                              RequestParser& parser);

// Reads the next part of a request's body into `parser`.
boost::asio::awaitable<boost::system::error_code> read_body_part(boost::beast::tcp_stream& stream,
                                                                 boost::beast::flat_buffer& buffer,
                                                                 RequestParser& parser);

}  // namespace corvane::runtime::server
