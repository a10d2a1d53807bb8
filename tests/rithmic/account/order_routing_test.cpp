// The order paths of a Rithmic login against the fake order plant: submission with its
// guards against sending twice, the settlement of held-back reports, bracket legs,
// cancel and modify, and orders that end while the plant is away.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "rithmic/broker_on_fake.hpp"
#include "rithmic/account/order_routing.hpp"
#include "rithmic/proto/order.pb.h"

namespace corvane::rithmic {
namespace {
using namespace std::chrono_literals;
using P = core::ConnectionPhase;
using S = core::OrderStatus;
using testing::run_ready;

class OrdersOnFake : public BrokerOnFake {
 protected:
  void SetUp() override {
    BrokerOnFake::SetUp();
    log_in();
  }

  // The login of `make` with the guards of `login_guards`, live, its account and events.
  void log_in() {
    make("Rithmic Test", login_guards);
    session->request_rules().set_paper_routing(true);
    open_and_wait_live();
    account = run(broker->accounts())->front().id;
    events.emplace(broker->events());
  }

  core::OrderRequest limit(std::string tag, double price = 20990.0) {
    core::OrderRequest r;
    r.account_id = account;
    r.instrument = *core::InstrumentId::from_str("NQH7.CME-RITHMIC");  // the front month on the fixture's date
    r.side = core::Side::buy;
    r.qty = core::Qty(1);
    r.order_type = core::OrderType::limit;
    r.limit_price = core::Price(*core::decimal_from_f64(price));
    if (!tag.empty()) r.client_order_id = std::move(tag);
    return r;
  }

  broker::BrokerResult<core::Order> submit(core::OrderRequest r) {
    return run(submit_order(broker, std::move(r), std::nullopt));
  }

  // Spawns a submission; its result once it ends.
  std::future<broker::BrokerResult<core::Order>> start(core::OrderRequest r) {
    return boost::asio::co_spawn(io, submit_order(broker, std::move(r), std::nullopt), boost::asio::use_future);
  }

  // Every order event so far.
  std::vector<core::Order> order_events() {
    std::vector<core::Order> out;
    while (auto e = events->try_recv())
      if (auto* event = std::get_if<broker::BrokerEvent>(&*e))
        if (auto* o = std::get_if<core::Order>(event)) out.push_back(*o);
    return out;
  }

  std::size_t sent(int template_id) const { return fake.requests(template_id).size(); }

