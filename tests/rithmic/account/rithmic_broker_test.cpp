// The order-routing side of a Rithmic login against the fake server: the opening after
// the market-data login, the account queries, the plants task's reconnects and the stop
// that ends them for good.
#include <future>
#include <map>

#include <boost/asio/use_future.hpp>

#include "rithmic/broker_on_fake.hpp"
#include "tape.hpp"

namespace corvane::rithmic {
namespace {
using namespace std::chrono_literals;
using P = core::ConnectionPhase;
using testing::run_ready;

// The `Connected` events among what a subscription has received so far, by connection id.
std::vector<std::string> connected_events(async::Receiver<broker::BrokerEvent>& events) {
  std::vector<std::string> out;
  while (auto e = events.try_recv())
    if (const auto* event = std::get_if<broker::BrokerEvent>(&*e))
      if (const auto* up = std::get_if<broker::Connected>(event)) out.push_back(up->connection_id);
  return out;
}

TEST_F(BrokerOnFake, BeforeTheOpeningTheAccountsAreNotReady) {
  make();
  auto accounts = run(broker->accounts());
  ASSERT_FALSE(accounts);
  EXPECT_EQ(accounts.error(), broker::BrokerError::unavailable("the Rithmic account connection is not started"));
  auto one = run(broker->listed_account(core::AccountId("x")));
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), accounts.error());
  EXPECT_EQ(broker->health().status, core::HealthStatus::disconnected);
  auto summary = run(broker->account_summary(core::AccountId("x")));
  EXPECT_EQ(summary.error().kind, broker::BrokerError::Kind::unavailable);
}

TEST_F(BrokerOnFake, TheOpeningLogsBothPlantsInAndLoadsTheAccounts) {
  make();
  auto events = broker->events();
  open_and_wait_live();
  // Listeners hear that the accounts can be read now, once.
  EXPECT_EQ(connected_events(events), std::vector<std::string>{"rithmic-test"});
  EXPECT_TRUE(logged("rithmic order and PnL plants logged in provider=rithmic-test accounts=1"));
  EXPECT_FALSE(logged("fake-password-1"));
  for (const int t : {300, 310, 302, 304, 3508, 308, 336, 320, 322, 3506, 402, 400})
    EXPECT_EQ(fake.requests(t).size(), 1u) << t;
  EXPECT_EQ(broker->connection().plants()->trade_routes.count("CME"), 1u);

  auto accounts = run(broker->accounts());
  ASSERT_TRUE(accounts);
  ASSERT_EQ(accounts->size(), 1u);
  const auto id = accounts->front().id;
  EXPECT_EQ(broker->account_environment(id), core::Environment::sim);
  auto listed = run(broker->listed_account(id));
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, accounts->front());
  auto not_listed = run(broker->listed_account(core::AccountId("nobody")));
  ASSERT_TRUE(not_listed);
  EXPECT_FALSE(*not_listed);
  EXPECT_TRUE(run(broker->account_summary(id)));
  auto unknown = run(broker->orders(core::AccountId("nobody")));
  EXPECT_EQ(unknown.error(), broker::BrokerError::no_account(core::AccountId("nobody")));
  EXPECT_EQ(broker->health().status, core::HealthStatus::ok);

  // Opening again while live changes nothing.
  const auto generation = broker->connection().generation();
  broker->open();
  run_ready(io);
  EXPECT_EQ(broker->connection().generation(), generation);
}

TEST_F(BrokerOnFake, OrderEntryOnATestSystemFollowsTheRoutingSwitch) {
  make("Rithmic Paper Trading");
  const auto caps = broker->capabilities();
  EXPECT_TRUE(caps.order_types.empty());
  EXPECT_TRUE(caps.read_only);
  EXPECT_FALSE(caps.brackets || caps.modify);
  EXPECT_EQ(caps.environments, std::vector{core::Environment::sim});
  EXPECT_FALSE(broker->order_entry_accounts());
  // The switch of any account turns the login's routing on, and off again.
  ASSERT_TRUE(broker->set_order_entry(core::AccountId("a"), true));
  EXPECT_TRUE(broker->order_entry_possible());
  EXPECT_TRUE(broker->order_entry_on(core::AccountId("b")));
  EXPECT_FALSE(broker->capabilities().read_only);
  EXPECT_FALSE(broker->order_entry_accounts());
  ASSERT_TRUE(broker->set_order_entry(core::AccountId("b"), false));
  EXPECT_FALSE(broker->order_entry_on(core::AccountId("a")));
  EXPECT_TRUE(broker->capabilities().read_only);
}

