// One alert against one event: the touch tolerance, the operators and their side memory,
// sequences with their window, repeat and cool-down, expiry and which steps an event
// selects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/eval/evaluate.hpp"
#include "core/json/json.hpp"

namespace corvane::alerts::eval {
namespace {

using io::AlertOp;
using io::EvalEventKind;
using Kind = StepOutcome::Kind;
using core::Timestamp;

// Resolves nothing, so the alerts below are judged only on the event's own fields and on literal
// targets.
class NoTargets final : public io::OperandResolver {
 public:
  std::optional<double> value(const io::Operand&, const io::EvalEvent&) const override { return std::nullopt; }
};
const NoTargets kResolver;

// Timestamps here are raw nanosecond counts, so a cool-down given in seconds is compared with
// multiples of this.
constexpr std::int64_t kSecond = 1'000'000'000;

// The defaults let a price test name the price alone. Time matters only to the cool-down and
// expiry tests, which pass it.
io::EvalEvent print(double price, std::int64_t at = 0, double size = 1, std::int8_t side = 1) {
  io::EvalEvent e;
  e.at = Timestamp{at};
  e.price = price;
  e.size = size;
  e.side = side;
  e.kind = EvalEventKind::print;
  return e;
}

// Starts from a print and overrides the kind, so size and side keep the print defaults; the bar
// time is set to the event time.
io::EvalEvent close(double price, std::int64_t at = 0) {
  auto e = print(price, at);
  e.kind = EvalEventKind::bar_close;
  e.bar_time = Timestamp{at};
  return e;
}

// Goes through the JSON decoder, so fields a step leaves out, such as its subject or when it is
// evaluated, take the decoder's defaults. The steps must be a whole JSON array, and extra is
// spliced in before the closing brace, so it has to begin with a comma.
io::Alert alert(std::string_view steps, std::string_view extra = "") {
  std::string text = R"({"id":"al_1","symbol":"NQ","instrument":"NQZ6.CME","interval":"1m","steps":)" +
                     std::string(steps) +
                     R"(,"repeat":"once","cooldownSecs":60,"deliver":{"sound":true,"desktop":true,"discord":false},)"
                     R"("askAnalyst":false,"status":"active","title":"t","createdBy":"user","createdAt":0,)"
                     R"("updatedAt":0,"fireCount":0)" +
                     std::string(extra) + "}";
  auto a = core::json::from_text<io::Alert>(text);
  // The check is not fatal: a decoding failure is reported with the text, and the test goes on
  // with an empty alert.
  EXPECT_TRUE(a) << text << (a ? "" : a.error().to_string());
  return a ? *a : io::Alert{};
}

TEST(Evaluate, Touch) {
  // The tolerance grows with the size of the numbers. Here a gap of 0.00001 at 21000 is a touch,
  // while the last line's smaller gap of 0.000001 at 0.5 is not, so no fixed distance would pass
  // both.
  EXPECT_TRUE(touches(21000.00001, 21000));
  EXPECT_TRUE(touches(0.5 + 5e-10, 0.5));
  EXPECT_FALSE(touches(0.500001, 0.5));
}

TEST(Evaluate, Operators) {
  // The subject's value comes first, then the target's.
  const io::StepValues on{21000, 21000};
  const io::StepValues over{21001, 21000};
  const io::StepValues under{20999, 21000};
  struct Row {
    AlertOp op;
    io::StepValues v;
    StepSide prior;
    bool holds;
    StepSide side;
  };
  // The last column is the side remembered afterwards. A value on the target normally leaves the
  // memory as it was, as in the above and below rows. The exception is crosses_above coming from
  // below: the touch completes the crossing and the side becomes above, so staying on the target
  // does not hold a second time.
  const std::vector<Row> rows{
      {AlertOp::crosses_above, over, StepSide::unset, false, StepSide::above},
      {AlertOp::crosses_above, under, StepSide::above, false, StepSide::below},
      {AlertOp::crosses_above, on, StepSide::below, true, StepSide::above},
      {AlertOp::crosses_above, on, StepSide::above, false, StepSide::above},
      {AlertOp::crosses, on, StepSide::unset, false, StepSide::unset},
      {AlertOp::crosses, over, StepSide::unset, false, StepSide::above},
      {AlertOp::crosses, under, StepSide::above, true, StepSide::below},
      {AlertOp::above, on, StepSide::below, false, StepSide::below},
      {AlertOp::below, on, StepSide::above, false, StepSide::above},
      {AlertOp::at_least, on, StepSide::unset, true, StepSide::unset},
      {AlertOp::at_least, over, StepSide::unset, true, StepSide::above},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    // The prior side goes in and the next one comes back in the result, so the rows do not depend
    // on each other.
    const auto t = test_step(r.op, r.v, r.prior);
    EXPECT_EQ(t.holds, r.holds) << "row " << i;
    EXPECT_EQ(t.side, r.side) << "row " << i;
  }
}

TEST(Evaluate, ACrossingFromUnsetFiresOnlyAfterASide) {
  auto a = alert(R"([{"op":"crosses_above","target":{"kind":"value","value":21000}}])");
  // A default state, never armed or sized, is accepted. The first print is already above the
  // target, but unset does not count as below, so only its side is kept.
  ArmState s;
  EXPECT_EQ(evaluate_alert(a, s, print(21001), kResolver).kind, Kind::nothing);  // records above
  EXPECT_EQ(evaluate_alert(a, s, print(20999), kResolver).kind, Kind::nothing);  // below
  auto fired = evaluate_alert(a, s, print(21000), kResolver);                     // a touch
  EXPECT_EQ(fired.kind, Kind::fired);
  EXPECT_EQ(fired.values, (io::StepValues{21000, 21000}));
  // The helper's JSON says repeat once, so the fire spent the state. The touch also left the side
  // above, so this print would not cross again in any case.
  EXPECT_EQ(evaluate_alert(a, s, print(21000), kResolver).kind, Kind::nothing);  // spent
}

TEST(Evaluate, SequencesWithAWindow) {
  const std::string steps =
      R"([{"op":"crosses_above","target":{"kind":"value","value":100}},{"op":"below","target":{"kind":"value","value":100},"on":"bar_close"}])";
  auto a = alert(steps, R"(,"withinBars":3)");
  ArmState s;
  // The outcome is ignored: this print is only there to record the side below, without which 101
  // could not cross.
  evaluate_alert(a, s, print(99), kResolver);
  auto advanced = evaluate_alert(a, s, print(101), kResolver);
  EXPECT_EQ(advanced.kind, Kind::advanced);
  // The step reported is the index now waited for, not the one just met.
  EXPECT_EQ(advanced.step, 1u);
  // Copied after the first step was met and before any bar closed, so both endings start with the
  // whole window of three bars.
  ArmState again = s;
  EXPECT_EQ(evaluate_alert(a, s, close(99), kResolver).kind, Kind::fired);
  // A close at 101 is not below 100, so each one only uses up a bar. The third exhausts the window
  // and sends the sequence back to its first step.
  EXPECT_EQ(evaluate_alert(a, again, close(101), kResolver).kind, Kind::nothing);
  EXPECT_EQ(evaluate_alert(a, again, close(101), kResolver).kind, Kind::nothing);
  EXPECT_EQ(evaluate_alert(a, again, close(101), kResolver).kind, Kind::started_over);
  EXPECT_EQ(again.step, 0u);
}

TEST(Evaluate, RepeatCooldownAndExpiry) {
  auto every = alert(R"([{"op":"above","target":{"kind":"value","value":100}}])");
  // The helper always writes repeat once, which would end the alert at its first fire.
  every.repeat = io::AlertRepeat::every;
  ArmState s;
  const std::int64_t t = 1000 * kSecond;
  EXPECT_EQ(evaluate_alert(every, s, print(101, t), kResolver).kind, Kind::fired);
  // The condition holds at 101, but only 59 of the 60 seconds have passed. At exactly 60 it may
  // fire again, so the end of the cool-down is inclusive.
  EXPECT_EQ(evaluate_alert(every, s, print(101, t + 59 * kSecond), kResolver).kind, Kind::nothing);
  EXPECT_EQ(s.step, 0u);
  EXPECT_EQ(evaluate_alert(every, s, print(101, t + 60 * kSecond), kResolver).kind, Kind::fired);

  auto expiring = alert(R"([{"op":"above","target":{"kind":"value","value":100}}])", R"(,"expiresAt":5000)");
  ArmState e;
  // Expiry is inclusive and comes before the condition: 101 is above 100, yet an event at 5000
  // expires the alert instead of firing it. The outcome leaves the state usable, since the same
  // state fires on the next line for an event at 4999.
  EXPECT_EQ(evaluate_alert(expiring, e, print(101, 5000), kResolver).kind, Kind::expired);
  EXPECT_EQ(evaluate_alert(expiring, e, print(101, 4999), kResolver).kind, Kind::fired);
  auto paused = expiring;
  // Status is tested ahead of expiry: a paused alert at its expiry time reports nothing rather
  // than expired.
  paused.status = io::AlertStatus::paused;
  ArmState p;
  EXPECT_EQ(evaluate_alert(paused, p, print(101, 5000), kResolver).kind, Kind::nothing);
}

TEST(Evaluate, EventKindsSelectTheirSteps) {
  // The fields run subject, operator, target, then when to evaluate.
  const io::AlertStep price_trade{io::Operand::Price{}, AlertOp::above, io::Operand::Value{1}, io::EvaluateOn::trade};
  const io::AlertStep big{io::Operand::BigTrade{io::FlowSide::ask}, AlertOp::at_least, io::Operand::Value{1},
                          io::EvaluateOn::trade};
  const io::AlertStep stack{io::Operand::StackedImbalance{}, AlertOp::at_least, io::Operand::Value{1},
                            io::EvaluateOn::trade};
  // Asks for bar close, yet a print event still selects it below: for a print subject the subject
  // decides, not the evaluation setting.
  const io::AlertStep one{io::Operand::Print{io::FlowSide::ask}, AlertOp::at_least, io::Operand::Value{1},
                          io::EvaluateOn::bar_close};
  EXPECT_TRUE(selects(EvalEventKind::print, price_trade));
  EXPECT_FALSE(selects(EvalEventKind::bar_close, price_trade));
  // Being evaluated on trades is not enough. A big-trade subject waits for its own kind of event,
  // and that event in turn does not select a plain price step.
  EXPECT_FALSE(selects(EvalEventKind::print, big));
  EXPECT_TRUE(selects(EvalEventKind::big_trade, big));
  EXPECT_FALSE(selects(EvalEventKind::big_trade, price_trade));
  EXPECT_FALSE(selects(EvalEventKind::print, stack));
  EXPECT_TRUE(selects(EvalEventKind::stacked_imbalance, stack));
  EXPECT_TRUE(selects(EvalEventKind::print, one));
}

TEST(Evaluate, SeedingSetsTheTradeStepsOnly) {
  const std::string steps =
      R"([{"op":"crosses_above","target":{"kind":"value","value":100}},{"op":"below","target":{"kind":"value","value":100},"on":"bar_close"},{"subject":{"kind":"print","side":"ask"},"op":"at_least","target":{"kind":"value","value":5}}])";
  auto a = alert(steps);
  ArmState s;
  seed_sides(a, s, print(99), kResolver);
  // Only the first step compares a price on trades, so 99 against 100 gives below. The second
  // waits for bar closes and the third measures prints rather than price, so both stay unset.
  EXPECT_EQ(s.sides, (std::vector<StepSide>{StepSide::below, StepSide::unset, StepSide::unset}));
  // Seeded below, the first print above the target crosses.
  EXPECT_EQ(evaluate_alert(a, s, print(101), kResolver).kind, Kind::advanced);
}

TEST(Evaluate, AnotherStepListIsJudgedAsItIsNow) {
  // The state judged one list of steps; the alert then gets another list of as many steps.
  auto a = alert(R"([{"op":"above","target":{"kind":"value","value":100}}])");
  ArmState s;
  // 99 is not above 100 but is above 50, so the same price tells the two targets apart.
  EXPECT_EQ(evaluate_alert(a, s, print(99), kResolver).kind, Kind::nothing);
  auto other = alert(R"([{"op":"above","target":{"kind":"value","value":50}}])");
  // The step count stays at one, so a check on the number of steps alone would not notice the
  // change.
  a.steps = std::move(other.steps);
  const auto fired = evaluate_alert(a, s, print(99), kResolver);
  EXPECT_EQ(fired.kind, Kind::fired) << "the new target is read, not the one first judged";
  EXPECT_EQ(fired.values, (io::StepValues{99, 50}));
}

TEST(Evaluate, AnAlertWithMoreStepsThanTheStateHoldsInlineIsJudgedToo) {
  // Stored alerts are not re-checked for their step count: six steps in turn.
  auto a = alert(R"([{"op":"above","target":{"kind":"value","value":100}}])");
  a.steps.clear();
  for (double target : {100.0, 101.0, 102.0, 103.0, 104.0, 105.0})
    a.steps.push_back(io::AlertStep{io::Operand::Price{}, AlertOp::above, io::Operand::Value{target},
                                    io::EvaluateOn::trade});
  ArmState s;
  for (std::uint32_t i = 0; i < 5; ++i) {
    // Each print lies between two neighbouring targets: 100.5 is above 100 but not 101, then 101.5
    // is above 101 but not 102. So one print meets exactly one step.
    const auto out = evaluate_alert(a, s, print(100.5 + i), kResolver);
    EXPECT_EQ(out.kind, Kind::advanced) << i;
    EXPECT_EQ(out.step, i + 1);
  }
  EXPECT_EQ(s.sides.size(), 6u);
  // Sides are kept for steps not yet reached too: the last print, 104.5, is below the final target
  // of 105.
  EXPECT_EQ(s.sides[5], StepSide::below);
  // With six sides, a copy that shared storage would show the change made by firing the other one.
  // 106 passes the last target, so the copy's side turns to above while the original must keep
  // below and still be able to fire.
  ArmState copy = s;
  EXPECT_EQ(evaluate_alert(a, copy, print(106), kResolver).kind, Kind::fired);
  EXPECT_EQ(copy.sides[5], StepSide::above);
  EXPECT_EQ(s.sides[5], StepSide::below) << "a copy has sides of its own";
  EXPECT_EQ(evaluate_alert(a, s, print(106), kResolver).kind, Kind::fired);
}

}  // namespace
}  // namespace corvane::alerts::eval
