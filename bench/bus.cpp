// Event bus throughput: one topic, one publisher, 1 and 64 subscribers, quote events;
// and a stalled subscriber, which must not slow the publisher down.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "async/runtime.hpp"
#include "core/json/json.hpp"
#include "core/market.hpp"
#include "core/quote_text.hpp"
#include "host/bus.hpp"

namespace {

using namespace corvane;
namespace json = core::json;

// The quote record the market hub publishes on "market.quotes": quarter-point prices,
// whole sizes, a last trade and the connection it came from.
core::Quote quote(std::uint64_t i, const core::InstrumentId& instrument) {
  const auto tick = static_cast<std::int64_t>(i % 8) * 25;
  core::Quote q;
  q.instrument = instrument;
  q.ts = core::Timestamp{static_cast<std::int64_t>(1765990000000000000ull + i)};
  q.bid = core::Price(core::ExactDecimal::from_scaled(501225 + tick, 2));
  q.bid_size = core::Qty(core::ExactDecimal(static_cast<std::int64_t>(10 + i % 30)));
  q.ask = core::Price(core::ExactDecimal::from_scaled(501250 + tick, 2));
  q.ask_size = core::Qty(core::ExactDecimal(static_cast<std::int64_t>(12 + i % 25)));
  q.last = core::Price(core::ExactDecimal::from_scaled(501225 + tick, 2));
  q.last_size = core::Qty(core::ExactDecimal(static_cast<std::int64_t>(1 + i % 5)));
  q.source = core::DataSource{"rithmic-apex"};
  return q;
}
// The same quote with its instrument named through the parser.
core::Quote quote(std::uint64_t i) { return quote(i, *core::InstrumentId::parse("ESZ6.CME")); }

// Publishes a quote as the market hub does: its text written straight from the quote.
template <class Topic>
std::uint64_t publish_quote(host::Bus& bus, const Topic& topic, const core::Quote& q) {
  return bus.publish_with(topic, host::EventKey::Instrument{"ESZ6"}, [&] { return host::SerializeResult(core::quote_text(q)); });
}

// A quote's JSON text alone: by the record writer (the baseline), and written straight
// from the quote as the hub publishes it. Both include making the quote.
void BM_QuoteText(benchmark::State& state) {
  std::uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(json::to_text(quote(i++)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuoteText);

void BM_QuoteTextDirect(benchmark::State& state) {
  std::uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(core::quote_text(quote(i++)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuoteTextDirect);

// Making the quote alone: what the two above share.
void BM_QuoteMaking(benchmark::State& state) {
  std::uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(quote(i++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuoteMaking);

// Serialise and publish as the hub does; nobody listens. Arg 0 names the topic on each publish, 1 uses
// a topic looked up once.
void BM_PublishNoSubscriber(benchmark::State& state) {
  host::Bus bus;
  (void)bus.register_topic("market.quotes", 8192, 0);
  const auto topic = *bus.topic("market.quotes");
  const bool by_handle = state.range(0) == 1;
  std::uint64_t i = 0;
  for (auto _ : state) {
    if (by_handle)
      benchmark::DoNotOptimize(publish_quote(bus, topic, quote(i++)));
    else
      benchmark::DoNotOptimize(publish_quote(bus, std::string_view("market.quotes"), quote(i++)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishNoSubscriber)->Arg(0)->Arg(1);

// One thread: publish one event, then every subscriber takes it. Items: events published.
void BM_PublishAndDrain(benchmark::State& state) {
  const auto subscribers = static_cast<std::size_t>(state.range(0));
  host::Bus bus;
  (void)bus.register_topic("market.quotes", 8192, 0);
  std::vector<host::Subscription> subs;
  for (std::size_t s = 0; s < subscribers; ++s) subs.push_back(std::move(*bus.subscribe("market.quotes")));
  std::uint64_t i = 0;
  for (auto _ : state) {
    publish_quote(bus, std::string_view("market.quotes"), quote(i++));
    for (auto& s : subs) benchmark::DoNotOptimize(s.receiver.try_recv());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["deliveries/s"] = benchmark::Counter(double(state.iterations() * subscribers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PublishAndDrain)->Arg(1)->Arg(64);

// Subscribers are tasks on a 4-thread runtime; the publisher is the benchmark thread,
// publishing through a topic looked up once. An iteration publishes a batch and waits
// until every subscriber has accounted for it (received or reported as missed).
// Items: events published. Second argument: 1 serialises each event on publishing (a
// quote, as the hub does), 0 publishes a text made beforehand, which leaves the bus's own cost.
// The hub keeps each contract's id and copies it into its quotes, so the quotes here take
// an id parsed once; everything else in a quote is made per event, as before.
void BM_PublishToSubscriberTasks(benchmark::State& state) {
  const auto subscribers = static_cast<std::size_t>(state.range(0));
  const bool serialize = state.range(1) == 1;
  constexpr std::uint64_t kBatch = 4096;
  async::Runtime rt(async::Runtime::Options{.workers = 4, .blocking = 1});
  host::Bus bus;
  (void)bus.register_topic("market.quotes", 8192, 0);
  // Each count on a line of its own: every subscriber counts on each event, and a
  // publisher's local on that line would be taken from it each time.
  struct alignas(64) Count {
    std::atomic<std::uint64_t> value{0};
  };
  Count accounted_count;
  Count missed_count;
  auto& accounted = accounted_count.value;
  auto& missed = missed_count.value;
  auto consume = [](async::Receiver<host::BusEventPtr> r, std::atomic<std::uint64_t>& acc,
                    std::atomic<std::uint64_t>& miss) -> boost::asio::awaitable<void> {
    for (;;) {
      auto got = co_await r.recv();
      if (std::holds_alternative<async::Closed>(got)) co_return;
      if (auto* lag = std::get_if<async::Lagged>(&got)) {
        acc += lag->missed;
        miss += lag->missed;
        continue;
      }
      benchmark::DoNotOptimize(std::get<host::BusEventPtr>(got)->json().size());
      acc.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::vector<async::TaskHandle<void>> tasks;
  for (std::size_t s = 0; s < subscribers; ++s)
    tasks.push_back(rt.spawn(consume(std::move(bus.subscribe("market.quotes")->receiver), accounted, missed)));
  const auto topic = *bus.topic("market.quotes");
  const auto instrument = *core::InstrumentId::parse("ESZ6.CME");
  const std::string text = json::to_text(quote(0, instrument));
  std::uint64_t i = 0;
  std::uint64_t target = 0;
  std::chrono::nanoseconds publishing{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; n < kBatch; ++n) {
      if (serialize)
        publish_quote(bus, topic, quote(i++, instrument));
      else
        bus.publish(topic, host::EventKey::Instrument{"ESZ6"}, text);
    }
    publishing += std::chrono::steady_clock::now() - start;
    target += kBatch * subscribers;
    while (accounted.load() < target) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  // The publisher's own cost per event, subscribers working meanwhile.
  state.counters["publish_ns"] = double(publishing.count()) / double(std::max<std::uint64_t>(1, state.iterations() * kBatch));
  state.counters["deliveries/s"] = benchmark::Counter(double(state.iterations() * kBatch * subscribers - missed.load()), benchmark::Counter::kIsRate);
  state.counters["missed"] = double(missed.load());
  for (auto& t : tasks) t.abort();
  rt.shutdown();
}
BENCHMARK(BM_PublishToSubscriberTasks)
    ->ArgsProduct({{1, 64}, {1, 0}})
    ->UseRealTime()->Unit(benchmark::kMillisecond);

// A subscriber that never reads: publishing goes on at full speed; the subscriber learns
// how much it missed.
void BM_PublishWithStalledSubscriber(benchmark::State& state) {
  host::Bus bus;
  (void)bus.register_topic("market.quotes", 1024, 0);
  auto stalled = bus.subscribe("market.quotes");
  std::uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(publish_quote(bus, std::string_view("market.quotes"), quote(i++)));
  state.SetItemsProcessed(state.iterations());
  auto first = stalled->receiver.try_recv();
  const auto* lag = first ? std::get_if<async::Lagged>(&*first) : nullptr;
  state.counters["missed"] = lag ? double(lag->missed) : 0.0;
}
BENCHMARK(BM_PublishWithStalledSubscriber);

}  // namespace

BENCHMARK_MAIN();
