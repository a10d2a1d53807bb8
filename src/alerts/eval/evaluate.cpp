#include "alerts/eval/evaluate.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::alerts::eval {

using io::AlertOp;
using io::EvalEventKind;
using io::EvaluateOn;
using io::Operand;

bool touches(double subject, double target) {
  return std::fabs(subject - target) <= std::max(std::fabs(target), 1.0) * 1e-9;
}

OpTest test_step(AlertOp op, io::StepValues v, StepSide prior) {
  const bool touch = touches(v.subject, v.target);
  const bool above = !touch && v.subject > v.target;
  const bool below = !touch && v.subject < v.target;
  const bool from_below = touch || above;  // reached from below
  const bool from_above = touch || below;  // reached from above
  bool holds = false;
  switch (op) {
    case AlertOp::crosses_above: holds = prior == StepSide::below && from_below; break;
    case AlertOp::crosses_below: holds = prior == StepSide::above && from_above; break;
    case AlertOp::crosses:
      holds = (prior == StepSide::above && from_above) || (prior == StepSide::below && from_below);
      break;
    case AlertOp::above: holds = above; break;
    case AlertOp::below: holds = below; break;
    case AlertOp::at_least: holds = above || touch; break;
  }
  StepSide side = prior;
  if (above) {
    side = StepSide::above;
  } else if (below) {
    side = StepSide::below;
  } else if (holds && prior != StepSide::unset) {
    side = prior == StepSide::above ? StepSide::below : StepSide::above;
  }
  return {holds, side};
}

bool selects(EvalEventKind kind, const io::AlertStep& step) {
  const Operand& s = step.subject;
  switch (kind) {
    case EvalEventKind::print:
      return s.is<Operand::Print>() || (!s.is_order_flow() && step.on == EvaluateOn::trade);
    case EvalEventKind::bar_close: return !s.is_order_flow() && step.on == EvaluateOn::bar_close;
    case EvalEventKind::big_trade: return s.is<Operand::BigTrade>();
    case EvalEventKind::stacked_imbalance: return s.is<Operand::StackedImbalance>();
  }
  return false;
}

StepOutcome evaluate_alert(const io::Alert& alert, ArmState& state, const io::EvalEvent& event,
                           const io::OperandResolver& resolver) {
  using Kind = StepOutcome::Kind;
  if (alert.status != io::AlertStatus::active || state.spent) return {};
  if (alert.expires_at && event.at >= *alert.expires_at) return {Kind::expired};
  if (state.sides.size() != alert.steps.size()) {
    state.sides.assign(alert.steps.size(), StepSide::unset);
    state.step = 0;
  }
  const std::uint32_t current = state.step;
  std::optional<io::StepValues> held;
  for (std::size_t i = 0; i < alert.steps.size(); ++i) {
    const io::AlertStep& step = alert.steps[i];
    if (!selects(event.kind, step)) continue;
    auto values = io::step_sides(step, event, resolver);
    if (!values) continue;
    const OpTest test = test_step(step.op, *values, state.sides[i]);
    state.sides[i] = test.side;
    if (i == current && test.holds) held = values;
  }
  if (held) {
    if (current + 1 < alert.steps.size()) {
      if (current == 0) state.bars = 0;
      state.step = current + 1;
      return {Kind::advanced, state.step};
    }
    state.step = 0;
    state.bars = 0;
    if (alert.repeat == io::AlertRepeat::every) {
      const std::int64_t cooldown = static_cast<std::int64_t>(alert.cooldown_secs) * 1'000'000'000;
      if (state.last_fire && event.at.ns < state.last_fire->ns + cooldown) return {};
      state.last_fire = event.at;
      return {Kind::fired, 0, *held};
    }
    state.last_fire = event.at;
    state.spent = true;
    return {Kind::fired, 0, *held};
  }
  if (state.step > 0 && event.kind == EvalEventKind::bar_close) {
    ++state.bars;
    if (alert.within_bars && state.bars >= *alert.within_bars) {
      state.step = 0;
      state.bars = 0;
      return {Kind::started_over};
    }
  }
  return {};
}

void seed_sides(const io::Alert& alert, ArmState& state, const io::EvalEvent& event,
                const io::OperandResolver& resolver) {
  if (event.kind != EvalEventKind::print && event.kind != EvalEventKind::bar_close) return;
  const EvaluateOn on = event.kind == EvalEventKind::print ? EvaluateOn::trade : EvaluateOn::bar_close;
  if (state.sides.size() != alert.steps.size()) state.sides.assign(alert.steps.size(), StepSide::unset);
  for (std::size_t i = 0; i < alert.steps.size(); ++i) {
    const io::AlertStep& step = alert.steps[i];
    if (step.on != on || step.subject.is_order_flow()) continue;
    auto values = io::step_sides(step, event, resolver);
    if (!values || touches(values->subject, values->target)) continue;
    state.sides[i] = values->subject < values->target ? StepSide::below : StepSide::above;
  }
}

}  // namespace corvane::alerts::eval
