// One leader order copied to 10, 50 and 100 paper followers (the whole copy: the group
// under its lock, the names, each follower's contract and position, its order through the
// order service's `place` on the paper broker, the links, the report and its note),
// beside the floor: as many `OrderService::place` calls of the same requests on the same
// broker, and 100 of them for the figure the copy to 100 is held to. Each benchmark runs
// in a paper world of its own made afresh per run (the paper broker in memory, every
// account in it, one quote of the contract), the clock moved one second between
// iterations so the order rate guard never pauses an account. The orders are buy limits
// far under the market, so they rest: every account's order list grows alike on both
// sides, which run the same number of iterations.
//
// Before any of them runs, one untimed world does the same work once, so that the first
// benchmark in the process does not pay the heap's growth and its first-touch page faults
// inside its timed loop while those after it reuse the freed heap.
//
// A run of 30 iterations is short enough for busy neighbours on a shared machine to slow
// it for a while, so each benchmark runs twelve times, the runs of all of them shuffled
// together (random interleaving), and the program ends with the ratio of the medians of
// each pair.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/mirror/new_order.hpp"
#include "broker/copying_orders.hpp"
#include "broker/drive.hpp"
#include "broker/guarded.hpp"
#include "broker/orders/service.hpp"
#include "broker/paper/broker.hpp"
#include "broker/paper/market.hpp"
#include "broker/quotes.hpp"
#include "broker/router.hpp"
#include "median_ratios.hpp"

namespace {

using namespace corvane;

constexpr int kRuns = 12;
constexpr int kIterations = 30;
constexpr int kCounts[] = {10, 50, 100};

using broker::testing::drive;

core::ExactDecimal dec(std::string_view text) { return *core::parse_decimal_text(text); }

std::string follower_id(int f) { return "F" + std::to_string(f); }

struct World {
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock =
      std::make_shared<async::FakeClock>(*core::Timestamp::parse("2026-12-16T15:00:00Z"));
  std::shared_ptr<broker::paper::ScriptedMarket> market = std::make_shared<broker::paper::ScriptedMarket>();
  std::shared_ptr<broker::paper::PaperBroker> paper;
  std::shared_ptr<broker::BrokerRouter> router;
  std::shared_ptr<broker::orders::OrderService> service;
  std::shared_ptr<broker::copy::CopyMirror> copy_mirror;
  core::InstrumentId nq = *core::InstrumentId::from_str("NQZ6.CME");
  int followers = 0;
  std::uint64_t next = 0;

  explicit World(int count) : followers(count) {
    core::ContractSpec spec;
    spec.instrument = nq;
    spec.tick_size = core::Price(dec("0.25"));
    spec.root = "NQ";
    spec.tick_value = core::Money(dec("5"));
    spec.multiplier = dec("20");
    spec.price_decimals = 2;
    spec.qty_step = core::Qty(dec("1"));
    spec.min_qty = core::Qty(dec("1"));
    market->set_contract(spec);
    market->push_quote(broker::testing::quote_of("NQZ6.CME", clock->utc_now(), "21000.00", "21000.25"));
    broker::paper::PaperBroker::Options o;
    o.executor = io.get_executor();
    o.clock = clock;
    o.market = market;
    o.definitions = {{core::AccountId("L"), "Leader", dec("100000000")}};
    broker::copy::CopyGroup group;
    group.id = "cg1";
    group.name = "Group cg1";
    group.leader_id = core::AccountId("L");
    group.enabled = true;
    for (int f = 0; f < followers; ++f) {
      o.definitions.push_back({core::AccountId(follower_id(f)), "Follower " + std::to_string(f), dec("100000000")});
      broker::copy::CopyFollower follower;
      follower.account_id = follower_id(f);
      follower.multiplier = dec("1");
      group.followers.push_back(std::move(follower));
    }
    paper = *drive(io, broker::paper::PaperBroker::open(std::move(o)));
    router = broker::BrokerRouter::create(io.get_executor());
    (void)router->add(paper);
    auto made = broker::make_copying_orders(std::make_shared<broker::GuardedBroker>(router), clock, market);
    service = std::move(made.service);
    copy_mirror = std::move(made.mirror);
    (void)drive(io, copy_mirror->book().replace({group}));
  }
  // The leader's order as placed: a buy limit that rests, a new id each time, so each
  // copy is new.
  core::Order leader_order() {
    core::Order o;
    o.id = core::OrderId("L-" + std::to_string(++next));
    o.request.account_id = core::AccountId("L");
    o.request.instrument = nq;
    o.request.side = core::Side::buy;
    o.request.order_type = core::OrderType::limit;
    o.request.limit_price = core::Price(dec("20000.00"));
    o.request.qty = core::Qty(dec("1"));
    o.status = core::OrderStatus::working;
    return o;
  }
  // The requests the copy sends for that order: one per follower (`count` of them, the
  // followers taken round).
  std::vector<core::OrderRequest> follower_requests(const core::Order& leader, int count) const {
    std::vector<core::OrderRequest> out;
    for (int k = 0; k < count; ++k) {
      auto r = leader.request;
      r.account_id = core::AccountId(follower_id(k % followers));
      r.client_order_id =
          broker::copy::copy_client_order_id(leader.id.text(), r.account_id.text(), "entry" + std::to_string(k));
      out.push_back(std::move(r));
    }
    return out;
  }
};

void copy_to(benchmark::State& state, int followers) {
  World w(followers);
  const broker::copy::LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  std::size_t copied = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.clock->advance(std::chrono::seconds(1));
    const auto leader = w.leader_order();
    state.ResumeTiming();
    auto report = drive(w.io, broker::copy::copy_new_order(*w.copy_mirror, leader, core::ExactDecimal(), call));
    if (report)
      for (const auto& r : report->results) copied += r.outcome == broker::CopyOutcome::copied;
  }
  if (copied != static_cast<std::size_t>(state.iterations() * followers)) state.SkipWithError("not every follower copied");
  state.SetItemsProcessed(state.iterations() * followers);
}

