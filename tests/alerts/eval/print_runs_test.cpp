// The print runs against the whole pass: the same armed alerts judged on the same events,
// one copy by judge_pass, one by the runs, must give the same outcomes in the same order
// and leave the same memory behind.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alerts/eval/print_runs.hpp"

namespace corvane::alerts::eval {
namespace {

using io::AlertOp;
using io::EvalEventKind;
using io::FlowSide;
using io::Operand;

// A tenth of a second in nanoseconds, the gap between events, so the whole tape of 20,000 events
// covers 2,000 seconds.
constexpr std::int64_t kTenth = 100'000'000;

class NoValues final : public io::OperandResolver {
 public:
  std::optional<double> value(const Operand&, const io::EvalEvent&) const override { return std::nullopt; }
};

// Turns no alert away and keeps no state, so one instance can serve both judges without either
// affecting the other.
class AdmitAll final : public PassContext {
 public:
  bool admits(std::size_t) override { return true; }
  const io::OperandResolver& resolver(std::size_t) override { return none_; }

 private:
  NoValues none_;
};

constexpr AlertOp kOps[] = {AlertOp::crosses_above, AlertOp::crosses_below, AlertOp::crosses,
                            AlertOp::above,         AlertOp::below,         AlertOp::at_least};

// Prices and targets on one small grid, so that rows touch, cross and hold often; a few
// targets not finite, read through the resolver, or priced by the caller.
struct Tape {
  // The fixed seed makes a failure repeatable. All draws share this one generator, so adding,
  // removing or reordering a pick changes everything generated after it.
  std::mt19937 rng{117};

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  // Nine prices from 99 to 101. Quarters are exact in binary, so equal grid values are exactly
  // equal.
  double grid() { return 99.0 + 0.25 * pick(9); }

  io::AlertStep step() {
    io::AlertStep s;
    s.op = kOps[pick(6)];
    s.on = pick(5) == 0 ? io::EvaluateOn::bar_close : io::EvaluateOn::trade;
    const int subject = pick(10);
    if (subject < 6) s.subject = Operand::Price{};
    else if (subject < 9) s.subject = Operand::Print{static_cast<FlowSide>(pick(3))};
    else s.subject = Operand::Value{grid()};
    // Print subjects are compared with sizes, which run from 1 to 5, so their literal targets use
    // that range; a grid price near 100 would almost never be reached.
    const bool flow = s.subject.is<Operand::Print>();
    // Of twenty draws, one gives NaN, one infinity, two a level, one the price itself, and the
    // other fifteen a literal.
    const int target = pick(20);
    if (target == 0) s.target = Operand::Value{std::nan("")};
    else if (target == 1) s.target = Operand::Value{INFINITY};
    else if (target <= 3) s.target = Operand::Level{"acme.zg"};
    else if (target == 4) s.target = Operand::Price{};
    else s.target = Operand::Value{flow ? 1.0 + pick(5) : grid()};
    return s;
  }

  io::Alert alert(std::size_t i) {
    io::Alert a;
    a.id = "al_" + std::to_string(1000 + i);
    const int shape = pick(20);
    // Out of twenty: one alert has five steps, five have two, two have three and twelve have a
    // single step.
    const std::size_t steps = shape == 0 ? 5 : shape < 6 ? 2 : shape < 8 ? 3 : 1;
    for (std::size_t k = 0; k < steps; ++k) a.steps.push_back(step());
    if (steps > 1 && pick(2) == 0) a.within_bars = 1 + pick(3);
    a.repeat = pick(2) == 0 ? io::AlertRepeat::every : io::AlertRepeat::once;
    // At most two seconds, or twenty events, so repeating alerts come out of their cool-down many
    // times within the tape.
    a.cooldown_secs = pick(3);
    a.status = pick(8) == 0 ? io::AlertStatus::paused : io::AlertStatus::active;
    // Falls between 10 and 159.9 seconds, well inside the tape, so alerts do expire while it runs.
    if (pick(6) == 0) a.expires_at = core::Timestamp{kTenth * (100 + pick(1500))};
    return a;
  }

