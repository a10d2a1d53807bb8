#include "alerts/eval/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane::alerts::eval {

using io::AlertOp;
using io::EvalEventKind;
using io::EvaluateOn;
using io::Operand;

namespace {

[[gnu::always_inline]] inline bool touch_of(double subject, double target) {
  return std::fabs(subject - target) <= std::max(std::fabs(target), 1.0) * 1e-9;
}

[[gnu::always_inline]] inline OpTest judge(AlertOp op, io::StepValues v, StepSide prior) {
  const bool touch = touch_of(v.subject, v.target);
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

}  // namespace

bool touches(double subject, double target) { return touch_of(subject, target); }

OpTest test_step(AlertOp op, io::StepValues v, StepSide prior) { return judge(op, v, prior); }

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

void StepSides::assign(std::size_t n, StepSide side) {
  n_ = static_cast<std::uint32_t>(n);
  if (n <= kInline) {
    inline_.fill(side);
    more_.reset();
  } else {
    more_ = std::make_unique<StepSide[]>(n);
    std::fill_n(more_.get(), n, side);
  }
}

StepSides& StepSides::operator=(const StepSides& other) {
  if (this == &other) return *this;
  n_ = other.n_;
  inline_ = other.inline_;
  if (other.more_) {
    more_ = std::make_unique<StepSide[]>(other.n_);
    std::copy_n(other.more_.get(), other.n_, more_.get());
  } else {
    more_.reset();
  }
  return *this;
}

std::vector<StepSide> StepSides::to_vector() const {
  std::vector<StepSide> out;
  out.reserve(n_);
  for (std::size_t i = 0; i < n_; ++i) out.push_back((*this)[i]);
  return out;
}

namespace {

constexpr std::uint8_t kind_bit(EvalEventKind kind) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind)); }

SideSource source_of(const Operand& operand, double& constant, io::FlowSide& side) {
  if (operand.is<Operand::Price>()) return SideSource::price;
  if (const auto* v = operand.as<Operand::Value>()) {
    constant = v->value;
    return SideSource::constant;
  }
  if (auto flow = operand.flow_side()) {
    side = *flow;
    return SideSource::flow;
  }
  return SideSource::resolver;
}

// A subject's class against its target, given the target's touch tolerance: 0 touches,
// 1 above, 2 below.
[[gnu::always_inline]] inline unsigned class_of(double subject, double target, double tolerance) {
  if (std::fabs(subject - target) <= tolerance) return 0;
  return subject > target ? 1 : 2;
}

// The side before as a row index: above 0, below 1, unset 2.
[[gnu::always_inline]] inline unsigned prior_index(StepSide prior) {
  return prior == StepSide::unset ? 2u : static_cast<unsigned>(prior);
}

// The operator's truth table, taken from the operator test itself.
std::uint16_t holds_table(AlertOp op) {
  constexpr StepSide kPriors[] = {StepSide::above, StepSide::below, StepSide::unset};
  constexpr io::StepValues kClasses[] = {{1, 1}, {2, 1}, {0, 1}};  // touch, above, below
  std::uint16_t table = 0;
  for (unsigned p = 0; p < 3; ++p)
    for (unsigned c = 0; c < 3; ++c)
      if (judge(op, kClasses[c], kPriors[p]).holds) table |= static_cast<std::uint16_t>(1u << (p * 3 + c));
  return table;
}

// The operator test of a row: the table lookup and the side update written without a
// branch on the operator.
[[gnu::always_inline]] inline OpTest judge_row(std::uint16_t table, io::StepValues v, double tolerance,
                                               StepSide prior) {
  const unsigned cls = class_of(v.subject, v.target, tolerance);
  const unsigned p = prior_index(prior);
  const bool holds = ((table >> (p * 3 + cls)) & 1u) != 0;
  StepSide side = prior;
  if (cls == 1) {
    side = StepSide::above;
  } else if (cls == 2) {
    side = StepSide::below;
  } else if (holds && p != 2) {
    side = prior == StepSide::above ? StepSide::below : StepSide::above;
  }
  return {holds, side};
}

