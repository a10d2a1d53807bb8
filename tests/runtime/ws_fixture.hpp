/*
 * Lets a test drive the WebSocket server through a real loopback socket. TestRuntime owns the one
 * io_context, which the threads of WsServer run; the accept loop hands each socket to
 * ws::accept_and_run along with the shared runtime. WsClient keeps an io_context of its own and
 * its methods block, so a test sends and reads on its own thread. At teardown the server's threads
 * must still be running while the count of open connections falls to zero, and only then are they
 * stopped and joined.
 */
#pragma once
// A small runtime for the UI WebSocket and MCP tests: a registry with a read tool, a
// modify tool and a user-only tool, an invoker, a bus with a `health` topic, a fake
// clock, and a loopback listener that runs one connection task per socket.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "async/clock.hpp"
#include "async/watch.hpp"
#include "core/json/json.hpp"
#include "host/bus.hpp"
#include "host/invoker.hpp"
#include "host/tool_registry.hpp"
#include "host/topic.hpp"
#include "runtime/ws/ws_connection.hpp"
#include "runtime/ws/ws_runtime.hpp"
#include "support/quiet_observer.hpp"

namespace corvane::runtime::testing {

namespace json = core::json;

// Text that does not parse records a failure and gives a default Value, so the test goes on to its
// own checks instead of dereferencing an empty result.
inline json::Value js(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Answers {"echo": input} at once.
class EchoTool final : public host::Tool {
 public:
  // The descriptor is built from spec_, since the parameter has been moved from by then. This
  // needs spec_ declared before descriptor_, because members are initialised in declaration order.
  explicit EchoTool(host::ToolSpec spec) : spec_(std::move(spec)), descriptor_(host::ToolDescriptor::from_spec(spec_, {}, {})) {}
  const host::ToolSpec& spec() const override { return spec_; }
  const host::ToolDescriptor& descriptor() const override { return descriptor_; }
  host::ToolResult<void> parse_input(const json::Value&) const override { return {}; }
  host::ToolFuture<host::ToolReply> run(json::Value input, host::ToolContext& ctx) const override {
    calls.fetch_add(1);
    last_origin = ctx.origin.key();
    co_return host::ToolReply{json::Value(json::Object{{"echo", std::move(input)}}), std::nullopt};
  }
  // The tool itself never objects: parse_input() and recheck() succeed for any input, and target()
  // names nothing. A refused call therefore comes from the code around the tool.
  host::ToolFuture<json::Value> preview(json::Value input, host::ToolContext&) const override { co_return input; }
  host::ToolFuture<void> recheck(json::Value, host::ToolContext&) const override { co_return host::ToolResult<void>{}; }
  host::ToolFuture<std::optional<host::ToolTarget>> target(json::Value, host::ToolContext&) const override {
    co_return std::optional<host::ToolTarget>{};
  }
  // Mutable because run() is const, and atomic so that the test's thread can read the count while
  // server threads add to it.
  mutable std::atomic<int> calls{0};
  mutable std::string last_origin;

 private:
  host::ToolSpec spec_;
  host::ToolDescriptor descriptor_;
};

using QuietObserver = corvane::testing::QuietObserver;

// A topic whose snapshot is one state event.
class StateTopic final : public host::Topic {
 public:
  explicit StateTopic(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  // The same pair of numbers that TestRuntime passes to register_topic for `health`.
  host::TopicOptions options() const override { return {64, 0}; }
  boost::asio::awaitable<host::SnapshotResult> snapshot(json::Value) override {
    host::SnapshotReply reply;
    reply.events.push_back(R"({"state":0})");
    co_return reply;
  }

 private:
  std::string name_;
};

inline host::ToolSpec spec(std::string name, host::ToolRisk risk, bool user_only = false) {
  host::ToolSpec s;
  s.name = std::move(name);
  s.title = "Test " + s.name;
  s.description = "A test tool.";
  // The part before the first dot: "test.echo" gives "test". With no dot, find() returns npos and
  // the whole name becomes the category.
  s.category = s.name.substr(0, s.name.find('.'));
  s.risk = risk;
  s.user_only = user_only;
  return s;
}

struct TestRuntime {
  TestRuntime() {
    auto reg = std::make_shared<host::ToolRegistry>();
    echo = std::make_shared<EchoTool>(spec("test.echo", host::ToolRisk::read));
    EXPECT_TRUE(reg->register_tool(echo));
    EXPECT_TRUE(reg->register_tool(std::make_shared<EchoTool>(spec("test.change", host::ToolRisk::modify))));
    EXPECT_TRUE(reg->register_tool(std::make_shared<EchoTool>(spec("test.private", host::ToolRisk::read, true))));
    registry = reg;
    bus = std::make_shared<host::Bus>();
    EXPECT_TRUE(bus->register_topic("health", 64, 0));
    auto topics = std::make_shared<ws::TopicMap>();
    topics->emplace("health", std::make_shared<StateTopic>("health"));
    invoker = host::Invoker::make(registry, std::make_shared<QuietObserver>(), clock, io.get_executor());
    // Must come before the subscribe() call below, which dereferences this optional.
    shutdown_tx.emplace(false);
    ws = std::make_shared<ws::WsRuntime>();
    // WsClient::hello() builds the same string as its default token, so change both together.
    ws->token = "tss_" + std::string(64, 'a');
    ws->registry = registry;
    ws->invoker = invoker;
    ws->bus = bus;
    ws->topics = topics;
    ws->clock = clock;
    ws->default_layout_id = "default";
    ws->shutdown.emplace(shutdown_tx->subscribe());
  }

  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<const host::ToolRegistry> registry;
  std::shared_ptr<EchoTool> echo;
  std::shared_ptr<host::Bus> bus;
  std::shared_ptr<host::Invoker> invoker;
  std::optional<async::WatchSender<bool>> shutdown_tx;
  std::shared_ptr<ws::WsRuntime> ws;
};

// Accepts sockets on 127.0.0.1 (port 0) and runs a connection task for each, on
// `threads` threads.
class WsServer {
 public:
  WsServer(TestRuntime& rt, int threads = 2) : rt_(rt), acceptor_(rt.io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    // Spawned before the threads start, so the pending accept gives run() work to wait on. On an
    // io_context with nothing to do, run() would return at once and the threads would end.
    boost::asio::co_spawn(rt.io, accept_loop(), boost::asio::detached);
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { rt_.io.run(); });
  }
  ~WsServer() { stop(); }
  void stop() {
    // An empty list means already stopped, so the destructor may call this again after TearDown.
    // Joining matters, because destroying a joinable std::thread terminates the program.
    if (threads_.empty()) return;
    rt_.io.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  boost::asio::awaitable<void> accept_loop() {
    while (true) {
      // Each accepted socket gets a strand of its own, so the handlers of one connection never run
      // at the same time although several threads serve the io_context.
      auto socket = co_await acceptor_.async_accept(boost::asio::make_strand(rt_.io), boost::asio::use_awaitable);
      auto ex = socket.get_executor();
      // Spawned rather than awaited, so the loop goes straight back to accepting while this
      // connection lives.
      boost::asio::co_spawn(ex,
                            ws::accept_and_run(rt_.ws, rt_.io.get_executor(), boost::beast::tcp_stream(std::move(socket)),
                                               std::nullopt, false),
                            boost::asio::detached);
    }
  }
  TestRuntime& rt_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

// A blocking WebSocket client; reads give up after 20 seconds so a fault never hangs.
class WsClient {
 public:
  // A running serve checks the Host header, port included. A `receive_buffer` (bytes)
  // shrinks the socket's receive buffer, so that a client that reads nothing soon
  // stops the server's writes.
  explicit WsClient(unsigned short port, bool host_with_port = false, int receive_buffer = 0) : ws_(io_) {
    auto& sock = ws_.next_layer();
    sock.open(boost::asio::ip::tcp::v4());
    // Set between open() and connect(), because TCP settles its window scaling while connecting.
    if (receive_buffer > 0) sock.set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
    sock.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    timeval tv{20, 0};
    ::setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ws_.handshake(host_with_port ? "127.0.0.1:" + std::to_string(port) : std::string("127.0.0.1"), "/ws");
  }
  void send(std::string_view text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
  }
  void send_binary(std::string_view bytes) {
    ws_.binary(true);
    ws_.write(boost::asio::buffer(bytes));
  }
  // The next text frame; none once the connection is over.
  std::optional<std::string> read() {
    boost::beast::flat_buffer buf;
    boost::system::error_code ec;
    ws_.read(buf, ec);
    // Any error ends up here, an orderly close included; last_error tells them apart and is not
    // cleared by a later good read.
    if (ec) {
      last_error = ec;
      return std::nullopt;
    }
    return boost::beast::buffers_to_string(buf.data());
  }
  json::Value read_json() {
    auto t = read();
    EXPECT_TRUE(t) << last_error.message();
    return t ? js(*t) : json::Value();
  }
  // An empty `token` stands for the runtime's own token. The token is pasted into the JSON
  // unescaped, so it must hold no quotes or backslashes. Returns the raw reply, or "" if the
  // connection ended first.
  std::string hello(bool pulse = false, std::string_view token = "") {
    std::string tok = token.empty() ? "tss_" + std::string(64, 'a') : std::string(token);
    send(R"({"jsonrpc":"2.0","id":1,"method":"session.hello","params":{"client":{"name":"test"},"token":")" + tok +
         R"(")" + (pulse ? R"(,"pulse":true)" : "") + "}}");
    auto t = read();
    return t.value_or("");
  }
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket>& stream() { return ws_; }
  boost::system::error_code last_error;

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
};

// A test runtime with its server. Connection tasks wait on the fake clock and the
// shutdown watch, which the runtime owns: every connection ends before the threads stop.
class WsServerTest : public ::testing::Test {
 protected:
  TestRuntime rt;
  // Declared after rt, which it refers to, and so destroyed before it.
  WsServer server{rt};
  void TearDown() override {
    // Bounded by a number of yields, not by time; a connection still open afterwards fails the
    // check below instead of hanging the test.
    for (int i = 0; i < 20'000'000 && rt.ws->open_connections.get() > 0; ++i) std::this_thread::yield();
    EXPECT_EQ(rt.ws->open_connections.get(), 0);
    server.stop();
  }
};

}  // namespace corvane::runtime::testing