  core::AccountId account;
  std::optional<async::Receiver<broker::BrokerEvent>> events;
  std::shared_ptr<SendGuards> login_guards;
};

TEST_F(OrdersOnFake, ALimitOrderGoesWorkingThenCancelled) {
  auto placed = submit(limit("x1"));
  ASSERT_TRUE(placed) << placed.error().display();
  EXPECT_EQ(placed->request.client_order_id, "x1");
  ASSERT_TRUE(until([&] { return broker->order(placed->id) && broker->order(placed->id)->status == S::working; }));

  // The same client order id again answers the order placed the first time.
  auto again = submit(limit("x1"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, placed->id);
  EXPECT_EQ(sent(312), 1u);

  auto cancelled = run(cancel_order(broker, placed->id));
  ASSERT_TRUE(cancelled) << cancelled.error().display();
  EXPECT_EQ(cancelled->status, S::pending_cancel);
  ASSERT_TRUE(until([&] { return broker->order(placed->id)->status == S::cancelled; }));
  // Cancelling a finished order sends nothing.
  EXPECT_TRUE(run(cancel_order(broker, placed->id)));
  EXPECT_EQ(sent(316), 1u);
}

TEST_F(OrdersOnFake, AnEntryWithABracketPublishesTheEntryThenItsLegs) {
  auto r = limit("b1");
  r.bracket = core::Bracket{};
  r.bracket->stop_ticks = 8;
  r.bracket->target_ticks = 16;
  auto placed = submit(r);
  ASSERT_TRUE(placed) << placed.error().display();
  EXPECT_EQ(sent(330), 1u);
  EXPECT_EQ(sent(312), 0u);
  const auto published = order_events();
  ASSERT_GE(published.size(), 3u);
  EXPECT_EQ(published[0].id, placed->id);
  EXPECT_EQ(published[1].id.text(), placed->id.text() + "-sl");
  EXPECT_EQ(published[2].id.text(), placed->id.text() + "-tp");
  EXPECT_EQ(published[1].status, S::held);
  EXPECT_EQ(published[1].request.stop_price, core::Price(*core::decimal_from_f64(20988.0)));
  EXPECT_EQ(published[2].request.limit_price, core::Price(*core::decimal_from_f64(20994.0)));
  EXPECT_TRUE(published[1].request.reduce_only);

  // A held leg of a working entry cannot be cancelled alone; nothing is sent.
  auto leg = run(cancel_order(broker, published[1].id));
  ASSERT_FALSE(leg);
  EXPECT_EQ(leg.error().kind, broker::BrokerError::Kind::unsupported);
  EXPECT_EQ(sent(316), 0u);
}

TEST_F(OrdersOnFake, NoAnswerIsNeverSentAgainUntilAHistoryShowsItIsNotThere) {
  fake.stall(312);
  auto first = start(limit("u1"));
  ASSERT_TRUE(until([&] { return sent(312) == 1; }));
  run_ready(io);
  advance(20s);
  ASSERT_TRUE(until([&] { return first.wait_for(0s) == std::future_status::ready; }));
  auto failed = first.get();
  ASSERT_FALSE(failed);
  const auto text = unconfirmed_send_text(limit("u1").restatement());
  EXPECT_EQ(failed.error(), broker::BrokerError::sent_unknown(text));
  EXPECT_EQ(broker->health().status, core::HealthStatus::degraded);

  // The same order again meets the unconfirmed send and is not sent; so does the same
  // intent without a client order id (a plain retry gets a fresh tag), while a different
  // size is another order.
  EXPECT_EQ(submit(limit("u1")).error(), broker::BrokerError::sent_unknown(text));
  EXPECT_EQ(submit(limit("")).error(), broker::BrokerError::rejected(order_in_doubt_text()));
  EXPECT_EQ(sent(312), 1u);
  auto two = limit("");
  two.qty = core::Qty(2);
  auto other = start(two);
  ASSERT_TRUE(until([&] { return sent(312) == 2; }));
  advance(20s);
  ASSERT_TRUE(until([&] { return other.wait_for(0s) == std::future_status::ready; }));

  // 120 s alone do not release the tag: no order history has been read since. The plain
  // retry's hold ends with the window.
  advance(121s);
  EXPECT_EQ(submit(limit("u1")).error(), broker::BrokerError::sent_unknown(text));

  // A reconnect reads the history, which has no order of that tag: it may go again.
  fake.stall(312, false);
  fake.drop(InfraType::order);
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(broker->connection().phase().state); }));
  advance(1s);
  ASSERT_TRUE(until([&] { return broker->connection().phase() == P{P::Live{}}; }));
  auto resent = submit(limit("u1"));
  ASSERT_TRUE(resent) << resent.error().display();
  EXPECT_EQ(sent(312), 3u);
}

TEST_F(OrdersOnFake, TwoSendsOfOneTagAtOnceSendOne) {
  fake.stall(312);
  auto first = start(limit("c1"));
  ASSERT_TRUE(until([&] { return sent(312) == 1; }));
  auto second = submit(limit("c1"));
  EXPECT_EQ(second.error(), broker::BrokerError::rejected("This order is being sent already."));
  EXPECT_EQ(sent(312), 1u);
  fake.stall(312, false);
  advance(20s);
  ASSERT_TRUE(until([&] { return first.wait_for(0s) == std::future_status::ready; }));
}

TEST_F(OrdersOnFake, AnAnswerWithoutAnOrderIdBlocksAnImmediateRetry) {
  fake.orders().set_faults({.answer_without_ids = true});
  using Two = std::pair<broker::BrokerResult<core::Order>, broker::BrokerResult<core::Order>>;
  // Both in one task, so Rithmic's reports of the order cannot come in between.
  auto both = run([](std::shared_ptr<RithmicBroker> b, core::OrderRequest r) -> boost::asio::awaitable<Two> {
    auto first = co_await submit_order(b, r, std::nullopt);
    auto second = co_await submit_order(b, r, std::nullopt);
    co_return Two{std::move(first), std::move(second)};
  }(broker, limit("n1")));
  EXPECT_EQ(both.first.error(), broker::BrokerError::sent_unknown(
                                    "Rithmic took the order but sent no order id; it shows here once Rithmic reports it."));
  EXPECT_EQ(both.second.error(), broker::BrokerError::sent_unknown(unconfirmed_send_text(limit("n1").restatement())));
  EXPECT_EQ(sent(312), 1u);
  // Rithmic's own report brings the order in under its tag; the same order again is it.
  ASSERT_TRUE(until([&] { return !run(broker->orders(account))->empty(); }));
  auto again = submit(limit("n1"));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(sent(312), 1u);
}

