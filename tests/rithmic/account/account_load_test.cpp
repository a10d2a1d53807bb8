// The account load against the fake order and PnL plants: what it asks for per account,
// what it learns, the replay of today's executions and the final wait.
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "order_plants.hpp"
#include "rithmic/account/account_load.hpp"
#include "rithmic/account/plants_login.hpp"
#include "rithmic/proto/order.pb.h"
#include "support/io_loop.hpp"

namespace corvane::rithmic {
namespace {
using namespace std::chrono_literals;
namespace rp = corvane::rprotocol;

// Wednesday 16 December 2026, 10:00 in New York.
constexpr core::Timestamp kNoon{1'797'433'200'000'000'000};  // 2026-12-16: NQH7 is the front month

class AccountLoad : public ::testing::Test {
 protected:
  AccountLoad() : fake(io.get_executor(), fake_options(clock)) {}
  void SetUp() override {
    fake.start();
    connection = std::make_unique<AccountConnection>(AccountConnection::Options{
        "rithmic-test", "Rithmic Test", &rules,
        RithmicCredentials{"trader", "fake-password-1", "Rithmic Test", fake.url()}, 20s, clock});
  }
  void TearDown() override {
    connection->stop();
    fake.stop();
    testing::run_ready(io);
  }

  static fake_rithmic::Options fake_options(std::shared_ptr<async::Clock> clock) {
    fake_rithmic::Options o;
    o.clock = std::move(clock);
    fake_rithmic::FakeAccount second;
    second.account_id = "ACC-2";
    o.accounts.push_back(second);
    return o;
  }

  std::shared_ptr<Plant> logged_in(InfraType infra) {
    PlantConfig c;
    c.primary_url = fake.url();
    c.user = "trader";
    c.password = "fake-password-1";
    c.system_name = "Rithmic Test";
    c.infra_type = infra;
    c.request_timeout = 20s;
    auto plant = testing::run_task(io, Plant::connect(io.get_executor(), clock, c));
    EXPECT_TRUE(plant);
    EXPECT_TRUE(testing::run_task(io, (*plant)->login()));
    return *plant;
  }

  // One plants login's worth: the plants, their receivers, the account list, the load.
  PlantOutcome login_and_load() {
    before_the_load();
    PlantOutcome outcome;
    testing::run_task(io, load_accounts(*connection, plants, outcome, *order_rx, *pnl_rx));
    return outcome;
  }

  std::size_t count(int template_id) const { return fake.requests(template_id).size(); }

