/*
 * Beast's calls become awaitables that yield an error code where a failed operation would
 * otherwise throw, because as_tuple packs the completion's arguments as values. A single text goes
 * through write_message, as one buffer or as three parts of one message. write_texts splits its
 * span into runs of short texts, framed by hand and sent beneath the stream, and other texts,
 * which it leaves to write_text. The first error ends it, with the later texts unsent.
 */
#include "runtime/ws/ws_stream_ops.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <vector>

#include "async/continued.hpp"

namespace corvane::runtime::ws {

using boost::asio::as_tuple;
using boost::asio::awaitable;
using boost::asio::use_awaitable;
using boost::system::error_code;

awaitable<error_code> accept_upgrade(WsStream& stream,
                                     const boost::beast::http::request<boost::beast::http::string_body>* request) {
  auto [ec] = request ? co_await stream.async_accept(*request, as_tuple(use_awaitable))
                      : co_await stream.async_accept(as_tuple(use_awaitable));
  co_return ec;
}

awaitable<error_code> read_message(WsStream& stream, boost::beast::flat_buffer& buffer) {
  auto [ec, n] = co_await stream.async_read(buffer, as_tuple(use_awaitable));
  (void)n;
  co_return ec;
}

namespace {

// Writes the buffers as one text message.
template <class Buffers>
awaitable<error_code> write_message(WsStream& stream, const Buffers& buffers) {
  // The message kind is a setting of the stream, so it has to be in place before async_write
  // starts.
  stream.text(true);
  // The write's completion goes on with the writer's step on this thread.
  const auto start = [&stream, &buffers](auto handler) {
    // Only references are captured: the buffers live in the caller's coroutine frame, which stays
    // suspended until this write completes.
    stream.async_write(buffers, async::continued(std::move(handler)));
  };
  auto [ec, n] = co_await boost::asio::async_initiate<const boost::asio::as_tuple_t<boost::asio::use_awaitable_t<>>&,
                                                      void(error_code, std::size_t)>(start, as_tuple(use_awaitable));
  (void)n;
  co_return ec;
}

}  // namespace

awaitable<error_code> write_text(WsStream& stream, std::string_view text) {
  const auto buffer = boost::asio::buffer(text);
  co_return co_await write_message(stream, buffer);
}

awaitable<error_code> write_text(WsStream& stream, const OutText& text) {
  if (!text.spliced()) co_return co_await write_text(stream, text.head());
  const std::array parts{boost::asio::buffer(text.head()), boost::asio::buffer(text.piece()),
                         boost::asio::buffer(text.tail())};
  co_return co_await write_message(stream, parts);
}

namespace {

// A server's text frame of `text`: final, unmasked, the length in the shortest form.
void append_text_frame(std::string& out, std::string_view text) {
  out.push_back(static_cast<char>(0x81));
  const std::size_t n = text.size();
  // The mask bit, the top bit of the length byte, stays 0. A length up to 125 stands in that byte
  // itself; 300 is 0x012c and gives 126, 1, 44, high byte first. The limit kMaxBatchedText keeps
  // write_texts within the first two forms.
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n < 65536) {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
  } else {
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  out.append(text);
}

}  // namespace

awaitable<error_code> write_texts(WsStream& stream, std::span<const OutText> texts) {
  std::size_t i = 0;
  while (i < texts.size()) {
    // A run of short texts goes out framed here; a long one through the stream.
    std::size_t end = i;
    while (end < texts.size() && !texts[end].spliced() && texts[end].size() <= kMaxBatchedText) ++end;
    // A stream that is closing writes nothing more: its own write reports that.
    if (end == i || !stream.is_open()) {
      if (auto ec = co_await write_text(stream, texts[i])) co_return ec;
      ++i;
      continue;
    }
    std::size_t size = 0;
    // Ten bytes is the longest header (1 + 1 + 8), so the reservation covers the run: three texts
    // of 100 bytes reserve 330 and fill 306.
    for (std::size_t k = i; k < end; ++k) size += texts[k].size() + 10;
    std::string frames;
    frames.reserve(size);
    for (std::size_t k = i; k < end; ++k) append_text_frame(frames, texts[k].head());
    // The frames bypass the stream's own write operation; the string stays alive in this coroutine
    // until the send is over.
    if (auto ec = co_await stream.next_layer().write_raw(boost::asio::buffer(frames))) co_return ec;
    i = end;
  }
  co_return error_code{};
}

awaitable<error_code> close_stream(WsStream& stream, boost::beast::websocket::close_reason reason) {
  auto [ec] = co_await stream.async_close(reason, as_tuple(use_awaitable));
  co_return ec;
}

}  // namespace corvane::runtime::ws
