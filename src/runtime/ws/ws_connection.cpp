#include "runtime/ws/ws_connection.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/format.h>
#include <spdlog/logger.h>

#include "async/oneshot.hpp"
#include "async/task.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/ws/ws_protocol.hpp"
#include "runtime/ws/ws_stream_ops.hpp"

namespace corvane::runtime::ws {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::asio::awaitable;
using boost::asio::use_awaitable;
using boost::asio::as_tuple;

namespace {

// At most this many queued texts go out in one write.
constexpr std::size_t kMaxWriteBatch = 256;

// A write that the client does not take in time closes the socket, which ends the write
// and the reader. (The stream's own expiry would also time out idle reads.) One timer
// serves every write of the connection: it is set when a write starts and none is set,
// and when it fires early for the write now running it waits again for that write's own
// limit. A write costs no timer operation of its own, and cancelling a timer per write
// would wake another thread of the pool for nothing. Used on the connection's strand.
class WriteWatch : public std::enable_shared_from_this<WriteWatch> {
 public:
  using Clock = std::chrono::steady_clock;
  WriteWatch(std::shared_ptr<WsStream> stream, std::chrono::nanoseconds limit)
      : timer_(stream->get_executor()), stream_(std::move(stream)), limit_(limit) {}

  void started() {
    busy_since_ = Clock::now();
    if (!armed_) arm(*busy_since_ + limit_);
  }
  void finished() { busy_since_.reset(); }
  void stop() {
    busy_since_.reset();
    timer_.cancel();
  }

 private:
  void arm(Clock::time_point at) {
    armed_ = true;
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      self->armed_ = false;
      if (ec || !self->busy_since_) return;
      const auto limit_at = *self->busy_since_ + self->limit_;
      if (Clock::now() >= limit_at) {
        beast::get_lowest_layer(*self->stream_).close();
        return;
      }
      self->arm(limit_at);
    });
  }

  boost::asio::steady_timer timer_;
  std::shared_ptr<WsStream> stream_;
  std::chrono::nanoseconds limit_;
  std::optional<Clock::time_point> busy_since_;
  bool armed_ = false;
};

// Wakes an idle writer at shutdown through its own queue: `stopping` is set, then an
// empty text is queued (dropped when the queue is full, as the writer is busy then and
// sees the flag before its next text). The writer does not race its receive against
// the signal instead: this Boost's buffered channel, once a waiting receive is
// cancelled, makes every later send wait as if the queue were full.
awaitable<void> wake_at_shutdown(std::shared_ptr<WsConnectionState> conn, async::WatchReceiver<bool> shutdown,
                                 std::shared_ptr<std::atomic<bool>> stopping) {
  if (!shutdown.has_changed()) co_await shutdown.changed();
  stopping->store(true);
  conn->outgoing().try_send(boost::system::error_code{}, OutText());
}

// Ends the queue for good. A sender still waiting for room is completed by taking what
// is queued (this Boost's close leaves such a sender waiting forever); the close then
// refuses every later send at once.
void close_outgoing(Outgoing& out) {
  while (out.try_receive([](boost::system::error_code, OutText) {})) {
  }
  out.close();
}

