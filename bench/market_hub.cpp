// The hub's trade stream under the highest print rate the scripted connection can
// generate (prints pushed back to back), published to 1 and 32 bus subscribers:
// prints per second through the hub, and end-to-end latency from the push to a
// subscriber holding the event (mean of the last print of each event, in microseconds).
#include <atomic>
#include <charconv>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include "../tests/support/scripted_market_provider.hpp"
#include "async/clock.hpp"
#include "market/hub/market_hub.hpp"

namespace {

using namespace corvane;

std::int64_t mono_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The "seq" and the time of the last trade of one event text.
std::pair<std::uint64_t, std::int64_t> seq_and_last_time(const std::string& json) {
  std::uint64_t seq = 0;
  auto s = json.find("\"seq\":");
  std::from_chars(json.data() + s + 6, json.data() + json.size(), seq);
  std::int64_t t = 0;
  const auto end = json.find("]],\"aggressorSource\"");
  if (end != std::string::npos) {
    const auto open = json.rfind('[', end);
    std::from_chars(json.data() + open + 1, json.data() + end, t);
  }
  return {seq, t};
}

void HubTrades(benchmark::State& state) {
  const int subscribers = static_cast<int>(state.range(0));
  constexpr std::uint64_t kPrints = 200'000;
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });

  auto bus = std::make_shared<host::Bus>();
  market::register_market_topics(*bus);
  auto router = std::make_shared<market::MarketRouter>();
  auto provider = std::make_shared<testing::ScriptedMarketProvider>("scripted");
  router->add_provider(provider);
  auto hub = market::MarketHub::create(router, bus, io.get_executor(), async::system_clock());
  auto guard = hub->subscribe(market::StreamKey::trades("NQZ6.CME"));
  while (provider->print_feeds("NQZ6.CME") == 0) std::this_thread::yield();

  std::atomic<std::uint64_t> target{0};
  std::atomic<int> caught_up{0};
  std::atomic<std::int64_t> latency_sum{0};
  std::atomic<std::uint64_t> latency_count{0};
  std::vector<async::TaskHandle<void>> readers;
  for (int i = 0; i < subscribers; ++i) {
    auto sub = bus->subscribe(market::kTradesTopic);
    auto body = [&](host::Subscription sub) -> boost::asio::awaitable<void> {
      for (;;) {
        auto r = co_await sub.receiver.recv();
        auto* e = std::get_if<0>(&r);
        if (!e) continue;
        auto [seq, t] = seq_and_last_time((*e)->json);
        latency_sum += mono_ns() - t;
        ++latency_count;
        if (seq == target.load()) ++caught_up;
      }
    };
    readers.push_back(async::spawn(io.get_executor(), body(std::move(*sub)), "reader"));
  }

  core::Print print;
  print.instrument = "NQZ6.CME";
  print.price = core::Price(core::ExactDecimal(21000));
  print.size = core::Qty(core::ExactDecimal(1));
  print.aggressor = core::Aggressor::buy;
  std::uint64_t pushed = 0;
  for (auto _ : state) {
    caught_up = 0;
    target = pushed + kPrints;
    for (std::uint64_t i = 0; i < kPrints; ++i) {
      print.time = mono_ns();
      provider->push_print("NQZ6.CME", print);
    }
    pushed += kPrints;
    while (caught_up.load() < subscribers) std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(pushed));
  state.counters["latency_us"] =
      latency_count ? static_cast<double>(latency_sum.load()) / static_cast<double>(latency_count.load()) / 1000.0 : 0;
  for (auto& r : readers) r.abort();
  guard->release();
  hub->shutdown();
  work.reset();
  io.stop();
  for (auto& t : threads) t.join();
}
BENCHMARK(HubTrades)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
