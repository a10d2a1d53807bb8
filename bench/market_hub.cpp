// The hub's trade stream under the highest print rate its connection can deliver,
// published to 1 and 32 bus subscribers: prints per second through the hub, and
// end-to-end latency in microseconds.
//
// HubTrades: a scripted connection in the process (prints pushed back to back); the
// latency is the mean, over every event, from the push of its last print to a
// subscriber holding the event.
// HubTradesFromFakeRithmic: a real Rithmic connection to the fake R|Protocol server,
// whose generator sends LastTrade messages back to back (a burst); the connection
// decodes them and the hub records and publishes them. Prints per second over each
// burst; the latency is one print on an idle line, from the fake's send until every
// subscriber holds its event.
#include <atomic>
#include <charconv>
#include <future>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "../tests/support/scripted_market_provider.hpp"
#include "async/clock.hpp"
#include "fake_rithmic.hpp"
#include "market/hub/market_hub.hpp"
#include "rithmic/provider/provider.hpp"
#include "rithmic/session.hpp"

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

  struct Tally {
    std::atomic<std::uint64_t> target{0};
    std::atomic<int> caught_up{0};
    std::atomic<std::int64_t> latency_sum{0};
    std::atomic<std::uint64_t> latency_count{0};
  } tally;
  auto& [target, caught_up, latency_sum, latency_count] = tally;
  std::vector<async::TaskHandle<void>> readers;
  for (int i = 0; i < subscribers; ++i) {
    auto sub = bus->subscribe(market::kTradesTopic);
    // No captures: the coroutine outlives the lambda object that made it.
    auto body = [](host::Subscription sub, Tally* tally) -> boost::asio::awaitable<void> {
      for (;;) {
        auto r = co_await sub.receiver.recv();
        auto* e = std::get_if<0>(&r);
        if (!e) continue;
        auto [seq, t] = seq_and_last_time((*e)->json());
        tally->latency_sum += mono_ns() - t;
        ++tally->latency_count;
        if (seq == tally->target.load()) ++tally->caught_up;
      }
    };
    readers.push_back(async::spawn(io.get_executor(), body(std::move(*sub), &tally), "reader"));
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

void HubTradesFromFakeRithmic(benchmark::State& state) {
  const int subscribers = static_cast<int>(state.range(0));
  constexpr std::size_t kBurst = 50'000;
  constexpr int kProbes = 200;
  const std::string instrument = "NQZ5.CME-RITHMIC";
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
  auto clock = async::system_clock();

  fake_rithmic::FakeRithmic fake(io.get_executor());
  fake.start();
  auto session = rithmic::RithmicSession::create({"trader", "fake-password-1", "Rithmic Test", fake.url()},
                                                 rithmic::rithmic_connection_id("Rithmic Test"),
                                                 {io.get_executor(), clock, nullptr});
  if (!session) {
    state.SkipWithError(session.error().c_str());
    return;
  }
  auto connected = boost::asio::co_spawn(io, (*session)->connect(), boost::asio::use_future).get();
  if (!connected) {
    state.SkipWithError(connected.error().reason.c_str());
    return;
  }
  auto bus = std::make_shared<host::Bus>();
  market::register_market_topics(*bus);
  auto router = std::make_shared<market::MarketRouter>();
  router->add_provider(std::make_shared<rithmic::RithmicProvider>(*session));
  auto hub = market::MarketHub::create(router, bus, io.get_executor(), clock);
  auto guard = hub->subscribe(market::StreamKey::trades(instrument));

  // The newest print number each subscriber holds.
  std::vector<std::unique_ptr<std::atomic<std::uint64_t>>> seen;
  std::vector<async::TaskHandle<void>> readers;
  for (int i = 0; i < subscribers; ++i) {
    seen.push_back(std::make_unique<std::atomic<std::uint64_t>>(0));
    auto sub = bus->subscribe(market::kTradesTopic);
    auto body = [](host::Subscription sub, std::atomic<std::uint64_t>* last) -> boost::asio::awaitable<void> {
      for (;;) {
        auto r = co_await sub.receiver.recv();
        if (auto* e = std::get_if<0>(&r)) last->store(seq_and_last_time((*e)->json()).first);
      }
    };
    readers.push_back(async::spawn(io.get_executor(), body(std::move(*sub), seen.back().get()), "reader"));
  }
  const auto all_hold = [&](std::uint64_t seq) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (std::all_of(seen.begin(), seen.end(), [&](const auto& s) { return s->load() >= seq; })) return true;
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::yield();
    }
  };
  // The ticker plant's subscription is in place once a first print comes through.
  std::uint64_t sent = 0;
  bool flowing = false;
  for (int i = 0; i < 100 && !flowing; ++i) {
    fake.burst("NQZ5", "CME", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto held = seen.front()->load();
    flowing = held > 0;
    sent = held;
  }
  if (!flowing || !all_hold(sent)) {
    state.SkipWithError("no print came through");
    return;
  }

  std::uint64_t burst_prints = 0;
  for (auto _ : state) {
    fake.burst("NQZ5", "CME", kBurst);
    sent += kBurst;
    burst_prints += kBurst;
    if (!all_hold(sent)) {
      state.SkipWithError("prints were lost on the way");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(burst_prints));

  std::int64_t probe_sum = 0;
  for (int i = 0; i < kProbes; ++i) {
    const auto start = mono_ns();
    fake.burst("NQZ5", "CME", 1);
    if (!all_hold(++sent)) break;
    probe_sum += mono_ns() - start;
  }
  state.counters["latency_us"] = static_cast<double>(probe_sum) / kProbes / 1000.0;

  for (auto& r : readers) r.abort();
  guard->release();
  hub->shutdown();
  boost::asio::co_spawn(io, (*session)->stop(), boost::asio::use_future).get();
  fake.stop();
  work.reset();
  io.stop();
  for (auto& t : threads) t.join();
}
BENCHMARK(HubTradesFromFakeRithmic)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