boost::asio::awaitable<std::size_t> place_all(broker::orders::OrderService& service,
                                              std::vector<core::OrderRequest> requests) {
  std::size_t placed = 0;
  for (auto& r : requests) placed += (co_await service.place(std::move(r), std::nullopt)).has_value();
  co_return placed;
}

// `count` placements spread over the world's `followers` accounts.
void place(benchmark::State& state, int followers, int count) {
  World w(followers);
  std::size_t placed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.clock->advance(std::chrono::seconds(1));
    auto requests = w.follower_requests(w.leader_order(), count);
    state.ResumeTiming();
    placed += drive(w.io, place_all(*w.service, std::move(requests)));
  }
  if (placed != static_cast<std::size_t>(state.iterations() * count)) state.SkipWithError("not every order placed");
  state.SetItemsProcessed(state.iterations() * count);
}

// The untimed run that grows the heap for every benchmark (see the top of this file).
void warm_heap() {
  World w(100);
  const broker::copy::LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  for (int i = 0; i < kIterations; ++i) {
    w.clock->advance(std::chrono::seconds(1));
    (void)drive(w.io, broker::copy::copy_new_order(*w.copy_mirror, w.leader_order(), core::ExactDecimal(), call));
    w.clock->advance(std::chrono::seconds(1));
    (void)drive(w.io, place_all(*w.service, w.follower_requests(w.leader_order(), 100)));
  }
}

}  // namespace

// BM_CopyTo{n} and BM_Place{n} (n placements over n accounts) for 10, 50 and 100, with
// the ratio of each pair and of the copies to 10 and 50 scaled to 100 after the table.
int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  for (const int n : kCounts) {
    const std::string copy = "BM_CopyTo" + std::to_string(n);
    const std::string places = "BM_Place" + std::to_string(n);
    benchmark::RegisterBenchmark(copy.c_str(), [n](benchmark::State& s) { copy_to(s, n); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kIterations)
        ->Repetitions(kRuns);
    benchmark::RegisterBenchmark(places.c_str(), [n](benchmark::State& s) { place(s, n, n); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kIterations)
        ->Repetitions(kRuns);
    reporter.pair("copy to " + std::to_string(n) + " / " + std::to_string(n) + " places", "paper broker", copy, places);
  }
  reporter.pair("copy to 100 / copy to 10 (linear: 10)", "paper broker", "BM_CopyTo100", "BM_CopyTo10")
      .pair("copy to 100 / copy to 50 (linear: 2)", "paper broker", "BM_CopyTo100", "BM_CopyTo50");
  return corvane::bench::run_shuffled(argc, argv, reporter, warm_heap);
}