  io::EvalEvent event(std::int64_t n) {
    io::EvalEvent e;
    e.at = core::Timestamp{kTenth * n};
    const int kind = pick(40);
    e.kind = kind == 0 ? EvalEventKind::bar_close : kind == 1 ? EvalEventKind::big_trade : EvalEventKind::print;
    if (e.kind == EvalEventKind::bar_close) e.bar_time = e.at;
    const int price = pick(60);
    // Now and then a price that is not a number, or one a hair above 100, which is near enough to
    // touch but not equal.
    e.price = price == 0 ? std::nan("") : price == 1 ? 100.0 + 5e-8 : grid();
    e.size = pick(80) == 0 ? INFINITY : 1.0 + pick(5);
    e.side = static_cast<std::int8_t>(pick(3) - 1);
    return e;
  }
};

// Draws from the tape as well, so two calls would not give the same states; the test arms once and
// copies.
void arm_all(const std::vector<io::Alert>& alerts, std::vector<ArmState>& states, Tape& tape) {
  states.assign(alerts.size(), ArmState{});
  for (std::size_t i = 0; i < alerts.size(); ++i) {
    // The sides are sized to the steps before arming, and level prices are fixed only after it.
    states[i].sides.assign(alerts[i].steps.size(), StepSide::unset);
    arm(alerts[i], states[i]);
    // Some level targets priced as the engine prices them, one of them gone.
    for (std::size_t k = 0; k < alerts[i].steps.size(); ++k)
      if (alerts[i].steps[k].target.is<Operand::Level>() && tape.pick(3) != 0)
        fix_side(states[i], k, false, tape.pick(4) == 0 ? std::nullopt : std::optional<double>(tape.grid()));
  }
}

void expect_same(const std::vector<PassOutcome>& want, const std::vector<PassOutcome>& got, std::int64_t n) {
  // A fatal check, because the loop below indexes both lists by the length of the first. It leaves
  // only this helper, so the caller has to look for failures itself.
  ASSERT_EQ(want.size(), got.size()) << "event " << n;
  for (std::size_t j = 0; j < want.size(); ++j) {
    EXPECT_EQ(want[j].index, got[j].index) << "event " << n;
    EXPECT_EQ(want[j].outcome.kind, got[j].outcome.kind) << "event " << n;
    EXPECT_EQ(want[j].outcome.step, got[j].outcome.step) << "event " << n;
    EXPECT_EQ(want[j].outcome.values, got[j].outcome.values) << "event " << n;
  }
}

void expect_same(const ArmState& want, const ArmState& got, std::size_t i, std::int64_t n) {
  EXPECT_EQ(want.sides.to_vector(), got.sides.to_vector()) << "alert " << i << " event " << n;
  EXPECT_EQ(want.step, got.step) << "alert " << i << " event " << n;
  EXPECT_EQ(want.spent, got.spent) << "alert " << i << " event " << n;
  EXPECT_EQ(want.bars, got.bars) << "alert " << i << " event " << n;
  EXPECT_EQ(want.last_fire, got.last_fire) << "alert " << i << " event " << n;
}

TEST(PrintRuns, JudgeAsTheWholePassDoes) {
  Tape tape;
  std::vector<io::Alert> alerts;
  for (std::size_t i = 0; i < 300; ++i) alerts.push_back(tape.alert(i));
  std::vector<ArmState> whole;
  arm_all(alerts, whole, tape);
  // Copied after arming, so both sides start with the same memory and the same fixed level prices.
  std::vector<ArmState> by_runs = whole;
  PrintRuns runs;
  // Built from the very states it will later judge, once they are armed.
  runs.build(by_runs);
  AdmitAll context;
  std::size_t fired = 0, advanced = 0, expired = 0;
  std::vector<PassOutcome> want, got;
  for (std::int64_t n = 0; n < 20'000; ++n) {
    const io::EvalEvent e = tape.event(n);
    // Emptied for each event, so the comparison and the counts cover this event alone.
    want.clear();
    got.clear();
    judge_pass(alerts, whole, e, context, false, want);
    runs.judge(alerts, by_runs, e, context, false, got);
    expect_same(want, got, n);
    for (const auto& o : want) {
      fired += o.outcome.kind == StepOutcome::Kind::fired;
      advanced += o.outcome.kind == StepOutcome::Kind::advanced;
      expired += o.outcome.kind == StepOutcome::Kind::expired;
    }
    // Now and then an alert re-armed from outside, as a resync does: its sides start over.
    if (n % 1000 == 999) {
      const std::size_t i = static_cast<std::size_t>(tape.pick(static_cast<int>(alerts.size())));
      // Both copies get the same reset, or they would differ for reasons unrelated to the runs.
      for (auto* s : {&whole[i], &by_runs[i]}) {
        s->sides.assign(alerts[i].steps.size(), StepSide::unset);
        s->spent = false;
        s->step = 0;
        arm(alerts[i], *s);
      }
      // The states were changed behind the runs' back, so what was built from them no longer
      // matches. This has to come before the next judge call.
      runs.invalidate();
    }
    // Outcomes are compared on every event, but the full memory of 300 alerts only on every
    // hundredth, to keep the test quick.
    if (n % 100 == 0)
      for (std::size_t i = 0; i < alerts.size(); ++i) expect_same(whole[i], by_runs[i], i, n);
    // Stops at the first event that differs, since later differences would mostly follow from it.
    if (::testing::Test::HasFailure()) break;
  }
  // The last periodic comparison is at event 19,900, so this one covers the 99 events after it.
  // The -1 marks it in failure messages.
  for (std::size_t i = 0; i < alerts.size(); ++i) expect_same(whole[i], by_runs[i], i, -1);
  // The tape reaches every outcome, so the comparison covers each path.
  EXPECT_GT(fired, 100u);
  // If the tape is changed so that some outcome becomes rare, these minimums fail rather than
  // letting the comparison pass on little evidence.
  EXPECT_GT(advanced, 100u);
  EXPECT_GT(expired, 10u);
}

}  // namespace
}  // namespace corvane::alerts::eval