TEST_F(BrokerOnFake, OrderEntryOnALiveSystemIsPerAccount) {
  make("Rithmic 01");
  EXPECT_EQ(broker->system(), (broker::BrokerSystem{"Rithmic 01", core::Environment::live}));
  EXPECT_TRUE(broker->capabilities().read_only);
  ASSERT_TRUE(broker->set_order_entry(core::AccountId("rithmic-rithmic-01-a"), true));
  EXPECT_EQ(broker->capabilities().order_types.size(), 4u);
  EXPECT_FALSE(broker->capabilities().read_only);
  EXPECT_EQ(broker->order_entry_accounts(), std::vector<std::string>{"rithmic-rithmic-01-a"});
  auto other = run(broker->account_profile(core::AccountId("rithmic-rithmic-01-b")));
  EXPECT_TRUE(other->capabilities.read_only);
}

TEST_F(BrokerOnFake, ALostOrderPlantReconnectsAfterTheBackOff) {
  make();
  open_and_wait_live();
  auto events = broker->events();
  const auto lists = fake.requests(302).size();

  fake.drop(InfraType::order);
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(phase().state); }));
  const auto reconnecting = std::get<P::Reconnecting>(phase().state);
  EXPECT_EQ(reconnecting.attempt, 1u);
  EXPECT_TRUE(logged("rithmic account plants connection lost provider=rithmic-test"));
  auto event = events.try_recv();
  ASSERT_TRUE(event);
  const auto* gone = std::get_if<broker::Disconnected>(&std::get<broker::BrokerEvent>(*event));
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->reason, fmt::format("Connection to Rithmic lost ({}). Reconnecting.", reconnecting.reason));

  // The first wait is 1 s × 0.8: nothing before it, a new login after it.
  advance(790ms);
  EXPECT_EQ(fake.requests(302).size(), lists);
  advance(20ms);
  ASSERT_TRUE(until([&] { return phase() == P{P::Live{}}; })) << phase().phrase();
  EXPECT_EQ(fake.requests(302).size(), lists + 1);
  EXPECT_TRUE(logged("rithmic account plants reconnected provider=rithmic-test attempt=1"));
  EXPECT_EQ(connected_events(events), std::vector<std::string>{"rithmic-test"});
}

TEST_F(BrokerOnFake, FailedReconnectsKeepTheFirstReasonAndBackOffFurther) {
  make();
  open_and_wait_live();
  fake.stall(302);
  fake.drop(InfraType::pnl);
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(phase().state); }));
  const auto first = std::get<P::Reconnecting>(phase().state).reason;  // the client's words for the drop

  // Attempt 1 after 0.8 s; its account list goes unanswered for the 20 s time-out.
  advance(800ms);
  ASSERT_TRUE(until([&] { return fake.requests(302).size() == 2; }));
  run_ready(io);
  advance(20s);
  ASSERT_TRUE(until([&] {
    const auto now = phase();
    const auto* r = std::get_if<P::Reconnecting>(&now.state);
    return r && r->attempt == 2;
  }));
  EXPECT_EQ(std::get<P::Reconnecting>(phase().state).reason, first);
  EXPECT_TRUE(logged("rithmic account plants reconnect failed provider=rithmic-test attempt=1"));
  // Attempt 2 waits 2 s × 0.8.
  advance(1590ms);
  EXPECT_EQ(fake.requests(302).size(), 2u);
  advance(20ms);
  EXPECT_TRUE(until([&] { return fake.requests(302).size() == 3; }));
  fake.stall(302, false);
}

TEST_F(BrokerOnFake, StoppingEndsThePlantsAndEveryRelogin) {
  make();
  open_and_wait_live();
  const auto logins = account_logins();
  EXPECT_EQ(logins, 2u);
  fake.drop(InfraType::order);  // a reconnect loop is under way when the stop comes
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(phase().state); }));
  broker->stop();
  EXPECT_EQ(phase(), P{P::Stopped{}});
  for (int i = 0; i < 10; ++i) advance(60s);
  EXPECT_EQ(account_logins(), logins);
  EXPECT_EQ(phase(), P{P::Stopped{}});
  EXPECT_FALSE(broker->connection().plants());
}

