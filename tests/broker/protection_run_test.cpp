// Protection runs: their words and step records, breakeven's words, the step runner's
// failure handling (a failed re-price or stop growth never leaves contracts without a
// stop), and the manager keeping a paper position's stops sized through adds and exits.
#include <gtest/gtest.h>

#include <set>

#include <boost/asio/io_context.hpp>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/drive.hpp"
#include "support/io_loop.hpp"
#include "broker/fake_connection.hpp"
#include "broker/quotes.hpp"
#include "broker/copying_orders.hpp"
#include "broker/orders/service.hpp"
#include "broker/paper/broker.hpp"
#include "broker/protect/breakeven.hpp"
#include "broker/protect/manager.hpp"
#include "broker/router.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::protect {
namespace {

using broker::testing::drive;
using broker::testing::FakeConnection;
using core::ExactDecimal;
using core::OrderRole;
using core::OrderStatus;
using core::Side;

// Dereferences the parse result unchecked: for literals known to be valid only.
ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }
core::Price px(std::string_view t) { return core::Price(dec(t)); }
core::OrderId id(std::string_view t) { return core::OrderId(std::string(t)); }

// Step builders that keep the tables below readable. The reason matters as much as the sizes,
// because the words are chosen by it.
CancelStep cancel(std::string_view order, OrderRole kind, StepReason reason) { return {id(order), kind, reason}; }
ResizeStep resize(std::string_view order, OrderRole kind, std::string_view from, std::string_view to,
                  StepReason reason) {
  // The new size is passed for both the second and the third quantity, as no case here needs them
  // to differ.
  return {id(order), dec(from), dec(to), dec(to), kind, reason};
}

TEST(ProtectionWordsTest, RunWords) {
  constexpr auto S = OrderRole::stop_loss;
  constexpr auto T = OrderRole::take_profit;
  std::vector<core::Order> merged_legs;
  // Only the legs that a merge cancels are listed, with their entries a and b as parents. The kept
  // bracket's stop "k-s" is not among them, so the brackets in a merge come to two parents plus
  // the one that is kept.
  for (auto [leg, parent] : {std::pair{"a-s", "a"}, {"a-t", "a"}, {"b-s", "b"}, {"b-t", "b"}}) {
    core::Order o;
    o.id = id(leg);
    o.parent_id = id(parent);
    merged_legs.push_back(o);
  }
  // The broker's text ends in a full stop, and the expected words do not: the run's words drop it.
  const auto refused = BrokerError::rejected("Order is locked.");
  struct Case {
    const char* name;
    std::vector<PlanStep> done;
    std::vector<StepFailure> failed;
    bool merge;
    std::string_view words;
  };
  // Steps are grouped by reason and, for resizes, by the new size, in the order in which each
  // group first appears. Legs of one group share a sentence: resizing a stop and a target to 2 and
  // another stop to 1 gives two sentences, although the second stop's step stands between the two
  // others. Failures come last, and a merge names the new size only if the growth worked.
  const Case cases[] = {
      {"flat", {cancel("s", S, StepReason::flat), cancel("t", T, StepReason::flat)}, {}, false,
       "Cancelled the stop and the target: the position is flat"},
      {"reversed", {cancel("t", T, StepReason::wrong_side)}, {}, false,
       "Cancelled the old side's target: the position reversed"},
      {"an add joins",
       {cancel("as", S, StepReason::add_legs), cancel("at", T, StepReason::add_legs),
        resize("s", S, "2", "3", StepReason::grow), resize("t", T, "2", "3", StepReason::grow)},
       {}, false,
       "The add joins the position's bracket (its own stop and target cancelled). Grew the stop and the target to 3"},
      {"evened", {resize("s", S, "3", "2", StepReason::even)}, {}, false,
       "Shrank the stop to 2 as its pair filled in part"},
      {"partial exit, per entry",
       {cancel("bs", S, StepReason::shrink), cancel("bt", T, StepReason::shrink),
        resize("as", S, "2", "1", StepReason::shrink), resize("at", T, "2", "1", StepReason::shrink)},
       {}, false, "Cancelled the newest entry's stop and target. Shrank the stop and the target to 1"},
      {"two groups in the order of their first steps",
       {resize("a", S, "3", "2", StepReason::shrink), resize("b", S, "3", "1", StepReason::shrink),
        resize("c", T, "3", "2", StepReason::shrink)},
       {}, false, "Shrank the stop and the target to 2. Shrank the stop to 1"},
      {"a failed resize ends the words",
       {cancel("at", T, StepReason::add_legs)}, {StepFailure{resize("s", S, "2", "3", StepReason::grow), refused}},
       false, "The add joins the position's bracket (its own stop and target cancelled). Could not size the stop to 3: "
              "Order is locked"},
      {"merge",
       {cancel("a-s", S, StepReason::merge), cancel("a-t", T, StepReason::merge), cancel("b-s", S, StepReason::merge),
        cancel("b-t", T, StepReason::merge), resize("k-s", S, "10", "31", StepReason::merge)},
       {}, true, "Merged 3 brackets into one for 31"},
      {"merge whose keeper could not grow",
       {cancel("a-s", S, StepReason::merge), cancel("b-s", S, StepReason::merge)},
       {StepFailure{resize("k-s", S, "10", "31", StepReason::merge), refused}}, true,
       "Merged 3 brackets into one. Could not size the stop to 31: Order is locked"},
      {"a failed move", {}, {StepFailure{RepriceStep{id("t"), dec("20640"), dec("20620.5"), T}, refused}}, false,
       "Could not move the target to 20,620.50: Order is locked"},
  };
  // What was done and what failed are passed apart, so a run that got halfway still tells both.
  for (const auto& c : cases) EXPECT_EQ(run_words(c.done, c.failed, merged_legs, c.merge), c.words) << c.name;
}

