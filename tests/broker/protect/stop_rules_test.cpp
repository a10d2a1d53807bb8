// Kept stop rules: which stops are evaluated, the moves one print asks for and their
// holds, what is kept for a restart; and the manager's stop moves at a connection that
// does not move stops itself (sent, refused, handed over) and the stored setting.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "broker/drive.hpp"
#include "support/io_loop.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_market_provider.hpp"
#include "broker/fake_connection.hpp"
#include "broker/paper/market.hpp"
#include "broker/protect/kept_rules.hpp"
#include "broker/protect/manager.hpp"
#include "broker/protect/rule_prices.hpp"
#include "core/futures_roots.hpp"
#include "core/json/json.hpp"
#include "store/settings_repo.hpp"

namespace corvane::broker::protect {
namespace {

using broker::testing::drive;
using broker::testing::FakeConnection;
using core::ExactDecimal;
using core::OrderStatus;
using namespace std::chrono_literals;

ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }
// Stop and print prices in these tests go through here, so they compare as decimals without
// rounding.
core::Price px(std::string_view t) { return core::Price(dec(t)); }
const core::InstrumentId kNq = broker::testing::inst("NQZ6.CME");
// Gives the rules their tick size. A tick here is 0.25, so 8 ticks are 2 points and 12 ticks are
// 3.
const core::ContractSpec kSpec = *core::spec_from_root_table(kNq);

// A long 1 from 20,000.00 protected by a sell stop at 19,990.00: breakeven + 2 ticks
// once 8 ticks up, and a trail 8 ticks behind from 12 ticks up.
core::Order stop_order(std::string id = "s1", std::optional<std::string> broker_id = "B-1",
                       bool with_rules = true) {
  // The same order serves as the broker's record and as what the rules are given. Tests vary the
  // two ids, since rules are kept for a restart under the broker's id and moves name ours.
  core::Order o;
  o.id = core::OrderId(id);
  o.broker_order_id = std::move(broker_id);
  o.request.account_id = core::AccountId("acc");
  o.request.instrument = kNq;
  o.request.side = core::Side::sell;
  o.request.qty = core::Qty(dec("1"));
  o.request.order_type = core::OrderType::stop;
  o.request.stop_price = px("19990");
  o.request.reduce_only = true;
  o.role = core::OrderRole::stop_loss;
  o.status = OrderStatus::working;
  // The breakeven pair is trigger 8 and offset 2; the trail is distance 8, trigger 12 and step 1,
  // all in ticks. Then come the entry price, the best price (none seen yet) and whether breakeven
  // is done. Without rules the order looks like a live broker's own record.
  if (with_rules)
    o.stop_rules = core::StopRules{core::BreakevenRule{8, 2}, core::TrailRule{8, 12, 1}, px("20000"), std::nullopt,
                                   false};
  return o;
}

// The rules take the time as an argument and read no clock, so the edges of a hold can be hit to
// the millisecond.
async::MonoTime at(std::chrono::milliseconds ms) { return async::MonoTime{} + ms; }

// The print is 40 ticks above the entry, past both triggers, so it is the state of each order that
// keeps it from moving.
TEST(KeptStopRulesTest, WhichStopsAreEvaluated) {
  auto no_entry = stop_order("a");
  no_entry.stop_rules->entry_price.reset();  // the entry has not filled
  auto triggered = stop_order("b", "B-2");
  triggered.triggered_at = core::Timestamp(1);
  auto no_rules = stop_order("c", "B-3", false);
  auto pending = stop_order("d", "B-4");
  // Not yet working at the broker, so there is no stop there to move.
  pending.status = OrderStatus::pending_submit;
  for (const auto& order : {no_entry, triggered, no_rules, pending}) {
    // Fresh rules for each order, so that one case cannot hide behind another.
    KeptStopRules rules;
    rules.take_order(order);
    EXPECT_TRUE(rules.on_print(kNq, kSpec, px("20010"), at(0ms)).empty()) << order.id.text();
    // The price watcher follows the instruments listed here, so a stop that cannot move must not
    // keep one on the list.
    EXPECT_TRUE(rules.instruments().empty()) << order.id.text();
  }
}

TEST(KeptStopRulesTest, BreakevenThenTrailWithTheirHolds) {
  KeptStopRules rules;
  rules.take_order(stop_order());
  EXPECT_TRUE(rules.on_print(kNq, kSpec, px("20001"), at(0ms)).empty());  // 4 ticks: nothing yet

  // 20,002 is 8 ticks up, exactly the trigger: the move goes to the entry plus 2 ticks, 20,000.50.
  auto moves = rules.on_print(kNq, kSpec, px("20002"), at(10ms));
  ASSERT_EQ(moves.size(), 1u);
  // In order: our order id, account, instrument, the stop's price now, the price asked for, and
  // whether breakeven asked for it.
  EXPECT_EQ(moves[0], (RuleMove{core::OrderId("s1"), core::AccountId("acc"), kNq, px("19990"), px("20000.5"), true}));
  // Outstanding: no second move, but the best price follows.
  EXPECT_TRUE(rules.on_print(kNq, kSpec, px("20006"), at(20ms)).empty());
  // The stop now counts as standing at 20,000.50, and a hold of 250 ms runs from 30 to 280 ms.
  rules.moved(moves[0], at(30ms));
  EXPECT_TRUE(rules.on_print(kNq, kSpec, px("20006.25"), at(200ms)).empty());  // within 250 ms of the move

  // The trail starts from the best price seen meanwhile (20,006.25 less 8 ticks).
  moves = rules.on_print(kNq, kSpec, px("20005"), at(300ms));
  // This print alone would put the trail at 20,003. That it asks for 20,004.25 shows that prints
  // arriving during an outstanding move or a hold still raise the best price.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_FALSE(moves[0].breakeven);
  EXPECT_EQ(moves[0].from, px("20000.5"));
  EXPECT_EQ(moves[0].to, px("20004.25"));
}

TEST(KeptStopRulesTest, AFailedBreakevenIsTriedAgainAfterItsHold) {
  KeptStopRules rules;
  auto order = stop_order();
  // Without this the trail, which starts at 12 ticks, would want a move of its own at 20,003 and
  // blur what is tested.
  order.stop_rules->trail.reset();
  rules.take_order(order);
  auto moves = rules.on_print(kNq, kSpec, px("20002"), at(0ms));
  ASSERT_EQ(moves.size(), 1u);
  // A failure holds the stop for 5 s, counted from the failure at 100 ms and not from the print
  // that asked for the move. Breakeven is not marked done, so it comes back at 5,100 ms.
  rules.failed(moves[0], at(100ms));
  EXPECT_TRUE(rules.on_print(kNq, kSpec, px("20003"), at(5099ms)).empty());
  moves = rules.on_print(kNq, kSpec, px("20003"), at(5100ms));
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_TRUE(moves[0].breakeven);
}

TEST(KeptStopRulesTest, TwoStopsOfOneInstrumentMoveOnOnePrint) {
  KeptStopRules rules;
  rules.take_order(stop_order("s1", "B-1"));
  rules.take_order(stop_order("s2", "B-2"));
  // Each stop carries its own rules and its own outstanding move, so one print can ask for both.
  // The instrument is still listed once, which means one price watcher for the two.
  EXPECT_EQ(rules.on_print(kNq, kSpec, px("20002"), at(0ms)).size(), 2u);
  EXPECT_EQ(rules.instruments(), std::vector<core::InstrumentId>{kNq});
}

TEST(KeptStopRulesTest, AHandedOverStopIsLeftToItsBroker) {
  KeptStopRules rules;
  rules.take_order(stop_order());
  // Reading the snapshot clears the mark that something changed. The snapshot read later in this
  // test therefore exists only because of the handover.
  ASSERT_TRUE(rules.take_snapshot());
  auto moves = rules.on_print(kNq, kSpec, px("20002"), at(0ms));
  ASSERT_EQ(moves.size(), 1u);
  rules.handed_over(moves[0]);
  // Late enough to outlast any hold, and 40 ticks up: the rules are gone, not waiting.
  EXPECT_TRUE(rules.on_print(kNq, kSpec, px("20010"), at(10s)).empty());
  EXPECT_TRUE(rules.instruments().empty());
  auto snapshot = rules.take_snapshot();
  ASSERT_TRUE(snapshot);
  // An empty list differs from no snapshot: it says that the last rule went and that the store
  // must be overwritten.
  EXPECT_TRUE(snapshot->empty());
}

TEST(KeptStopRulesTest, WhatIsKeptForARestart) {
  KeptStopRules rules;
  rules.take_order(stop_order("s2", "B-2"));
  rules.take_order(stop_order("s1", "B-1"));
  // As text "B-10" sorts before "B-2", which tells byte order from number order. A fixed order
  // lets equal sets of rules give equal stored text.
  rules.take_order(stop_order("s3", "B-10"));
  auto snapshot = rules.take_snapshot();
  ASSERT_TRUE(snapshot);
  // By the bytes of the broker's ids, not by their numbers.
  ASSERT_EQ(snapshot->size(), 3u);
  EXPECT_EQ((*snapshot)[0].broker_order_id, "B-1");
  EXPECT_EQ((*snapshot)[1].broker_order_id, "B-10");
  EXPECT_EQ((*snapshot)[2].broker_order_id, "B-2");
  EXPECT_FALSE((*snapshot)[0].rules.best_price);

  // A print moves only the best price: nothing to write.
  EXPECT_TRUE(rules.on_print(kNq, kSpec, px("20001"), at(0ms)).empty());
  // No value means no change since the last read. Otherwise every new best price would cause a
  // write to the store.
  EXPECT_FALSE(rules.take_snapshot());
  // Breakeven done is written once the move succeeded.
  auto moves = rules.on_print(kNq, kSpec, px("20002"), at(10ms));
  ASSERT_EQ(moves.size(), 3u);
  // The first move belongs to the rule that is first in the snapshot, so the check below can look
  // at index 0.
  rules.moved(moves[0], at(20ms));
  snapshot = rules.take_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE((*snapshot)[0].rules.breakeven_done);

  // The stored form reads back.
  auto text = core::json::to_text(kept_rules_value(*snapshot));
  EXPECT_NE(text.find(R"("brokerOrderId":"B-1")"), std::string::npos) << text;
  auto back = read_kept_rules(*core::json::from_text<core::json::Value>(text));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *snapshot);
  // A value of the wrong shape comes back as an error and does not pass for an empty list.
  EXPECT_FALSE(read_kept_rules(core::json::Value("junk")));

