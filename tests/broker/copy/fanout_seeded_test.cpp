// A seeded mix of leader orders copied to one to five followers: random sizes and
// positions, fills at once or resting, refused sends, answers that come after the 15 s
// wait or are lost, a follower that cannot take orders, and several leader orders (and
// a retried copy of one) at the same time. Over every seed: no follower order beyond one
// per leader order, follower and part, and every target follower has a result that says
// why. Failing seeds are printed. One world per seed.
// A second mix copies a leader limit entry with a bracket and then plays each follower
// entry's order updates duplicated, reordered, part-filled and cancelled: its legs move
// once when a fill comes before any cancel, and never otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/mirror/new_order.hpp"
#include "broker/protect/state.hpp"

namespace corvane::broker::copy {
namespace {

using namespace std::chrono_literals;

// A coroutine of its own (not a lambda's, whose captures end with the loop's turn).
boost::asio::awaitable<void> copy_one(CopyMirror* mirror, const core::Order* leader,
                                      std::optional<std::optional<CopyReport>>* out, core::ExactDecimal before,
                                      LeaderCall call) {
  out->emplace(co_await copy_new_order(*mirror, *leader, before, call));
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
    boost::asio::co_spawn(io, copy_one(copy_mirror.get(), &c.leader, &c.report, before, call), boost::asio::detached);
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

class LegsWorld : public testing::CopyFixture {
 public:
  void TestBody() override {}
  std::vector<std::string> run(unsigned seed);
};

std::vector<std::string> LegsWorld::run(unsigned seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<std::string> faults;
  const auto px = [](std::string_view text) { return core::Price(testing::dec(text)); };
  service->set_protection(std::make_shared<protect::ProtectionState>(clock));

  const std::vector<std::string> pool_of = {"P2", "P3", "P4"};
  const int n = pick(1, 3);
  std::vector<CopyFollower> followers;
  for (int i = 0; i < n; ++i) followers.push_back(testing::follower(pool_of[static_cast<std::size_t>(i)], pick(0, 1) ? "1" : "2"));
  set_groups({testing::group("cg1", "P1", followers, true)});

  core::Order leader = testing::bracketed_leader_limit("L-1", "P1");
  paper->put_order(leader);
  const LeaderCall call{core::Origin::user(), std::nullopt, std::nullopt};
  auto report = testing::drive(io, copy_new_order(*copy_mirror, leader, core::ExactDecimal(), call));
  if (!report) return {"no report"};

  // Each follower's entry with its two held legs, as a broker that holds them keeps them.
  struct Entry {
    core::Order order;
    std::vector<std::string> events;  // in the order they are played
    bool moves = false;               // a fill before any cancel
  };
  std::vector<Entry> entries;
  for (const auto& f : followers) {
    auto listed = testing::drive(io, router->orders(core::AccountId(f.account_id)));
    if (!listed || listed->size() != 1) {
      faults.push_back(f.account_id + ": not one copied entry");
      continue;
    }
    Entry e{listed->front(), {}, false};
    for (const auto role : {core::OrderRole::stop_loss, core::OrderRole::take_profit}) {
      core::Order leg = e.order;
      leg.id = core::OrderId(e.order.id.text() + (role == core::OrderRole::stop_loss ? "-S" : "-T"));
      leg.parent_id = e.order.id;
      leg.role = role;
      leg.status = core::OrderStatus::held;
      leg.request.side = core::Side::sell;
      leg.request.reduce_only = true;
      leg.request.bracket.reset();
      leg.request.client_order_id.reset();
      leg.request.order_type = role == core::OrderRole::stop_loss ? core::OrderType::stop : core::OrderType::limit;
      leg.request.limit_price.reset();
      if (role == core::OrderRole::stop_loss) leg.request.stop_price = px("19990");
      else leg.request.limit_price = px("20030");
      paper->put_order(leg);
    }
    const int fills = pick(0, 3), partials = pick(0, 2), cancels = pick(0, 3) == 0 ? 1 : 0;
    for (int i = 0; i < fills; ++i) e.events.push_back("filled");
    for (int i = 0; i < partials; ++i) e.events.push_back("partial");
    for (int i = 0; i < cancels; ++i) e.events.push_back("cancelled");
    std::shuffle(e.events.begin(), e.events.end(), rng);
    for (const auto& ev : e.events) {
      if (ev == "cancelled") break;
      if (ev == "filled") {
        e.moves = true;
        break;
      }
    }
    entries.push_back(std::move(e));
  }
  auto tasks = copy_mirror->start_tasks(io.get_executor(), copy_mirror);
  const auto settle = [&] {
    io.restart();
    for (int i = 0; i < 200; ++i) io.poll();
  };
  // The followers' updates interleaved, some through the broker's event stream.
  std::vector<std::pair<std::size_t, std::size_t>> order;
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (std::size_t k = 0; k < entries[i].events.size(); ++k) order.emplace_back(i, k);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& [i, k] : order) {
    auto o = entries[i].order;
    const auto& ev = entries[i].events[k];
    if (ev == "filled") {
      o.status = core::OrderStatus::filled;
      o.filled_qty = o.request.qty;
      o.avg_fill_price = px("20001.25");
    } else if (ev == "partial") {
      o.status = core::OrderStatus::partially_filled;
    } else {
      o.status = core::OrderStatus::cancelled;
    }
    // The broker's own state moves only forward: a late update does not undo a fill.
    if (auto now = paper->order(o.id); !now || core::is_live(now->status)) paper->put_order(o);
    // Through the stream, each one is taken before the next is played, so they are
    // handled in the order played.
    if (pick(0, 1)) {
      paper->emit(o);
      settle();
    } else {
      copy_mirror->on_order_event(o);
      if (pick(0, 2) == 0) settle();
    }
  }
  settle();
  clock->advance(std::chrono::seconds(2));
  settle();

  std::map<std::string, int> moves;
  for (const auto& [id, changes] : paper->modified()) ++moves[id];
  std::size_t moving = 0;
  for (const auto& e : entries) {
    moving += e.moves;
    for (const char* leg : {"-S", "-T"}) {
      const auto id = e.order.id.text() + leg;
      const int times = moves.contains(id) ? moves[id] : 0;
      if (times > 1) faults.push_back(fmt::format("{} moved {} times", id, times));
      if (e.moves && times == 0) faults.push_back(fmt::format("{} not moved after its entry filled", id));
      if (!e.moves && times > 0) faults.push_back(fmt::format("{} moved, its entry cancelled first or never filled", id));
    }
  }
  if (copy_mirror->leg_tasks_started() != moving)
    faults.push_back(fmt::format("{} leg moves started for {} filled entries", copy_mirror->leg_tasks_started(), moving));
  for (auto& t : tasks) t.abort();
  settle();
  return faults;
}

// Runs a fresh World for seeds 1..1000 and reports the faults of the first five that fail.
template <class World>
void expect_every_seed_sound() {
  std::vector<unsigned> failing;
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    std::vector<std::string> faults;
    {
      World world;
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

TEST(CopyFanoutSeededTest, LegsMoveAtMostOnceWhateverOrderTheUpdatesComeIn) { expect_every_seed_sound<LegsWorld>(); }

TEST(CopyFanoutSeededTest, OneOrderPerPartAndAResultForEveryFollower) { expect_every_seed_sound<FanoutWorld>(); }

}  // namespace
}  // namespace corvane::broker::copy
