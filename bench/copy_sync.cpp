// One copy sync check: 10 groups of 50 followers, every account holding 3 contracts, on an
// in-memory connection, beside the same position reads without the comparisons (the
// floor: what the check must read anyway). Every follower holds its size, so the check
// publishes nothing new and words no mismatch, as on a quiet day. The pair runs twice:
// on a connection whose every read waits for a turn of the executor, and (AnswersAtOnce)
// on one that answers from memory at once, as paper does.
//
// A check takes about a millisecond, and busy neighbours on a shared machine slow a
// stretch of runs by a third now and then: each of the four runs nine times, all of them
// shuffled together, and the program ends with the ratio of the medians for each kind,
// the check's figure.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/sync/status.hpp"
#include "broker/copy/sync/sync_store.hpp"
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
namespace sync = broker::copy::sync;

constexpr int kGroups = 10;
constexpr int kFollowers = 50;
constexpr int kRuns = 9;
constexpr const char* kContracts[] = {"NQZ6.CME", "ESZ6.CME", "CLF7.NYMEX"};

using broker::testing::drive;

struct World {
  boost::asio::io_context io;
  std::shared_ptr<broker::testing::FakeConnection> paper = std::make_shared<broker::testing::FakeConnection>("paper");
  std::shared_ptr<broker::BrokerRouter> router;
  std::shared_ptr<broker::orders::OrderService> service;
  std::shared_ptr<broker::copy::CopyMirror> copy_mirror;
  std::vector<broker::copy::CopyGroup> groups;

  explicit World(bool yield_first) {
    paper->yield_first = yield_first;
    router = broker::BrokerRouter::create(io.get_executor());
    for (int g = 0; g < kGroups; ++g) {
      broker::copy::CopyGroup group;
      group.id = "cg" + std::to_string(g + 1);
      group.name = "Group " + group.id;
      group.leader_id = core::AccountId("L" + std::to_string(g));
      add(group.leader_id.text(), 2);
      for (int f = 0; f < kFollowers; ++f) {
        broker::copy::CopyFollower follower;
        follower.account_id = "F" + std::to_string(g) + "-" + std::to_string(f);
        add(follower.account_id, 2);
        group.followers.push_back(std::move(follower));
      }
      groups.push_back(std::move(group));
    }
    (void)router->add(paper);
    auto guarded = std::make_shared<broker::GuardedBroker>(router);
    auto made = broker::make_copying_orders(guarded, std::make_shared<async::FakeClock>(),
                                            std::make_shared<broker::paper::ScriptedMarket>());
    service = std::move(made.service);
    copy_mirror = std::move(made.mirror);
  }
  void add(const std::string& account, std::int64_t qty) {
    paper->add_account(account, core::Environment::paper);
    for (const char* c : kContracts) paper->set_position(account, c, qty);
  }
};

World& world(bool yield_first = true) {
  static World waits(true);
  static World at_once(false);
  return yield_first ? waits : at_once;
}

// The check as the sync task makes it: names, every group's leader and followers read,
// compared and settled, written over the last check's answer, which the task keeps when
// it was not sent (nothing changed).
void sync_check(benchmark::State& state, World& w) {
  sync::CopySyncUpdate update;
  for (auto _ : state) {
    update = drive(w.io, sync::sync_groups(*w.copy_mirror, w.groups, std::move(update)));
    benchmark::DoNotOptimize(update);
  }
  state.SetItemsProcessed(state.iterations() * kGroups * kFollowers);
}
void BM_SyncCheck(benchmark::State& state) { sync_check(state, world()); }
void BM_SyncCheckAnswersAtOnce(benchmark::State& state) { sync_check(state, world(false)); }
BENCHMARK(BM_SyncCheck)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);
BENCHMARK(BM_SyncCheckAnswersAtOnce)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);

// The floor: the same reads (names, then each leader's and each follower's positions).
boost::asio::awaitable<std::size_t> reads_only(World& w) {
  std::size_t n = 0;
  auto names = co_await w.router->accounts();
  n += names ? names->size() : 0;
  for (const auto& g : w.groups) {
    auto leader = co_await sync::read_positions(*w.router, g.leader_id);
    n += leader ? leader->size() : 0;
    for (const auto& f : g.followers) {
      const core::AccountId account(f.account_id);
      auto held = co_await sync::read_positions(*w.router, account);
      n += held ? held->size() : 0;
    }
  }
  co_return n;
}

void position_reads(benchmark::State& state, World& w) {
  for (auto _ : state) benchmark::DoNotOptimize(drive(w.io, reads_only(w)));
  state.SetItemsProcessed(state.iterations() * kGroups * kFollowers);
}
void BM_PositionReadsOnly(benchmark::State& state) { position_reads(state, world()); }
void BM_PositionReadsOnlyAnswersAtOnce(benchmark::State& state) { position_reads(state, world(false)); }
BENCHMARK(BM_PositionReadsOnly)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);
BENCHMARK(BM_PositionReadsOnlyAnswersAtOnce)->Unit(benchmark::kMillisecond)->Repetitions(kRuns);

// Publishing an answer that differs from the last one sent (one follower's state), as
// the sync task does after a check that saw a change. The answer handed over is made
// outside the timing; the store's comparison and what it keeps for the next one are in.
void BM_PublishChanged(benchmark::State& state) {
  auto& w = world(false);
  const auto quiet = drive(w.io, sync::sync_groups(*w.copy_mirror, w.groups));
  auto moved = quiet;
  moved.groups.back().followers.back().state = sync::SyncState::settling;
  sync::CopySync store;
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    auto next = flip ? quiet : moved;
    flip = !flip;
    state.ResumeTiming();
    benchmark::DoNotOptimize(store.publish(std::move(next)));
  }
}
BENCHMARK(BM_PublishChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("check / position reads", "reads wait", "BM_SyncCheck", "BM_PositionReadsOnly")
      .pair("check / position reads", "answers at once", "BM_SyncCheckAnswersAtOnce", "BM_PositionReadsOnlyAnswersAtOnce");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
