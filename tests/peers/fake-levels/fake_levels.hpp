#pragma once
// fake-levels: a local stand-in for a level vendor's HTTP API, on 127.0.0.1 (plain, and
// over TLS with a certificate the test makes). Each path answers from its script, one
// scripted answer per request, the last one repeating: status, headers, body (gzipped
// when asked), a delay before the head and a body dribbled byte by byte. A path without a
// script answers 404 {"error":"nothing scripted for {path}"}. Every request is logged
// with its query and headers for the tests to read.
//
// Driven in process (GoogleTest) or, from other processes, over HTTP on the plain port:
//   POST /_control/script   {"path":"/v1/NDX/classic","answers":[{"status":200,"body":"..."}]}
//     an answer's keys: status, headers {name: value}, body (text), json (any value,
//     written as its text), fill (that many bytes of "x"), gzip, delayMs, dribbleMs;
//     "{origin}" and "{tlsOrigin}" in a body become http://127.0.0.1:PORT and
//     https://localhost:TLSPORT
//   GET  /_control/requests  [{"method","path","query","headers":[[name,value]...],"tls"}]
//   POST /_control/reset     forgets the scripts and the log
// Control requests are not logged.
//
// Threading: runs on the executor it is given; script, received and reset are safe from
// any thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

namespace corvane::fake_levels {

struct Answer {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool gzip = false;
  std::chrono::milliseconds delay{0};    // before the head
  std::chrono::milliseconds dribble{0};  // between the body's bytes
};

struct Received {
  std::string method;
  std::string path;
  std::string query;  // as sent, without the "?"
  std::vector<std::pair<std::string, std::string>> headers;
  bool tls = false;
};

struct Options {
  // PEM files: when set, the same paths are also served over TLS on a port of their own.
  std::string tls_certificate_file;
  std::string tls_private_key_file;
};

class FakeLevels {
 public:
  FakeLevels(boost::asio::any_io_executor executor, Options options = {});
  ~FakeLevels();
  FakeLevels(const FakeLevels&) = delete;
  FakeLevels& operator=(const FakeLevels&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free one) and answers the plain port.
  std::uint16_t start(std::uint16_t port = 0);
  std::uint16_t port() const;
  std::uint16_t tls_port() const;  // 0 without TLS
  void stop();

  // `answers` in order for `path` (without the query), the last one repeating.
  void script(const std::string& path, std::vector<Answer> answers);
  std::vector<Received> received() const;
  void reset();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane::fake_levels