TEST(ProtectionWordsTest, StepRecordsAndPriceText) {
  // The reason "even" is recorded as "oco", so the stored word is not the name used in the code.
  const auto record = step_record(resize("s1", OrderRole::stop_loss, "3", "2", StepReason::even));
  EXPECT_EQ(core::json::to_text(record),
            R"({"action":"resize","from":3,"orderId":"s1","role":"stop_loss","to":2,"why":"oco"})");
  // With no reason given, the record has no "why" at all.
  const auto move = step_record(RepriceStep{id("t1"), dec("20640"), dec("20620.5"), OrderRole::take_profit});
  EXPECT_EQ(core::json::to_text(move), R"({"action":"move","from":20640,"orderId":"t1","role":"take_profit","to":20620.5})");
  // Prices get at least two decimals but are not rounded to two, so 1.125 keeps its third. The
  // separator and the sign are handled too.
  for (auto [in, out] : {std::pair{"20601.25", "20,601.25"}, {"20600", "20,600.00"}, {"1.125", "1.125"},
                         {"-5", "-5.00"}, {"0.5", "0.50"}})
    EXPECT_EQ(price_text(dec(in)), out) << in;
}

TEST(ProtectionWordsTest, BreakevenWords) {
  EXPECT_EQ(staying_stops_words({}), "no stop sent");
  EXPECT_EQ(staying_stops_words({px("20580")}), "the stop stays at 20,580.00");
  // Equal prices are named once and the rest are sorted upwards: three stops at two prices read as
  // two.
  EXPECT_EQ(staying_stops_words({px("20600"), px("20590"), px("20600")}), "the stops stay at 20,590.00 and 20,600.00");
  EXPECT_EQ(staying_stops_words({px("20600"), px("20590"), px("20595")}),
            "the stops stay at 20,590.00, 20,595.00 and 20,600.00");

  struct Refusal {
    BreakevenOutcome outcome;
    std::string_view text;
  };
  // The second value of AlreadyAtBreakeven is the number of stops and picks singular or plural.
  // For ThroughMarket the last value is the offset in ticks: 1 gives "the entry + 1 tick", while 0
  // speaks of "your entry".
  const Refusal refusals[] = {
      {breakeven::NoPosition{}, "No NQZ6 position to move to breakeven."},
      {breakeven::StopPending{}, "The position's stop is on its way to the broker; try breakeven again in a moment."},
      {breakeven::AlreadyAtBreakeven{px("20600.25"), 1}, "The stop is already at or past breakeven (20,600.25)."},
      {breakeven::AlreadyAtBreakeven{px("20600.25"), 2}, "The stops are already at or past breakeven (20,600.25)."},
      {breakeven::NoMarketPrice{{}}, "No price for NQZ6 yet; no stop sent."},
      {breakeven::ThroughMarket{{px("20580")}, px("20600.25"), 1},
       "Price hasn't passed breakeven (20,600.25, the entry + 1 tick) yet; the stop stays at 20,580.00."},
      {breakeven::ThroughMarket{{px("20590"), px("20585.5")}, px("20600"), 0},
       "Price hasn't passed your entry (20,600.00) yet; the stops stay at 20,585.50 and 20,590.00."},
  };
  // A missing text turns into "none", so a case without words fails with a readable difference.
  for (const auto& r : refusals) EXPECT_EQ(breakeven_refusal_text(r.outcome, "NQZ6").value_or("none"), r.text);
  // A plan can be carried out, so it is no refusal and has no refusal text.
  EXPECT_FALSE(breakeven_refusal_text(breakeven::Plan{}, "NQZ6"));

  // Builds a plan for an entry at 20,600: with ticks of 0.25, 1 tick of offset is 20,600.25 and 2
  // are 20,600.50. An offset of 0 is not handled here, so that case sets its price itself.
  auto plan = [](std::size_t moves, std::uint32_t offset, std::size_t kept, bool placed) {
    breakeven::Plan p;
    p.breakeven_price = px(offset == 2 ? "20600.50" : "20600.25");
    p.offset_ticks = offset;
    p.kept = kept;
    for (std::size_t i = 0; i < moves; ++i) p.moves.push_back(StopMove{id("s"), px("20590"), p.breakeven_price, {}});
    // A new stop's size in the plan, with no moves, is what makes the summary say "Placed" and not
    // "Moved".
    if (placed) p.new_stop_qty = core::Qty(dec("2"));
    return p;
  };
  EXPECT_EQ(breakeven_summary(plan(1, 1, 0, false)), "Moved the stop to breakeven, 20,600.25 (the entry + 1 tick)");
  EXPECT_EQ(breakeven_summary(plan(1, 2, 0, false)), "Moved the stop to breakeven, 20,600.50 (the entry + 2 ticks)");
  EXPECT_EQ(breakeven_summary(plan(1, 1, 1, false)),
            "Moved the stop to breakeven, 20,600.25 (the entry + 1 tick); 1 already past it stays");
  // The kept count covers stops already better than breakeven. They are told apart from the moved
  // ones, so 3 moved and 2 kept means five stops in all.
  EXPECT_EQ(breakeven_summary(plan(3, 1, 2, false)),
            "Moved 3 stops to breakeven, 20,600.25 (the entry + 1 tick): every entry's stop to the position's average "
            "entry; 2 already past it stay");
  EXPECT_EQ(breakeven_summary(plan(0, 1, 0, true)), "Placed a stop at breakeven, 20,600.25 (the entry + 1 tick)");
  auto at_entry = plan(1, 0, 0, false);
  at_entry.breakeven_price = px("20600");
  EXPECT_EQ(breakeven_summary(at_entry), "Moved the stop to breakeven, 20,600.00 (the entry)");
}