  // The plants logged in and the account table in place, the load not started yet.
  void before_the_load() {
    auto order = logged_in(InfraType::order);
    auto pnl = logged_in(InfraType::pnl);
    order_rx.emplace(order->updates());
    pnl_rx.emplace(pnl->updates());
    auto entries = testing::run_task(io, read_account_list(*connection, order));
    ASSERT_TRUE(entries);
    connection->replace_accounts(*entries);
    plants = account_plants(order, pnl, *entries);
    connection->set_plants(plants);
  }
  std::future<void> start_load(PlantOutcome& outcome) {
    return boost::asio::co_spawn(io, load_accounts(*connection, plants, outcome, *order_rx, *pnl_rx),
                                 boost::asio::use_future);
  }
  // A read of ACC-1's orders as the broker makes it: the wait, then what the table holds
  // at that moment.
  struct Read {
    std::optional<broker::BrokerError> refused;
    std::size_t orders = 0;
    bool loaded = false;
  };
  static boost::asio::awaitable<Read> read_of(AccountConnection& connection, core::AccountId id) {
    Read r;
    r.refused = co_await connection.wait_loaded(id, "orders");
    for (const auto& a : connection.accounts_copy())
      if (a.entry.account_id == id) {
        r.orders = a.orders.size();
        r.loaded = a.whole;
      }
    co_return r;
  }
  std::future<Read> read_orders() {
    return boost::asio::co_spawn(io, read_of(*connection, account_of("ACC-1")), boost::asio::use_future);
  }
  core::AccountId account_of(std::string_view rithmic_id) const {
    for (const auto& a : connection->accounts_copy())
      if (a.entry.rithmic_account_id == rithmic_id) return a.entry.account_id;
    return core::AccountId("none");
  }
  static bool is_ready(const auto& future) { return future.wait_for(0s) == std::future_status::ready; }

  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>(kNoon);
  fake_rithmic::FakeRithmic fake;
  RequestRules rules{"Rithmic Test"};
  std::unique_ptr<AccountConnection> connection;
  std::shared_ptr<AccountPlants> plants;
  std::optional<async::Receiver<PlantUpdate>> order_rx;
  std::optional<async::Receiver<PlantUpdate>> pnl_rx;
};

TEST_F(AccountLoad, AsksForEverythingOfEveryAccountAndLearnsIt) {
  fake.orders().foreign_order("ACC-1", "NQH7", "CME", 1, 2);  // filled before the login
  auto events = connection->subscribe();
  EXPECT_TRUE(login_and_load().is_none());

  for (const int t : {304, 3508, 308, 336, 320, 322, 3506, 402, 400}) EXPECT_EQ(count(t), 2u) << t;
  const auto accounts = connection->accounts_copy();
  ASSERT_EQ(accounts.size(), 2u);
  for (const auto& a : accounts) {
    EXPECT_TRUE(a.pnl_seen) << a.entry.rithmic_account_id;
    ASSERT_TRUE(a.rms);
    EXPECT_EQ(a.rms->max_order_quantity, 100);
    EXPECT_TRUE(a.today_fills_complete);
    EXPECT_EQ(a.fills_complete_since, 20261216);
  }
  const auto& first = accounts[0].entry.rithmic_account_id == "ACC-1" ? accounts[0] : accounts[1];
  EXPECT_EQ(first.fills.size(), 1u);
  EXPECT_EQ(first.orders.size(), 1u);  // the order history told of the filled order
  EXPECT_EQ(first.orders.begin()->second.status, core::OrderStatus::filled);

  // The replayed fill was known before this program saw it: no Fill event; the P&L
  // snapshot's position and account figures were published.
  bool saw_position = false, saw_fill = false;
  while (auto e = events.try_recv())
    if (auto* event = std::get_if<broker::BrokerEvent>(&*e)) {
      saw_position = saw_position || std::holds_alternative<core::Position>(*event);
      saw_fill = saw_fill || std::holds_alternative<core::Fill>(*event);
    }
  EXPECT_TRUE(saw_position);
  EXPECT_FALSE(saw_fill);
}

TEST_F(AccountLoad, FillsMadeWhileAwayArriveOnceAfterTheReconnect) {
  fake.orders().foreign_order("ACC-1", "NQH7", "CME", 1, 1);
  ASSERT_TRUE(login_and_load().is_none());
  const auto replays = count(3506);

  // A second load on the same trade date with the fills complete asks for no replay.
  auto again = std::make_shared<PlantOutcome>();
  testing::run_task(io, load_accounts(*connection, plants, *again, *order_rx, *pnl_rx));
  EXPECT_EQ(count(3506), replays);

  // The plants drop; a fill happens meanwhile; the reconnect's load brings it in once.
  connection->mark_fill_gap(clock->utc_now());
  connection->take_plants();
  testing::run_ready(io);
  fake.orders().foreign_order("ACC-1", "NQH7", "CME", 2, 1);
  auto events = connection->subscribe();
  ASSERT_TRUE(login_and_load().is_none());
  EXPECT_EQ(count(3506), replays + 2);
  std::vector<core::Fill> fills;
  while (auto e = events.try_recv())
    if (auto* event = std::get_if<broker::BrokerEvent>(&*e))
      if (auto* f = std::get_if<core::Fill>(event)) fills.push_back(*f);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].side, core::Side::sell);
  const auto marks = connection->fill_marks(connection->accounts_copy()[0].entry.account_id);
  EXPECT_TRUE(marks->today_fills_complete);
  EXPECT_EQ(marks->fills_gap_date, 0);
}

