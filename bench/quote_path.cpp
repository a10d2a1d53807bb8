// Quotes from R|Protocol bytes to a window. The fake R|Protocol server sends BestBidOffer
// messages at a fixed rate to a `serve` in this process (the whole
// assembly on a task pool of the given size): its ticker plant decodes them, the market
// hub publishes each as a quote event on the bus, and the window's WebSocket writer
// sends them to a reader on a socket, which counts them.
//
// Arguments: pool workers (0: serve's own pool, its spares included), and quotes a
// second, each rate held for 5 s (a burst the queues on the way could absorb would hide
// a path that falls behind). Counters: quote events a second through the whole path
// ("events/s", read by the window over the span from the first quote sent to the last
// one read), events lost on the way (sent, never read), the lag notices the window saw
// (gaps in its event numbers), p50/p99 in µs from the quote's stamp at the fake to the
// reader holding its frame, and cpu_us_quote: the CPU serve spent a quote (the
// process's, as getrusage counts it, less the fake's thread and the reader's); beside it
// idle_cpu_pct, what serve spends with no quote coming (of one core), and
// quote_own_cpu_us, cpu_us_quote less that idle spending;
// allocs_quote, the allocations serve made a quote (the fake's and the reader's left out).
// Goals: 100,000/s for 5 s with none lost and p99 <= 5 ms; at 2,000/s at most 40 µs of
// CPU a quote.
//
// Beside each rate, the floor (RelayFloor): what any process that takes a quote off one
// loopback socket and puts it on another pays, however little it does between. A quote
// costs a sleeping thread's wake-up, a read and a write (on loopback the write also
// carries the reader's side of the delivery), and at 2,000 a second each quote comes
// alone, so none of that is shared. The floor's relay does only that, on the same stack:
// a one-thread io_context whose coroutine reads each WebSocket message (the size of a
// BestBidOffer frame as the fake sends it) from a paced sender and writes it on as a
// WebSocket text frame of one quote event's text as serve sends it (taken from a serve
// once, before the first floor run), and the same reader takes it.
// cpu_us_quote is there the relay thread's own CPU (its thread clock) a quote, and the
// quotes of one read leave in one write, as serve's writer sends a run of events. After
// the table, for each rate, serve's CPU a quote (serve's own pool) over the
// floor's: how far serve's figure is from what no relay on this machine goes below.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "allocation_count.hpp"
#include "core/json/json.hpp"
#include "fake_rithmic.hpp"
#include "gathering_layer.hpp"
#include "median_ratios.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/wire.hpp"
#include "serve_in_process.hpp"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;

// Quotes a second, each held for 5 s, by QuotePath and its floor alike.
const std::vector<std::int64_t> kRates = {2'000, 50'000, 100'000};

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

  // The text of the next quote event, or none after `quiet` without a frame.
  std::optional<std::string> next_event(std::chrono::milliseconds quiet) {
    std::string text;
    while (read_for(text, quiet))
      if (number_after(text, "\"seq\":") > 0 && number_after(text, "\"ts\":") > 0) return text;
    return std::nullopt;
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

// Subscribes the window to the quotes of `instrument`, asking again while serve refuses
// it (as it does while the login is still connecting); the refusal, or nothing.
std::optional<std::string> subscribe_quotes(bench::Window& window, const std::string& instrument) {
  const auto subscribe =
      std::string(R"({"jsonrpc":"2.0","id":1,"method":"subscribe","params":{"topic":"market.quotes","params":{"instruments":[")") +
      instrument + R"("]}}})";
  std::string subscribed;
  for (int i = 0; i < 100; ++i) {
    subscribed = window.call(subscribe);
    if (subscribed.find("\"result\"") != std::string::npos) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "subscribe failed: " + subscribed;
}

double process_cpu_us() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
  return us(u.ru_utime) + us(u.ru_stime);
}