// A row whose constant side is not finite never has values: no event judges it.
// The touch tolerance of a constant target is taken with it.
void judged_kinds(ArmedStep& row) {
  const bool subject_ok = row.subject_from != SideSource::constant || std::isfinite(row.subject);
  const bool target_ok = row.target_from != SideSource::constant || std::isfinite(row.target);
  row.kinds = subject_ok && target_ok ? row.selects : 0;
  row.tolerance = std::max(std::fabs(row.target), 1.0) * 1e-9;
}

ArmedStep arm_step(const io::AlertStep& step) {
  ArmedStep row;
  row.holds = holds_table(step.op);
  for (auto kind : {EvalEventKind::print, EvalEventKind::bar_close, EvalEventKind::big_trade,
                    EvalEventKind::stacked_imbalance})
    if (selects(kind, step)) row.selects |= kind_bit(kind);
  row.subject_from = source_of(step.subject, row.subject, row.subject_side);
  row.target_from = source_of(step.target, row.target, row.target_side);
  judged_kinds(row);
  return row;
}

// A side read through the resolver, from the step the rows were taken from: out of line,
// so judging the other sides never reads the alert's steps.
[[gnu::noinline]] std::optional<double> resolve_side(const ArmState& state, std::size_t step, bool subject,
                                                     const io::EvalEvent& event, const io::OperandResolver& resolver) {
  const io::AlertStep& s = state.rows_of[step];
  return resolver.value(subject ? s.subject : s.target, event);
}

// One side's number at the event, as `side_value` of the step reading gives it; the
// operand itself is read only for the resolver.
[[gnu::always_inline]] inline bool side_number(SideSource from, double constant, io::FlowSide side,
                                               const ArmState& state, std::size_t step, bool subject,
                                               const io::EvalEvent& event, bool price_finite,
                                               const io::OperandResolver& resolver, double& out) {
  // A constant of a judged row is finite; the price's check is made once per event.
  if (from == SideSource::price) {
    out = event.price;
    return price_finite;
  }
  if (from == SideSource::constant) {
    out = constant;
    return true;
  }
  switch (from) {
    case SideSource::price: out = event.price; break;
    case SideSource::constant: out = constant; break;
    case SideSource::flow: {
      const bool matches = side == io::FlowSide::ask ? event.side > 0
                           : side == io::FlowSide::bid ? event.side < 0
                                                        : event.side != 0;
      if (!matches) return false;
      out = event.size;
      break;
    }
    case SideSource::resolver: {
      auto v = resolve_side(state, step, subject, event, resolver);
      if (!v) return false;
      out = *v;
      break;
    }
  }
  return std::isfinite(out);
}

// Every step read from the alert: the rows' stand-by for an alert with more steps than
// the rows hold.
[[gnu::noinline]] std::optional<io::StepValues> judge_from_alert(const io::Alert& alert, ArmState& state,
                                                                 const io::EvalEvent& event,
                                                                 const io::OperandResolver& resolver,
                                                                 std::uint32_t current) {
  std::optional<io::StepValues> held;
  for (std::size_t i = 0; i < alert.steps.size(); ++i) {
    const io::AlertStep& step = alert.steps[i];
    if (!selects(event.kind, step)) continue;
    auto values = io::step_sides(step, event, resolver);
    if (!values) continue;
    const OpTest test = judge(step.op, *values, state.sides[i]);
    state.sides[i] = test.side;
    if (i == current && test.holds) held = values;
  }
  return held;
}

// The steps' values and side updates of one event from the rows; whether the current step
// holds, with its values.
[[gnu::always_inline]] inline bool judge_rows(ArmState& state, const io::EvalEvent& event, bool price_finite,
                                              const io::OperandResolver& resolver, std::uint32_t current,
                                              io::StepValues& held) {
  // The rows' count is the sides' (both taken for this step list), at most kInline.
  const std::size_t n = state.sides.size();
  StepSide* sides = state.sides.inline_sides();
  const std::uint8_t kind = kind_bit(event.kind);
  bool holds = false;
  for (std::size_t i = 0; i < n; ++i) {
    const ArmedStep& row = state.rows[i];
    if ((row.kinds & kind) == 0) continue;
    io::StepValues values;
    if (!side_number(row.subject_from, row.subject, row.subject_side, state, i, true, event, price_finite, resolver,
                     values.subject))
      continue;
    if (!side_number(row.target_from, row.target, row.target_side, state, i, false, event, price_finite, resolver,
                     values.target))
      continue;
    const double tolerance = row.target_from == SideSource::constant
                                 ? row.tolerance
                                 : std::max(std::fabs(values.target), 1.0) * 1e-9;
    const OpTest test = judge_row(row.holds, values, tolerance, sides[i]);
    sides[i] = test.side;
    if (i == current && test.holds) [[unlikely]] {
      holds = true;
      held = values;
    }
  }
  return holds;
}