TEST_F(AccountLoad, TheFinalWaitEndsFourSecondsAfterTheLastRequest) {
  // This PnL plant answers the snapshot but never reports the accounts' P&L.
  fake.on_request(InfraType::pnl, 402, [](fake_rithmic::RequestContext& ctx) {
    rp::ResponsePnLPositionSnapshot r;
    r.set_template_id(403);
    r.add_rp_code("0");
    ctx.answer(r);
  });
  auto order = logged_in(InfraType::order);
  auto pnl = logged_in(InfraType::pnl);
  order_rx.emplace(order->updates());
  pnl_rx.emplace(pnl->updates());
  auto entries = testing::run_task(io, read_account_list(*connection, order));
  connection->replace_accounts(*entries);
  plants = account_plants(order, pnl, *entries);
  PlantOutcome outcome;
  auto done = boost::asio::co_spawn(io, load_accounts(*connection, plants, outcome, *order_rx, *pnl_rx),
                                    boost::asio::use_future);
  ASSERT_TRUE(testing::run_until(io, [&] { return count(400) == 2; }));
  testing::run_ready(io);
  clock->advance(3s);
  testing::run_ready(io);
  EXPECT_NE(done.wait_for(0s), std::future_status::ready);
  clock->advance(1s);
  ASSERT_TRUE(testing::run_until(io, [&] { return done.wait_for(0s) == std::future_status::ready; }));
  EXPECT_TRUE(outcome.is_none());
}

TEST_F(AccountLoad, APlantThatStopsDuringTheFinalWaitIsTheOutcome) {
  fake.on_request(InfraType::pnl, 402, [](fake_rithmic::RequestContext& ctx) {
    rp::ResponsePnLPositionSnapshot r;
    r.set_template_id(403);
    r.add_rp_code("0");
    ctx.answer(r);
    ctx.drop();
  });
  const auto outcome = login_and_load();
  EXPECT_EQ(outcome.kind, PlantOutcome::Kind::failed);
}

TEST_F(AccountLoad, StoppingTheAccountSideClosesItsPlants) {
  ASSERT_TRUE(login_and_load().is_none());
  const auto generation = connection->generation();
  connection->stop();
  testing::run_ready(io);
  EXPECT_GT(connection->generation(), generation);
  EXPECT_EQ(connection->phase(), core::ConnectionPhase{});
  EXPECT_FALSE(connection->plants());
  EXPECT_FALSE(plants->order->is_open());
  EXPECT_FALSE(plants->pnl->is_open());
  EXPECT_EQ(connection->state_text(), "the Rithmic account connection is not started");
}

TEST_F(AccountLoad, MissingAccountsAndPhaseWords) {
  const core::AccountId nobody("rithmic-test-0");
  auto g = connection->begin_opening();
  EXPECT_TRUE(connection->replace_state_if_current(
      g, core::ConnectionPhase{core::ConnectionPhase::Reconnecting{2, "the PnL plant stopped"}}));
  EXPECT_EQ(connection->account_missing(nobody),
            broker::BrokerError::unavailable(
                "Rithmic account connection lost (the PnL plant stopped); reconnecting, attempt 2"));
  EXPECT_FALSE(connection->replace_state_if_current(g - 1, core::ConnectionPhase{core::ConnectionPhase::Live{}}));
  ASSERT_TRUE(login_and_load().is_none());
  EXPECT_EQ(connection->account_missing(nobody), broker::BrokerError::no_account(nobody));
}

TEST_F(AccountLoad, ALoginKeepsTheStateOfAccountsThatStay) {
  ASSERT_TRUE(login_and_load().is_none());
  auto entries = connection->accounts_copy();
  const auto kept = entries[0].entry;
  connection->change([](AccountTable& accounts, Events&) { accounts[0].fills_gap_date = 20261201; });
  AccountEntry fresh = kept;
  fresh.rithmic_account_id = "ACC-9";
  fresh.account_id = core::AccountId("rithmic-test-new");
  connection->replace_accounts({kept, fresh});
  const auto now = connection->accounts_copy();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].fills_gap_date, 20261201);
  EXPECT_TRUE(now[0].pnl_seen);
  EXPECT_FALSE(now[1].pnl_seen);
  EXPECT_TRUE(now[1].orders.empty());
}

