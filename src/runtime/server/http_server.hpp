#pragma once
// The local HTTP/1.1 server: accepts on a listener that the runtime's
// assembly bound, runs every connection as its own task and answers each
// request through the router.
//
// Graceful stop: stop() closes the listener, closes the connections that wait
// for their next request, and lets every request in flight finish (its
// connection closes after the answer). wait_idle() completes once no HTTP
// connection is left. A connection taken over by an upgrade (WebSocket) leaves
// the server's count at once: the graceful stop does not wait for it; it stays
// under the connection cap until its handler gives its slot back (a WebSocket
// does once its hello proves it).
//
// Threading: the connections run on strands of the given executor's context;
// stop() and connections() are safe from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "async/watch.hpp"
#include "runtime/server/router.hpp"

namespace corvane::runtime::server {

// Deadlines count from the start of a request and are never moved by the bytes that
// arrive: headers are due `header_timeout` after the first wait for them, and the whole
// request (headers and body) `body_timeout` after that same moment.
struct HttpLimits {
  std::chrono::steady_clock::duration header_timeout = std::chrono::seconds(10);
  std::chrono::steady_clock::duration body_timeout = std::chrono::seconds(30);
  std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(60);
  std::size_t max_connections = 1024;
  std::chrono::steady_clock::duration accept_pause = std::chrono::milliseconds(100);
};

// The connection cap for a process allowed `open_files` descriptors: half of
// them, so that the store, the logs and the WebSockets keep theirs, and at
// most `HttpLimits{}.max_connections`.
std::size_t connection_cap_for(std::uint64_t open_files);

class HttpServer : public std::enable_shared_from_this<HttpServer> {
  struct Private {};

 public:
  static constexpr std::uint64_t kBodyLimit = 16 * 1024 * 1024;
  static constexpr std::uint32_t kHeaderLimit = 16 * 1024;

  static std::shared_ptr<HttpServer> create(boost::asio::ip::tcp::acceptor listener,
                                            std::shared_ptr<const Router> router, HttpLimits limits = {});
  HttpServer(boost::asio::ip::tcp::acceptor listener, std::shared_ptr<const Router> router, HttpLimits limits,
             Private);

  // Starts accepting; once only.
  void start();
  // Completes when accepting has ended, after stop().
  boost::asio::awaitable<std::expected<void, std::string>> finished();

  void stop();

  // Completes when no HTTP connection is open (after stop(), when the last
  // one has closed).
  boost::asio::awaitable<void> wait_idle();

  std::size_t connections() const { return count_.get(); }
  // Open connections waiting for their next request or still reading one: the ones a
  // new connection may shed at the cap. A client that has read its answer can still
  // find its connection busy for a moment, as it turns waiting only once the write has
  // completed here.
  std::size_t waiting() const;

  // What an open connection is doing. At the cap a new connection sheds the oldest one
  // that is reading a request's headers or body, or that was taken over and still holds
  // its slot (a WebSocket before its hello): the ones a slow or stalled client holds.
  // Else the oldest idle one; one whose request is being answered is never shed. A stop
  // closes the idle ones and those still reading headers. A connection taken over by an
  // upgrade keeps its place under the cap, outside the count, until its handler
  // releases it.
  enum class Phase : std::uint8_t { idle, header, body, answering, taken_over };

 private:
  struct Conn;
  boost::asio::awaitable<void> accept_loop(std::shared_ptr<HttpServer> self);
  boost::asio::awaitable<void> session(std::shared_ptr<HttpServer> self, std::shared_ptr<Conn> conn);
  // The new connection, or null when the cap is reached and every open one is busy.
  std::shared_ptr<Conn> enter(boost::asio::ip::tcp::socket socket);
  void leave(const std::shared_ptr<Conn>& conn);
  // Out of the count (the graceful stop no longer waits for it), still under the cap.
  void hand_over(const std::shared_ptr<Conn>& conn);
  // A taken-over connection may be shed at the cap, with its owner's `close`.
  void sheddable(const std::shared_ptr<Conn>& conn, std::function<void()> close);
  // False once stopping or shed: the connection is to close instead of going on.
  bool set_phase(Conn& conn, Phase phase);
  // Closes the oldest connection that reads a request, else the oldest that waits for
  // one; false when there is none.
  bool shed_one_locked();

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  boost::asio::ip::tcp::acceptor listener_;  // used on strand_ only
  std::shared_ptr<const Router> router_;
  HttpLimits limits_;
  async::WatchSender<std::size_t> count_{0};
  async::WatchSender<std::optional<std::expected<void, std::string>>> done_{std::nullopt};

  mutable std::mutex mutex_;
  bool stopping_ = false;                           // under mutex_
  std::size_t shed_pending_ = 0;                    // under mutex_: shed, not yet closed
  std::uint64_t next_id_ = 0;                       // under mutex_
  std::map<std::uint64_t, std::shared_ptr<Conn>> conns_;  // under mutex_
};

}  // namespace corvane::runtime::server