// Two brackets on a long 2 (NQZ6 at a fake connection): a at 19,990 / 20,020 (older),
// b at 19,995 / 20,030. The merge keeps b (the tightest stop), moves its target to
// 20,020 and grows it to 2.
class StepRunnerTest : public ::testing::Test {
 protected:
  // The runner is tested without a manager: the guarded broker sends to the fake connection, and
  // the state's two sinks collect the audit rows and notes that a run leaves.
  StepRunnerTest()
      : clock(std::make_shared<async::FakeClock>()), conn(std::make_shared<FakeConnection>("paper")),
        guarded(std::make_shared<GuardedBroker>(conn)), state(clock) {
    conn->add_account("acc", core::Environment::paper);
    conn->set_position("acc", "NQZ6.CME", 2);
    bracket("a", "19990", "20020");
    bracket("b", "19995", "20030");
    state.set_audit_sink([this](const host::ToolCallRecord& r) { rows.push_back(r); });
    state.set_note_sink([this](const ProtectionNote& n) { notes.push_back(n); });
  }
  // Puts a filled buy of 1 and its two working legs at the connection, as if the bracket had been
  // sent earlier. Nothing is submitted, so the list of submitted orders stays empty until a run
  // adds to it.
  void bracket(const std::string& name, std::string_view stop, std::string_view target) {
    core::Order entry;
    entry.id = id(name);
    entry.request.account_id = core::AccountId("acc");
    entry.request.instrument = broker::testing::inst("NQZ6.CME");
    entry.request.side = Side::buy;
    entry.request.qty = core::Qty(dec("1"));
    entry.filled_qty = core::Qty(dec("1"));
    entry.status = OrderStatus::filled;
    // Each call gets a later time, so the bracket made first is the older one; plans that look for
    // the newest entry depend on this.
    entry.created_at = core::Timestamp(++at);
    conn->put_order(entry);
    for (auto role : {OrderRole::stop_loss, OrderRole::take_profit}) {
      // Starts as a copy of the entry to get its account, instrument, size and time; what differs
      // is set below.
      core::Order leg = entry;
      leg.id = id(name + (role == OrderRole::stop_loss ? "-s" : "-t"));
      leg.parent_id = entry.id;
      leg.role = role;
      // The copy brought the entry's fill of 1 along. Left there, the leg would look filled while
      // its status says working.
      leg.filled_qty = core::Qty();
      leg.status = OrderStatus::working;
      leg.request.side = Side::sell;
      leg.request.reduce_only = true;
      // The type and the price field must agree: a stop order has a stop price, a target is a
      // limit order with a limit price.
      leg.request.order_type = role == OrderRole::stop_loss ? core::OrderType::stop : core::OrderType::limit;
      (role == OrderRole::stop_loss ? leg.request.stop_price : leg.request.limit_price) =
          px(role == OrderRole::stop_loss ? stop : target);
      conn->put_order(leg);
    }
  }
  // Does the three stages by hand: read the position with its orders, plan the merge, run the
  // steps. The orders read before the run are passed on as well, since the steps name only ids and
  // the cancelled legs' brackets must still be known for the words.
  RunReport merge() {
    auto snapshot = run_sync(read_position_orders(*conn, core::AccountId("acc"), broker::testing::inst("NQZ6.CME")));
    // The snapshot is dereferenced right after, so a failed read shows up here first.
    EXPECT_TRUE(snapshot);
    PlanRequest request;
    request.orders = snapshot->orders;
    request.qty = snapshot->qty;
    auto plan = ProtectionPlan::merge(request);
    return run_sync(run_plan_steps(plan.steps, state, *guarded, {"acc", "NQZ6.CME"}, request.orders, true));
  }
  // What the live stops cover.
  ExactDecimal covered() const {
    // Counts by order type and not by role or parent, so a stop that the runner places itself is
    // counted like the original legs. Cancelled stops are left out.
    ExactDecimal total;
    const auto orders = run_sync(conn->orders(core::AccountId("acc"))).value();
    for (const auto& o : orders)
      if (core::is_live(o.status) && o.request.order_type == core::OrderType::stop)
        total = *total.checked_add(o.request.qty);
    return total;
  }
  template <class T>
  static T run_sync(boost::asio::awaitable<T> a) {
    return broker::testing::run_sync(std::move(a));
  }

