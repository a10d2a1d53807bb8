// tools.invoke of a trivial read tool over the UI WebSocket on loopback, from one and
// from 16 connections (one client thread each): calls per second and the p99 latency
// of one call as a client sees it. Beside it, the baseline: a bare Beast WebSocket echo
// server on the same number of threads, sent the same frames. Compare the pairs of one
// run (ours / echo).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "host/tool_registry.hpp"
#include "runtime/ws/ws_connection.hpp"
#include "runtime/ws/ws_runtime.hpp"

namespace {

using namespace corvane;
namespace json = core::json;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

class ReadTool final : public host::Tool {
 public:
  ReadTool() {
    spec_ = host::ToolSpec::make("bench.read", "Read", host::ToolRisk::read);
    descriptor_ = host::ToolDescriptor::from_spec(spec_, {}, {});
  }
  const host::ToolSpec& spec() const override { return spec_; }
  const host::ToolDescriptor& descriptor() const override { return descriptor_; }
  host::ToolResult<void> parse_input(const json::Value&) const override { return {}; }
  host::ToolFuture<host::ToolReply> run(json::Value, host::ToolContext&) const override {
    co_return host::ToolReply{json::Value(json::Object{{"ok", json::Value(true)}}), std::nullopt};
  }
  host::ToolFuture<json::Value> preview(json::Value input, host::ToolContext&) const override { co_return input; }
  host::ToolFuture<void> recheck(json::Value, host::ToolContext&) const override { co_return host::ToolResult<void>{}; }
  host::ToolFuture<std::optional<host::ToolTarget>> target(json::Value, host::ToolContext&) const override {
    co_return std::optional<host::ToolTarget>{};
  }

 private:
  host::ToolSpec spec_;
  host::ToolDescriptor descriptor_;
};

class NoObserver final : public host::InvokerObserver {
 public:
  void call_started(const host::ToolCallRecord&) override {}
  void call_finished(const host::ToolCallRecord&) override {}
  void quiet_finished(const host::ToolCallRecord&) override {}
  void approval_changed(const host::ApprovalsEvent&, bool) override {}
  void draft_changed(const host::DraftInfo&) override {}
};

const std::string kToken = "tss_" + std::string(64, 'b');

// A loopback listener on 4 threads; each accepted socket gets a strand of its own (as
// the runtime's HTTP server gives it) and is handed to `serve`.
class Listener {
 public:
  using Serve = std::function<asio::awaitable<void>(asio::ip::tcp::socket)>;
  Listener() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {}
  ~Listener() {
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  void start(Serve serve) {
    serve_ = std::move(serve);
    asio::co_spawn(io_, accept(), asio::detached);
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  asio::io_context& io() { return io_; }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::awaitable<void> accept() {
    while (true) {
      auto socket = co_await acceptor_.async_accept(async::make_continuation_strand(io_.get_executor()), asio::use_awaitable);
      auto ex = socket.get_executor();
      asio::co_spawn(ex, serve_(std::move(socket)), asio::detached);
    }
  }
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  Serve serve_;
  std::vector<std::thread> threads_;
};

// Ours: the UI WebSocket with one read tool, the invoker on the listener's threads.
class Server {
 public:
  Server() {
    auto registry = std::make_shared<host::ToolRegistry>();
    (void)registry->register_tool(std::make_shared<ReadTool>());
    auto clock = async::system_clock();
    auto pool = listener_.io().get_executor();
    rt_ = std::make_shared<runtime::ws::WsRuntime>();
    rt_->token = kToken;
    rt_->registry = registry;
    rt_->invoker = host::Invoker::make(registry, std::make_shared<NoObserver>(), clock, pool);
    rt_->bus = std::make_shared<host::Bus>();
    rt_->topics = std::make_shared<const host::TopicMap>();
    rt_->clock = clock;
    listener_.start([rt = rt_, pool](asio::ip::tcp::socket socket) {
      return runtime::ws::accept_and_run(rt, pool, boost::beast::tcp_stream(std::move(socket)), std::nullopt, false);
    });
  }
  unsigned short port() const { return listener_.port(); }

 private:
  Listener listener_;
  std::shared_ptr<runtime::ws::WsRuntime> rt_;
};

Server& server() {
  static Server s;
  return s;
}

// The baseline: a bare Beast WebSocket that echoes every frame back.
asio::awaitable<void> echo(asio::ip::tcp::socket socket) {
  websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
  co_await ws.async_accept(asio::use_awaitable);
  boost::beast::flat_buffer buf;
  for (;;) {
    auto [ec, n] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    ws.text(ws.got_text());
    auto [wec, w] = co_await ws.async_write(buf.data(), asio::as_tuple(asio::use_awaitable));
    if (wec) co_return;
    buf.consume(buf.size());
  }
}

Listener& echo_server() {
  static Listener s;
  static const bool started = (s.start(echo), true);
  (void)started;
  return s;
}

// Calls one frame over and over on its own connection; `echo` picks the baseline.
void run_calls(benchmark::State& state, bool echo) {
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), echo ? echo_server().port() : server().port()});
  ws.next_layer().set_option(asio::ip::tcp::no_delay(true));
  ws.handshake("127.0.0.1", "/ws");
  ws.text(true);
  boost::beast::flat_buffer buf;
  ws.write(asio::buffer(R"({"jsonrpc":"2.0","id":0,"method":"session.hello","params":{"token":")" + kToken + "\"}}"));
  ws.read(buf);
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools.invoke","params":{"name":"bench.read","input":{}}})";
  std::vector<double> latencies;
  latencies.reserve(1 << 16);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ws.write(asio::buffer(call));
    buf.clear();
    ws.read(buf);
    latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(latencies.begin(), latencies.end());
  double p99 = latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["p99_us"] = benchmark::Counter(p99, benchmark::Counter::kAvgThreads);
  boost::system::error_code ec;
  ws.close(websocket::close_code::normal, ec);
}

void BM_WsInvoke(benchmark::State& state) { run_calls(state, false); }
void BM_WsEchoBaseline(benchmark::State& state) { run_calls(state, true); }
BENCHMARK(BM_WsInvoke)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_WsEchoBaseline)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
