#pragma once
// The task of one upgraded `/ws` connection: it keeps an unproven connection to the
// hello proof (10 seconds, then it is closed), hands proven frames to the protocol, and
// owns the writer, the only task that writes the socket. Answers, events and pulses all
// reach the socket through the connection's bounded outgoing queue; a client that does
// not take a frame within the runtime's write timeout is dropped, and one that leaves too
// many answers unread is closed (`kMaxUnsentAnswers`). The writer takes what is queued
// behind the text it wakes for and writes it in the same write (write_texts): a burst of
// events costs one send, and each is still its own message, in queue order.
//
// Threading: the stream's executor must be a strand; the connection's reads, writes and
// closes all run on it, and so do its request tasks, event forwarders and pulse (each a
// task of its own on that strand). The hello deadline runs on `pool`.
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "runtime/server/http.hpp"
#include "runtime/ws/ws_runtime.hpp"
#include "runtime/ws/ws_stream_ops.hpp"

namespace corvane::runtime::ws {

inline constexpr std::size_t kMaxFrameBytes = 16 * 1024 * 1024;

// Runs an accepted WebSocket until the connection is over. `slot`, the connection's
// place under the local server's cap, is given back once the connection is proven (at
// once when pre-proven), else when it ends.
boost::asio::awaitable<void> run_connection(std::shared_ptr<WsRuntime> runtime, boost::asio::any_io_executor pool,
                                            std::shared_ptr<WsStream> stream, bool pre_proven,
                                            server::ConnectionSlot slot = {});

// Accepts the upgrade (the router's `request`, or read from the socket when none) with
// the frame limit, then runs the connection. The socket's executor must be a strand.
boost::asio::awaitable<void> accept_and_run(
    std::shared_ptr<WsRuntime> runtime, boost::asio::any_io_executor pool, boost::beast::tcp_stream socket,
    std::optional<boost::beast::http::request<boost::beast::http::string_body>> request, bool pre_proven,
    server::ConnectionSlot slot = {});

}  // namespace corvane::runtime::ws