// Takes the rows of the alert's steps (when they fit); the sides are then as many as the
// steps.
[[gnu::noinline]] void arm_rows(const io::Alert& alert, ArmState& state) {
  const std::size_t n = alert.steps.size();
  const io::AlertStep* steps = alert.steps.data();
  state.inline_rows = n <= state.rows.size() && state.sides.size() == n;
  state.resolves = true;
  state.kinds = 0xff;
  if (!state.inline_rows) {
    state.rows_of = nullptr;
    state.rows_end = nullptr;
    return;
  }
  state.resolves = false;
  state.kinds = 0;
  for (std::size_t i = 0; i < n; ++i) {
    state.rows[i] = arm_step(steps[i]);
    state.kinds |= state.rows[i].kinds;
    state.resolves = state.resolves || state.rows[i].subject_from == SideSource::resolver ||
                     state.rows[i].target_from == SideSource::resolver;
  }
  state.rows_of = steps;
  state.rows_end = steps + n;
}

// The rules a firing or a bar close reads.
void take_rules(const io::Alert& alert, ArmState& state) {
  state.every = alert.repeat == io::AlertRepeat::every;
  state.cooldown_ns = static_cast<std::int64_t>(alert.cooldown_secs) * 1'000'000'000;
  state.has_window = alert.within_bars.has_value();
  state.window = alert.within_bars.value_or(0);
}

// The rows of a new step list: the sides start unset when the steps are not as many.
void take_steps(const io::Alert& alert, ArmState& state) {
  if (state.sides.size() != alert.steps.size()) {
    state.sides.assign(alert.steps.size(), StepSide::unset);
    state.step = 0;
  }
  arm_rows(alert, state);
}

// The current step held: the sequence advances, or the alert fires (its repeat rule and
// cool-down decide). Out of line: most events hold nothing.
[[gnu::noinline]] StepOutcome step_held(ArmState& state, const io::EvalEvent& event, std::uint32_t current,
                                        io::StepValues held) {
  using Kind = StepOutcome::Kind;
  if (current + 1 < state.sides.size()) {
    if (current == 0) state.bars = 0;
    state.step = current + 1;
    return {Kind::advanced, state.step};
  }
  state.step = 0;
  state.bars = 0;
  if (state.every) {
    if (state.last_fire && event.at.ns < state.last_fire->ns + state.cooldown_ns) return {};
    state.last_fire = event.at;
    return {Kind::fired, 0, held};
  }
  state.last_fire = event.at;
  state.spent = true;
  return {Kind::fired, 0, held};
}

// A bar closed on a sequence under way: one more bar in its window, which may end it.
[[gnu::noinline]] StepOutcome window_bar(ArmState& state) {
  ++state.bars;
  if (state.has_window && state.bars >= state.window) {
    state.step = 0;
    state.bars = 0;
    return {StepOutcome::Kind::started_over};
  }
  return {};
}

// An event on a state that passed its gates. With its rows held the alert itself is not
// read (its steps are the rows' own list), unless a side is read through the resolver.
[[gnu::always_inline]] inline StepOutcome judge_steps(const io::Alert& alert, ArmState& state,
                                                      const io::EvalEvent& event, bool price_finite,
                                                      const io::OperandResolver& resolver) {
  const std::uint32_t current = state.step;
  // Rows not held always read through the resolver, so a state that does not is held.
  if (!state.resolves || state.inline_rows) [[likely]] {
    io::StepValues values;
    if (judge_rows(state, event, price_finite, resolver, current, values)) [[unlikely]]
      return step_held(state, event, current, values);
  } else if (auto held = judge_from_alert(alert, state, event, resolver, current)) {
    return step_held(state, event, current, *held);
  }
  if (state.step > 0 && event.kind == EvalEventKind::bar_close) [[unlikely]]
    return window_bar(state);
  return {};
}

