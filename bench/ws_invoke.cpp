// tools.invoke over the window's WebSocket of a `serve` in this process (the real
// assembly: its invoker, the audit writer storing every call, `tool.calls` events on the
// bus, the task pool serve runs on), from 1 and 16 connections, one client thread each.
// Two calls: a small one (`telemetry.status`, some 200 bytes in and out: what a tool call
// costs beside its work) and `settings.get {}`, whose 129 KB answer serve keeps as text
// (what moving a long answer costs).
//
// Beside each, the floor: a bare Beast WebSocket server of the same stack (a strand per
// connection, coroutines, one frame per answer) on 4 threads, answering every frame with
// the very bytes of serve's answer to that call (the client checks the text of both
// alike). The figure is serve's calls a second over the echo's, the ratio of the medians
// of shuffled runs (echo time / serve time; the goal is at least 0.5x), with a p99 under
// 1 ms.
//
// Counters: calls_per_s; p99_us of one call as a client sees it, pooled over every call
// of every connection; cpu_us_call, the servers' CPU a call (getrusage of the process
// around the run less the client threads' own), switches_call (the process's thread
// switches a call), and allocs_call (operator new of the whole process a call, the
// clients' included, so compare it with the echo's).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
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

#include "allocation_count.hpp"
#include "median_ratios.hpp"
#include "serve_in_process.hpp"

