/*
 * Builds the value helpers and the fixture that the copy tests share. The fixture joins two fake
 * connections in a router, wraps that in a guard, and from the guard makes the order service and
 * the mirror, whose follower calls land in a list for tests to inspect. Groups go in through the
 * mirror's book, which stays in memory until a test attaches a store. Asynchronous calls are
 * driven on the fixture's own io context, while store work gets a separate thread pool.
 */
#pragma once
// The copy tests' small world: an order service over two fake connections, "paper"
// (P1 ... P4, no order-entry switch needed) and "live" (L1 with order entry on, L2 off),
// a copy book on a temporary store, and the follower calls the mirror records.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "broker/copy/manage.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/drive.hpp"
#include "broker/fake_connection.hpp"
#include "broker/copying_orders.hpp"
#include "broker/orders/service.hpp"
#include "broker/paper/market.hpp"
#include "broker/router.hpp"
#include "store/store.hpp"

namespace corvane::broker::copy::testing {

using broker::testing::drive;

// The text must be a valid decimal, as the result is dereferenced unchecked.
inline core::ExactDecimal dec(std::string_view text) { return *core::parse_decimal_text(text); }
// Both the fake clock's start and the default group stamps, so a test that needs a distinguishable
// time has to shift one of them.
inline const core::Timestamp kT0 = *core::Timestamp::parse("2026-12-16T15:00:00Z");

inline CopyFollower follower(std::string account, std::string_view multiplier = "1",
                             std::optional<std::string_view> fixed = std::nullopt) {
  CopyFollower f;
  f.account_id = std::move(account);
  f.multiplier = dec(multiplier);
  if (fixed) f.fixed_qty = dec(*fixed);
  return f;
}

// Groups are off unless the caller passes true, and an off group is not found by its leader.
inline CopyGroup group(std::string id, std::string leader, std::vector<CopyFollower> followers, bool enabled = false) {
  CopyGroup g;
  g.id = std::move(id);
  // Uses g.id because the parameter id has already been moved from.
  g.name = "Group " + g.id;
  g.leader_id = core::AccountId(std::move(leader));
  g.followers = std::move(followers);
  g.enabled = enabled;
  g.created_at = kT0;
  g.updated_at = kT0;
  return g;
}

// A leader's working NQ buy limit of 1 at 20000 with its bracket (stop 19990, target 20030).
inline core::Order bracketed_leader_limit(std::string id, std::string account) {
  core::Order leader;
  leader.id = core::OrderId(std::move(id));
  leader.request.account_id = core::AccountId(std::move(account));
  leader.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  leader.request.side = core::Side::buy;
  leader.request.qty = core::Qty(dec("1"));
  leader.request.order_type = core::OrderType::limit;
  leader.request.limit_price = core::Price(dec("20000"));
  core::Bracket bracket;
  bracket.stop_loss = core::Price(dec("19990"));
  bracket.take_profit = core::Price(dec("20030"));
  leader.request.bracket = bracket;
  leader.status = core::OrderStatus::working;
  return leader;
}

// Each test gets a fresh set of these objects, so orders, groups and recorded calls don't carry
// over.
class CopyFixture : public ::testing::Test {
 protected:
  CopyFixture()
      : paper(std::make_shared<broker::testing::FakeConnection>("paper")),
        live(std::make_shared<broker::testing::FakeConnection>("live", "Rithmic 01", core::Environment::live)) {
    for (auto id : {"P1", "P2", "P3", "P4"}) paper->add_account(id, core::Environment::paper);
    for (auto id : {"L1", "L2"}) live->add_account(id, core::Environment::live);
    paper->fill_market_at_once = false;
    router = BrokerRouter::create(io.get_executor());
    // EXPECT is used because the fatal ASSERT macros can't be used in a constructor.
    EXPECT_TRUE(router->add(paper));
    EXPECT_TRUE(router->add(live));
    auto guarded = std::make_shared<GuardedBroker>(router);
    // Only L1 is switched on; L2 is left alone so that tests have a live account whose orders the
    // guard holds back.
    guarded->set_order_entry("live", "L1", true);
    market->set_contract(nq());
    auto made = broker::make_copying_orders(guarded, clock, market);
    service = std::move(made.service);
    copy_mirror = std::move(made.mirror);
    // Records are appended in the order the mirror reports them, so tests can check the sequence
    // as well as the content.
    copy_mirror->set_call_observer([this](const host::ToolCallRecord& r) { calls.push_back(r); });
  }
  // Members are destroyed in reverse order, so db goes before pool. Joining here lets running
  // store work finish while the store still exists.
  ~CopyFixture() override { pool.join(); }

  static core::ContractSpec nq() {
    core::ContractSpec spec;
    spec.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    spec.tick_size = core::Price(dec("0.25"));
    spec.price_decimals = 2;
    return spec;
  }
  // Keeps the book on a temporary store.
  store::Store& use_store() {
    auto s = store::Store::open_temp();
    EXPECT_TRUE(s) << s.error().to_string();
    // The store is moved into the fixture before the book is given a reference to it; a reference
    // to the local would dangle on return. Attaching doesn't load, so rows already there aren't
    // read.
    db.emplace(std::move(*s));
    copy_mirror->book().set_store(*db, &pool, clock);
    return *db;
  }
  // Needs use_store() first. A failed ASSERT leaves only this helper, and the calling test carries
  // on.
  void exec(std::string_view sql) {
    auto c = db->conn();
    ASSERT_TRUE(c);
    auto r = (*c)->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().to_string();
  }
  AccountNames names() {
    auto n = drive(io, copy_accounts(*copy_mirror));
    EXPECT_TRUE(n) << n.error().message;
    // ASSERT needs a void function, so a failure is recorded and an empty result returned.
    return n ? *n : AccountNames{};
  }
  // Replaces the whole list, so groups left out of the argument are gone afterwards.
  void set_groups(std::vector<CopyGroup> groups) {
    auto r = drive(io, copy_mirror->book().replace(std::move(groups)));
    ASSERT_TRUE(r) << r.error();
  }
  // A working order on the paper connection.
  core::Order put(std::string id, std::string account, core::OrderRole role = core::OrderRole::entry,
                  core::OrderStatus status = core::OrderStatus::working) {
    // The order goes straight onto the fake connection and not through the service, so setting it
    // up doesn't place copies.
    core::Order o;
    o.id = core::OrderId(std::move(id));
    o.request.account_id = core::AccountId(std::move(account));
    o.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    o.request.side = core::Side::buy;
    o.request.qty = core::Qty(dec("2"));
    o.request.order_type = core::OrderType::limit;
    o.request.limit_price = core::Price(dec("20600"));
    o.role = role;
    o.status = status;
    paper->put_order(o);
    return o;
  }

  // Declared first and so destroyed last, because the router is built on its executor.
  boost::asio::io_context io;
  async::BlockingPool pool{2};
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>(kT0);
  std::shared_ptr<paper::ScriptedMarket> market = std::make_shared<paper::ScriptedMarket>();
  std::shared_ptr<broker::testing::FakeConnection> paper, live;
  std::shared_ptr<BrokerRouter> router;
  std::shared_ptr<orders::OrderService> service;
  std::shared_ptr<CopyMirror> copy_mirror;  // shares the service's ownership
  // Empty until use_store(); helpers that touch it before then have no store to work on.
  std::optional<store::Store> db;
  std::vector<host::ToolCallRecord> calls;
};

}  // namespace corvane::broker::copy::testing
