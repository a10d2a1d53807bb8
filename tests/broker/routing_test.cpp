// The broker error mapping, the router and the guarded send paths over fake connections.
#include <gtest/gtest.h>

#include <map>

#include <boost/asio/io_context.hpp>

#include "broker/guarded.hpp"
#include "broker/router.hpp"
#include "broker/drive.hpp"
#include "broker/fake_connection.hpp"

namespace corvane::broker {
namespace {

using host::ToolErrorCode;
using namespace testing;
using core::Environment;

// Follows an order from the guard through the router to a connection, using fakes that record what
// reached them. The router tests share a paper and an eval connection and check which one answers
// for an account and how lists, failures, capabilities and events are merged. The guarded tests
// put a GuardedBroker over that same router and check the order-entry gate and the sizing of exits
// ahead of a send. Where a send is refused, they look at the fake's record as well as the error,
// since an error alone would not show that nothing went out.
TEST(BrokerErrorTest, MapsToToolErrors) {
  struct Case {
    BrokerError error;
    ToolErrorCode code;
    std::string message;
    bool retryable;
  };
  // Only a refusal gains the "Nothing sent." ending; the other kinds pass their text on, with
  // no_order building its own from the id. Only unavailable is retryable. An unknown outcome is
  // not, because the first order may have arrived and a second send could double it.
  const Case cases[] = {
      {BrokerError::refused(RouteRefusal::read_only()), ToolErrorCode::permission_denied,
       "this connection is read-only. Nothing sent.", false},
      {BrokerError::refused(RouteRefusal::order_entry_off()), ToolErrorCode::permission_denied,
       "order entry is off for this account; turn it on in Accounts. Nothing sent.", false},
      {BrokerError::refused(RouteRefusal::foreign_account("A1")), ToolErrorCode::permission_denied,
       "account A1 is not on this connection. Nothing sent.", false},
      {BrokerError::rejected("Too far from the market"), ToolErrorCode::rejected, "Too far from the market", false},
      {BrokerError::unsupported("paper names no contracts of its own"), ToolErrorCode::unsupported,
       "paper names no contracts of its own", false},
      {BrokerError::unavailable("login pending"), ToolErrorCode::unavailable, "login pending", true},
      {BrokerError::no_order(OrderId("ord_7")), ToolErrorCode::not_found, "order ord_7 not found", false},
      {BrokerError::sent_unknown("no answer within 10 s"), ToolErrorCode::outcome_unknown, "no answer within 10 s",
       false},
  };
  for (const auto& c : cases) {
    auto e = to_tool_error(c.error);
    EXPECT_EQ(e.code, c.code) << c.message;
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.retryable, c.retryable) << c.message;
    // The details mark this one kind, so a caller can tell an unknown outcome without parsing the
    // message.
    if (c.error.kind == BrokerError::Kind::sent_unknown) {
      ASSERT_TRUE(e.details);
      EXPECT_EQ(*e.details, core::json::Value(core::json::Object{{"sent", "unknown"}}));
    } else {
      EXPECT_FALSE(e.details) << c.message;
    }
  }
  // display() words things differently from the tool error: a rejection gains a prefix here, and a
  // refusal lacks the "Nothing sent." ending.
  EXPECT_EQ(BrokerError::rejected("x").display(), "rejected by broker: x");
  EXPECT_EQ(BrokerError::refused(RouteRefusal::mismatch("d")).display(), "the order does not match its account: d");
}

// Account p is never added to the fake, yet these calls answer. Having no firm risk or no position
// is a success holding nothing, while naming a contract is an error, so callers must tell the two
// apart.
TEST(BrokerConnectionTest, DefaultsOfTheInterface) {
  FakeConnection paper("paper");
  auto contract = run_sync(paper.instrument_for(AccountId("p"), core::ExchangeContract::make("CME", "NQ", {})));
  ASSERT_FALSE(contract);
  EXPECT_EQ(contract.error(), BrokerError::unsupported("paper names no contracts of its own"));
  EXPECT_EQ(run_sync(paper.firm_risk(AccountId("p"))).value(), std::nullopt);
  EXPECT_EQ(run_sync(paper.position(AccountId("p"), inst("NQZ6.CME"))).value(), std::nullopt);
  auto profile = run_sync(paper.account_profile(AccountId("p"))).value();
  EXPECT_EQ(profile.connection_id, "paper");
  EXPECT_EQ(profile.system, "Corvane Paper");
}

// The order of the two add calls matters: paper comes first, so it wins an account that both
// connections claim, and its environment leads the merged list.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest() : router(BrokerRouter::create(io.get_executor())) {
    paper->add_account("paper-main", Environment::paper);
    live->add_account("APEX-1", Environment::eval);
    EXPECT_TRUE(router->add(paper));
    EXPECT_TRUE(router->add(live));
  }
  boost::asio::io_context io;
  // Both fakes are built by these initializers before the constructor body runs, so the body can
  // already add accounts to them.
  std::shared_ptr<FakeConnection> paper = std::make_shared<FakeConnection>("paper");
  std::shared_ptr<FakeConnection> live =
      std::make_shared<FakeConnection>("rithmic-apex", "Apex", Environment::eval);
  std::shared_ptr<BrokerRouter> router;
};

