/*
 * Connects, writes one request, reads the reply to its end and copies status, body and headers
 * into a plain struct. Each call blocks its thread, so the server under test has to run on another
 * one. Connection and protocol errors surface as Boost exceptions, not as a status.
 */
#pragma once
// A blocking HTTP/1.1 client for tests: one request per connection to
// 127.0.0.1 at a port, answers the whole response.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace corvane::runtime::testing {

namespace http = boost::beast::http;

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
  http::fields headers;
  // Names match without regard to case. A missing header and an empty one both answer an empty
  // string.
  std::string header(std::string_view name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : std::string(it->value());
  }
};

inline HttpAnswer http_request(std::uint16_t port, http::verb method, std::string target,
                               std::vector<std::pair<std::string, std::string>> headers = {},
                               bool default_host = true, std::string body = {}) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), port});
  http::request<http::string_body> req{method, target, 11};
  if (default_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // set replaces an earlier field of that name, so a Host given by the caller wins over the
  // default one.
  for (auto& [k, v] : headers) req.set(k, v);
  req.body() = std::move(body);
  // Must follow the body, because it derives Content-Length from it.
  req.prepare_payload();
  http::write(socket, req);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A HEAD reply may announce a length but carries no body; without this the read would wait for
  // bytes that never come.
  if (method == http::verb::head) parser.skip(true);
  http::read(socket, buffer, parser);
  auto res = parser.release();
  HttpAnswer out;
  out.status = res.result_int();
  out.body = res.body();
  // insert keeps repeated headers, where set would leave only the last.
  for (auto& f : res) out.headers.insert(f.name_string(), f.value());
  return out;
}

}  // namespace corvane::runtime::testing