  // After a restart the live broker's record carries no rules: they come back by its
  // broker order id, breakeven already done, and the trail follows prints from now.
  KeptStopRules restarted;
  // Restored before the order is seen: the rules wait under the broker's id until an order with
  // that id is taken.
  restarted.restore({back->front()});
  auto seen_again = stop_order("s1", "B-1", false);
  // Where the breakeven move had left the stop before the restart.
  seen_again.request.stop_price = px("20000.5");
  restarted.take_order(seen_again);
  // 8 ticks up would trigger breakeven again if it were not remembered as done, and the trail
  // needs 12.
  EXPECT_TRUE(restarted.on_print(kNq, kSpec, px("20002"), at(0ms)).empty());
  moves = restarted.on_print(kNq, kSpec, px("20003"), at(10ms));
  // At 12 ticks up the trail asks for 20,003 less 2 points, 20,001. This is above the stop at
  // 20,000.50, so the move tightens it.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_FALSE(moves[0].breakeven);
  EXPECT_EQ(moves[0].to, px("20001"));

  // A stop that triggers is no longer evaluated; its rule stays until it is final.
  seen_again.triggered_at = core::Timestamp(5);
  restarted.take_order(seen_again);
  EXPECT_TRUE(restarted.instruments().empty());
  // Taking the triggered order does not have to count as a change, so one is forced here to be
  // able to look at what is still kept.
  restarted.mark_changed();
  EXPECT_EQ(restarted.take_snapshot()->size(), 1u);
  // A final status ends the rule, and that counts as a change without any help.
  seen_again.status = OrderStatus::filled;
  restarted.take_order(seen_again);
  EXPECT_TRUE(restarted.take_snapshot()->empty());
}