// The counters both rows give: the rate read, the quotes lost, the latency, the CPU
// (`cpu_us`, spent over the run) and the allocations a quote. Answers the quotes read (at
// least 1, to divide by).
double report_quotes(benchmark::State& state, QuoteReader::Tally& tally, std::uint64_t count, Clock::time_point start,
                     double cpu_us) {
  const double seconds = std::chrono::duration<double>(tally.last_read - start).count();
  state.counters["events/s"] = seconds > 0 ? static_cast<double>(tally.events) / seconds : 0;
  state.counters["lost"] = static_cast<double>(count - std::min(count, tally.events));
  state.counters["p50_us"] = percentile(tally.latency_us, 0.50);
  state.counters["p99_us"] = percentile(tally.latency_us, 0.99);
  const double quotes = static_cast<double>(std::max<std::uint64_t>(tally.events, 1));
  state.counters["cpu_us_quote"] = cpu_us / quotes;
  state.counters["allocs_quote"] = static_cast<double>(bench::allocations()) / quotes;
  return quotes;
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
  if (auto refused = subscribe_quotes(window, instrument)) {
    state.SkipWithError(refused->c_str());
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
  const double quotes = report_quotes(state, tally, count, start, serve_cpu_us);
  state.counters["lag_notices"] = static_cast<double>(tally.gaps);
  state.counters["idle_cpu_pct"] = idle_cpu_us_s / 1e4;
  // Less what serve spends idle over as long.
  const double span_s = std::chrono::duration<double>(tally.last_read - start).count();
  state.counters["quote_own_cpu_us"] = std::max(0.0, serve_cpu_us - idle_cpu_us_s * span_s) / quotes;
  state.SetItemsProcessed(static_cast<std::int64_t>(tally.events));
}
BENCHMARK(QuotePath)
    ->ArgNames({"workers", "rate"})
    ->ArgsProduct({{0, 15}, kRates})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What the floor's relay moves: a BestBidOffer frame as the fake sends it, and one quote
// event's text as serve sends it to a window.
struct QuoteWire {
  std::string frame;  // the R|Protocol frame a WebSocket message of the plant carries
  std::string event;  // the text of a window's quote event
  std::size_t ts_at = 0;  // where the event's stamp's digits start
  std::string error;
};

// The frame is built as the fake builds a quote of its NQ front month (its fields; a stamp
// of today, whose microseconds take three bytes, as nearly all do); the event is the first
// quote event a serve sent to a window. Once.
const QuoteWire& quote_wire() {
  static const QuoteWire wire = [] {
    QuoteWire w;
    FakeOnThread fake;
    bench::InProcessServe serve(4, fake.fake().url());
    bench::Window window(serve.port(), serve.token());
    const std::string symbol = front_symbol(fake.fake());
    if (symbol.empty()) {
      w.error = "the fake lists no NQ front month";
      return w;
    }
    rprotocol::BestBidOffer b;
    b.set_template_id(rithmic::templates::kBestBidOffer);
    b.set_symbol(symbol);
    b.set_exchange("CME");
    b.set_presence_bits(1 | 2);
    b.set_bid_price(21'000.00);
    b.set_ask_price(21'000.50);
    b.set_bid_size(7);
    b.set_ask_size(12);
    b.set_bid_size_64(7);
    b.set_ask_size_64(12);
    const auto now = utc_ns();
    b.set_ssboe(static_cast<std::int32_t>(now / 1'000'000'000));
    b.set_usecs(500'000);
    w.frame = rithmic::frame_message(b);

    if (auto refused = subscribe_quotes(window, symbol + ".CME-RITHMIC")) {
      w.error = std::move(*refused);
      return w;
    }
    QuoteReader reader(window);
    for (int i = 0; i < 200 && w.event.empty(); ++i) {
      fake.fake().stream_quotes(symbol, "CME", 1, 0);
      if (auto event = reader.next_event(std::chrono::milliseconds(50))) w.event = std::move(*event);
    }
    if (w.event.empty()) {
      w.error = "no quote came through";
      return w;
    }
    w.ts_at = w.event.find("\"ts\":") + 5;
    return w;
  }();
  return wire;
}

// The relay's window socket under its WebSocket gathers the frames the relay writes
// (fake_rithmic::GatheringLayer) until they go out in one write, as serve sends a run of
// queued events in one send.
using fake_rithmic::GatheringLayer;

// The relay's plant socket under its WebSocket: before a read goes to the socket (the
// stream holds no whole message more), what the relay kept for the window goes out. The
// quotes of one read leave together, and none waits for a later read.
template <class Next, class Flushed>
class FlushBeforeRead {
 public:
  using next_layer_type = Next;
  using executor_type = typename Next::executor_type;

  FlushBeforeRead(asio::io_context& io, Flushed& flushed) : next_(io), flushed_(flushed) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    flushed_.flush_blocking();
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }
  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return next_.async_write_some(buffers, std::forward<Token>(token));
  }

 private:
  Next next_;
  Flushed& flushed_;
};

// The plant layer closes as its socket does.
template <class Next, class Flushed>
void teardown(boost::beast::role_type role, FlushBeforeRead<Next, Flushed>& layer, boost::system::error_code& ec) {
  using websocket::teardown;
  teardown(role, layer.next_layer(), ec);
}
template <class Next, class Flushed, class Handler>
void async_teardown(boost::beast::role_type role, FlushBeforeRead<Next, Flushed>& layer, Handler&& handler) {
  using websocket::async_teardown;
  async_teardown(role, layer.next_layer(), std::forward<Handler>(handler));
}

// The floor's sender, relay and window. The sender is the plant's server side (a blocking
// Beast WebSocket, binary frames); the relay, on a one-thread io_context of its own, is a
// WebSocket client of the sender and a WebSocket server of the window, which a
// QuoteReader reads on the benchmark's thread. The relay decodes nothing: the sender's stamp rides in the
// frame's last eight bytes, and the relay writes it into the event's stamp, so that the
// reader takes the latency as it does from serve.
//
// Threading: build, use and drop from one thread; the sender runs on a thread of its own
// between stream_quotes and the next call (or the end).
class RelayRig {
 public:
  explicit RelayRig(const QuoteWire& wire)
      : wire_(wire),
        plant_acceptor_(sender_io_, {asio::ip::make_address("127.0.0.1"), 0}),
        window_acceptor_(relay_io_, {asio::ip::make_address("127.0.0.1"), 0}),
        plant_(sender_io_),
        relay_window_(relay_io_),
        relay_plant_(relay_io_, relay_window_.next_layer()) {
    asio::co_spawn(relay_io_, relay(plant_acceptor_.local_endpoint()), asio::detached);
    relay_thread_ = std::thread([this] { relay_io_.run(); });
    plant_acceptor_.accept(plant_.next_layer());
    plant_.next_layer().set_option(tcp::no_delay(true));  // as the fake's sockets
    plant_.accept();
    plant_.binary(true);
    window_.emplace(window_acceptor_.local_endpoint().port(), std::string(), false);
  }
  ~RelayRig() {
    if (sender_.joinable()) sender_.join();
    // Ends the relay's loop wherever it waits; then the window's close finds its peer gone.
    asio::post(relay_io_, [this] {
      boost::system::error_code ignored;
      relay_plant_.next_layer().next_layer().close(ignored);
      relay_window_.next_layer().next_layer().close(ignored);
    });
    relay_thread_.join();
    window_.reset();
  }
  RelayRig(const RelayRig&) = delete;
  RelayRig& operator=(const RelayRig&) = delete;

  bench::Window& window() { return *window_; }
  // The CPU the relay's thread has spent so far, in µs.
  double relay_cpu_us() { return FakeOnThread::thread_cpu_us(relay_thread_.native_handle()); }

  // `count` quotes, `rate` a second (0: back to back), from the sender's thread; returns at once.
  void stream_quotes(std::size_t count, std::uint64_t rate) {
    if (sender_.joinable()) sender_.join();
    sender_ = std::thread([this, count, rate] {
      bench::uncounted_thread = true;
      send(count, rate);
    });
  }

 private:
  // The fake's pacing: the quotes due by the wall clock so far, stamped and written one
  // after another, then a wait of a tenth of a millisecond. The fake hands a turn's frames
  // to its socket in one write; the sender corks the socket over the turn to the same
  // effect (the relay finds the whole turn in one read).
  void send(std::size_t count, std::uint64_t rate) {
    const auto start = Clock::now();
    std::string frame = wire_.frame;
    const int fd = plant_.next_layer().native_handle();
    std::size_t sent = 0;
    while (sent < count) {
      std::size_t due = count;
      if (rate > 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        due = std::min(count, static_cast<std::size_t>(elapsed * static_cast<double>(rate)) + 1);
      }
      cork(fd, true);
      for (; sent < due; ++sent) {
        const std::int64_t ts = utc_ns();
        std::memcpy(frame.data() + frame.size() - sizeof ts, &ts, sizeof ts);
        boost::system::error_code ec;
        plant_.write(asio::buffer(frame), ec);
        if (ec) return;
      }
      cork(fd, false);
      if (sent == count) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  static void cork(int fd, bool on) {
    const int v = on ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &v, sizeof v);
  }

  asio::awaitable<void> relay(tcp::endpoint plant) {
    auto tok = asio::as_tuple(asio::use_awaitable);
    if (auto [ec] = co_await relay_plant_.next_layer().next_layer().async_connect(plant, tok); ec) co_return;
    if (auto [ec] = co_await relay_plant_.async_handshake("127.0.0.1:" + std::to_string(plant.port()), "/", tok); ec)
      co_return;
    auto& window_socket = relay_window_.next_layer().next_layer();
    if (auto [ec] = co_await window_acceptor_.async_accept(window_socket, tok); ec) co_return;
    window_socket.set_option(tcp::no_delay(true));  // as serve's sockets
    if (auto [ec] = co_await relay_window_.async_accept(tok); ec) co_return;
    relay_window_.text(true);
    relay_window_.auto_fragment(false);  // as serve's events: one frame each
    relay_window_.next_layer().gather();
    boost::beast::flat_buffer in;
    std::string text = wire_.event;
    char* const ts_digits = text.data() + wire_.ts_at;
    const std::size_t ts_room = std::min<std::size_t>(19, text.size() - wire_.ts_at);
    for (;;) {
      auto [ec, n] = co_await relay_plant_.async_read(in, tok);
      if (ec) break;
      std::int64_t ts = 0;
      if (n >= sizeof ts) std::memcpy(&ts, static_cast<const char*>(in.data().data()) + n - sizeof ts, sizeof ts);
      in.consume(in.size());
      std::to_chars(ts_digits, ts_digits + ts_room, ts);
      auto [wec, w] = co_await relay_window_.async_write(asio::buffer(text), tok);
      if (wec) break;
    }
  }

  const QuoteWire& wire_;
  asio::io_context sender_io_;  // the sender's sockets only; nothing runs it
  asio::io_context relay_io_;
  tcp::acceptor plant_acceptor_;
  tcp::acceptor window_acceptor_;
  websocket::stream<tcp::socket> plant_;  // the sender's end
  // On the relay's thread.
  using WindowLayer = GatheringLayer<tcp::socket>;
  websocket::stream<WindowLayer> relay_window_;
  websocket::stream<FlushBeforeRead<tcp::socket, WindowLayer>> relay_plant_;
  std::thread relay_thread_;
  std::thread sender_;
  std::optional<bench::Window> window_;
};

void RelayFloor(benchmark::State& state) {
  const auto rate = static_cast<std::uint64_t>(state.range(0));
  const std::uint64_t count = rate * 5;  // five seconds
  bench::uncounted_thread = true;  // the reader's
  const QuoteWire& wire = quote_wire();
  if (!wire.error.empty()) {
    state.SkipWithError(wire.error.c_str());
    return;
  }
  RelayRig rig(wire);
  QuoteReader reader(rig.window());
  // The path's first quotes, outside the run.
  rig.stream_quotes(1'000, 0);
  if (reader.read(1'000, std::chrono::milliseconds(1'000)).events != 1'000) {
    state.SkipWithError("the relay lost warm-up quotes");
    return;
  }
  QuoteReader::Tally tally;
  Clock::time_point start;
  double relay_cpu_us = 0;
  for (auto _ : state) {
    const auto before = rig.relay_cpu_us();
    bench::reset_allocations();
    bench::counting.store(true);
    start = Clock::now();
    rig.stream_quotes(count, rate);
    tally = reader.read(count, std::chrono::milliseconds(1'000));
    bench::counting.store(false);
    relay_cpu_us = rig.relay_cpu_us() - before;
  }
  report_quotes(state, tally, count, start, relay_cpu_us);
  state.counters["frame_bytes"] = static_cast<double>(wire.frame.size());
  state.counters["event_bytes"] = static_cast<double>(wire.event.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(tally.events));
}
BENCHMARK(RelayFloor)->ArgNames({"rate"})->ArgsProduct({kRates})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The rows as the library's own reporter prints them (colour on a terminal, counters as
  // name=value), so that their text reads as before the floor joined them.
  bench::MedianRatios reporter(::isatty(STDOUT_FILENO) != 0 ? bench::MedianRatios::OO_Color
                                                             : bench::MedianRatios::OO_None);
  for (const auto rate : kRates) {
    const auto r = std::to_string(rate);
    reporter.counter_pair("quotes at " + r + "/s, serve's CPU a quote (its own pool) over the bare relay's", "cpu_us_quote",
                          "QuotePath/workers:0/rate:" + r, "RelayFloor/rate:" + r);
  }
  return bench::run_shuffled(argc, argv, reporter);
}