// A stop while the opening waits on an answer that does not come (the clock stands
// still, so no time-out ends the wait) or while the plants task runs: every task of the
// account side ends at once and lets go of the broker. A task left waiting would hold
// the broker, its session and the plant whose answer it awaits: a cycle that no
// shutdown frees.
TEST_F(BrokerOnFake, AStopEndsEveryTaskOfTheAccountSide) {
  struct Case {
    const char* when;
    std::optional<int> stalled;  // the request left unanswered; none: stop while live
  };
  const Case cases[] = {
      {"order plant login", 10},
      {"account list", 302},
      {"live", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    make();
    if (c.stalled) {
      const auto before = fake.requests(*c.stalled).size();
      fake.stall(*c.stalled);
      broker->open();
      ASSERT_TRUE(until([&] { return fake.requests(*c.stalled).size() > before; }));
    } else {
      open_and_wait_live();
    }
    broker->stop();
    run(broker->ended());
    EXPECT_EQ(broker.use_count(), 1);
    EXPECT_EQ(phase(), P{P::Stopped{}});
    EXPECT_FALSE(broker->connection().plants());
    if (c.stalled) fake.stall(*c.stalled, false);
    end_login();
  }
}

// Roll day: the account's orders include some on contracts Rithmic no longer lists (an
// expired month, yesterday's front month). They must not hold up the first load: a read
// made before the login waits for it and answers every order, listed contract or not.
TEST_F(BrokerOnFake, OrdersOnContractsNoLongerListedDoNotHoldUpTheFirstLoad) {
  const auto resting = front("NQ");
  fake.orders().foreign_order("ACC-1", resting, "CME", 1, 1, 1, 20000.0);  // rests
  fake.orders().foreign_order("ACC-1", resting, "CME", 1, 1);              // filled at once
  // Seven months on, past the expiry of the month the orders are in and of the next one.
  clock->advance(std::chrono::days(217));
  const auto today = core::utc_date(clock->utc_now());
  ASSERT_FALSE(fake_rithmic::find_contract(resting, "CME", today)) << resting;
  ASSERT_FALSE(fake_rithmic::find_contract("NQZ5", "CME", today));
  fake.orders().foreign_order("ACC-1", "NQZ5", "CME", 1, 1, 1, 19000.0);  // refused: not listed
  const auto listed = front("NQ");
  fake.orders().foreign_order("ACC-1", listed, "CME", 2, 1, 1, 30000.0);  // rests

  make();
  // As a read over every account does: the first load waited for, then the orders read.
  auto loaded = boost::asio::co_spawn(io, broker->first_load(), boost::asio::use_future);
  broker->open();
  ASSERT_TRUE(until([&] { return loaded.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(phase(), P{P::Live{}}) << phase().phrase();
  EXPECT_TRUE(broker->connection().loaded_once());  // ended by the load, not by its bound
  auto accounts = run(broker->accounts());
  ASSERT_TRUE(accounts && accounts->size() == 1u);
  const auto id = accounts->front().id;
  const auto orders = run(broker->orders(id));
  ASSERT_TRUE(orders) << orders.error().display();
  std::map<std::string, std::vector<core::OrderStatus>> by_contract;
  for (const auto& o : *orders) by_contract[std::string(o.request.instrument.symbol())].push_back(o.status);
  using S = core::OrderStatus;
  EXPECT_EQ(by_contract[resting], (std::vector{S::working, S::filled}));
  EXPECT_EQ(by_contract["NQZ5"], std::vector{S::rejected});
  EXPECT_EQ(by_contract[listed], std::vector{S::working});
  EXPECT_EQ(by_contract.size(), 3u);

  EXPECT_TRUE(run(broker->positions(id))) << "positions";
  EXPECT_TRUE(run(broker->fills(id, core::Timestamp(0)))) << "fills";
}

TEST_F(BrokerOnFake, AForcedLogoutWaitsForTheSessionThenLogsInAgain) {
  make();
  open_and_wait_live();
  const auto logins = account_logins();
  fake.force_logout(InfraType::order);
  ASSERT_TRUE(until([&] { return phase() == P{P::Waiting{}}; })) << phase().phrase();
  // The session logs its ticker plant in again; the account side follows once it is live.
  for (int i = 0; i < 10 && phase() != P{P::Live{}}; ++i) {
    advance(1s);
    testing::run_until(io, [&] { return phase() == P{P::Live{}}; }, 200ms);
  }
  EXPECT_EQ(phase(), P{P::Live{}}) << phase().phrase();
  EXPECT_EQ(account_logins(), logins + 2);
}

}  // namespace
}  // namespace corvane::rithmic