// The manager's stop moves over a connection that does not move stops itself.
class StopMoveTest : public ::testing::Test {
 protected:
  StopMoveTest()
      : pool(1), clock(std::make_shared<async::FakeClock>()), conn(std::make_shared<FakeConnection>("live")),
        state(std::make_shared<ProtectionState>(clock)) {
    // The connection and the kept rules are given the same order. If only one had it, a move would
    // have no order to change or no rule to start from.
    conn->add_account("acc", core::Environment::paper);
    conn->set_position("acc", "NQZ6.CME", 1);
    conn->put_order(stop_order());
    state->set_audit_sink([this](const host::ToolCallRecord& r) { rows.push_back(r); });
    state->set_note_sink([this](const ProtectionNote& n) { notes.push_back(n); });
    manager = std::make_shared<ProtectionManager>(std::make_shared<GuardedBroker>(conn), state);
    manager->kept_rules().take_order(stop_order());
  }
  // Ends the pool's thread before the members are destroyed.
  ~StopMoveTest() override { pool.join(); }
  // Asks the rules for the breakeven move to 20,000.50 and sends nothing. From here on the move is
  // outstanding, so a test has to pass it to move_stop before it can expect another.
  RuleMove first_move() {
    auto moves = manager->kept_rules().on_print(kNq, kSpec, px("20002"), clock->now());
    EXPECT_EQ(moves.size(), 1u);
    return moves.at(0);
  }
  // Reads the connection's record, not the kept rules, so it shows what really reached the broker.
  core::Price stop_price() { return *conn->order(core::OrderId("s1"))->request.stop_price; }