// The fault this guards against: right after a login the account was listed with none of
// its working orders yet, and a read answered that empty list as the whole of them.
TEST_F(AccountLoad, AReadDuringTheFirstLoadWaitsForItAndGetsEveryWorkingOrder) {
  constexpr std::size_t kWorking = 300;
  for (std::size_t i = 0; i < kWorking; ++i)
    fake.orders().foreign_order("ACC-1", "NQH7", "CME", 1, 1, 1, 20000.0 - static_cast<double>(i));
  connection->begin_opening();
  before_the_load();
  auto early = read_orders();  // before the first request of the load
  testing::run_ready(io);
  EXPECT_FALSE(is_ready(early));
  PlantOutcome outcome;
  auto load = start_load(outcome);
  ASSERT_TRUE(testing::run_until(io, [&] { return is_ready(load) && is_ready(early); }));
  const Read r = early.get();
  EXPECT_FALSE(r.refused) << r.refused->display();
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.orders, kWorking);
  // Once loaded, a read does not wait at all.
  auto later = read_orders();
  testing::run_ready(io);
  ASSERT_TRUE(is_ready(later));
  EXPECT_EQ(later.get().orders, kWorking);
}

TEST_F(AccountLoad, AReadWaitsNoLongerThanTheRequestTimeOutAfterTheLoadBegan) {
  fake.orders().foreign_order("ACC-1", "NQH7", "CME", 1, 1, 1, 20000.0);
  fake.stall(320);  // the working orders are never shown
  connection->begin_opening();
  before_the_load();
  clock->advance(1s);  // the load's requests go out a second after it began
  PlantOutcome outcome;
  auto load = start_load(outcome);
  auto stuck = read_orders();
  ASSERT_TRUE(testing::run_until(io, [&] { return count(320) == 1; }));
  clock->advance(18s);
  testing::run_ready(io);
  EXPECT_FALSE(is_ready(stuck));
  clock->advance(1s);  // 20 s after the load began
  ASSERT_TRUE(testing::run_until(io, [&] { return is_ready(stuck); }));
  const Read r = stuck.get();
  EXPECT_EQ(r.refused, broker::BrokerError::unavailable(
                           "Rithmic is still loading this account's orders; ask again in a moment"));
  EXPECT_FALSE(r.loaded);
  // Later reads say the same at once while the load goes on.
  auto again = read_orders();
  testing::run_ready(io);
  ASSERT_TRUE(is_ready(again));
  EXPECT_TRUE(again.get().refused);

  // A stop ends the wait at once with the phase's words.
  connection->stop();
  auto stopped = read_orders();
  testing::run_ready(io);
  ASSERT_TRUE(is_ready(stopped));
  EXPECT_EQ(stopped.get().refused, broker::BrokerError::unavailable("the Rithmic account connection is not started"));
  fake.stall(320, false);
  clock->advance(20s);
  ASSERT_TRUE(testing::run_until(io, [&] { return is_ready(load); }));
}

// Plants logged in while their login was being stopped are never kept: a stop that comes
// first makes the slot refuse them; one that comes after takes them from the slot.
TEST_F(AccountLoad, PlantsOfAStoppedLoginAreNotKept) {
  auto order = logged_in(InfraType::order);
  auto pnl = logged_in(InfraType::pnl);
  auto entries = testing::run_task(io, read_account_list(*connection, order));
  ASSERT_TRUE(entries);
  auto made = account_plants(order, pnl, *entries);

  const auto stopped = connection->begin_opening();
  connection->stop();
  EXPECT_FALSE(connection->set_plants_if_current(stopped, made));
  EXPECT_EQ(connection->plants(), nullptr);

  const auto current = connection->begin_opening();
  EXPECT_TRUE(connection->set_plants_if_current(current, made));
  EXPECT_EQ(connection->plants(), made);
  connection->stop();
  EXPECT_EQ(connection->plants(), nullptr);
  made->close();
}

}  // namespace
}  // namespace corvane::rithmic
