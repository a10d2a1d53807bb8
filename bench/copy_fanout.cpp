// One leader market order copied to 50 paper followers (the whole copy: the group under
// its lock, the names, each follower's contract and position, its order through the
// order service's `place`, the links, the report and its fill note), beside the floor:
// 50 `OrderService::place` calls of the same requests. Both run on the broker tests'
// in-memory connection, each in a world of its own made afresh per run, the clock moved
// one second between iterations so the order rate guard never pauses an account. The
// orders rest, so every account's order list grows alike: both run the same number of
// iterations. The pair runs twice: on a connection whose every call waits for a turn of
// the executor, and (AnswersAtOnce) on one that answers from memory at once, as paper
// does.
//
// Before any of them runs, one untimed world does the same work once. The fake keeps every
// order it is sent, so a world grows the heap by some megabytes; without the warm-up the
// first benchmark in the process (the copy, registered first) paid that growth and its
// first-touch page faults inside its timed loop while the floor, running later, reused
// the freed heap, and the copy's figure swung between two modes.
//
// One run of 50 iterations takes ~60 ms, short enough for busy neighbours on a shared
// machine (its caches, a shared core) to slow it by a third for a while. So each benchmark
// runs nine times, the runs of all four shuffled together (random interleaving), and the
// program ends with the ratio of the medians for each kind, the copy's figure.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/mirror/new_order.hpp"
#include "broker/drive.hpp"
#include "broker/fake_connection.hpp"
#include "broker/guarded.hpp"
#include "broker/copying_orders.hpp"
#include "broker/orders/service.hpp"
#include "broker/paper/market.hpp"
#include "broker/router.hpp"
#include "median_ratios.hpp"

namespace {

using namespace corvane;

constexpr int kFollowers = 50;
constexpr int kRuns = 9;

using broker::testing::drive;

core::ExactDecimal dec(std::string_view text) { return *core::parse_decimal_text(text); }

struct World {
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock =
      std::make_shared<async::FakeClock>(*core::Timestamp::parse("2026-12-16T15:00:00Z"));
  std::shared_ptr<broker::testing::FakeConnection> paper = std::make_shared<broker::testing::FakeConnection>("paper");
  std::shared_ptr<broker::BrokerRouter> router;
  std::shared_ptr<broker::orders::OrderService> service;
  std::shared_ptr<broker::copy::CopyMirror> copy_mirror;
  core::InstrumentId nq = *core::InstrumentId::from_str("NQZ6.CME");
  std::uint64_t next = 0;