// What a store would keep of the unconfirmed sends, held in memory.
class HeldSends final : public SendKeeper {
 public:
  boost::asio::awaitable<void> keep(KeptSend send) override {
    sends.push_back(std::move(send));
    co_return;
  }
  std::vector<KeptSend> sends;
};

// A login whose guards keep their unconfirmed sends, and a restart that gives them to
// the next run's guards.
class InDoubtAcrossRestart : public OrdersOnFake {
 protected:
  InDoubtAcrossRestart() {
    registry.set_keeper(kept);
    login_guards = registry.of(rithmic_connection_id("Rithmic Test").id);
  }

  // The broker and its session stop as a run's do at its end, in a few seconds of the
  // clock at most, and a new login comes with the next run's guards.
  void restart() {
    broker->stop();
    auto stopped = boost::asio::co_spawn(io, session->stop(), boost::asio::use_future);
    for (int i = 0; i < 10 && stopped.wait_for(0s) != std::future_status::ready; ++i) {
      testing::run_until(io, [&] { return stopped.wait_for(0s) == std::future_status::ready; }, 50ms);
      advance(1s);
    }
    ASSERT_EQ(stopped.wait_for(0s), std::future_status::ready);
    broker.reset();
    session.reset();
    events.reset();
    SendGuardRegistry next;
    next.restore(kept->sends);
    login_guards = next.of(rithmic_connection_id("Rithmic Test").id);
    log_in();
  }

  std::shared_ptr<HeldSends> kept = std::make_shared<HeldSends>();
  SendGuardRegistry registry;
};

TEST_F(InDoubtAcrossRestart, APlainRetryIsHeldBackAfterARestartUntilTheWindowEnds) {
  // Rithmic takes the order, then the plant closes before its answer.
  fake.orders().set_faults({.close_plant = fake_rithmic::OrderFaults::Close::before_answer});
  auto unknown = submit(limit(""));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, broker::BrokerError::Kind::sent_unknown);
  fake.orders().set_faults({});
  ASSERT_EQ(kept->sends.size(), 1u);
  const auto mark = kept->sends.front();
  EXPECT_EQ(mark.connection, rithmic_connection_id("Rithmic Test").id);
  EXPECT_EQ(mark.account, account.text());
  EXPECT_EQ(mark.send.intent, order_intent(limit("")));
  EXPECT_EQ(mark.send.at, clock->utc_now());
  const auto intent = intent_parts(mark.send.intent);
  ASSERT_TRUE(intent);
  EXPECT_EQ(intent_text(*intent), mark.send.intent);

  advance(10s);
  restart();
  // After the restart the order history shows Rithmic has it: the retry is refused and
  // told which order is working; nothing is sent.
  ASSERT_TRUE(until([&] { return !run(broker->orders(account))->empty(); }));
  const auto working = run(broker->orders(account))->front();
  ASSERT_EQ(working.status, S::working);
  const auto refused = submit(limit(""));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            broker::BrokerError::rejected(order_in_doubt_text() + " It is working at Rithmic as order " +
                                          working.id.text() + "."));
  EXPECT_EQ(sent(312), 1u);

  // 119 s after the send it still holds; at 120 s the plain retry goes out.
  const auto since_send = [&] { return std::chrono::nanoseconds(clock->utc_now().ns - mark.send.at.ns); };
  ASSERT_LT(since_send(), 119s);
  advance(119s - since_send());
  EXPECT_EQ(submit(limit("")).error().kind, broker::BrokerError::Kind::rejected);
  EXPECT_EQ(sent(312), 1u);
  advance(1s);
  auto resent = submit(limit(""));
  ASSERT_TRUE(resent) << resent.error().display();
  EXPECT_EQ(sent(312), 2u);
}

