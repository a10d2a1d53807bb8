/*
 * Accepts connections on one strand and runs each as a coroutine on a strand of its own, which
 * reads a request, asks the router to admit and answer it, and repeats while the connection is
 * kept alive. Connections are registered in conns_ on entry, and their phase tells stop and the
 * shedding code which ones may be cut off. That state is guarded by mutex_, while sockets are
 * touched only from their own executors, so other threads post to them. When the cap is reached a
 * waiting connection is shed to make room. After stop, finished reports that accepting has ended
 * and wait_idle that the counted connections are gone.
 */
#include "runtime/server/http_server.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "async/connection_strand.hpp"
#include "async/task.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/server/http_stream_ops.hpp"

namespace corvane::runtime::server {
namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

// Shared by conns_, the session and, after an upgrade, the slot's callbacks, so it may outlive its
// entry in conns_.
struct HttpServer::Conn {
  std::uint64_t id = 0;
  std::shared_ptr<beast::tcp_stream> stream;
  Phase phase = Phase::header;  // under the server's mutex_
  // Never cleared once set. The entry stays in conns_, and is counted in shed_pending_, until
  // leave removes it.
  bool shed = false;             // under the server's mutex_
  // Makes count_ drop exactly once per connection, in hand_over or in leave, whichever comes
  // first.
  bool counted = true;           // under the server's mutex_: in count_
  // Taken over: how its new owner closes it, once named (under the server's mutex_).
  std::function<void()> close_taken_over;
};

namespace {

// Ends of a connection that need no answer: the peer left, a timeout closed
// the socket, or the server closed it.
bool quiet_end(const boost::system::error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == beast::error::timeout ||
         ec == asio::error::operation_aborted || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::bad_descriptor || ec == asio::error::not_connected || ec == asio::error::broken_pipe;
}

// Covers both the process's own descriptor limit and the system-wide one.
bool out_of_descriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

// For errors the session answers without the router, so the security headers are set here.
// Keep-alive is off because the session ends after each of these.
Response plain_error(http::status status, std::string_view message) {
  Response res = error_response(status, message);
  set_security_headers(res);
  res.keep_alive(false);
  res.prepare_payload();
  return res;
}

// The interim answer exists only from HTTP/1.1 on, so the header is ignored in an older request.
bool expects_continue(const Request& head) {
  auto expect = head.find(http::field::expect);
  return expect != head.end() && head.version() >= 11 && beast::iequals(expect->value(), "100-continue");
}

}  // namespace

// Half of the descriptors are left for other uses. 1024 open files give 512 unless the default cap
// is lower, and 1 gives 0, which is raised to 1.
std::size_t connection_cap_for(std::uint64_t open_files) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(open_files / 2, 1, HttpLimits{}.max_connections));
}

// start and stop call shared_from_this, so the server must be owned by a shared_ptr from the
// beginning.
std::shared_ptr<HttpServer> HttpServer::create(tcp::acceptor listener, std::shared_ptr<const Router> router,
                                               HttpLimits limits) {
  return std::make_shared<HttpServer>(std::move(listener), std::move(router), limits, Private{});
}

HttpServer::HttpServer(tcp::acceptor listener, std::shared_ptr<const Router> router, HttpLimits limits, Private)
    : strand_(asio::make_strand(listener.get_executor())),
      listener_(std::move(listener)),
      router_(std::move(router)),
      limits_(limits) {}

void HttpServer::start() { asio::co_spawn(strand_, accept_loop(shared_from_this()), asio::detached); }

asio::awaitable<std::expected<void, std::string>> HttpServer::finished() {
  // The value is checked before each wait, so a call made after accepting has ended returns at
  // once.
  auto rx = done_.subscribe();
  while (!rx.get()) co_await rx.changed();
  co_return *rx.get();
}

