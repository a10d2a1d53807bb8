// The batched text write over loopback: a client reading with Beast gets every text as
// its own message, in order, whether the socket takes the batch at once or fills up
// halfway through a frame, and a text in parts (spliced) arrives as the text whole. The
// same for short texts written one at a time, as a writer that keeps up writes answers:
// each is sent at once while the socket has room, and the rest of one it took in part
// goes out before the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "runtime/ws/ws_stream_ops.hpp"

namespace corvane::runtime::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// A server stream and a client stream joined over loopback; the server runs on `io`'s
// thread, the client is used from the test's thread.
struct StreamPair {
  asio::io_context io;
  asio::io_context client_io;
  std::optional<ws::WsStream> server;
  beast::websocket::stream<tcp::socket> client{client_io};
  std::thread thread;

  StreamPair() {
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto accepted = acceptor.async_accept(asio::use_future);
    std::thread run([this] { io.run(); });
    client.next_layer().connect(acceptor.local_endpoint());
    auto socket = accepted.get();
    run.join();
    io.restart();
    server.emplace(beast::tcp_stream(std::move(socket)));
    auto upgraded = asio::co_spawn(io, ws::accept_upgrade(*server, nullptr), asio::use_future);
    std::thread handshake([this] { io.run(); });
    client.handshake("127.0.0.1", "/ws");
    handshake.join();
    io.restart();
    EXPECT_FALSE(upgraded.get());
  }

  // Writes the texts on the server side while the client reads them back; with
  // `read_late`, the client starts reading only once the write has had time to fill the
  // socket's buffers. With `ping`, a read is under way on the server and the client pings
  // while the write waits for room: the stream answers by itself, and its answer must come
  // between whole frames (it is read after the texts, before one last message).
  std::vector<std::string> round_trip(const std::vector<ws::OutText>& texts, bool read_late, bool ping = false,
                                      bool one_at_a_time = false) {
    beast::flat_buffer server_buffer;
    std::future<boost::system::error_code> read;
    if (ping) read = asio::co_spawn(io, ws::read_message(*server, server_buffer), asio::use_future);
    int pongs = 0;
    client.control_callback([&](beast::websocket::frame_type kind, beast::string_view) {
      if (kind == beast::websocket::frame_type::pong) ++pongs;
    });
    auto written = asio::co_spawn(io, write_all(texts, one_at_a_time), asio::use_future);
    thread = std::thread([this] { io.run(); });
    if (read_late) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (ping) client.ping({});
    if (read_late) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::vector<std::string> got;
    beast::flat_buffer buffer;
    while (got.size() < texts.size()) {
      buffer.clear();
      client.read(buffer);
      EXPECT_TRUE(client.got_text());
      got.push_back(beast::buffers_to_string(buffer.data()));
    }
    if (ping) client.write(asio::buffer(std::string("done")));
    thread.join();
    io.restart();
    EXPECT_FALSE(written.get());
    if (ping) {
      EXPECT_FALSE(read.get());
      EXPECT_EQ(beast::buffers_to_string(server_buffer.data()), "done");
      auto last = asio::co_spawn(io, ws::write_text(*server, "last"), asio::use_future);
      io.run();
      io.restart();
      EXPECT_FALSE(last.get());
      buffer.clear();
      client.read(buffer);
      EXPECT_EQ(beast::buffers_to_string(buffer.data()), "last");
      EXPECT_EQ(pongs, 1);
    }
    return got;
  }

  asio::awaitable<boost::system::error_code> write_all(const std::vector<ws::OutText>& texts, bool one_at_a_time) {
    if (!one_at_a_time) co_return co_await ws::write_texts(*server, texts);
    for (const auto& t : texts)
      if (auto ec = co_await ws::write_texts(*server, std::span<const ws::OutText>(&t, 1))) co_return ec;
    co_return boost::system::error_code{};
  }
};

