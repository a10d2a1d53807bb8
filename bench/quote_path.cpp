// Quotes from R|Protocol bytes to a window. The fake R|Protocol server sends BestBidOffer
// messages at a fixed rate to a `serve` in this process (the whole
// assembly on a task pool of the given size): its ticker plant decodes them, the market
// hub publishes each as a quote event on the bus, and the window's WebSocket writer
// sends them to a reader on a socket, which counts them.
//
// Arguments: pool workers, and quotes a second, each rate held for 5 s (a burst the
// queues on the way could absorb would hide a path that falls behind). Counters: quote
// events a second through the whole path ("events/s", read by the window over the span
// from the first quote sent to the last one read), events lost on the way (sent, never
// read), the lag notices the window saw (gaps in its event numbers), p50/p99 in µs from
// the quote's stamp at the fake to the reader holding its frame, and cpu_us_quote: the
// CPU serve spent a quote (the process's, as getrusage counts it, less the fake's
// thread and the reader's); beside it idle_cpu_pct, what serve spends with no quote
// coming (of one core), and quote_own_cpu_us, cpu_us_quote less that idle spending;
// allocs_quote, the allocations serve made a quote (the fake's and the reader's left out).
// Goals: 100,000/s for 5 s with none lost and p99 <= 5 ms; at 2,000/s at most 40 µs of
// CPU a quote.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <boost/asio/io_context.hpp>

#include "allocation_count.hpp"
#include "core/json/json.hpp"
#include "fake_rithmic.hpp"
#include "serve_in_process.hpp"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

// NQ's front month on the fake's clock (its symbol, as "NQH7"), or empty.
std::string front_symbol(fake_rithmic::FakeRithmic& fake) {
  auto answer = core::json::parse(fake.control(R"({"cmd":"contracts"})"));
  if (!answer || !answer->is_object()) return {};
  const auto* contracts = answer->find("contracts");
  if (!contracts || !contracts->is_array()) return {};
  for (const auto& c : contracts->as_array()) {
    const auto* root = c.find("root");
    const auto* front = c.find("front");
    const auto* symbol = c.find("symbol");
    if (root && front && symbol && root->is_string() && root->as_string() == "NQ" && front->is_bool() &&
        front->as_bool() && symbol->is_string())
      return symbol->as_string();
  }
  return {};
}

std::int64_t utc_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The integer after `key` in `text`, or -1.
std::int64_t number_after(std::string_view text, std::string_view key) {
  const auto at = text.find(key);
  if (at == std::string_view::npos) return -1;
  std::int64_t v = -1;
  std::from_chars(text.data() + at + key.size(), text.data() + text.size(), v);
  return v;
}

// The fake on a thread of its own, so that its sending shares no pool with serve.
class FakeOnThread {
 public:
  FakeOnThread() : fake_(io_.get_executor()) {
    fake_.start();
    thread_ = std::thread([this] {
      bench::uncounted_thread = true;
      io_.run();
    });
  }
  ~FakeOnThread() {
    fake_.stop();
    work_.reset();
    io_.stop();
    thread_.join();
  }
  fake_rithmic::FakeRithmic& fake() { return fake_; }
  // The CPU the fake's thread has spent so far, in µs.
  double cpu_us() { return thread_cpu_us(thread_.native_handle()); }

  static double thread_cpu_us(pthread_t thread) {
    clockid_t clock{};
    timespec t{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  fake_rithmic::FakeRithmic fake_;
  std::thread thread_;
};

// The window's reader: reads quote events until none has come for `quiet`.
class QuoteReader {
 public:
  explicit QuoteReader(bench::Window& window) : window_(window) {}

  struct Tally {
    std::uint64_t events = 0;
    std::uint64_t gaps = 0;
    std::vector<double> latency_us;
    Clock::time_point last_read;
  };

  // Reads until `wanted` events came or none for `quiet`.
  Tally read(std::uint64_t wanted, std::chrono::milliseconds quiet) {
    Tally t;
    t.latency_us.reserve(wanted);
    std::string text;
    while (t.events < wanted && read_for(text, quiet)) {
      const auto now = utc_ns();
      const auto seq = number_after(text, "\"seq\":");
      if (seq <= 0) continue;  // a snapshot's state, or not an event
      const auto ts = number_after(text, "\"ts\":");
      if (last_seq_ >= 0 && seq > last_seq_ + 1) ++t.gaps;
      last_seq_ = seq;
      ++t.events;
      t.last_read = Clock::now();
      if (ts > 0) t.latency_us.push_back(static_cast<double>(now - ts) / 1000.0);
    }
    return t;
  }

 private:
  // The next frame, or false after `quiet` without one; the read stays pending then, and
  // the next call goes on waiting for it.
  bool read_for(std::string& out, std::chrono::milliseconds quiet) {
    auto& ws = window_.stream();
    auto& io = static_cast<boost::asio::io_context&>(ws.get_executor().context());
    if (!pending_) {
      pending_ = true;
      done_ = false;
      buffer_.clear();
      ws.async_read(buffer_, [this](boost::system::error_code e, std::size_t) {
        done_ = true;
        ec_ = e;
      });
    }
    io.restart();
    while (!done_)
      if (io.run_one_for(quiet) == 0) return false;
    pending_ = false;
    if (ec_) return false;
    out = boost::beast::buffers_to_string(buffer_.data());
    return true;
  }

  bench::Window& window_;
  boost::beast::flat_buffer buffer_;
  bool pending_ = false;
  bool done_ = false;
  boost::system::error_code ec_;
  std::int64_t last_seq_ = -1;
};

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const auto at = std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
  return v[at];
}

double process_cpu_us() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
  return us(u.ru_utime) + us(u.ru_stime);
}

