// A seeded mix of what moves a copy group off its size: leader trades copied to the
// followers, hand trades on a follower, sends whose fate is unknown, trading locks, group resyncs, group
// flattens and a leader flatten while a resync runs. Once the faults stop and one resync
// has run, every follower holds exactly its size (nothing sent twice, nothing missing),
// and a resync after it has nothing to do. One world per seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/mirror/fanout.hpp"
#include "broker/copy/mirror/new_order.hpp"
#include "broker/copy/sync/actions.hpp"
#include "broker/copy/sync/status.hpp"
#include "broker/lockout/lockout.hpp"

namespace corvane::broker::copy::sync {
namespace {

using namespace std::chrono_literals;
using testing::follower;
using testing::group;

constexpr std::string_view kNq = "NQZ6.CME";
// How many leader flattens started while a resync was under way, over all seeds.
int mid_resync_flattens = 0;

// One seed's world: the copy fixture, built afresh for each seed.
class SeededWorld : public testing::CopyFixture {
 public:
  SeededWorld() { paper->fill_market_at_once = true; }
  void TestBody() override {}
  void run(int seed);

 protected:

  static LeaderCall user_call() { return LeaderCall{core::Origin::user(), std::nullopt, std::nullopt}; }
  std::int64_t net(const std::string& account) {
    auto p = testing::drive(io, router->position(core::AccountId(account), *core::InstrumentId::from_str(kNq)));
    if (!p || !*p) return 0;
    return (*p)->qty.to_i64().value_or(0);
  }
  core::OrderRequest market(const std::string& account, core::Side side, int qty) {
    core::OrderRequest r;
    r.account_id = core::AccountId(account);
    r.instrument = *core::InstrumentId::from_str(kNq);
    r.side = side;
    r.qty = core::Qty(testing::dec(std::to_string(qty)));
    r.order_type = core::OrderType::market;
    return r;
  }
  // True when the order went; a trading lock may refuse it, nothing else.
  template <class Placed>
  static bool went(const Placed& placed) {
    if (placed) return true;
    EXPECT_NE(placed.error().message.find("is locked"), std::string::npos) << placed.error().message;
    return false;
  }
  // The leader trades; its order is copied as the order tools copy it. With `away` the
  // followers' sends answer that their fate is unknown (and go nowhere).
  void leader_trades(core::Side side, int qty, bool away) {
    const core::ExactDecimal before = core::ExactDecimal(net("P1"));
    auto placed = testing::drive(io, service->place(market("P1", side, qty), std::nullopt));
    if (!went(placed)) return;
    if (away) paper->fail_submits_after = static_cast<int>(paper->submitted().size());
    testing::drive(io, copy_new_order(*copy_mirror, placed->order, before, user_call()));
    paper->fail_submits_after.reset();
  }
  void hand_trade(const std::string& account, core::Side side, int qty) {
    auto placed = testing::drive(io, service->place(market(account, side, qty), std::nullopt));
    if (!went(placed)) return;
  }
  // A check now and one 3 s on, so a differing follower reads out of sync.
  void age() {
    auto g = copy_mirror->book().group("cg1");
    testing::drive(io, sync_groups((*copy_mirror), {*g}));
    clock->advance(3s);
    testing::drive(io, sync_groups((*copy_mirror), {*g}));
  }
  CopyReport resync() {
    auto got = testing::drive(io, copy_resync(copy_mirror, user_call(), CopyResyncInput{"cg1", std::nullopt}));
    EXPECT_TRUE(got) << got.error().message;
    return got ? got->report : CopyReport{};
  }
  // A trading lock of up to 30 s on one account of the group.
  void lock(const std::string& account, int seconds) {
    ASSERT_TRUE(service->lockout());
    const auto now = clock->utc_now();
    lockout::ManualCause cause;
    service->lockout()->add_lock(lockout::AccountLock{core::AccountId(account), cause, now,
                                                      core::Timestamp(now.ns + seconds * 1'000'000'000LL)});
  }
  // The leader flattens, with its copies, once a group resync has sent its first order:
  // the flatten waits for the group's copy lock, so it answers after the resync and
  // closes what the resync opened: every account is flat afterwards.
  void leader_flattens_during_resync(int seed) {
    const auto sent_before = paper->submitted().size();
    std::vector<std::string> done;
    auto resyncing = [this, &done]() -> boost::asio::awaitable<void> {
      const LeaderCall call = user_call();
      CopyResyncInput input{"cg1", std::nullopt};
      auto got = co_await copy_resync(copy_mirror, call, std::move(input));
      EXPECT_TRUE(got) << got.error().message;
      done.emplace_back("resync");
    };
    auto flattening = [this, &done]() -> boost::asio::awaitable<void> {
      orders::io::AccountScopeInput scope{"P1", std::string(kNq)};
      const LeaderCall call = user_call();
      auto flat = co_await flatten_with_copies(*copy_mirror, scope, call);
      EXPECT_TRUE(flat) << flat.error().message;
      done.emplace_back("flatten");
    };
    boost::asio::co_spawn(io, resyncing, boost::asio::detached);
    io.restart();
    while (done.empty() && paper->submitted().size() == sent_before && io.run_one() > 0) {
    }
    const bool mid_resync = done.empty();
    mid_resync_flattens += mid_resync ? 1 : 0;
    boost::asio::co_spawn(io, flattening, boost::asio::detached);
    while (done.size() < 2 && io.run_one() > 0) {
    }
    io.restart();
    ASSERT_EQ(done.size(), 2u) << "seed " << seed;
    if (mid_resync) { EXPECT_EQ(done.front(), "resync") << "seed " << seed << ": the flatten ran beside the resync"; }
    EXPECT_EQ(net("P1"), 0) << "seed " << seed << ": the leader after its flatten";
    for (const auto& account : {"P2", "P3", "P4"})
      EXPECT_EQ(net(account), 0) << "seed " << seed << ": " << account << " after the leader's flatten";
  }
};

void SeededWorld::run(int seed) {
  std::mt19937 rng(static_cast<std::uint32_t>(seed));
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  const std::vector<std::pair<std::string, int>> followers{{"P2", 1}, {"P3", 2}, {"P4", 1}};
  set_groups({group("cg1", "P1", {follower("P2"), follower("P3", "2"), follower("P4")}, true)});

  const int steps = 4 + pick(8);
  for (int i = 0; i < steps; ++i) {
    const auto side = pick(2) == 0 ? core::Side::buy : core::Side::sell;
    switch (pick(7)) {
      case 0:
      case 1: leader_trades(side, 1 + pick(3), false); break;
      case 2: leader_trades(side, 1 + pick(2), true); break;
      case 3: hand_trade(followers[static_cast<std::size_t>(pick(3))].first, side, 1 + pick(2)); break;
      case 4:
        age();
        if (pick(2) == 0) resync();
        else leader_flattens_during_resync(seed);
        break;
      case 6: lock(pick(4) == 0 ? "P1" : followers[static_cast<std::size_t>(pick(3))].first, 1 + pick(30)); break;
      case 5: {
        auto flat = testing::drive(io, copy_flatten(copy_mirror, user_call(), CopyFlattenInput{"cg1", std::nullopt}));
        EXPECT_TRUE(flat) << flat.error().message;
        break;
      }
    }
    if (::testing::Test::HasFailure()) return;
    clock->advance(std::chrono::milliseconds(pick(2000)));
  }

  // The faults stop: a minute on, the locks are over and whatever was in doubt is past
  // its hold; one resync.
  clock->advance(61s);
  age();
  resync();
  const auto leader = net("P1");
  for (const auto& [account, multiplier] : followers)
    EXPECT_EQ(net(account), leader * multiplier) << "seed " << seed << ": " << account;
  for (const auto& o : testing::drive(io, router->orders(core::AccountId("P2"))).value_or(std::vector<core::Order>{}))
    EXPECT_FALSE(core::is_live(o.status)) << "seed " << seed << ": a follower order left working";
  clock->advance(6s);
  age();
  EXPECT_TRUE(resync().results.empty()) << "seed " << seed << ": the resync after it has nothing to do";
}

TEST(ResyncSeeded, OneResyncAfterTheFaultsPutsEveryFollowerAtItsSize) {
  for (int seed = 0; seed < 1000 && !HasFailure(); ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    SeededWorld world;
    world.run(seed);
  }
  EXPECT_GT(mid_resync_flattens, 20) << "few leader flattens met a resync under way";
  std::printf("leader flattens during a resync: %d\n", mid_resync_flattens);
}

}  // namespace
}  // namespace corvane::broker::copy::sync