std::string text_of(std::size_t i, std::size_t size) {
  std::string t = "{\"n\":" + std::to_string(i) + ",\"pad\":\"";
  t.append(size > t.size() + 2 ? size - t.size() - 2 : 0, static_cast<char>('a' + i % 26));
  return t + "\"}";
}

// The same text in parts: its middle kept by reference, the piece reaching the very end
// for every other text; the piece's own letters differ from the rest's.
ws::OutText spliced_text_of(std::size_t i, std::size_t size) {
  std::string whole = text_of(i, size);
  const std::size_t at = whole.size() / (2 + i % 3);
  const std::size_t end = i % 2 ? whole.size() : whole.size() - whole.size() / 5;
  auto piece = std::make_shared<std::string>(whole.substr(at, end - at));
  for (auto& ch : *piece)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>('A' + (ch - 'a'));
  const std::string_view view = *piece;
  return ws::OutText(whole.substr(0, at) + whole.substr(end), at, view, std::move(piece));
}

TEST(WsWriteTexts, EveryTextArrivesAsItsOwnMessageInOrder) {
  struct Case {
    std::string name;
    std::vector<std::size_t> sizes;
    bool read_late = false;
    bool ping = false;
    std::vector<std::size_t> spliced;  // the texts sent in parts
    bool one_at_a_time = false;        // each text its own write
  };
  // Each length form of the frame header (7-bit, 16-bit, 64-bit), texts too long to be
  // batched between short ones, and one batch far larger than a socket's buffer, which
  // the client only starts reading once the write has filled it.
  std::vector<Case> cases = {
      {"one", {40}},
      {"header forms", {10, 125, 126, 1024, 200, 65535, 300, 70000, 20}},
      {"long ones between short ones", {50, 50, 5000, 50, 50, 50, 9000, 2000, 60}},
      // Texts in parts: each length form, alone and between batched short ones.
      {"spliced ones between short ones", {50, 50, 200, 50, 70000, 40, 30, 65535, 20000, 60}, false, false, {2, 4, 7, 8}},
      {"spliced ones only", {126, 70000, 300000}, false, false, {0, 1, 2}},
  };
  // Long texts in parts, more of them than the socket's buffers hold.
  Case spliced_full{"spliced ones that fill the socket", std::vector<std::size_t>(100, 300000), true};
  for (std::size_t i = 0; i < spliced_full.sizes.size(); i += 2) spliced_full.spliced.push_back(i);
  cases.push_back(spliced_full);
  // About 26 MB: more than loopback's send and receive buffers hold together.
  Case full{"a socket that fills up", {}, true};
  for (int i = 0; i < 40000; ++i) full.sizes.push_back(300 + static_cast<std::size_t>(i * 37 % 700));
  cases.push_back(full);
  // The same while the client pings: the stream's answer waits for the batch's frames.
  Case pinged = full;
  pinged.name = "a ping while the socket is full";
  pinged.ping = true;
  cases.push_back(pinged);
  // Short texts written one at a time into a socket that fills up, and the same pinged.
  Case single = full;
  single.name = "one at a time into a socket that fills up";
  single.one_at_a_time = true;
  cases.push_back(single);
  single.name = "one at a time, pinged while the socket is full";
  single.ping = true;
  cases.push_back(single);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamPair pair;
    std::vector<ws::OutText> texts;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const bool in_parts = std::find(c.spliced.begin(), c.spliced.end(), i) != c.spliced.end();
      texts.push_back(in_parts ? spliced_text_of(i, c.sizes[i]) : ws::OutText(text_of(i, c.sizes[i])));
      ASSERT_EQ(texts.back().spliced(), in_parts) << "text " << i;
    }
    const auto got = pair.round_trip(texts, c.read_late, c.ping, c.one_at_a_time);
    ASSERT_EQ(got.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(got[i], texts[i].str()) << "text " << i;
  }
}

}  // namespace
}  // namespace corvane::runtime::testing