TEST(SendGuardRegistryTest, RestoredSendsCountUntilTheirWindowEnds) {
  const core::Timestamp sent{1'000'000'000'000};
  SendGuardRegistry registry;
  registry.restore({KeptSend{"rithmic-test", "acc", UnconfirmedSend{"ord_1", "BUY 1 NQZ6", sent, true, "NQZ6|buy|1"}},
                    KeptSend{"rithmic-test", "acc", UnconfirmedSend{"acc-7-legs", "legs", sent}}});
  auto guards = registry.of("rithmic-test");
  const auto at = [&](std::int64_t seconds) { return core::Timestamp{sent.ns + seconds * 1'000'000'000}; };
  EXPECT_EQ(guards->in_doubt_intent("acc", "NQZ6|buy|1", at(119)), "ord_1");
  EXPECT_FALSE(guards->in_doubt_intent("acc", "NQZ6|buy|1", at(120)));
  EXPECT_FALSE(guards->in_doubt_intent("acc", "NQZ6|buy|2", at(1)));
  EXPECT_FALSE(guards->in_doubt_intent("other", "NQZ6|buy|1", at(1)));
  // No history of this run was read yet: the references block past the window too,
  // until one is.
  EXPECT_TRUE(guards->blocking("acc", "ord_1", at(200)));
  EXPECT_TRUE(guards->blocking("acc", "acc-7-legs", at(200)));
  EXPECT_EQ(guards->recent_unconfirmed(at(60)), 2u);
  guards->history_read("acc");
  EXPECT_FALSE(guards->blocking("acc", "ord_1", at(200)));
  // Another connection's guards know nothing of them.
  EXPECT_FALSE(registry.of("rithmic-01")->in_doubt_intent("acc", "NQZ6|buy|1", at(1)));
  EXPECT_FALSE(intent_parts("NQZ6|buy"));
  EXPECT_FALSE(intent_parts("|buy|1"));
}

TEST_F(OrdersOnFake, AnOrderFilledWhileThePlantWasAwayShowsFilledWithOneFill) {
  auto placed = submit(limit("f1"));
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_TRUE(until([&] { return broker->order(placed->id)->status == S::working; }));
  fake.drop(InfraType::order);
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(broker->connection().phase().state); }));
  ASSERT_FALSE(fake.orders().fill(*placed->broker_order_id));
  order_events();
  std::size_t fills = 0;
  advance(1s);
  ASSERT_TRUE(until([&] { return broker->connection().phase() == P{P::Live{}}; }));
  ASSERT_TRUE(until([&] { return broker->order(placed->id)->status == S::filled; }));
  while (auto e = events->try_recv())
    if (auto* event = std::get_if<broker::BrokerEvent>(&*e)) fills += std::holds_alternative<core::Fill>(*event);
  EXPECT_EQ(fills, 1u);
  // Within today's trade date (the clock stands in the morning, the session opened at 18:00).
  auto listed = run(broker->fills(account, core::Timestamp{clock->utc_now().ns - 1'800'000'000'000}));
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_EQ(listed->size(), 1u);
}

TEST_F(OrdersOnFake, AnExitMatchingAWorkingExitGoesOutWithItAsOnePair) {
  auto stop = limit("s1");
  stop.side = core::Side::sell;
  stop.order_type = core::OrderType::stop;
  stop.limit_price.reset();
  stop.stop_price = core::Price(*core::decimal_from_f64(20900.0));
  stop.reduce_only = true;
  auto placed = submit(stop);
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_TRUE(until([&] { return broker->order(placed->id)->status == S::working; }));

  auto target = limit("x1", 21100.0);
  target.side = core::Side::sell;
  target.reduce_only = true;
  // The link waits in 10 ms steps for the stop's cancel to show: the clock moves with it.
  auto pending = start(target);
  for (int i = 0; i < 100 && pending.wait_for(0s) != std::future_status::ready; ++i) {
    testing::run_until(io, [&] { return pending.wait_for(0s) == std::future_status::ready; }, 50ms);
    advance(10ms);
  }
  ASSERT_EQ(pending.wait_for(0s), std::future_status::ready);
  auto linked = pending.get();
  ASSERT_TRUE(linked) << linked.error().display();
  EXPECT_EQ(linked->request.client_order_id, "x1-ro-oco-tp-ro");
  EXPECT_EQ(linked->status, S::working);

  // The working stop was cancelled first, then both went out as one pair.
  std::vector<int> order;
  for (const auto& r : fake.requests())
    if (r.template_id == 316 || r.template_id == 328) order.push_back(r.template_id);
  EXPECT_EQ(order, (std::vector<int>{316, 328}));
  const auto* pair = dynamic_cast<const rprotocol::RequestOCOOrder*>(fake.requests(328).at(0).message.get());
  ASSERT_TRUE(pair);
  ASSERT_EQ(pair->user_tag_size(), 2);
  EXPECT_EQ(pair->user_tag(0), "x1-ro-oco-sl-ro");
  EXPECT_EQ(pair->user_tag(1), "x1-ro-oco-tp-ro");
  EXPECT_EQ(sent(312), 1u);
}

