#pragma once
// A stand-in for a running corvane-runtime's HTTP side on 127.0.0.1, port 0:
// answers each request with the handler's status and body and keeps every
// request it saw. Runs on a thread of its own.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace corvane::runtime::testing {

struct SeenRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
};

struct FakeReply {
  unsigned status = 200;
  std::string body;
};

class FakeRuntime {
 public:
  using Handler = std::function<FakeReply(const SeenRequest&)>;
  explicit FakeRuntime(Handler handler);
  ~FakeRuntime();

  unsigned short port() const { return port_; }
  std::vector<SeenRequest> seen() const;

 private:
  void accept();

  Handler handler_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::thread thread_;
};

}  // namespace corvane::runtime::testing