  std::shared_ptr<async::FakeClock> clock;
  std::shared_ptr<FakeConnection> conn;
  std::shared_ptr<GuardedBroker> guarded;
  ProtectionState state;
  std::vector<host::ToolCallRecord> rows;
  std::vector<ProtectionNote> notes;
  std::int64_t at = 0;
};

TEST_F(StepRunnerTest, AMergeRecordsOneRowAndOneNote) {
  auto report = merge();
  EXPECT_TRUE(report.ok) << report.summary;
  // Two brackets of 1 become one of 2: a's legs are cancelled, b's target moves to 20,020 and b's
  // legs grow.
  EXPECT_EQ(report.summary, "Merged 2 brackets into one for 2");
  // One live stop of 2, or the sum would show a leg left over or a contract left bare.
  EXPECT_EQ(covered(), dec("2"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tool, "orders.protect");
  // The report, the row and the note carry the same call id, so all three can be traced to one
  // run.
  EXPECT_EQ(rows[0].call_id, report.call_id);
  EXPECT_EQ(rows[0].summary, "NQZ6: Merged 2 brackets into one for 2");
  EXPECT_EQ(rows[0].status, host::ToolCallStatus::ok);
  // The merge flag is stored with the row and sets it apart from an ordinary protection run.
  EXPECT_EQ(rows[0].input.as_object().find("merge")->as_bool(), true);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].tone, "ok");
  EXPECT_EQ(notes[0].call_id, report.call_id);
}

TEST_F(StepRunnerTest, AFailedRepriceStillGrowsTheStop) {
  // Refusal goes by order id, so no change to this target gets through; the stop "b-s" can still
  // be changed.
  conn->refuse_modify = {"b-t"};  // the target's move to the nearest price
  auto report = merge();
  EXPECT_FALSE(report.ok);
  EXPECT_NE(report.summary.find("Could not move the target to 20,020.00"), std::string::npos) << report.summary;
  // The other bracket's stop has gone by now. Had the run ended at the failed price move, one of
  // the two contracts would be without a stop.
  EXPECT_EQ(covered(), dec("2")) << report.summary;
  ASSERT_EQ(rows.size(), 1u);
  // One failed step makes the whole run an error, even though the stop was grown.
  EXPECT_EQ(rows[0].status, host::ToolCallStatus::error);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].tone, "err");
}

TEST_F(StepRunnerTest, AStopThatCannotGrowIsCoveredByAnotherStop) {
  // The kept stop cannot grow from 1 to 2, and the merge has taken the other one away, so 1
  // contract would be uncovered.
  conn->refuse_modify = {"b-s"};
  auto report = merge();
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(covered(), dec("2")) << report.summary;
  auto submitted = conn->submitted();
  ASSERT_EQ(submitted.size(), 1u);
  // Reduce-only, so the extra stop can close the long but not open a short if the position is gone
  // when it triggers.
  EXPECT_TRUE(submitted[0].reduce_only);
  EXPECT_EQ(submitted[0].side, Side::sell);
  // Only the missing 1 is sent, at the price of the kept stop: together they cover 2 at the level
  // that was planned.
  EXPECT_EQ(ExactDecimal(submitted[0].qty), dec("1"));
  EXPECT_EQ(ExactDecimal(*submitted[0].stop_price), dec("19995"));
  // The words give both halves, the refusal and what was done about it; a reader who saw only the
  // first would think a contract was bare.
  EXPECT_NE(report.summary.find("Could not size the stop to 2: Order is locked. Placed a stop for the other 1 at "
                                "19,995.00"),
            std::string::npos)
      << report.summary;
  const auto& steps = rows.at(0).input.as_object().find("steps")->as_array();
  // The extra stop was not part of the plan, so it is recorded as the last step with a reason of
  // its own.
  EXPECT_EQ(steps.back().as_object().find("why")->as_string(), "unprotected");
}