asio::awaitable<void> HttpServer::accept_loop(std::shared_ptr<HttpServer> self) {
  std::uint64_t failures = 0;  // in the current burst
  for (;;) {
    // A connection's steps (read, handle, answer, write) run one after the other on one
    // thread where they can, rather than waking another for each.
    auto [ec, socket] = co_await listener_.async_accept(async::make_connection_strand(listener_.get_executor()),
                                                        asio::as_tuple(asio::use_awaitable));
    if (!ec) {
      // Every answer and event goes out as soon as it is written: with Nagle's rule on, a
      // frame that follows one not yet acknowledged waits for the client's delayed ACK
      // (about 40 ms on Linux).
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      if (failures > 0) {
        log("corvane_runtime::server")->info("accepting connections again failed_attempts={}", failures);
        failures = 0;
      }
      // Null when every open connection is busy with a request: the new one is closed.
      if (auto conn = enter(tcp::socket(std::move(socket)))) {
        // Taken before conn is moved into the session, because the order in which the arguments of
        // one call are evaluated is not fixed.
        auto executor = conn->stream->get_executor();
        asio::co_spawn(executor, session(self, std::move(conn)), asio::detached);
      }
      continue;
    }
    {
      // Closing the listener in stop also ends the accept with an error; stopping_, set before
      // that close is posted, tells it apart from a failure worth retrying.
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    // Out of descriptors and the like pass: log once per burst, make room, pause, go on.
    if (failures++ == 0)
      log("corvane_runtime::server")->warn("accepting a connection failed; retrying error={}", ec.message());
    if (out_of_descriptors(ec)) {
      std::lock_guard lock(mutex_);
      shed_one_locked();
    }
    // Without the pause, an accept that fails at once would spin. It also gives a shed connection
    // time to close and free its descriptor.
    asio::steady_timer pause(strand_, limits_.accept_pause);
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  boost::system::error_code ignored;
  // Comes before done_ is sent, so whoever waits in finished sees the listener already closed. A
  // second close does no harm.
  listener_.close(ignored);
  done_.send(std::expected<void, std::string>{});
}

void HttpServer::stop() {
  // Chosen under the lock but cancelled after it. Connections reading a body or answering are left
  // to finish, and their sessions then end by themselves.
  std::vector<std::shared_ptr<Conn>> idle;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (auto& [id, conn] : conns_)
      if (conn->phase == Phase::idle || conn->phase == Phase::header) idle.push_back(conn);
  }
  // The accept loop uses listener_ on this strand, so it is closed there; self keeps the server
  // alive until then.
  asio::post(strand_, [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->listener_.close(ignored);
  });
  for (auto& conn : idle) {
    // Weak, so a connection that ends before the posted handler runs is not kept open by it. The
    // cancelled read ends with operation_aborted, which the session treats as a quiet end.
    std::weak_ptr<beast::tcp_stream> weak = conn->stream;
    asio::post(conn->stream->get_executor(), [weak] {
      if (auto stream = weak.lock()) {
        boost::system::error_code ignored;
        stream->socket().cancel(ignored);
      }
    });
  }
}

// Upgraded connections have left count_ by hand_over, so this does not wait for them.
asio::awaitable<void> HttpServer::wait_idle() {
  auto rx = count_.subscribe();
  while (rx.get() > 0) co_await rx.changed();
}

// Counts idle connections and those still sending a request, leaving out the ones already chosen
// for closing.
std::size_t HttpServer::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::ranges::count_if(conns_, [](const auto& entry) {
    const auto phase = entry.second->phase;
    return phase != Phase::answering && phase != Phase::taken_over && !entry.second->shed;
  }));
}

void HttpServer::sheddable(const std::shared_ptr<Conn>& conn, std::function<void()> close) {
  std::lock_guard lock(mutex_);
  // A connection that has left or is being shed gets no closer, so the callback is not stored
  // where nothing would call it.
  if (conns_.contains(conn->id) && !conn->shed) conn->close_taken_over = std::move(close);
}