TEST_F(OrdersOnFake, AChangedLimitPriceGoesOutWithThePresentQuantityAndStop) {
  auto placed = submit(limit("m1"));
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_TRUE(until([&] { return broker->order(placed->id)->status == S::working; }));
  broker::OrderChanges changes;
  changes.limit_price = core::Price(*core::decimal_from_f64(20985.0));
  auto changed = run(modify_order(broker, placed->id, changes));
  ASSERT_TRUE(changed) << changed.error().display();
  EXPECT_EQ(changed->request.limit_price, changes.limit_price);
  const auto* sent_modify = dynamic_cast<const rprotocol::RequestModifyOrder*>(fake.requests(314).at(0).message.get());
  ASSERT_TRUE(sent_modify);
  EXPECT_EQ(sent_modify->quantity(), 1);
  EXPECT_EQ(sent_modify->price(), 20985.0);
  EXPECT_FALSE(sent_modify->has_trigger_price());
}

TEST_F(OrdersOnFake, AnUnansweredChangeHoldsTheNextOneUntilRithmicReportsTheOrder) {
  auto two = limit("d1");
  two.qty = core::Qty(2);
  auto placed = submit(two);
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_TRUE(until([&] { return broker->order(placed->id)->status == S::working; }));
  broker::OrderChanges changes;
  changes.limit_price = core::Price(*core::decimal_from_f64(20985.0));
  fake.stall(314);
  auto modify = boost::asio::co_spawn(io, modify_order(broker, placed->id, changes), boost::asio::use_future);
  ASSERT_TRUE(until([&] { return sent(314) == 1; }));
  run_ready(io);
  advance(20s);
  ASSERT_TRUE(until([&] { return modify.wait_for(0s) == std::future_status::ready; }));
  auto unknown = modify.get();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, broker::BrokerError::Kind::sent_unknown);

  // Neither the same modify again nor a cancel goes out on top of it.
  const auto held = broker::BrokerError::rejected(change_in_doubt_text());
  EXPECT_EQ(run(modify_order(broker, placed->id, changes)).error(), held);
  EXPECT_EQ(run(cancel_order(broker, placed->id)).error(), held);
  EXPECT_EQ(sent(314), 1u);
  EXPECT_EQ(sent(316), 0u);

  // Rithmic's next report of the order (here a partial fill) makes it known again.
  fake.stall(314, false);
  ASSERT_FALSE(fake.orders().fill(*placed->broker_order_id, 1));
  ASSERT_TRUE(until([&] { return broker->order(placed->id)->filled_qty == core::Qty(1); }));
  auto cancelled = run(cancel_order(broker, placed->id));
  ASSERT_TRUE(cancelled) << cancelled.error().display();
  EXPECT_EQ(sent(316), 1u);
}

class HeldLegs : public OrdersOnFake {
 protected:
  // A buy limit entry at 20990 with a stop 8 ticks and a target 16 ticks away (tick 0.25).
  void SetUp() override {
    OrdersOnFake::SetUp();
    auto r = limit("h1");
    r.bracket = core::Bracket{};
    r.bracket->stop_ticks = 8;
    r.bracket->target_ticks = 16;
    auto placed = submit(r);
    ASSERT_TRUE(placed) << placed.error().display();
    entry = placed->id;
    stop_leg = core::OrderId(entry.text() + "-sl");
    target_leg = core::OrderId(entry.text() + "-tp");
  }

  broker::BrokerResult<core::Order> move(const core::OrderId& leg, std::optional<double> stop,
                                         std::optional<double> target, std::optional<std::int64_t> qty = {}) {
    broker::OrderChanges c;
    if (stop) c.stop_price = core::Price(*core::decimal_from_f64(*stop));
    if (target) c.limit_price = core::Price(*core::decimal_from_f64(*target));
    if (qty) c.qty = core::Qty(core::ExactDecimal(*qty));
    return run(modify_order(broker, leg, c));
  }

  core::OrderId entry, stop_leg, target_leg;
};