// A long 1 under two brackets: per entry, the newest goes, unless the account is read-only,
// whose orders protection never touches.
TEST_F(StepRunnerTest, AReadOnlyAccountIsLeftAsItIs) {
  // Both rounds have the same book, so the only thing that can change the number of cancels is the
  // flag.
  for (bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "trading");
    // Replaces the fixture's connection; bracket() writes to this member, so the orders go to the
    // new one.
    conn = std::make_shared<FakeConnection>("paper");
    conn->read_only = read_only;
    conn->add_account("acc", core::Environment::paper);
    conn->set_position("acc", "NQZ6.CME", 1);
    bracket("a", "19990", "20020");
    bracket("b", "19995", "20030");
    // A manager and a state of their own for each round. The fixture's guarded broker still wraps
    // the first connection, and a state used before would remember steps already sent.
    auto manager = std::make_shared<ProtectionManager>(std::make_shared<GuardedBroker>(conn),
                                                       std::make_shared<ProtectionState>(clock));
    boost::asio::io_context io;
    // Makes the position known and due; the clock then goes past the quiet time, and only then
    // does a cycle plan it.
    drive(io, manager->initial_read());
    clock->advance(std::chrono::milliseconds(100));
    drive(io, manager->cycle());
    // The newest bracket, b, loses its stop and its target, which makes two cancels.
    EXPECT_EQ(conn->cancels(), read_only ? 0u : 2u);
  }
}

// The paper broker as the router sees it, except that changes of the named orders are
// refused: a broker that turns down one re-price or resize.
class RefusingPaper : public BrokerConnection {
 public:
  // Shares the wrapped broker, so a test can hold it as well and drive its feeds directly.
  explicit RefusingPaper(std::shared_ptr<BrokerConnection> paper) : paper_(std::move(paper)) {}
  // Order ids whose changes are refused. Empty at first, and it can be filled in the middle of a
  // test, once the broker has given out its ids.
  std::set<std::string> refuse_modify;

  std::string id() const override { return paper_->id(); }
  core::BrokerCapabilities capabilities() const override { return paper_->capabilities(); }
  BrokerSystem system() const override { return paper_->system(); }
  core::ProviderHealth health() const override { return paper_->health(); }
  BrokerFuture<AccountProfile> account_profile(AccountId a) override { return paper_->account_profile(std::move(a)); }
  std::optional<core::Environment> account_environment(const AccountId& a) const override {
    return paper_->account_environment(a);
  }
  // Lookups go to the paper broker, so an order whose change was refused reads as it was before.
  std::optional<core::Order> order(const core::OrderId& o) const override { return paper_->order(o); }
  BrokerFuture<core::Instrument> instrument_for(AccountId a, core::ExchangeContract c) override {
    return paper_->instrument_for(std::move(a), std::move(c));
  }
  BrokerFuture<std::vector<core::TradingAccount>> accounts() override { return paper_->accounts(); }
  BrokerFuture<core::AccountSummary> account_summary(AccountId a) override { return paper_->account_summary(std::move(a)); }
  BrokerFuture<std::vector<core::Position>> positions(AccountId a) override { return paper_->positions(std::move(a)); }
  BrokerFuture<std::optional<core::Position>> position(AccountId a, core::InstrumentId i) override {
    return paper_->position(std::move(a), std::move(i));
  }
  BrokerFuture<std::vector<core::Order>> orders(AccountId a) override { return paper_->orders(std::move(a)); }
  BrokerFuture<std::vector<core::Fill>> fills(AccountId a, core::Timestamp since) override {
    return paper_->fills(std::move(a), since);
  }
  BrokerFuture<core::OrderPreview> preview(core::OrderRequest r) override { return paper_->preview(std::move(r)); }
  BrokerFuture<std::optional<core::RiskStatus>> firm_risk(AccountId a) override { return paper_->firm_risk(std::move(a)); }
  BrokerFuture<core::Order> submit(const SendPermit& p, core::OrderRequest r, std::optional<core::DraftId> d) override {
    return paper_->submit(p, std::move(r), std::move(d));
  }
  BrokerFuture<core::Order> modify(const SendPermit& p, core::OrderId o, OrderChanges c) override {
    // Decided before the paper broker hears of the change, so a refused order keeps its price and
    // size.
    if (refuse_modify.contains(o.text())) return refused();
    return paper_->modify(p, std::move(o), std::move(c));
  }
  // Cancels go through even for the named orders; only modifies are refused.
  BrokerFuture<core::Order> cancel(const SendPermit& p, core::OrderId o) override { return paper_->cancel(p, std::move(o)); }
  BrokerFuture<std::vector<core::Order>> attach_bracket(const SendPermit& p, core::OrderId e, core::Bracket b,
                                                        core::Qty q) override {
    return paper_->attach_bracket(p, std::move(e), std::move(b), q);
  }
  // Events come straight from the paper broker, so whoever listens to this wrapper sees its fills
  // and order updates.
  async::Receiver<BrokerEvent> events() override { return paper_->events(); }

 private:
  // A coroutine that only returns the error, because callers await a refusal in the same way as a
  // real answer.
  static BrokerFuture<core::Order> refused() { co_return std::unexpected(BrokerError::rejected("Order is locked.")); }
  std::shared_ptr<BrokerConnection> paper_;
};