// Call with mutex_ held. The oldest connection that is not idle wins, and an idle one is taken
// only if there is none: with 1 idle, 2 answering, 3 in its header and 4 idle, 3 is chosen;
// without 3 it would be 1.
bool HttpServer::shed_one_locked() {
  std::shared_ptr<Conn> chosen;
  for (auto& [id, conn] : conns_) {  // by id: oldest first
    if (conn->shed || conn->phase == Phase::answering) continue;
    if (conn->phase == Phase::taken_over && !conn->close_taken_over) continue;
    if (conn->phase != Phase::idle) {
      chosen = conn;
      break;
    }
    if (!chosen) chosen = conn;
  }
  if (!chosen) return false;
  chosen->shed = true;
  ++shed_pending_;
  // The closer runs with mutex_ held, so it must not release its slot directly: leave would lock
  // the same mutex again.
  if (chosen->phase == Phase::taken_over) {
    // Its owner's close only posts to the connection's strand.
    std::exchange(chosen->close_taken_over, nullptr)();
    return true;
  }
  std::weak_ptr<beast::tcp_stream> weak = chosen->stream;
  asio::post(chosen->stream->get_executor(), [weak] {
    if (auto stream = weak.lock()) {
      boost::system::error_code ignored;
      // Cancel ends an operation that is pending now; the shutdown makes later reads and writes
      // fail too, in case the session is between two operations.
      stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream->socket().cancel(ignored);
    }
  });
  return true;
}

std::shared_ptr<HttpServer::Conn> HttpServer::enter(tcp::socket socket) {
  auto conn = std::make_shared<Conn>();
  {
    std::lock_guard lock(mutex_);
    // Shed connections no longer count although they are still in the map. With a cap of 100 and
    // 100 entries, one is shed and the map grows to 101, of which 100 count. On null the socket is
    // destroyed, which closes it.
    if (conns_.size() - shed_pending_ >= limits_.max_connections && !shed_one_locked()) return nullptr;
    conn->stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    conn->id = next_id_++;
    conns_.emplace(conn->id, conn);
  }
  count_.modify([](std::size_t& n) { ++n; });
  return conn;
}

void HttpServer::leave(const std::shared_ptr<Conn>& conn) {
  bool counted = false;
  {
    std::lock_guard lock(mutex_);
    // A second call finds nothing to erase and returns, so a session ending after its slot was
    // released changes no counter twice.
    if (conns_.erase(conn->id) == 0) return;
    if (conn->shed) --shed_pending_;
    counted = std::exchange(conn->counted, false);
  }
  if (counted) count_.modify([](std::size_t& n) { --n; });
}

// The entry stays in conns_ and so still takes a place under the cap; only count_ drops.
void HttpServer::hand_over(const std::shared_ptr<Conn>& conn) {
  bool counted = false;
  {
    std::lock_guard lock(mutex_);
    conn->phase = Phase::taken_over;
    counted = std::exchange(conn->counted, false);
  }
  if (counted) count_.modify([](std::size_t& n) { --n; });
}

// Records the phase and answers whether the session may go on. A shed connection never may; once
// stopping, only the body and answering phases may.
bool HttpServer::set_phase(Conn& conn, Phase phase) {
  std::lock_guard lock(mutex_);
  conn.phase = phase;
  // A connection whose body the stop finds on its way finishes that request.
  return !conn.shed && (!stopping_ || phase == Phase::body || phase == Phase::answering);
}

