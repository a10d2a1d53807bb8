#pragma once
// The WebSocket stream's operations as plain functions, compiled once in their own unit.
// Beast's operations are templates on the buffer and the completion token; instantiating
// them under the sanitizers made the connection's unit the slowest of the build, so the
// code that drives a connection calls these instead and stays cheap to change.
//
// Threading: as the stream's own operations (one read and one write at a time, on the
// stream's strand).
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/ws/gated_socket.hpp"
#include "runtime/ws/out_text.hpp"

namespace corvane::runtime::ws {

using WsStream = boost::beast::websocket::stream<GatedSocket>;

// Accepts the upgrade: from the router's already read `request`, or read from the socket
// when it is null.
boost::asio::awaitable<boost::system::error_code> accept_upgrade(
    WsStream& stream, const boost::beast::http::request<boost::beast::http::string_body>* request);

// Reads one whole message into `buffer` (appended; the caller clears it).
boost::asio::awaitable<boost::system::error_code> read_message(WsStream& stream, boost::beast::flat_buffer& buffer);

// Writes `text` as one text message.
boost::asio::awaitable<boost::system::error_code> write_text(WsStream& stream, std::string_view text);
// The same for an OutText: one frame; a spliced one's parts go to the socket in one
// gathered write, the bytes on the wire as for the text whole.
boost::asio::awaitable<boost::system::error_code> write_text(WsStream& stream, const OutText& text);

// Texts at most this long may go out in a batch (see write_texts); longer ones are
// written as Beast writes them, which may fragment a long message.
inline constexpr std::size_t kMaxBatchedText = 1024;

// Writes each text as one text message, in order, the bytes the same as write_text's
// for each. Whole texts of at most kMaxBatchedText (one alone, or a run of them queued
// together) are framed here and handed to the socket in one send (GatedSocket::write_raw),
// which spares a write operation, its completion and a system call per message; the
// socket's gate keeps the stream's own ping and close answers between whole frames.
boost::asio::awaitable<boost::system::error_code> write_texts(WsStream& stream, std::span<const OutText> texts);

// Sends the close frame with `reason` and waits for the peer's answer.
boost::asio::awaitable<boost::system::error_code> close_stream(WsStream& stream,
                                                               boost::beast::websocket::close_reason reason);

}  // namespace corvane::runtime::ws