// The manager over the paper broker: per entry, every entry keeps its own bracket and a
// partial exit takes the newest off; grown, the position has one bracket its size.
class ManagerOnPaperTest : public ::testing::Test {
 protected:
  // Layers the objects as orders pass through them: the service's guard, the router, the refusing
  // wrapper, the paper broker. The manager uses the service's own guard, so its changes take the
  // same path as the orders of a test.
  ManagerOnPaperTest()
      : clock(std::make_shared<async::FakeClock>(*core::Timestamp::parse("2026-12-15T19:30:00Z"))),
        market(std::make_shared<paper::ScriptedMarket>()) {
    paper::PaperBroker::Options o;
    o.executor = io.get_executor();
    o.clock = clock;
    o.market = market;
    // Opening is asynchronous and its result is dereferenced, so a failure to open ends here and
    // not in a later test step.
    paper = *drive(io, paper::PaperBroker::open(std::move(o)));
    refusing = std::make_shared<RefusingPaper>(paper);
    router = BrokerRouter::create(io.get_executor());
    EXPECT_TRUE(router->add(refusing));
    service = broker::make_copying_orders(std::make_shared<GuardedBroker>(router), clock, market).service;
    // One state for the service and the manager: the service leaves the bracket an add asked for
    // in it, and the manager reads it when it plans.
    state = std::make_shared<ProtectionState>(clock);
    service->set_protection(state);
    manager = std::make_shared<ProtectionManager>(service->guarded(), state);
    // Market buys need a quote to fill at. They take the ask, 20,000.25, which the bracket prices
    // below are counted from.
    market->push_quote(broker::testing::quote_of("NQZ6.CME", clock->utc_now(), "20000.00", "20000.25"));
  }
  // For orders whose ids a test does not need; send() still reports a failed submit.
  void market_order(Side side, std::string_view qty, bool bracket) { (void)send(side, qty, bracket, std::nullopt); }
  orders::io::SubmitOutput send(Side side, std::string_view qty, bool bracket, std::optional<std::string_view> limit) {
    orders::io::OrderInput in;
    in.account_id = "paper-main";
    in.instrument = "NQZ6.CME";
    in.side = side;
    in.qty = core::Qty(dec(qty));
    // Giving a limit is what makes it a limit order; without one it goes at the market.
    in.order_type = limit ? core::OrderType::limit : core::OrderType::market;
    if (limit) in.limit_price = px(*limit);
    if (bracket) {
      core::Bracket b;
      // In ticks of 0.25 the stop is 10 points away and the target 20: a fill at 20,000.25 gives
      // 19,990.25 and 20,020.25.
      b.stop_ticks = 40;
      b.target_ticks = 80;
      in.bracket = b;
    }
    auto out = drive(io, service->submit(std::move(in), std::nullopt, std::nullopt));
    EXPECT_TRUE(out) << out.error().message;
    // A failed submit is reported above without ending the test, so an empty output is returned in
    // its place.
    return out ? *out : orders::io::SubmitOutput{};
  }
  // Reads the book as a new manager would and plans every due position.
  void protect() {
    // Reading the book anew means that no broker events have to be delivered to the manager first.
    // The 100 ms let the position fall quiet; without them the cycle would find nothing due.
    drive(io, manager->initial_read());
    clock->advance(std::chrono::milliseconds(100));
    drive(io, manager->cycle());
  }
  // The live stop and target quantities on NQZ6.
  std::pair<std::vector<std::string>, std::vector<std::string>> legs() {
    // Goes through the router, as the manager does, so it shows what the broker holds and not what
    // was planned.
    std::vector<std::string> stops, targets;
    const auto orders = drive(io, router->orders(core::AccountId("paper-main"))).value();
    for (const auto& o : orders) {
      // Resting entries are not reduce-only, so this keeps a pending add from being counted as a
      // target.
      if (!core::is_live(o.status) || !o.request.reduce_only) continue;
      (o.role == OrderRole::stop_loss ? stops : targets).push_back(plain_decimal(o.request.qty));
    }
    return {stops, targets};
  }
  using Legs = std::pair<std::vector<std::string>, std::vector<std::string>>;

  // Declared first and so destroyed last: the broker and the router are built on its executor.
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock;
  std::shared_ptr<paper::ScriptedMarket> market;
  std::shared_ptr<paper::PaperBroker> paper;
  std::shared_ptr<RefusingPaper> refusing;
  std::shared_ptr<BrokerRouter> router;
  std::shared_ptr<orders::OrderService> service;
  std::shared_ptr<ProtectionState> state;
  std::shared_ptr<ProtectionManager> manager;
};

TEST_F(ManagerOnPaperTest, PerEntryAPartialExitTakesTheNewestBracket) {
  market_order(Side::buy, "1", true);
  market_order(Side::buy, "1", true);
  protect();
  // Two entries of 1, each with its own stop and target, and the manager leaves them alone.
  EXPECT_EQ(legs(), (Legs{{"1", "1"}, {"1", "1"}}));
  // Leaves a long 1 under two brackets, one more than the position needs.
  market_order(Side::sell, "1", false);
  protect();
  EXPECT_EQ(legs(), (Legs{{"1"}, {"1"}}));
}