TEST_F(HeldLegs, AMovedLegGoesOutAsItsBracketLevelInWholeTicks) {
  // 20995.1 is 20.4 ticks above the entry: Rithmic holds 20, and the leg shows that.
  auto moved = move(target_leg, {}, 20995.1);
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(moved->request.limit_price, core::Price(*core::decimal_from_f64(20995.0)));
  const auto* level = dynamic_cast<const rprotocol::RequestUpdateTargetBracketLevel*>(fake.requests(332).at(0).message.get());
  ASSERT_TRUE(level);
  EXPECT_EQ(level->target_ticks(), 20);
  EXPECT_EQ(level->level(), 16);  // the distance it was sent with names the level
  EXPECT_EQ(broker->order(target_leg)->request.limit_price, moved->request.limit_price);

  // The next move names the level Rithmic took last.
  ASSERT_TRUE(move(target_leg, {}, 20996.0));
  const auto* next = dynamic_cast<const rprotocol::RequestUpdateTargetBracketLevel*>(fake.requests(332).at(1).message.get());
  EXPECT_EQ(next->level(), 20);
}

TEST_F(HeldLegs, MovesThatCannotBeSentAreRefusedBeforeSending) {
  struct Case {
    const char* what;
    bool stop;
    std::optional<double> price;
    std::optional<std::int64_t> qty;
    std::optional<broker::BrokerError> error;  // none: the leg comes back unchanged
  } const cases[] = {
      {"a stop above a buy entry", true, 20991.0, {},
       broker::BrokerError::rejected("The stop must be below the entry at 20990.")},
      {"a target less than a tick away", false, 20990.1, {},
       broker::BrokerError::rejected("The target must be at least one tick from the entry.")},
      {"another size", true, 20985.0, 2,
       broker::BrokerError::unsupported("A bracket's leg takes the entry's size; change the entry instead.")},
      {"the present size alone", true, {}, 1, {}},
      {"no price of the leg's own kind", false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto before = broker->order(c.stop ? stop_leg : target_leg);
    auto moved = c.stop ? move(stop_leg, c.price, {}, c.qty) : move(target_leg, {}, c.price, c.qty);
    if (c.error) {
      ASSERT_FALSE(moved) << c.what;
      EXPECT_EQ(moved.error(), *c.error) << c.what;
    } else {
      ASSERT_TRUE(moved) << c.what;
      EXPECT_EQ(*moved, *before) << c.what;
    }
  }
  EXPECT_EQ(sent(332) + sent(334), 0u);
}

TEST_F(HeldLegs, ALevelRefusedByItsTicksIsAskedOnceMoreAsTheFirstLevel) {
  fake.orders().set_faults({.first_level_only = true});
  auto moved = move(stop_leg, 20985.0, {});
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(moved->request.stop_price, core::Price(*core::decimal_from_f64(20985.0)));
  ASSERT_EQ(sent(334), 2u);
  EXPECT_EQ(dynamic_cast<const rprotocol::RequestUpdateStopBracketLevel*>(fake.requests(334).at(0).message.get())->level(), 8);
  EXPECT_EQ(dynamic_cast<const rprotocol::RequestUpdateStopBracketLevel*>(fake.requests(334).at(1).message.get())->level(), 1);
  EXPECT_TRUE(logged("rithmic refused a bracket level by its ticks; asking for the first level"));

  // A second refusal is final: the leg keeps its price.
  fake.refuse(334, {"7", "bracket level busy"});
  auto refused = move(stop_leg, 20980.0, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, broker::BrokerError::Kind::rejected);
  EXPECT_EQ(sent(334), 4u);
  EXPECT_EQ(broker->order(stop_leg)->request.stop_price, core::Price(*core::decimal_from_f64(20985.0)));
}

class AttachedLegs : public OrdersOnFake {
 protected:
  // A market buy that filled at once: the entry legs are attached to.
  core::Order filled_entry(std::string tag) {
    auto r = limit(std::move(tag));
    r.order_type = core::OrderType::market;
    r.limit_price.reset();
    auto placed = submit(r);
    EXPECT_TRUE(placed) << placed.error().display();
    EXPECT_TRUE(until([&] { return broker->order(placed->id)->status == S::filled; }));
    return *broker->order(placed->id);
  }

  broker::BrokerResult<std::vector<core::Order>> attach(const core::OrderId& entry, core::Bracket b) {
    return run(attach_bracket(broker, entry, std::move(b), core::Qty(core::ExactDecimal(1))));
  }
};

TEST_F(AttachedLegs, AStopInTicksGoesOutAloneFromTheFillAndIsFoundAgain) {
  const auto entry = filled_entry("a1");
  ASSERT_TRUE(entry.avg_fill_price);
  core::Bracket b;
  b.stop_ticks = 8;
  auto legs = attach(entry.id, b);
  ASSERT_TRUE(legs) << legs.error().display();
  ASSERT_EQ(legs->size(), 1u);
  const auto expected = core::Price(*entry.avg_fill_price->checked_sub(*core::parse_decimal_text("2")));
  EXPECT_EQ(legs->at(0).request.stop_price, expected);
  EXPECT_EQ(legs->at(0).role, core::OrderRole::stop_loss);
  EXPECT_EQ(legs->at(0).parent_id, entry.id);
  const auto* sent_leg = dynamic_cast<const rprotocol::RequestNewOrder*>(fake.requests(312).back().message.get());
  ASSERT_TRUE(sent_leg);
  EXPECT_EQ(sent_leg->user_tag(), entry.id.text() + "-legs-oco-sl-ro");
  EXPECT_EQ(sent_leg->transaction_type(), rprotocol::RequestNewOrder::SELL);
  EXPECT_EQ(sent_leg->price_type(), rprotocol::RequestNewOrder::STOP_MARKET);
  EXPECT_EQ(sent_leg->trigger_price(), expected.to_f64());

  // Attached again while it works: the working leg, nothing sent.
  ASSERT_TRUE(until([&] { return broker->order(legs->at(0).id)->status == S::working; }));
  const auto sends = sent(312) + sent(328);
  auto again = attach(entry.id, b);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->at(0).id, legs->at(0).id);
  EXPECT_EQ(sent(312) + sent(328), sends);
}