class NoResolver final : public io::OperandResolver {
 public:
  std::optional<double> value(const Operand&, const io::EvalEvent&) const override { return std::nullopt; }
};

}  // namespace

StepOutcome evaluate_alert(const io::Alert& alert, ArmState& state, const io::EvalEvent& event,
                           const io::OperandResolver& resolver) {
  if (alert.status != io::AlertStatus::active || state.spent) return {};
  if (alert.expires_at && event.at >= *alert.expires_at) return {StepOutcome::Kind::expired};
  if (state.rows_of != std::to_address(alert.steps.begin()) || state.rows_end != std::to_address(alert.steps.end()))
    take_steps(alert, state);
  take_rules(alert, state);
  return judge_steps(alert, state, event, std::isfinite(event.price), resolver);
}

void arm(const io::Alert& alert, ArmState& state) {
  take_steps(alert, state);
  take_rules(alert, state);
  state.active = alert.status == io::AlertStatus::active;
  state.has_expiry = alert.expires_at.has_value();
  state.expires_ns = alert.expires_at ? alert.expires_at->ns : INT64_MAX;
}

void fix_side(ArmState& state, std::size_t step, bool subject, std::optional<double> value) {
  if (!state.inline_rows || step >= static_cast<std::size_t>(state.rows_end - state.rows_of)) return;
  ArmedStep& row = state.rows[step];
  (subject ? row.subject_from : row.target_from) = SideSource::constant;
  (subject ? row.subject : row.target) = value.value_or(std::nan(""));
  judged_kinds(row);
  state.resolves = false;
  state.kinds = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(state.rows_end - state.rows_of); ++i) {
    state.kinds |= state.rows[i].kinds;
    state.resolves = state.resolves || state.rows[i].subject_from == SideSource::resolver ||
                     state.rows[i].target_from == SideSource::resolver;
  }
}

std::uint8_t changing_classes(const ArmedStep& row, StepSide prior, bool current) {
  // One subject per class against the target 1 with no tolerance: touching, above, below.
  constexpr io::StepValues kClasses[] = {{1, 1}, {2, 1}, {0, 1}};
  std::uint8_t bits = 0;
  for (unsigned c = 0; c < 3; ++c) {
    const OpTest test = judge_row(row.holds, kClasses[c], 0, prior);
    if (test.side != prior || (current && test.holds)) bits |= static_cast<std::uint8_t>(1u << c);
  }
  return bits;
}

namespace {

NoResolver const kNone;

[[gnu::always_inline]] inline void judge_one(std::size_t i, const io::Alert& alert, ArmState& state,
                                             const io::EvalEvent& event, std::uint8_t kind, bool price_finite,
                                             PassContext& context, bool filtered, std::vector<PassOutcome>& out) {
  if (!state.active || state.spent) return;
  if (event.at.ns >= state.expires_ns && state.has_expiry) {
    if (filtered && !context.admits(i)) return;
    out.push_back({i, {StepOutcome::Kind::expired}});
    return;
  }
  // No step is selected and no window counts: nothing can happen.
  if ((state.kinds & kind) == 0 && !(event.kind == EvalEventKind::bar_close && state.step > 0)) return;
  if (filtered && !context.admits(i)) return;
  const StepOutcome outcome = judge_steps(alert, state, event, price_finite, state.resolves ? context.resolver(i) : kNone);
  if (outcome.kind != StepOutcome::Kind::nothing) out.push_back({i, outcome});
}

}  // namespace

void judge_armed(std::size_t i, const io::Alert& alert, ArmState& state, const io::EvalEvent& event,
                 PassContext& context, bool filtered, std::vector<PassOutcome>& out) {
  judge_one(i, alert, state, event, kind_bit(event.kind), std::isfinite(event.price), context, filtered, out);
}

void judge_pass(std::span<const io::Alert> alerts, std::span<ArmState> states, const io::EvalEvent& event,
                PassContext& context, bool filtered, std::vector<PassOutcome>& out) {
  const std::uint8_t kind = kind_bit(event.kind);
  const bool price_finite = std::isfinite(event.price);
  const std::size_t n = std::min(alerts.size(), states.size());
  for (std::size_t i = 0; i < n; ++i) judge_one(i, alerts[i], states[i], event, kind, price_finite, context, filtered, out);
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