  boost::asio::io_context io;
  async::BlockingPool pool;
  std::shared_ptr<async::FakeClock> clock;
  std::shared_ptr<FakeConnection> conn;
  std::shared_ptr<ProtectionState> state;
  std::shared_ptr<ProtectionManager> manager;
  std::vector<host::ToolCallRecord> rows;
  std::vector<ProtectionNote> notes;
};

TEST_F(StopMoveTest, AMoveIsSentAndRecorded) {
  drive(io, manager->move_stop(first_move()));
  EXPECT_EQ(stop_price(), px("20000.5"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tool, "orders.protect");
  // The instrument is shortened to its symbol, and the price has a thousands separator and two
  // decimals.
  EXPECT_EQ(rows[0].summary, "NQZ6: Moved the stop to breakeven, 20,000.50");
  // Compared as text, which also fixes the order of the keys and that prices are numbers, not
  // strings.
  EXPECT_EQ(core::json::to_text(rows[0].input.as_object().find("steps")->as_array().at(0)),
            R"({"action":"move","from":19990,"orderId":"s1","role":"stop_loss","rule":"breakeven","to":20000.5})");
  EXPECT_EQ(rows[0].input.as_object().find("mode")->as_string(), "rules");
  EXPECT_TRUE(notes.empty());  // a move that worked publishes no note
}

TEST_F(StopMoveTest, ARefusedMoveStaysAndSaysSo) {
  // Modifies of this order id are turned down; other calls are not affected.
  conn->refuse_modify = {"s1"};
  drive(io, manager->move_stop(first_move()));
  EXPECT_EQ(stop_price(), px("19990"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text,
            "Could not move the stop to breakeven (20,000.50): Order is locked. It stays at 19,990.00");
  EXPECT_EQ(notes[0].tone, "err");
  ASSERT_EQ(rows.size(), 1u);
  // The shared call id lets a reader get from the note to its audit row.
  EXPECT_EQ(rows[0].call_id, notes[0].call_id);
  EXPECT_EQ(rows[0].status, host::ToolCallStatus::error);
  // Held 5 s, then breakeven again.
  EXPECT_TRUE(manager->kept_rules().on_print(kNq, kSpec, px("20003"), clock->now()).empty());
  clock->advance(5s);
  EXPECT_EQ(manager->kept_rules().on_print(kNq, kSpec, px("20003"), clock->now()).size(), 1u);
}

TEST_F(StopMoveTest, AConnectionThatMovesItsOwnStopsTakesThemOver) {
  // The connection now says that it moves stops itself, so the same call hands the rules over. It
  // changes no price and writes no row, and the kept rules let go of the stop so that two sides
  // never move it.
  conn->stop_rules = true;
  drive(io, manager->move_stop(first_move()));
  EXPECT_EQ(stop_price(), px("19990"));
  EXPECT_TRUE(conn->modified().empty());
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(manager->kept_rules().instruments().empty());
}

TEST_F(StopMoveTest, PrintsReachTheRulesWhileTheirStopIsWatched) {
  auto router = std::make_shared<market::MarketRouter>();
  auto fake = std::make_shared<corvane::testing::ScriptedMarketProvider>("rithmic-fake");
  router->add_provider(fake);
  auto tasks = manager->spawn(io.get_executor());
  // The watcher runs beside the manager's own tasks: it feeds prints to the kept rules, and the
  // moves they ask for must still be sent for the stop price to change.
  tasks.push_back(async::spawn(io.get_executor(), watch_rule_prices(manager, router, clock), "w"));
  // A print pushed before the watcher subscribes would reach nobody, so the feed has to be there
  // first.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return fake->print_feeds("NQZ6.CME") == 1; }));
  fake->push_print("NQZ6.CME", corvane::testing::print_at(1'000, 20002));
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return stop_price() == px("20000.5"); }));

  // Once the stop has ended, its instrument's watcher goes at the next pass.
  auto ended = stop_order();
  ended.status = OrderStatus::cancelled;
  manager->kept_rules().take_order(ended);
  // The watcher compares its feeds with the rules' instruments once a pass, so time must go on by
  // one pass before the feed is dropped.
  clock->advance(kRulePricesPass);
  corvane::testing::run_ready(io);
  // A false return means that no one took the print.
  EXPECT_FALSE(fake->push_print("NQZ6.CME", corvane::testing::print_at(2'000, 20010)));
  // The tasks hold shared pointers to the manager, the router and the clock; running the loop once
  // more lets them unwind here and not during teardown.
  for (auto& t : tasks) t.abort();
  corvane::testing::run_ready(io);
}

TEST_F(StopMoveTest, TheRulesAreStoredAndReadBack) {
  auto db = store::Store::open_temp();
  ASSERT_TRUE(db) << db.error().to_string();
  // Database work blocks, so the manager is given the pool to run it on.
  manager->set_rule_store(*db, &pool);
  drive(io, manager->persist_rules());
  auto stored = store::SettingsRepo(*db).get(kStopRulesKey);
  ASSERT_TRUE(stored && *stored);
  // The rule is stored under the account and the broker's order id; our own id "s1" is not in it.
  // No print has come yet, so there is no best price either.
  EXPECT_EQ(core::json::to_text(**stored),
            R"([{"accountId":"acc","brokerOrderId":"B-1","rules":{"breakeven":{"offsetTicks":2,"triggerTicks":8},)"
            R"("breakevenDone":false,"entryPrice":20000,"trail":{"distanceTicks":8,"stepTicks":1,"triggerTicks":12}}}])");

  auto restarted = std::make_shared<ProtectionManager>(std::make_shared<GuardedBroker>(conn), state);
  restarted->set_rule_store(*db, &pool);
  drive(io, restarted->restore_rules());
  // The order arrives without rules, so its instrument can be listed only if the stored rules were
  // matched by the broker's id.
  restarted->kept_rules().take_order(stop_order("s1", "B-1", false));
  EXPECT_EQ(restarted->kept_rules().instruments(), std::vector<core::InstrumentId>{kNq});
}

// One write a round, whatever the changes in it; a failing store is told once a round
// and the next round after it recovers writes the rules as they are then.
TEST_F(StopMoveTest, TheRulesAreWrittenOnceARoundAndAgainAfterAFailedOne) {
  auto db = store::Store::open_temp();
  ASSERT_TRUE(db) << db.error().to_string();
  manager->set_rule_store(*db, &pool);
  // Works on the store behind the manager's back. A failed assertion leaves only this lambda, not
  // the test.
  const auto exec = [&](std::string_view sql) {
    auto c = db->conn();
    ASSERT_TRUE(c);
    auto r = (*c)->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().to_string();
  };
  // Tells a missing row ("none") from a row with an empty list ("[]"); the end of the test depends
  // on the difference.
  const auto row = [&]() -> std::string {
    auto v = store::SettingsRepo(*db).get(kStopRulesKey);
    return v && *v ? core::json::to_text(**v) : "none";
  };
  // The broker's ids in stored order, each followed by a space, or an empty string when there is
  // no row.
  const auto ids = [&] {
    std::string out;
    auto v = store::SettingsRepo(*db).get(kStopRulesKey);
    if (!v || !*v) return out;
    const auto rules = read_kept_rules(**v);
    for (const auto& r : rules.value()) out += r.broker_order_id + " ";
    return out;
  };
  auto& kept = manager->kept_rules();
  // The fixture has already taken B-1, so this round has three new rules and one write for all of
  // them.
  kept.take_order(stop_order("s2", "B-2"));
  kept.take_order(stop_order("s3", "B-3"));
  drive(io, manager->persist_rules());
  EXPECT_EQ(ids(), "B-1 B-2 B-3 ");
  // No change since: the next round writes nothing (the row taken away stays away).
  exec("DELETE FROM settings");
  drive(io, manager->persist_rules());
  EXPECT_EQ(row(), "none");

  // Inserts now fail while reads still work, so the row can be checked as before.
  exec("CREATE TRIGGER no_writes BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  corvane::testing::LogCapture log;
  auto filled = stop_order("s2", "B-2");
  filled.status = OrderStatus::filled;
  // A filled stop loses its rule, which gives the next round something to write.
  kept.take_order(filled);
  drive(io, manager->persist_rules());
  EXPECT_EQ(log.lines_with("cannot keep the stop rules; trying again").size(), 1u);
  // A second change while the store is failing; it must not be lost, nor may it bring back the
  // earlier set.
  kept.take_order(stop_order("s4", "B-4"));
  drive(io, manager->persist_rules());
  EXPECT_EQ(log.lines_with("cannot keep the stop rules; trying again").size(), 2u);
  EXPECT_EQ(row(), "none");
  exec("DROP TRIGGER no_writes");
  // Nothing changed since the last failed round, yet this one writes: a failed write leaves the
  // change pending. B-2 is gone and B-4 is there, so what is written is the state now and not the
  // set that failed first.
  drive(io, manager->persist_rules());
  EXPECT_EQ(ids(), "B-1 B-3 B-4 ");
  EXPECT_EQ(log.lines_with("cannot keep the stop rules").size(), 2u);

  // The last rule gone: an empty list, written once.
  for (const char* n : {"1", "3", "4"}) {
    // The ids have to match the earlier orders, as a final status ends only the rule of its own
    // order.
    auto done = stop_order(std::string("s") + n, std::string("B-") + n);
    done.status = OrderStatus::cancelled;
    kept.take_order(done);
  }
  drive(io, manager->persist_rules());
  // Without this write the stored rules would outlive their stops and come back at a restart.
  EXPECT_EQ(row(), "[]");
  exec("DELETE FROM settings");
  drive(io, manager->persist_rules());
  EXPECT_EQ(row(), "none");
}

}  // namespace
}  // namespace corvane::broker::protect