void QuotePath(benchmark::State& state) {
  const auto workers = static_cast<std::size_t>(state.range(0));
  const auto rate = static_cast<std::uint64_t>(state.range(1));
  const std::uint64_t count = rate * 5;  // five seconds
  bench::uncounted_thread = true;  // the reader's
  FakeOnThread fake;
  bench::InProcessServe serve(workers, fake.fake().url());
  bench::Window window(serve.port(), serve.token());
  const std::string symbol = front_symbol(fake.fake());
  if (symbol.empty()) {
    state.SkipWithError("the fake lists no NQ front month");
    return;
  }
  const std::string instrument = symbol + ".CME-RITHMIC";
  // Refused while the login is still connecting.
  const auto subscribe =
      std::string(R"({"jsonrpc":"2.0","id":1,"method":"subscribe","params":{"topic":"market.quotes","params":{"instruments":[")") +
      instrument + R"("]}}})";
  std::string subscribed;
  for (int i = 0; i < 100; ++i) {
    subscribed = window.call(subscribe);
    if (subscribed.find("\"result\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (subscribed.find("\"result\"") == std::string::npos) {
    state.SkipWithError(("subscribe failed: " + subscribed).c_str());
    return;
  }
  QuoteReader reader(window);
  // The ticker plant's subscription is in place once a first quote comes through.
  bool flowing = false;
  for (int i = 0; i < 200 && !flowing; ++i) {
    fake.fake().stream_quotes(symbol, "CME", 1, 0);
    flowing = reader.read(1, std::chrono::milliseconds(50)).events > 0;
  }
  if (!flowing) {
    state.SkipWithError("no quote came through");
    return;
  }
  // Quotes of the warm-up that were still on the way.
  reader.read(1'000, std::chrono::milliseconds(200));

  // What serve spends with no quote coming (its timers, the logins' heartbeats), over a
  // second: the part of cpu_us_quote that is not the quotes' own.
  double idle_cpu_us_s = 0;
  {
    const auto reader_before = FakeOnThread::thread_cpu_us(pthread_self());
    const auto fake_before = fake.cpu_us();
    const auto before = process_cpu_us();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    idle_cpu_us_s = process_cpu_us() - before - (fake.cpu_us() - fake_before) -
                    (FakeOnThread::thread_cpu_us(pthread_self()) - reader_before);
  }
  QuoteReader::Tally tally;
  Clock::time_point start;
  double serve_cpu_us = 0;
  for (auto _ : state) {
    const auto reader_before = FakeOnThread::thread_cpu_us(pthread_self());
    const auto fake_before = fake.cpu_us();
    const auto before = process_cpu_us();
    bench::reset_allocations();
    bench::counting.store(true);
    start = Clock::now();
    fake.fake().stream_quotes(symbol, "CME", count, rate);
    tally = reader.read(count, std::chrono::milliseconds(1'000));
    bench::counting.store(false);
    serve_cpu_us = process_cpu_us() - before - (fake.cpu_us() - fake_before) -
                   (FakeOnThread::thread_cpu_us(pthread_self()) - reader_before);
  }
  const double seconds = std::chrono::duration<double>(tally.last_read - start).count();
  state.counters["events/s"] = seconds > 0 ? static_cast<double>(tally.events) / seconds : 0;
  state.counters["lost"] = static_cast<double>(count - std::min(count, tally.events));
  state.counters["lag_notices"] = static_cast<double>(tally.gaps);
  state.counters["p50_us"] = percentile(tally.latency_us, 0.50);
  state.counters["p99_us"] = percentile(tally.latency_us, 0.99);
  const double quotes = static_cast<double>(std::max<std::uint64_t>(tally.events, 1));
  state.counters["cpu_us_quote"] = serve_cpu_us / quotes;
  state.counters["allocs_quote"] = static_cast<double>(bench::allocations()) / quotes;
  state.counters["idle_cpu_pct"] = idle_cpu_us_s / 1e4;
  // Less what serve spends idle over as long.
  const double span_s = std::chrono::duration<double>(tally.last_read - start).count();
  state.counters["quote_own_cpu_us"] = std::max(0.0, serve_cpu_us - idle_cpu_us_s * span_s) / quotes;
  state.SetItemsProcessed(static_cast<std::int64_t>(tally.events));
}
BENCHMARK(QuotePath)
    ->ArgNames({"workers", "rate"})
    ->ArgsProduct({{4, 15}, {2'000, 50'000, 100'000}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