  explicit World(bool yield_first) {
    paper->yield_first = yield_first;
    router = broker::BrokerRouter::create(io.get_executor());
    paper->fill_market_at_once = false;  // orders rest: every account stays flat
    paper->add_account("L", core::Environment::paper);
    broker::copy::CopyGroup group;
    group.id = "cg1";
    group.name = "Group cg1";
    group.leader_id = core::AccountId("L");
    group.enabled = true;
    for (int f = 0; f < kFollowers; ++f) {
      broker::copy::CopyFollower follower;
      follower.account_id = "F" + std::to_string(f);
      follower.multiplier = dec("1");
      paper->add_account(follower.account_id, core::Environment::paper);
      group.followers.push_back(std::move(follower));
    }
    (void)router->add(paper);
    auto market = std::make_shared<broker::paper::ScriptedMarket>();
    core::ContractSpec spec;
    spec.instrument = nq;
    spec.tick_size = core::Price(dec("0.25"));
    spec.price_decimals = 2;
    market->set_contract(spec);
    auto made = broker::make_copying_orders(std::make_shared<broker::GuardedBroker>(router), clock, market);
    service = std::move(made.service);
    copy_mirror = std::move(made.mirror);
    (void)drive(io, copy_mirror->book().replace({group}));
  }
  // The leader's order as placed and filled: a new id each time, so each copy is new.
  core::Order leader_order() {
    core::Order o;
    o.id = core::OrderId("L-" + std::to_string(++next));
    o.request.account_id = core::AccountId("L");
    o.request.instrument = nq;
    o.request.side = core::Side::buy;
    o.request.qty = core::Qty(dec("1"));
    o.status = core::OrderStatus::filled;
    o.filled_qty = o.request.qty;
    return o;
  }
  // The requests the copy sends for that order: one per follower.
  std::vector<core::OrderRequest> follower_requests(const core::Order& leader) const {
    std::vector<core::OrderRequest> out;
    for (int f = 0; f < kFollowers; ++f) {
      auto r = leader.request;
      r.account_id = core::AccountId("F" + std::to_string(f));
      r.client_order_id = broker::copy::copy_client_order_id(leader.id.text(), r.account_id.text(), "entry");
      out.push_back(std::move(r));
    }
    return out;
  }
};

void copy_new_order_to_50(benchmark::State& state, bool yield_first) {
  World w(yield_first);
  const broker::copy::LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  std::size_t copied = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.clock->advance(std::chrono::seconds(1));
    const auto leader = w.leader_order();
    state.ResumeTiming();
    auto report = drive(w.io, broker::copy::copy_new_order(*w.copy_mirror, leader, core::ExactDecimal(), call));
    for (const auto& r : report->results) copied += r.outcome == broker::CopyOutcome::copied;
  }
  if (copied != static_cast<std::size_t>(state.iterations() * kFollowers)) state.SkipWithError("not every follower copied");
  state.SetItemsProcessed(state.iterations() * kFollowers);
}
void BM_CopyNewOrderTo50(benchmark::State& state) { copy_new_order_to_50(state, true); }
void BM_CopyNewOrderTo50AnswersAtOnce(benchmark::State& state) { copy_new_order_to_50(state, false); }
BENCHMARK(BM_CopyNewOrderTo50)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(kRuns);
BENCHMARK(BM_CopyNewOrderTo50AnswersAtOnce)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(kRuns);

boost::asio::awaitable<std::size_t> place_all(broker::orders::OrderService& service,
                                              std::vector<core::OrderRequest> requests) {
  std::size_t placed = 0;
  for (auto& r : requests) placed += (co_await service.place(std::move(r), std::nullopt)).has_value();
  co_return placed;
}

void place_50(benchmark::State& state, bool yield_first) {
  World w(yield_first);
  std::size_t placed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.clock->advance(std::chrono::seconds(1));
    auto requests = w.follower_requests(w.leader_order());
    state.ResumeTiming();
    placed += drive(w.io, place_all(*w.service, std::move(requests)));
  }
  if (placed != static_cast<std::size_t>(state.iterations() * kFollowers)) state.SkipWithError("not every order placed");
  state.SetItemsProcessed(state.iterations() * kFollowers);
}
void BM_Place50(benchmark::State& state) { place_50(state, true); }
void BM_Place50AnswersAtOnce(benchmark::State& state) { place_50(state, false); }
BENCHMARK(BM_Place50)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(kRuns);
BENCHMARK(BM_Place50AnswersAtOnce)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(kRuns);

// The untimed run that grows the heap for both sides (see the top of this file).
void warm_heap() {
  World w(true);
  const broker::copy::LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  for (int i = 0; i < 50; ++i) {
    w.clock->advance(std::chrono::seconds(1));
    (void)drive(w.io, broker::copy::copy_new_order(*w.copy_mirror, w.leader_order(), core::ExactDecimal(), call));
    w.clock->advance(std::chrono::seconds(1));
    (void)drive(w.io, place_all(*w.service, w.follower_requests(w.leader_order())));
  }
}

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("copy to 50 / 50 places", "ordinary connection", "BM_CopyNewOrderTo50", "BM_Place50")
      .pair("copy to 50 / 50 places", "answers at once", "BM_CopyNewOrderTo50AnswersAtOnce", "BM_Place50AnswersAtOnce");
  return corvane::bench::run_shuffled(argc, argv, reporter, warm_heap);
}