namespace {

using namespace corvane;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

constexpr std::size_t kEchoThreads = 4;

struct Call {
  const char* name;
  std::string request;
};
// The small call carries a client's usual request id and what a window sends beside it.
const Call kCalls[] = {
    {"small",
     R"({"jsonrpc":"2.0","id":"win-7f3a9c2e-0001","method":"tools.invoke","params":{"name":"telemetry.status",)"
     R"("input":{},"surface":{"armed":false,"holdConfirmed":false},"deadline":"2099-01-01T00:00:00.000Z"}})"},
    {"settings",
     R"({"jsonrpc":"2.0","id":1,"method":"tools.invoke","params":{"name":"settings.get","input":{}}})"},
};

bench::InProcessServe& serve() {
  static bench::InProcessServe s(0, "");  // serve's own choice of workers
  return s;
}

// Serve's answer to the call, as a client reads it.
const std::string& answer_text(std::size_t call) {
  static const std::vector<std::string> texts = [] {
    bench::Window w(serve().port(), serve().token());
    std::vector<std::string> out;
    for (const auto& c : kCalls) {
      out.push_back(w.call(c.request));
      if (out.back().find(R"("ok":true)") == std::string::npos)
        throw std::runtime_error(std::string(c.name) + " failed: " + out.back());
    }
    return out;
  }();
  return texts[call];
}

// The floor: a bare Beast WebSocket that answers every frame with `answer`.
class EchoServer {
 public:
  EchoServer(std::size_t threads, std::string answer)
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), answer_(std::move(answer)) {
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

EchoServer& echo_server(std::size_t call) {
  static std::vector<std::unique_ptr<EchoServer>> servers = [] {
    std::vector<std::unique_ptr<EchoServer>> out;
    for (std::size_t i = 0; i < std::size(kCalls); ++i)
      out.push_back(std::make_unique<EchoServer>(kEchoThreads, answer_text(i)));
    return out;
  }();
  return *servers[call];
}

double us(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); }

// CPU time (user and system) and thread switches so far, of the process or this thread.
struct Usage {
  double cpu_us = 0;
  double switches = 0;
  static Usage of(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return {us(u.ru_utime) + us(u.ru_stime), static_cast<double>(u.ru_nvcsw + u.ru_nivcsw)};
  }
};

// Every call's latency of one benchmark run, pooled over its threads.
struct Pooled {
  std::mutex mutex;
  std::vector<double> latencies_us;
  double client_cpu_us = 0;
  std::unique_ptr<std::barrier<>> all_in;
  Usage before;
  std::size_t allocations_before = 0;
};
Pooled pooled;

void run_calls(benchmark::State& state, std::size_t call, bool echo) {
  const std::uint16_t port = echo ? echo_server(call).port() : serve().port();
  const std::string& request = kCalls[call].request;
  if (state.thread_index() == 0) {
    pooled.latencies_us.clear();
    pooled.client_cpu_us = 0;
    pooled.all_in = std::make_unique<std::barrier<>>(state.threads());
  }
  // The echo gets the same hello as serve, answered in the same size.
  bench::Window window(port, echo ? std::string() : serve().token(), !echo);
  std::vector<double> latencies;
  latencies.reserve(1 << 16);
  bool first = true;
  Usage mine;
  for (auto _ : state) {
    // The threads start their loops together, every window open.
    if (first) {
      first = false;
      mine = Usage::of(RUSAGE_THREAD);
      if (state.thread_index() == 0) {
        pooled.before = Usage::of(RUSAGE_SELF);
        pooled.allocations_before = bench::allocations();
        bench::counting.store(true);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(window.call(request));
    latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  const double client_cpu = Usage::of(RUSAGE_THREAD).cpu_us - mine.cpu_us;
  {
    std::lock_guard lock(pooled.mutex);
    pooled.latencies_us.insert(pooled.latencies_us.end(), latencies.begin(), latencies.end());
    pooled.client_cpu_us += client_cpu;
  }
  pooled.all_in->arrive_and_wait();
  const auto used = Usage::of(RUSAGE_SELF);
  const auto allocations = bench::allocations() - pooled.allocations_before;
  double p99 = 0;
  std::size_t calls = 0;
  double server_cpu = 0;
  {
    std::lock_guard lock(pooled.mutex);
    calls = pooled.latencies_us.size();
    auto& all = pooled.latencies_us;
    if (!all.empty()) {
      const auto at = std::min(all.size() - 1, all.size() * 99 / 100);
      std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at), all.end());
      p99 = all[at];
    }
    server_cpu = used.cpu_us - pooled.before.cpu_us - pooled.client_cpu_us;
  }
  pooled.all_in->arrive_and_wait();
  if (state.thread_index() == 0) bench::counting.store(false);
  const double n = static_cast<double>(std::max<std::size_t>(calls, 1));
  auto each = [&](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgThreads); };
  state.counters["answer_bytes"] = each(static_cast<double>(answer_text(call).size()));
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Every thread reports the same pooled figures; the average of the threads is each.
  state.counters["p99_us"] = each(p99);
  state.counters["cpu_us_call"] = each(server_cpu / n);
  state.counters["switches_call"] = each((used.switches - pooled.before.switches) / n);
  state.counters["allocs_call"] = each(static_cast<double>(allocations) / n);
}

std::string name_of(bool echo, std::size_t call, int connections) {
  return std::string(echo ? "WsEcho4" : "WsInvoke") + "/" + kCalls[call].name + "/conns:" + std::to_string(connections);
}

}  // namespace

int main(int argc, char** argv) {
  bench::MedianRatios reporter;
  for (std::size_t call = 0; call < std::size(kCalls); ++call) {
    for (int connections : {1, 16}) {
      for (bool echo : {false, true}) {
        benchmark::RegisterBenchmark(name_of(echo, call, connections).c_str(),
                                     [call, echo](benchmark::State& s) { run_calls(s, call, echo); })
            ->Threads(connections)
            ->UseRealTime()
            ->MinTime(0.5)
            ->Repetitions(10);
      }
      reporter.pair(std::string("tools.invoke ") + kCalls[call].name + " at " + std::to_string(connections) +
                        " connections, serve's calls a second over the 4-thread echo's",
                    "echo time / serve time", name_of(true, call, connections), name_of(false, call, connections));
    }
  }
  // Serve and the echoes start before the first run, outside any timing.
  return bench::run_shuffled(argc, argv, reporter, [] {
    for (std::size_t call = 0; call < std::size(kCalls); ++call) (void)echo_server(call);
  });
}
