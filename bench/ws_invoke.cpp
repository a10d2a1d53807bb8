// tools.invoke of `settings.get` over the window's WebSocket of a `serve` in this process
// (the real assembly: its invoker, the audit writer storing every call, `tool.calls`
// events on the bus, the task pool serve runs on), from 1 and 16 connections, one client
// thread each: calls a second and the p99 of one call as a client sees it, pooled over
// every call of every connection. Beside it, the baseline: a bare Beast WebSocket server
// on as many threads as serve's pool, answering every frame with the very bytes of serve's
// answer (the client checks the text of both alike; its non-ASCII characters cost the
// reader's UTF-8 check far more than plain letters would). Compare the pairs of one run (ours / echo); the goal is at least 0.5x
// with a p99 under 1 ms. Beside them, what a call costs the whole process (both servers
// and the client threads, as getrusage counts them): CPU and thread switches a call.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "serve_in_process.hpp"

namespace {

using namespace corvane;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

constexpr std::size_t kWorkers = 0;  // serve's own choice
const std::string kCall =
    R"({"jsonrpc":"2.0","id":1,"method":"tools.invoke","params":{"name":"settings.get","input":{}}})";

bench::InProcessServe& serve() {
  static bench::InProcessServe s(kWorkers, "");
  return s;
}

// Serve's answer to the call, as a client reads it.
const std::string& answer_text() {
  static const std::string text = [] {
    bench::Window w(serve().port(), serve().token());
    return w.call(kCall);
  }();
  return text;
}

std::size_t answer_size() { return answer_text().size(); }

// The baseline: a bare Beast WebSocket that answers every frame with `answer`.
class EchoServer {
 public:
  explicit EchoServer(std::size_t threads)
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), answer_(answer_text()) {
    asio::co_spawn(io_, accept(), asio::detached);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~EchoServer() {
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(asio::make_strand(io_), asio::use_awaitable);
      auto ex = socket.get_executor();
      asio::co_spawn(ex, serve_one(std::move(socket)), asio::detached);
    }
  }
  asio::awaitable<void> serve_one(asio::ip::tcp::socket socket) {
    socket.set_option(asio::ip::tcp::no_delay(true));  // as serve's sockets
    websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
    co_await ws.async_accept(asio::use_awaitable);
    ws.text(true);
    ws.auto_fragment(false);  // as serve's answers: one frame each
    boost::beast::flat_buffer buf;
    for (;;) {
      auto [ec, n] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      buf.consume(buf.size());
      auto [wec, w] = co_await ws.async_write(asio::buffer(answer_), asio::as_tuple(asio::use_awaitable));
      if (wec) co_return;
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::string answer_;
  std::vector<std::thread> threads_;
};

EchoServer& echo_server() {
  static EchoServer s(kWorkers > 0 ? kWorkers : std::max(1u, std::thread::hardware_concurrency()));
  return s;
}

// The process's CPU time (user and system) and thread switches so far.
struct Usage {
  double cpu_us = 0;
  double switches = 0;
  static Usage now() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    return {us(u.ru_utime) + us(u.ru_stime), static_cast<double>(u.ru_nvcsw + u.ru_nivcsw)};
  }
};

// Every call's latency of one benchmark run, pooled over its threads.
struct Pooled {
  std::mutex mutex;
  std::vector<double> latencies_us;
  std::unique_ptr<std::barrier<>> all_in;
  Usage before;
};
Pooled pooled;

void run_calls(benchmark::State& state, bool echo) {
  const std::uint16_t port = echo ? echo_server().port() : serve().port();
  if (state.thread_index() == 0) {
    pooled.latencies_us.clear();
    pooled.all_in = std::make_unique<std::barrier<>>(state.threads());
  }
  // The echo baseline gets the same hello as serve, answered in the same size.
  bench::Window window(port, echo ? std::string() : serve().token(), !echo);
  std::vector<double> latencies;
  latencies.reserve(1 << 16);
  bool first = state.thread_index() == 0;
  for (auto _ : state) {
    // The threads start their loops together, every window open.
    if (first) {
      pooled.before = Usage::now();
      first = false;
    }
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(window.call(kCall));
    latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  {
    std::lock_guard lock(pooled.mutex);
    pooled.latencies_us.insert(pooled.latencies_us.end(), latencies.begin(), latencies.end());
  }
  pooled.all_in->arrive_and_wait();
  const auto used = Usage::now();
  double p99 = 0;
  std::size_t calls = 0;
  {
    std::lock_guard lock(pooled.mutex);
    calls = pooled.latencies_us.size();
    auto& all = pooled.latencies_us;
    if (!all.empty()) {
      const auto at = std::min(all.size() - 1, all.size() * 99 / 100);
      std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at), all.end());
      p99 = all[at];
    }
  }
  pooled.all_in->arrive_and_wait();
  state.counters["answer_bytes"] = benchmark::Counter(static_cast<double>(answer_size()), benchmark::Counter::kAvgThreads);
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Every thread reports the same pooled figures; the average of the threads is each.
  state.counters["p99_us"] = benchmark::Counter(p99, benchmark::Counter::kAvgThreads);
  const double n = static_cast<double>(std::max<std::size_t>(calls, 1));
  state.counters["cpu_us_call"] =
      benchmark::Counter((used.cpu_us - pooled.before.cpu_us) / n, benchmark::Counter::kAvgThreads);
  state.counters["switches_call"] =
      benchmark::Counter((used.switches - pooled.before.switches) / n, benchmark::Counter::kAvgThreads);
}

void BM_WsInvoke(benchmark::State& state) { run_calls(state, false); }
void BM_WsEchoBaseline(benchmark::State& state) { run_calls(state, true); }
BENCHMARK(BM_WsInvoke)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_WsEchoBaseline)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