asio::awaitable<void> HttpServer::session(std::shared_ptr<HttpServer> self,
                                          std::shared_ptr<Conn> conn) {
  auto& stream = *conn->stream;
  beast::flat_buffer buffer;
  auto write = [&](Response& message) -> asio::awaitable<boost::system::error_code> {
    // Each answer gets a fresh deadline, so time spent in a handler does not shorten the time to
    // write.
    stream.expires_after(limits_.body_timeout);
    co_return co_await write_response(stream, message);
  };
  try {
    for (bool first = true;; first = false) {
      if (!first) {
        if (!set_phase(*conn, Phase::idle)) break;
        // Bytes left from the previous read may already begin the next request; waiting for more
        // could then stall a client that has sent everything.
        if (buffer.size() == 0) {
          // A kept-alive connection waits for the first byte of its next request.
          stream.expires_after(limits_.idle_timeout);
          if (co_await read_more(stream, buffer, 4096)) break;
        }
      }
      if (!set_phase(*conn, Phase::header)) break;
      // One deadline for the whole request, which no byte that arrives moves: a client
      // that drips its headers or its body is closed once it passes.
      const auto started = std::chrono::steady_clock::now();
      const auto request_deadline = started + limits_.body_timeout;
      RequestParser parser;
      parser.header_limit(kHeaderLimit);
      parser.body_limit(kBodyLimit);
      // The earlier deadline wins, so a header_timeout longer than body_timeout has no effect.
      stream.expires_at(std::min(started + limits_.header_timeout, request_deadline));
      auto ec = co_await read_header(stream, buffer, parser);
      // A request without a body is complete after its headers and goes straight to answering, as
      // does a failed one, so neither is shed while its answer is written.
      bool running = set_phase(*conn, ec || parser.is_done() ? Phase::answering : Phase::body);
      if (!ec && !running) break;
      if (ec) {
        if (quiet_end(ec) || !running) break;
        // A request that does not parse gets one plain answer; the connection then closes.
        auto bad = ec == http::error::header_limit
                       ? plain_error(http::status::request_header_fields_too_large, "request headers too large")
                       : plain_error(http::status::bad_request, "bad request");
        co_await write(bad);
        break;
      }

      // Everything that needs only the headers is decided before the body is read.
      stream.expires_never();
      // Stays empty when the client gives no length, as with a chunked body.
      std::optional<std::uint64_t> declared;
      if (auto length = parser.content_length()) declared = *length;
      Admission admission = co_await router_->admit(parser.get(), declared);
      if (admission.refusal) {
        Reply refusal = std::move(*admission.refusal);
        router_->finish_refusal(refusal, parser.get());
        co_await write(refusal.response);
        break;  // the body was not read, so nothing after it can be read as a request
      }
      if (!parser.is_done()) {
        // The limit for this request, as admission decided it, replaces the general one before the
        // body is read.
        parser.body_limit(admission.body_limit);
        // Such a client holds its body back until it is told to continue, so this must come before
        // the first body read.
        if (expects_continue(parser.get())) {
          stream.expires_at(request_deadline);
          if (co_await write_continue(stream)) break;
        }
        while (!parser.is_done()) {
          stream.expires_at(request_deadline);
          auto bec = co_await read_body_part(stream, buffer, parser);
          if (!bec) continue;
          if (bec == http::error::body_limit) {
            auto large = plain_error(http::status::payload_too_large, "request too large");
            large.version(parser.get().version());
            co_await write(large);
          } else if (!quiet_end(bec)) {
            auto bad = plain_error(http::status::bad_request, "bad request");
            co_await write(bad);
          }
          // Carries the failure out of the inner loop, so that the check after it ends the
          // session.
          ec = bec;
          break;
        }
        if (ec) break;
        // Fails if the connection was shed while its body arrived; from here on it can no longer
        // be chosen.
        if (!set_phase(*conn, Phase::answering)) break;
      }
      stream.expires_never();

      Request request = parser.release();
      Reply reply;
      try {
        reply = co_await router_->respond(admission, request);
      } catch (const boost::system::system_error& e) {
        // An aborted operation means the connection or server is going away, so it passes to the
        // outer handler and gets no 500 answer.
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
        // Must come before the continuation runs, or wait_idle would wait for the whole life of
        // the upgraded connection.
        hand_over(conn);
        // The slot holds the server weakly, so its callbacks do nothing once the server is gone.
        std::weak_ptr<HttpServer> weak = self;
        ConnectionSlot slot(
            [weak, conn] {
              if (auto server = weak.lock()) server->leave(conn);
            },
            [weak, conn](std::function<void()> close) {
              if (auto server = weak.lock()) server->sheddable(conn, std::move(close));
            });
        co_await reply.take_over(std::move(stream), std::move(request), std::move(slot));
        // The stream has been moved to its new owner, so the shutdown and close below must not
        // run; the slot calls leave instead.
        co_return;
      }
      bool keep = reply.response.keep_alive();
      {
        // Read again under the lock because a stop may have come while the handler ran. The answer
        // is still written, now telling the client that the connection closes.
        std::lock_guard lock(mutex_);
        if (stopping_ || conn->shed) keep = false;
      }
      reply.response.keep_alive(keep);
      if (co_await write(reply.response) || !keep) break;
    }
  } catch (const std::exception& e) {
    log("corvane_runtime::server")->debug("connection ended error={}", e.what());
  }
  boost::system::error_code ignored;
  // Errors and normal ends meet here. Sending is shut down first, then the socket is closed, and
  // leave comes last so that wait_idle does not report a session gone before its socket is closed.
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.socket().close(ignored);
  leave(conn);
}

}  // namespace corvane::runtime::server