TEST_F(AttachedLegs, AStopAndATargetGoOutAsOnePair) {
  const auto entry = filled_entry("a2");
  core::Bracket b;
  b.stop_loss = core::Price(*entry.avg_fill_price->checked_sub(core::ExactDecimal(5)));
  b.take_profit = core::Price(*entry.avg_fill_price->checked_add(core::ExactDecimal(5)));
  auto legs = attach(entry.id, b);
  ASSERT_TRUE(legs) << legs.error().display();
  ASSERT_EQ(legs->size(), 2u);
  EXPECT_EQ(legs->at(0).role, core::OrderRole::stop_loss);
  EXPECT_EQ(legs->at(1).role, core::OrderRole::take_profit);
  EXPECT_EQ(sent(328), 1u);
}

TEST_F(AttachedLegs, RefusalsBeforeAndAroundTheSend) {
  // An entry that has not filled takes no legs.
  auto working = submit(limit("a3"));
  ASSERT_TRUE(working);
  core::Bracket stop;
  stop.stop_ticks = 8;
  EXPECT_EQ(attach(working->id, stop).error(),
            broker::BrokerError::rejected("Legs are attached to an entry that has filled."));
  EXPECT_EQ(attach(filled_entry("a4").id, core::Bracket{}).error(),
            broker::BrokerError::rejected("No stop and no target to attach."));

  // Taken without order ids: no leg is made up; Rithmic's reports bring them.
  const auto entry = filled_entry("a5");
  fake.orders().set_faults({.answer_without_ids = true});
  EXPECT_EQ(attach(entry.id, stop).error(),
            broker::BrokerError::sent_unknown(
                "Rithmic took the stop and target but sent no order ids; they show here once Rithmic reports them."));
  fake.orders().set_faults({});

  // A second attach while the first is on its way.
  const auto other = filled_entry("a6");
  fake.stall(312);
  const auto before = sent(312);
  auto first = boost::asio::co_spawn(
      io, attach_bracket(broker, other.id, stop, core::Qty(core::ExactDecimal(1))), boost::asio::use_future);
  ASSERT_TRUE(until([&] { return sent(312) == before + 1; }));
  EXPECT_EQ(attach(other.id, stop).error(), broker::BrokerError::rejected("These legs are being sent already."));
  fake.stall(312, false);
  advance(20s);
  ASSERT_TRUE(until([&] { return first.wait_for(0s) == std::future_status::ready; }));
}

}  // namespace
}  // namespace corvane::rithmic
