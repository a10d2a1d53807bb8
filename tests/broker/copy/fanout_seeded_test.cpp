// A seeded mix of leader orders copied to one to five followers: random sizes and
// positions, fills at once or resting, refused sends, answers that come after the 15 s
// wait or are lost, a follower that cannot take orders, and several leader orders (and
// a retried copy of one) at the same time. Over every seed: no follower order beyond one
// per leader order, follower and part, and every target follower has a result that says
// why. Failing seeds are printed. One world per seed.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/mirror/new_order.hpp"

namespace corvane::broker::copy {
namespace {

using namespace std::chrono_literals;

// A coroutine of its own (not a lambda's, whose captures end with the loop's turn).
boost::asio::awaitable<void> copy_one(orders::OrderService* service, const core::Order* leader,
                                      std::optional<std::optional<CopyReport>>* out, core::ExactDecimal before,
                                      LeaderCall call) {
  out->emplace(co_await copy_new_order(*service, *leader, before, call));
}

class FanoutWorld : public testing::CopyFixture {
 public:
  void TestBody() override {}
  // The faults this seed found, empty when none.
  std::vector<std::string> run(unsigned seed);
};

std::vector<std::string> FanoutWorld::run(unsigned seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<std::string> faults;

  const bool at_once = pick(0, 1) == 1;
  for (auto* c : {paper.get(), live.get()}) {
    c->fill_market_at_once = at_once;
    c->standing_client_ids = true;
    c->delay_clock = clock;
  }
  // L2's order entry is off: it cannot follow, and is said so.
  const std::vector<std::string> pool_of = {"P2", "P3", "P4", "L1", "L2"};
  const int n = pick(1, 5);
  std::vector<CopyFollower> followers;
  for (int i = 0; i < n; ++i) {
    const auto& account = pool_of[static_cast<std::size_t>(i)];
    static const char* multipliers[] = {"0.4", "0.5", "1", "2"};
    auto f = pick(0, 4) == 0 ? testing::follower(account, "1", pick(0, 1) ? "1" : "2")
                             : testing::follower(account, multipliers[pick(0, 3)]);
    f.paused = pick(0, 9) == 0;
    followers.push_back(f);
    auto& conn = account.starts_with("P") ? *paper : *live;
    conn.set_position(account, "NQZ6.CME", pick(-2, 2));
    static const std::chrono::seconds delays[] = {0s, 0s, 5s, 20s};
    conn.submit_delay[account] = delays[pick(0, 3)];
    if (pick(0, 5) == 0) conn.reject_submits.insert(account);
    if (pick(0, 5) == 0) conn.lose_answers.insert(account);
  }
  set_groups({testing::group("cg1", "P1", followers, true)});

  // Leader orders copied at once, one perhaps twice (a retried copy).
  struct Copy {
    core::Order leader;
    std::optional<std::optional<CopyReport>> report;
  };
  std::vector<Copy> copies;
  const int orders = pick(1, 3);
  for (int k = 0; k < orders; ++k) {
    core::Order o;
    o.id = core::OrderId("L-" + std::to_string(k));
    o.request.account_id = core::AccountId("P1");
    o.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    o.request.side = pick(0, 1) ? core::Side::buy : core::Side::sell;
    o.request.qty = core::Qty(testing::dec(std::to_string(pick(1, 3))));
    o.request.order_type = core::OrderType::market;
    o.request.reduce_only = pick(0, 4) == 0;
    o.status = core::OrderStatus::filled;
    copies.push_back(Copy{o, std::nullopt});
  }
  if (pick(0, 1)) copies.push_back(Copy{copies[static_cast<std::size_t>(pick(0, orders - 1))].leader, std::nullopt});
  const LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  for (auto& c : copies) {
    const auto before = testing::dec(std::to_string(pick(-2, 2)));
    boost::asio::co_spawn(io, copy_one(service.get(), &c.leader, &c.report, before, call), boost::asio::detached);
  }
  const auto settle = [&] {
    io.restart();
    io.poll();
  };
  settle();
  const auto all_done = [&] {
    for (const auto& c : copies)
      if (!c.report) return false;
    return true;
  };
  for (int s = 0; s < 400 && !all_done(); ++s) {
    clock->advance(1s);
    settle();
  }
  // Sends past their wait finish too.
  for (int s = 0; s < 3; ++s) {
    clock->advance(25s);
    settle();
  }
  if (!all_done()) faults.push_back("a copy never answered");

  std::vector<std::string> targets;
  for (const auto& f : followers)
    if (!f.paused) targets.push_back(f.account_id);
  for (const auto& c : copies) {
    if (!c.report || !*c.report) {
      if (c.report && !targets.empty()) faults.push_back("no report for " + c.leader.id.text());
      continue;
    }
    const auto& results = (*c.report)->results;
    std::vector<std::string> got;
    for (const auto& r : results) {
      got.push_back(r.account_id.text());
      if (r.text.empty()) faults.push_back(fmt::format("{} of {}: a result without words", r.account_id.text(), c.leader.id.text()));
    }
    if (got != targets) faults.push_back("results not one per target follower in group order for " + c.leader.id.text());
  }
  // One order per leader order, follower and part.
  for (const auto& f : followers) {
    auto listed = testing::drive(io, router->orders(core::AccountId(f.account_id)));
    if (!listed) {
      faults.push_back("orders unread");
      continue;
    }
    std::map<std::string, int> per_id;
    for (const auto& o : *listed)
      if (o.request.client_order_id && o.request.client_order_id->starts_with("cp_")) ++per_id[*o.request.client_order_id];
      else faults.push_back(fmt::format("{}: an order without a copy client order id", f.account_id));
    for (const auto& [id, count] : per_id)
      if (count > 1) faults.push_back(fmt::format("{}: {} orders for {}", f.account_id, count, id));
  }
  return faults;
}

TEST(CopyFanoutSeededTest, OneOrderPerPartAndAResultForEveryFollower) {
  std::vector<unsigned> failing;
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    std::vector<std::string> faults;
    {
      FanoutWorld world;
      faults = world.run(seed);
    }
    if (faults.empty()) continue;
    failing.push_back(seed);
    std::string all;
    for (const auto& f : faults) all += "\n  " + f;
    ADD_FAILURE() << "seed " << seed << ":" << all;
    if (failing.size() >= 5) break;
  }
  EXPECT_TRUE(failing.empty()) << failing.size() << " failing seeds";
}

}  // namespace
}  // namespace corvane::broker::copy