awaitable<void> writer(std::shared_ptr<WsConnectionState> conn, std::shared_ptr<WsStream> stream,
                       std::optional<async::WatchReceiver<bool>> shutdown) {
  auto& out = conn->outgoing();
  auto watch = std::make_shared<WriteWatch>(stream, conn->runtime().write_timeout);
  // However the writer ends (its frame dropped at shutdown included), its timer goes with it.
  struct StopWatch {
    std::shared_ptr<WriteWatch> watch;
    ~StopWatch() { watch->stop(); }
  } stop_watch{watch};
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  std::optional<async::AbortOnDrop<void>> waker;
  if (shutdown) {
    auto body = wake_at_shutdown(conn, *shutdown, stopping);
    waker.emplace(async::spawn(co_await boost::asio::this_coro::executor, std::move(body), "ws shutdown wake"));
  }
  // Texts written together: the one received and those queued behind it.
  std::vector<OutText> batch;
  while (true) {
    OutText text;
    boost::system::error_code received;
    // A text already queued is taken at once; only an idle writer waits.
    bool stop = stopping->load();
    const bool ready = !stop && out.try_receive([&](boost::system::error_code ec, OutText t) {
      received = ec;
      text = std::move(t);
    });
    if (!ready && !stop) {
      auto [ec, t] = co_await out.async_receive(as_tuple(use_awaitable));
      received = ec;
      text = std::move(t);
      stop = stopping->load();
    }
    if (stop) {
      watch->started();
      co_await close_stream(*stream, websocket::close_reason(websocket::close_code::going_away, "runtime shutting down"));
      break;
    }
    if (received) break;
    if (text.empty()) break;  // the last producer is gone
    // What is queued behind it goes out in the same write, up to the end marker.
    batch.clear();
    batch.push_back(std::move(text));
    bool last = false;
    while (batch.size() < kMaxWriteBatch && !last) {
      OutText more;
      if (!out.try_receive([&](boost::system::error_code, OutText t) { more = std::move(t); })) break;
      if (more.empty()) last = true;
      else batch.push_back(std::move(more));
    }
    watch->started();
    const auto ec = co_await write_texts(*stream, batch);
    watch->finished();
    for (const auto& t : batch) conn->sent(t);
    // The end marker: the last producer is gone, or (the flag set) the shutdown, whose
    // close frame the next round sends.
    if (!ec && last && !stopping->load()) break;
    if (ec) {
      ws_log()->debug("websocket send failed conn={} error={}", conn->id(), ec.message());
      // A dead or stalled client: stop reading too, so the connection ends.
      beast::get_lowest_layer(*stream).close();
      break;
    }
  }
  close_outgoing(out);
}

awaitable<void> hello_watchdog(std::shared_ptr<WsConnectionState> conn, std::shared_ptr<WsStream> stream,
                               std::shared_ptr<std::atomic<bool>> proven) {
  co_await conn->runtime().clock->sleep_until(conn->start() + conn->runtime().hello_timeout);
  if (proven->load()) co_return;
  ws_log()->info("websocket closed: no session.hello proved it conn={}", conn->id());
  boost::asio::post(stream->get_executor(), [stream] { beast::get_lowest_layer(*stream).close(); });
}

awaitable<void> request_task(std::shared_ptr<WsConnectionState> conn, std::string text) {
  auto outcome = co_await handle_text(conn, std::move(text));
  co_await deliver(conn, std::move(outcome));
  co_await conn->release_producer();
}

}  // namespace