// The second fake is a separate object with the same id. The refusal must leave the first in
// place, which the pointer comparison shows, and the count of connections stays at 2.
TEST_F(RouterTest, RefusesASecondConnectionWithTheSameId) {
  auto again = router->add(std::make_shared<FakeConnection>("paper"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), BrokerError::rejected("a broker connection with id paper is already connected"));
  EXPECT_EQ(router->connection("paper"), paper);
  EXPECT_EQ(router->connection_health().size(), 2u);
}

TEST_F(RouterTest, TheFirstConnectionThatClaimsAnAccountServesIt) {
  // Now both connections list paper-main, under different environments, so the environment read
  // below tells whose listing was used.
  live->add_account("paper-main", Environment::live);
  auto owner = drive(io, router->connection_for_account(AccountId("paper-main")));
  ASSERT_TRUE(owner);
  EXPECT_EQ((*owner)->id(), "paper");
  auto none = drive(io, router->connection_for_account(AccountId("ghost")));
  EXPECT_EQ(none.error(), BrokerError::not_found("account ghost"));
  // One account's listing is the first connection's, as the whole list gives it first.
  auto listed = drive(io, router->listed_account(AccountId("paper-main")));
  // Two layers are checked: the call succeeded, and it found an account. An account nobody lists
  // is a success with an empty inside.
  ASSERT_TRUE(listed && *listed);
  EXPECT_EQ((*listed)->environment, Environment::paper);
}

TEST_F(RouterTest, AccountsSkipAFailingConnectionAndApplyAccountTypes) {
  live->fail_accounts = true;
  // The types relabel accounts that a connection lists; they do not create any. So paper-main
  // turns from paper to sim, while nobody stays unknown everywhere below.
  router->set_account_types({{"paper-main", Environment::sim}, {"nobody", Environment::live}});
  auto list = drive(io, router->accounts());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].environment, Environment::sim);
  EXPECT_EQ(router->account_environment(AccountId("paper-main")), Environment::sim);
  EXPECT_EQ(router->account_environment(AccountId("nobody")), std::nullopt);
  // One account read alone answers as the list does.
  auto one = [&](const char* id) { return drive(io, router->listed_account(AccountId(id))); };
  ASSERT_TRUE(one("paper-main") && *one("paper-main"));
  EXPECT_EQ((*one("paper-main"))->environment, Environment::sim);
  // One connection answered, so an account it does not list reads as absent, not as an error, even
  // with the other connection down.
  EXPECT_EQ(one("nobody").value(), std::nullopt);
  EXPECT_EQ(one("APEX-1").value(), std::nullopt) << "its connection did not answer";

  // Now neither connection answers. That has to be an error: an empty list would read as a trader
  // without accounts.
  paper->fail_accounts = true;
  EXPECT_EQ(drive(io, router->accounts()).error(), BrokerError::unavailable("not logged in"));
  EXPECT_EQ(one("paper-main").error(), BrokerError::unavailable("not logged in"));
}