TEST_F(ManagerOnPaperTest, GrownTheStopFollowsAddsAndExits) {
  // Set before the first order, so both the submits and the manager's plans see the grown mode.
  state->set_per_entry(false);
  market_order(Side::buy, "1", true);
  protect();
  market_order(Side::buy, "1", true);
  protect();
  // One stop and one target of 2, not two of each: the second buy's legs were not added to the
  // first's.
  EXPECT_EQ(legs(), (Legs{{"2"}, {"2"}}));
  // An exit shrinks the bracket and does not cancel it, as there is only one for what is left.
  market_order(Side::sell, "1", false);
  protect();
  EXPECT_EQ(legs(), (Legs{{"1"}, {"1"}}));
}

// Two brackets merge into one while the paper broker refuses the kept target's re-price:
// the stop still grows to the position, so both contracts stay covered.
TEST_F(ManagerOnPaperTest, AFailedRepriceInAMergeLeavesEveryContractCovered) {
  auto first = send(Side::buy, "1", true, std::nullopt);  // at 20,000.25: 19,990.25 / 20,020.25
  // The market goes up 10 points, so the second bracket's stop is the tighter one and the first
  // bracket's target the nearer one. The merge then has to combine prices from both.
  market->push_quote(broker::testing::quote_of("NQZ6.CME", clock->utc_now(), "20010.00", "20010.25"));
  auto second = send(Side::buy, "1", true, std::nullopt);  // at 20,010.25: 20,000.25 / 20,030.25
  // The loop below looks for the target's id in these legs; if they were missing, nothing would be
  // refused.
  ASSERT_EQ(second.bracket.size(), 2u);
  for (const auto& leg : second.bracket)
    if (leg.role == OrderRole::take_profit) refusing->refuse_modify.insert(leg.id.text());
  orders::io::AccountScopeInput in;
  in.account_id = "paper-main";
  in.instrument = "NQZ6.CME";
  auto merged = drive(io, service->merge_brackets(std::move(in)));
  // The call returns an error because a step failed, although the rest of the run was done.
  ASSERT_FALSE(merged);
  // The first bracket's target was the nearer one, and this is the price the kept target was to
  // take over.
  EXPECT_NE(merged.error().message.find("Could not move the target to 20,020.25"), std::string::npos)
      << merged.error().message;
  // The stop kept is the tighter one, sized to the whole position.
  std::vector<std::pair<std::string, std::string>> stops;
  const auto orders = drive(io, router->orders(core::AccountId("paper-main"))).value();
  for (const auto& o : orders)
    if (core::is_live(o.status) && o.role == OrderRole::stop_loss)
      stops.emplace_back(plain_decimal(o.request.qty), plain_decimal(*o.request.stop_price));
  // Exactly one live stop: the second bracket's, at its own price, grown from 1 to 2.
  EXPECT_EQ(stops, (std::vector<std::pair<std::string, std::string>>{{"2", "20000.25"}}));
  (void)first;
}