awaitable<void> run_connection(std::shared_ptr<WsRuntime> runtime, boost::asio::any_io_executor pool,
                               std::shared_ptr<WsStream> stream, bool pre_proven, server::ConnectionSlot slot) {
  runtime->open_connections.modify([](std::size_t& n) { ++n; });
  auto id = fmt::format("conn-{}", runtime->connection_counter.fetch_add(1) + 1);
  ws_log()->info("websocket connected conn={}", id);
  stream->read_message_max(kMaxFrameBytes);
  // An answer or event goes out as one frame: split into Beast's default 4 KB
  // fragments, a 128 KB answer took 32 writes, each a send and a wake-up of the reader.
  stream->auto_fragment(false);
  // The forwarders and the pulse share the connection's strand with the writer: an
  // event goes from the bus to the socket without a hop between threads.
  auto conn = std::make_shared<WsConnectionState>(id, runtime, stream->get_executor());
  auto proven = std::make_shared<std::atomic<bool>>(pre_proven);
  std::weak_ptr<WsStream> weak_stream = stream;
  // Closes the socket on its strand, which ends the reader and the writer; `unless`
  // spares a connection that the hello has proven meanwhile.
  auto closer = [weak_stream, executor = stream->get_executor()](std::shared_ptr<std::atomic<bool>> unless) {
    return [weak_stream, executor, unless] {
      boost::asio::post(executor, [weak_stream, unless] {
        if (unless && unless->load()) return;
        if (auto s = weak_stream.lock()) {
          boost::system::error_code ignored;
          beast::get_lowest_layer(*s).socket().close(ignored);
        }
      });
    };
  };
  conn->set_closer(closer(nullptr));
  // An unproven connection holds a place under the local server's cap, which the server
  // may take back for a newer connection; a proven one holds none.
  if (pre_proven) {
    slot.release();
  } else {
    slot.when_shed(closer(proven));
  }

  // On the connection's strand itself, as the reader and the requests: a task's own
  // strand inside it would queue every step of every write twice.
  auto writer_body = writer(conn, stream, runtime->shutdown);
  auto [writer_ended, writer_done] = async::make_oneshot<bool>();
  boost::asio::co_spawn(stream->get_executor(), std::move(writer_body),
                        [ended = std::move(writer_ended)](std::exception_ptr e) mutable {
                          if (e) (void)async::detail::classify_task_exception(e, false, "ws writer");
                          ended.send(true);
                        });

  std::optional<async::AbortOnDrop<void>> watchdog;
  if (!pre_proven) {
    auto body = hello_watchdog(conn, stream, proven);
    watchdog.emplace(async::spawn(pool, std::move(body), "ws hello deadline"));
  }
  // The reader leaves its loop at shutdown once the writer has sent the close frame and
  // the client answered it (or the socket broke).
  beast::flat_buffer buffer;
  while (true) {
    buffer.clear();
    const auto ec = co_await read_message(*stream, buffer);
    if (ec) break;
    bool text = stream->got_text();
    if (!proven->load()) {
      if (!text) continue;
      auto proof = prove_hello(*conn, beast::buffers_to_string(buffer.data()));
      // Proven before the answer goes out: a client that has read its answer may not
      // be closed by the deadline any more.
      if (proof.proven) {
        proven->store(true);
        watchdog.reset();
        slot.release();
      }
      co_await conn->send_answer(std::move(proof.answer));
      if (!proof.proven) break;
      continue;
    }
    if (!text) {
      co_await conn->send_answer(error_text("null", -32600, "binary frames are not supported"));
      continue;
    }
    auto frame = beast::buffers_to_string(buffer.data());
    if (runs_in_own_task(frame)) {
      conn->add_producer();
      auto body = request_task(conn, std::move(frame));
      // On the connection's strand itself: the request's answer goes to the writer there
      // without a hop, and its steps queue once, not on a strand of their own inside the
      // connection's (which would serialise nothing more and cost every step two
      // queues). Nothing aborts a request, so it needs no task handle either; handlers
      // that may take long get a strand of their own.
      boost::asio::co_spawn(stream->get_executor(), std::move(body), [](std::exception_ptr e) {
        if (e) (void)async::detail::classify_task_exception(e, false, "ws request");
      });
    } else {
      auto outcome = co_await handle_text(conn, std::move(frame));
      co_await deliver(conn, std::move(outcome));
    }
  }

  watchdog.reset();
  if (auto ticket = conn->close(); ticket && runtime->tickets) runtime->tickets->release(*ticket, runtime->clock->now());
  co_await conn->release_producer();
  conn.reset();
  (void)co_await writer_done.recv();
  ws_log()->info("websocket closed conn={}", id);
  runtime->open_connections.modify([](std::size_t& n) { --n; });
}

awaitable<void> accept_and_run(std::shared_ptr<WsRuntime> runtime, boost::asio::any_io_executor pool,
                               beast::tcp_stream socket,
                               std::optional<beast::http::request<beast::http::string_body>> request,
                               bool pre_proven, server::ConnectionSlot slot) {
  auto stream = std::make_shared<WsStream>(std::move(socket));
  stream->set_option(websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
  stream->read_message_max(kMaxFrameBytes);
  if (co_await accept_upgrade(*stream, request ? &*request : nullptr)) co_return;
  co_await run_connection(std::move(runtime), std::move(pool), std::move(stream), pre_proven, std::move(slot));
}

}  // namespace corvane::runtime::ws