// The map names paper-main alone. APEX-9 keeps funded, and setting types for one account must not
// reset the others to a default.
TEST_F(RouterTest, AnAccountOutsideTheTypesKeepsTheEnvironmentItsConnectionReported) {
  live->add_account("APEX-9", Environment::funded);
  router->set_account_types({{"paper-main", Environment::eval}});
  auto list = drive(io, router->accounts());
  ASSERT_TRUE(list);
  std::map<std::string, Environment> seen;
  for (const auto& a : *list) seen[a.id.text()] = a.environment;
  EXPECT_EQ(seen["APEX-9"], Environment::funded);
  EXPECT_EQ(seen["paper-main"], Environment::eval);
}

// The router finds the order on one connection and its account on another. Sending to either could
// change the wrong order, so it refuses and names both sides.
TEST_F(RouterTest, AnOrderWhoseAccountMovedIsRefusedAndNothingIsSent) {
  core::Order o;
  o.id = OrderId("o1");
  o.request.account_id = AccountId("APEX-1");
  o.status = core::OrderStatus::working;
  paper->put_order(o);  // held by paper, but its account is on the live connection
  auto permit = SendPermitForTests::make();
  // Only the quantity is changed; the two empty members leave the rest of the order alone.
  auto r = drive(io, router->modify(permit, OrderId("o1"), OrderChanges{qty(2), {}, {}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_tool_error(r.error()).message,
            "the order does not match its account: order o1 is on paper but its account APEX-1 is on "
            "rithmic-apex. Nothing sent.");
  EXPECT_TRUE(paper->modified().empty());
  EXPECT_TRUE(live->modified().empty());
}

TEST_F(RouterTest, MergesCapabilitiesAndHealth) {
  // One connection that can still trade is enough: the merged answer is read-only only if no
  // connection can send, which is also why it turns true once both are removed.
  live->read_only = true;
  auto caps = router->capabilities();
  EXPECT_FALSE(caps.read_only);
  // Compared as a vector, so the order counts: it follows the order in which the connections were
  // added.
  EXPECT_EQ(caps.environments, (std::vector<Environment>{Environment::paper, Environment::eval}));
  auto h = router->health();
  EXPECT_EQ(h.provider_id, "brokers");
  EXPECT_EQ(h.message, "2 connection(s)");
  EXPECT_EQ(h.status, core::HealthStatus::ok);
  router->remove("paper");
  router->remove("rithmic-apex");
  EXPECT_TRUE(router->capabilities().read_only);
  EXPECT_EQ(router->health().status, core::HealthStatus::disconnected);
  EXPECT_EQ(router->system().name, "none");
}

TEST_F(RouterTest, ForwardsEveryConnectionsEvents) {
  // Taken before anything is emitted, so that both events reach this subscription.
  auto sub = router->events();
  // The coroutine reads its captures through this temporary closure, which lives until the end of
  // the full expression. That is long enough because drive hands back the finished result within
  // it.
  auto got = drive(io, [&]() -> boost::asio::awaitable<std::vector<std::string>> {
    co_await yield_once();  // the forwarders take their subscriptions
    paper->emit(Disconnected{"a"});
    live->emit(Disconnected{"b"});
    std::vector<std::string> seen;
    for (int i = 0; i < 2; ++i) {
      auto ev = co_await next_event(sub);
      // std::get throws on another alternative, so the first two events must both be Disconnected.
      seen.push_back(std::get<Disconnected>(*ev).reason);
    }
    co_return seen;
  }());
  // Each connection has its own forwarder and the order between them is not part of the test, so
  // the reasons are sorted before comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

// ---- guarded sends ----

class GuardedTest : public RouterTest {
 protected:
  GuardedTest() : guarded(std::make_shared<GuardedBroker>(router)) {}
  // Marked reduce-only, which is what the sizing tests below depend on. The quantity is what the
  // caller asks for, not what is sent.
  core::OrderRequest exit_request(std::string account, core::Side side, std::int64_t n) {
    core::OrderRequest r;
    r.account_id = AccountId(std::move(account));
    r.instrument = inst("NQZ6.CME");
    r.side = side;
    r.qty = qty(n);
    r.reduce_only = true;
    return r;
  }
  std::shared_ptr<GuardedBroker> guarded;
};

// By default paper and sim accounts are open and eval accounts are off. The checks run in order,
// since each builds on the switches set before it.
TEST_F(GuardedTest, RoutingGate) {
  auto rtest = std::make_shared<FakeConnection>("rtest", "Rithmic Test", Environment::sim);
  rtest->add_account("SIM-1", Environment::sim);
  // An eval account on a sim connection: the gate goes by the account's own environment, so EVAL-1
  // starts off although SIM-1 beside it is open.
  rtest->add_account("EVAL-1", Environment::eval);
  ASSERT_TRUE(router->add(rtest));
  auto gate = [&](const char* account) {
    auto r = drive(io, guarded->check_order_entry(AccountId(account)));
    return r ? std::string("open") : r.error().display();
  };
  const std::string off = "order entry is off for this account; turn it on in Accounts";
  EXPECT_EQ(gate("paper-main"), "open");
  EXPECT_EQ(gate("SIM-1"), "open");
  EXPECT_EQ(gate("EVAL-1"), off);
  EXPECT_EQ(gate("APEX-1"), off);
  EXPECT_EQ(gate("ghost"), "account ghost is not on this connection");
  // The switch is set for a connection and an account together, and it opens EVAL-1 without
  // touching APEX-1.
  guarded->set_order_entry("rtest", "EVAL-1", true);
  EXPECT_EQ(gate("EVAL-1"), "open");
  live->read_only = true;
  EXPECT_EQ(gate("APEX-1"), off);  // the switch is asked first
  // With the switch on, the read-only connection is the next thing to stop the order, so turning
  // order entry on does not by itself allow a send.
  guarded->set_order_entry("rithmic-apex", "APEX-1", true);
  EXPECT_EQ(gate("APEX-1"), "this connection is read-only");
}

// APEX-1 is an eval account whose switch nobody has set, so the default alone must stop it before
// the connection is called.
TEST_F(GuardedTest, OrderEntryOffOnALiveAccountSendsNothing) {
  core::OrderRequest entry;
  entry.account_id = AccountId("APEX-1");
  entry.instrument = inst("NQZ6.CME");
  entry.qty = qty(1);
  auto r = drive(io, guarded->submit_exit_guarded(entry, std::nullopt));
  ASSERT_FALSE(r);
  auto e = to_tool_error(r.error());
  EXPECT_EQ(e.code, ToolErrorCode::permission_denied);
  EXPECT_EQ(e.message, "order entry is off for this account; turn it on in Accounts. Nothing sent.");
  EXPECT_TRUE(live->submitted().empty());
}

// A gate passed a moment before is decided again at the send from what it read: the
// order-entry switch as it is then. A gate passed for another account is not taken: the
// send reads its own account's.
TEST_F(GuardedTest, APassedGateIsDecidedAgainAtTheSend) {
  guarded->set_order_entry("rithmic-apex", "APEX-1", true);
  auto listed = drive(io, router->listed_account(AccountId("APEX-1")));
  ASSERT_TRUE(listed && *listed);
  auto passed = drive(io, guarded->pass_order_entry_gate(**listed));
  ASSERT_TRUE(passed) << passed.error().display();
  core::OrderRequest entry;
  entry.account_id = AccountId("APEX-1");
  entry.instrument = inst("NQZ6.CME");
  entry.qty = qty(1);
  // Offers the same pass to each of the three sends, whatever the switch or the account has become
  // since.
  const auto sent = [&](core::OrderRequest request) {
    auto r = drive(io, guarded->submit_exit_guarded(std::move(request), std::nullopt, *passed));
    return r ? std::string("sent") : r.error().display();
  };
  EXPECT_EQ(sent(entry), "sent");
  guarded->set_order_entry("rithmic-apex", "APEX-1", false);
  EXPECT_EQ(sent(entry), "order entry is off for this account; turn it on in Accounts");
  // Turned back on so that the next refusal can come only from the account. Had the pass for
  // APEX-1 been accepted for ghost, the text would differ.
  guarded->set_order_entry("rithmic-apex", "APEX-1", true);
  entry.account_id = AccountId("ghost");
  EXPECT_EQ(sent(entry), "account ghost is not on this connection");
  // Only the first of the three sends reached the connection.
  EXPECT_EQ(live->submitted().size(), 1u);
}

// An exit goes out at the smaller of what was asked and the size of the position, and only on the
// side that closes it. A sell of 3 on a long 2 is sent as 2; a buy of 5 on a short 2 is sent as 2.
// With nothing to close, it is refused.
TEST_F(GuardedTest, ExitsAreSizedToThePosition) {
  struct Case {
    std::int64_t position;
    core::Side side;
    std::int64_t asked;
    std::optional<std::int64_t> sent;  // none: refused
  };
  const Case cases[] = {
      {2, core::Side::sell, 3, 2},        // larger than the position: its size
      {2, core::Side::sell, 1, 1},        // within it: unchanged
      {-2, core::Side::buy, 5, 2},        // a short closes with a buy
      {2, core::Side::buy, 1, std::nullopt},   // the side that adds
      {0, core::Side::sell, 1, std::nullopt},  // flat
  };
  for (const auto& c : cases) {
    auto conn = std::make_shared<FakeConnection>("p2");
    conn->add_account("acct", Environment::paper);
    conn->set_position("acct", "NQZ6.CME", c.position);
    // Each case needs a fresh record, and the router refuses a second connection with the same id,
    // so the old p2 goes first. In the first case there is none to remove.
    router->remove("p2");
    ASSERT_TRUE(router->add(conn));
    auto r = drive(io, guarded->submit_exit_guarded(exit_request("acct", c.side, c.asked), std::nullopt));
    if (!c.sent) {
      ASSERT_FALSE(r) << c.position;
      EXPECT_EQ(r.error(), BrokerError::rejected("No open position for this exit to close; nothing sent."));
      EXPECT_TRUE(conn->submitted().empty());
    } else {
      ASSERT_TRUE(r) << r.error().display();
      ASSERT_EQ(conn->submitted().size(), 1u);
      EXPECT_EQ(conn->submitted()[0].qty, qty(*c.sent)) << c.position << " " << c.asked;
    }
  }
}

TEST_F(GuardedTest, AnEmptyClientOrderIdGoesAsNone) {
  core::OrderRequest entry;
  entry.account_id = AccountId("paper-main");
  entry.instrument = inst("NQZ6.CME");
  entry.qty = qty(1);
  // Set but empty, which is not the same as unset; the guard turns it into none before the
  // connection sees it.
  entry.client_order_id = "";
  ASSERT_TRUE(drive(io, guarded->submit_exit_guarded(entry, std::nullopt)));
  EXPECT_EQ(paper->submitted().at(0).client_order_id, std::nullopt);
}

// Two flattens at once on a long 2: whether the first close fills at once or is still
// working when the second reads the position, the closes total 2 and never flip it.
TEST_F(GuardedTest, TwoConcurrentFlattensNeverFlipThePosition) {
  // If the first close fills, the second finds a flat position. If it is still working, the
  // position still reads 2, and the 2 already on their way must be taken off it to leave nothing
  // for the second.
  for (bool fills_at_once : {true, false}) {
    paper->fill_market_at_once = fills_at_once;
    paper->set_position("paper-main", "NQZ6.CME", 2);
    // The record runs on across both rounds, so each round counts only what was added after this
    // point.
    auto sent_before = paper->submitted().size();
    std::vector<BrokerResult<core::Order>> results;
    // Named rather than spawned as a temporary: both coroutines read the captured references
    // through this closure, so it has to outlive them while they run.
    auto flatten = [&]() -> boost::asio::awaitable<void> {
      results.push_back(co_await guarded->submit_exit_guarded(exit_request("paper-main", core::Side::sell, 2),
                                                              std::nullopt));
    };
    // Spawning only queues the work. Both flattens are pending before the loop below runs either,
    // which is what lets them overlap.
    boost::asio::co_spawn(io, flatten(), boost::asio::detached);
    boost::asio::co_spawn(io, flatten(), boost::asio::detached);
    // A context that has run out of work stays stopped, and run_one would then return at once
    // without running anything. Clearing that state lets the second round run.
    io.restart();
    while (results.size() < 2) io.run_one();
    auto sent = paper->submitted();
    core::ExactDecimal total;
    for (auto i = sent_before; i < sent.size(); ++i) total = *total.checked_add(sent[i].qty);
    EXPECT_EQ(total, core::ExactDecimal(2)) << fills_at_once;
    // One close is sent and the other refused, in whichever order they finish.
    EXPECT_EQ(std::count_if(results.begin(), results.end(), [](auto& r) { return r.has_value(); }), 1);
  }
}

// Asks twice about one order, with its own account and with another; only the account differs, so
// the mismatch alone causes the refusal.
TEST_F(GuardedTest, OrderAccountCheck) {
  core::Order o;
  o.id = OrderId("o9");
  o.request.account_id = AccountId("paper-main");
  o.status = core::OrderStatus::working;
  paper->put_order(o);
  EXPECT_TRUE(drive(io, guarded->check_order_account(AccountId("paper-main"), OrderId("o9"))));
  auto other = drive(io, guarded->check_order_account(AccountId("APEX-1"), OrderId("o9")));
  EXPECT_EQ(other.error().display(), "the order does not match its account: order o9 belongs to account paper-main, not APEX-1");
  // An order that no connection holds is reported as not found, and no cancel is passed on.
  auto unknown = drive(io, guarded->cancel_guarded(AccountId("paper-main"), OrderId("nope")));
  EXPECT_EQ(to_tool_error(unknown.error()).message, "order nope not found");
  EXPECT_EQ(paper->cancels(), 0u);
}

// An order's quantity includes what has already filled, so the cap is fills plus position. With 1
// filled and a long 3 the cap is 4, and a request for 5 is sent as 4.
TEST_F(GuardedTest, GrowingAnExitIsCappedAtItsFillsPlusThePosition) {
  struct Case {
    std::int64_t position;
    std::int64_t to;
    std::optional<std::int64_t> sent;
  };
  // A sell stop of 3 with 1 filled.
  const Case cases[] = {{2, 5, std::nullopt}, {3, 5, 4}, {4, 5, 5}, {-2, 5, std::nullopt}, {2, 2, 2}};
  for (const auto& c : cases) {
    core::Order stop;
    // Position and target together make the id unique, so a case does not pick up a stop that an
    // earlier case left on the shared connection.
    stop.id = OrderId(fmt::format("s{}{}", c.position, c.to));
    stop.role = core::OrderRole::stop_loss;
    stop.status = core::OrderStatus::partially_filled;
    stop.request.account_id = AccountId("paper-main");
    stop.request.instrument = inst("NQZ6.CME");
    stop.request.side = core::Side::sell;
    stop.request.order_type = core::OrderType::stop;
    stop.request.qty = qty(3);
    stop.filled_qty = qty(1);
    paper->put_order(stop);
    paper->set_position("paper-main", "NQZ6.CME", c.position);
    // The modifications of earlier cases are still on record, so a refusal is shown by an
    // unchanged count, not an empty list.
    auto before = paper->modified().size();
    auto r = drive(io, guarded->modify_exit_guarded(AccountId("paper-main"), stop.id, OrderChanges{qty(c.to), {}, {}}));
    if (!c.sent) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), BrokerError::rejected("The position is no larger than this exit already; it stays as it is."));
      EXPECT_EQ(paper->modified().size(), before);
    } else {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(paper->modified().back().second.qty, qty(*c.sent)) << c.position;
    }
  }
}

}  // namespace
}  // namespace corvane::broker
