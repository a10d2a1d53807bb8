#pragma once
// An HTTP/1.1 server on 127.0.0.1 (a free port) inside a test's io_context, standing in
// for an outside service: it records every request and answers what the test's handler
// gives for it: a status and a body, or a dropped connection. `gather` holds the next
// requests of one path until a number of them are waiting, then answers them all, so a
// test can make requests meet at the service without timing anything.
//
// Threading: everything runs on the io_context it was made with; use it from the thread
// that runs that context.
#include <cctype>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace corvane::testing {

class HttpResponder {
 public:
  struct Request {
    std::string method;
    std::string target;                         // path and query, as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };
  struct Answer {
    unsigned status = 200;
    std::string body;
    bool close = false;  // drop the connection without an answer
  };
  using Handler = std::function<Answer(const Request&)>;

  HttpResponder(boost::asio::io_context& io, Handler handler)
      : io_(io),
        acceptor_(io, {boost::asio::ip::make_address("127.0.0.1"), 0}),
        handler_(std::move(handler)) {
    boost::asio::co_spawn(io, accept(), boost::asio::detached);
  }
  ~HttpResponder() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  const std::vector<Request>& requests() const { return requests_; }
  // The requests whose target is `target`.
  std::vector<Request> requests_to(const std::string& target) const {
    std::vector<Request> out;
    for (const auto& r : requests_)
      if (r.target == target) out.push_back(r);
    return out;
  }
  void set_handler(Handler handler) { handler_ = std::move(handler); }
  // The next `count` requests to `target` wait until all of them have arrived.
  void gather(std::string target, std::size_t count) {
    gather_target_ = std::move(target);
    gather_left_ = count;
  }

 private:
  using Timer = boost::asio::steady_timer;
  static constexpr auto kTok = boost::asio::as_tuple(boost::asio::use_awaitable);

  boost::asio::awaitable<void> accept() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kTok);
      if (ec) co_return;
      boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      auto [ec, n] = co_await http::async_read(socket, buffer, req, kTok);
      (void)n;
      if (ec) co_return;
      Request r{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
      for (const auto& field : req) {
        std::string name(field.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        r.headers[name] = std::string(field.value());
      }
      requests_.push_back(r);
      if (gather_left_ > 0 && r.target == gather_target_) {
        auto timer = std::make_shared<Timer>(io_, Timer::time_point::max());
        held_.push_back(timer);
        if (--gather_left_ == 0) {
          for (auto& t : held_) t->cancel();
          held_.clear();
        } else {
          auto [wait] = co_await timer->async_wait(kTok);
          (void)wait;
        }
      }
      const Answer answer = handler_(r);
      if (answer.close) co_return;
      http::response<http::string_body> res{static_cast<http::status>(answer.status), 11};
      res.set(http::field::content_type, "application/json");
      res.body() = answer.body;
      res.prepare_payload();
      auto [wec, written] = co_await http::async_write(socket, res, kTok);
      (void)written;
      if (wec || !req.keep_alive()) co_return;
    }
  }

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  Handler handler_;
  std::vector<Request> requests_;
  std::string gather_target_;
  std::size_t gather_left_ = 0;
  std::vector<std::shared_ptr<Timer>> held_;
};

}  // namespace corvane::testing