// Grown: an add to a protected position goes out without its legs, weighed at the
// position's stop and target; its own bracket is kept, and attached for the whole
// position when the position's bracket is gone by the time the add fills.
TEST_F(ManagerOnPaperTest, GrownAnAddJoinsThePositionsBracket) {
  state->set_per_entry(false);
  market_order(Side::buy, "1", true);  // from 20,000.25: stop 19,990.25, target 20,020.25
  protect();
  // The requests ask for a stop at 19,980, which is not where the position's stop is. The price
  // they are weighed at then shows which of the two was used.
  auto request = [](Side side, std::optional<std::string_view> limit) {
    core::OrderRequest r;
    r.account_id = core::AccountId("paper-main");
    r.instrument = broker::testing::inst("NQZ6.CME");
    r.side = side;
    r.qty = core::Qty(dec("1"));
    r.order_type = limit ? core::OrderType::limit : core::OrderType::market;
    if (limit) r.limit_price = px(*limit);
    core::Bracket b;
    b.stop_loss = px("19980");
    r.bracket = b;
    return r;
  };
  struct Case {
    const char* name;
    Side side;
    std::optional<std::string_view> limit;
    bool add;
  };
  // An add must be on the position's side and priced strictly between its stop and its target. At
  // 19,990.25, exactly the stop, it keeps its own bracket, as it does beyond the target at
  // 20,020.25. A market order has no price to test.
  const Case cases[] = {
      {"a buy limit inside the bracket", Side::buy, "19995", true},
      {"a market buy, whatever its price", Side::buy, std::nullopt, true},
      {"priced at the stop", Side::buy, "19990.25", false},
      {"priced beyond the target", Side::buy, "20025", false},
      {"a sell reduces the position", Side::sell, "20010", false},
  };
  for (const auto& c : cases) {
    auto shape = drive(io, service->shape_entry(request(c.side, c.limit)));
    // What is sent loses its legs only for an add, and the bracket asked for is then kept apart in
    // the shape; otherwise the order goes out as requested.
    EXPECT_EQ(!shape.send.bracket, c.add) << c.name;
    EXPECT_EQ(shape.asked.has_value(), c.add) << c.name;
    // Risk is counted to the position's stop at 19,990.25 and not to the 19,980 asked for, since
    // that is the stop that will cover the add.
    if (c.add) { EXPECT_EQ(shape.weigh.bracket->stop_loss, px("19990.25")) << c.name; }
  }
  // The same request as the first case: in this mode every entry keeps its bracket.
  state->set_per_entry(true);
  EXPECT_TRUE(drive(io, service->shape_entry(request(Side::buy, "19995"))).send.bracket) << "per entry";
  state->set_per_entry(false);

  // The add rests without legs; then the position's bracket goes before it fills.
  auto add = send(Side::buy, "1", true, "19995");
  EXPECT_FALSE(add.order.request.bracket);
  EXPECT_TRUE(add.bracket.empty());
  // The bracket that the add asked for is waiting in the shared state, under the account and
  // instrument.
  ASSERT_EQ(state->asked({"paper-main", "NQZ6.CME"}).size(), 1u);
  const auto before = drive(io, router->orders(core::AccountId("paper-main"))).value();
  for (const auto& o : before)
    if (core::is_live(o.status) && o.request.reduce_only) {
      // Takes away the stop and the target of the first buy, so the long 1 has no protection left
      // for the add to join.
      ASSERT_TRUE(drive(io, service->guarded()->cancel_guarded(o.request.account_id, o.id)));
    }
  // Until now the paper broker had no running feeds; they are needed for a print to fill a resting
  // order.
  auto tasks = paper->start();
  // A print pushed before the broker reads the feed would be missed and the order would never
  // fill.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return market->readers(broker::testing::inst("NQZ6.CME")) > 0; }));
  // A trade below the limit of 19,995 and larger than the order, so the add fills in full.
  market->push_print(paper::MarketPrint{broker::testing::inst("NQZ6.CME"), clock->utc_now(), px("19994.75"),
                                        core::Qty(dec("3"))});
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return router->order(add.order.id)->status == OrderStatus::filled; }));
  protect();
  // The add's own bracket, 40 and 80 ticks from its fill, for the position of 2.
  EXPECT_EQ(legs(), (Legs{{"2"}, {"2"}}));
  const auto after = drive(io, router->orders(core::AccountId("paper-main"))).value();
  for (const auto& o : after)
    if (core::is_live(o.status) && o.role == OrderRole::stop_loss) {
      EXPECT_EQ(o.parent_id, add.order.id);
      // 40 ticks are 10 points, so a fill at 19,995 gives 19,985. Counting from the print at
      // 19,994.75 would have given 19,984.75.
      EXPECT_EQ(*o.request.stop_price, px("19985"));
    }
  // The feeds run until they are stopped, so they are aborted and the loop is run until each has
  // finished, while the objects they use still exist.
  for (auto& t : tasks) t.abort();
  paper->stop_feeds();
  corvane::testing::run_until(io, [&] { return std::all_of(tasks.begin(), tasks.end(), [](auto& t) { return t.is_finished(); }); });
}

// Grown: an add that went out without legs is weighed at the position's stop when a
// change adds risk, as its submit was, not refused for having no stop of its own.
TEST_F(ManagerOnPaperTest, GrownAChangedAddIsWeighedAtThePositionsStop) {
  state->set_per_entry(false);
  market_order(Side::buy, "1", true);  // stop 19,990.25
  protect();
  auto add = send(Side::buy, "1", true, "19995");
  ASSERT_FALSE(add.order.request.bracket);
  core::LimitsSetting limits;
  // Set only after both orders are in, so that the limit is tested on changes and not on the
  // submits.
  limits.every.max_risk_per_trade = 300;
  service->set_limits(limits);
  // Sets only the fields that are given, so each change tests the price or the size alone.
  auto change = [&](std::optional<std::string_view> qty, std::optional<std::string_view> limit) {
    orders::io::ModifyOrderInput in;
    in.account_id = "paper-main";
    in.order_id = add.order.id;
    if (qty) in.qty = core::Qty(dec(*qty));
    if (limit) in.limit_price = px(*limit);
    return drive(io, service->modify(std::move(in)));
  };
  // Up to 19,998: 7.75 points from the stop, $155 a contract.
  auto nearer = change(std::nullopt, "19998");
  ASSERT_TRUE(nearer) << nearer.error().message;
  EXPECT_EQ(nearer->request.limit_price, px("19998"));
  // Up to 20,010: $395 from the stop, over the $300 a trade.
  auto farther = change(std::nullopt, "20010");
  ASSERT_FALSE(farther);
  EXPECT_NE(farther.error().message.find("This stop risks $395"), std::string::npos) << farther.error().message;
  // Larger: weighed at the stop too (the paper broker's margin then has its say).
  auto larger = change("2", std::nullopt);
  // Either outcome will do here. A refusal may have other grounds, but it must not say that the
  // order has no stop.
  if (!larger) {
    EXPECT_EQ(larger.error().message.find("No stop"), std::string::npos) << larger.error().message;
  }
}

}  // namespace
}  // namespace corvane::broker::protect
