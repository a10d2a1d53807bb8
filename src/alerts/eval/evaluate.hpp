#pragma once
// What one armed alert does with one event: the touch tolerance, the operator test and
// the side memory that makes crossings possible, the gates (status, a spent once alert,
// expiry on the event's own time), the steps an event selects, a sequence's window and
// the repeat rule with its cool-down.
//
// Runs inside an instrument's engine task, one event at a time; plain double arithmetic
// with no allocation. Not thread-safe per state.
//
// An armed alert is judged from its own memory: the state takes a flat row per step (the
// operator, the event kinds that select it, where each side's number comes from and its
// constant), held inline beside the sides, and the alert's gates and rules (status, expiry,
// repeat, cool-down, window), so judging a print reads the state and nothing else, unless an
// operand is read through the resolver (a line, drawing or plot; a level too unless the
// caller fixes its price in the row). `evaluate_alert` takes the rows again whenever the
// alert's step list is another one (a re-armed or copied alert) and reads the rules at every
// call; `judge_pass` reads only what `arm` took. A step changed in place needs a fresh state,
// as the sides always did.
#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "alerts/io/alert.hpp"
#include "alerts/io/step_values.hpp"

namespace corvane::alerts::eval {

// Which side of its target a step's subject was last seen on.
enum class StepSide : std::uint8_t { above = 0, below = 1, unset = 255 };

// |s - t| <= max(|t|, 1) * 1e-9.
bool touches(double subject, double target);

struct OpTest {
  bool holds = false;
  StepSide side = StepSide::unset;  // the side after the test
};
OpTest test_step(io::AlertOp op, io::StepValues values, StepSide prior);

// One side per step, inline for the steps an alert can have (on the heap past that).
class StepSides {
 public:
  static constexpr std::size_t kInline = 4;

  StepSides() = default;
  StepSides(const StepSides& other) { *this = other; }
  StepSides& operator=(const StepSides& other);
  StepSides(StepSides&&) noexcept = default;
  StepSides& operator=(StepSides&&) noexcept = default;

  void assign(std::size_t n, StepSide side);
  std::size_t size() const { return n_; }
  StepSide& operator[](std::size_t i) { return n_ <= kInline ? inline_[i] : more_[i]; }
  StepSide operator[](std::size_t i) const { return n_ <= kInline ? inline_[i] : more_[i]; }
  // The sides themselves while they are inline (at most kInline).
  StepSide* inline_sides() { return inline_.data(); }
  std::vector<StepSide> to_vector() const;

  friend bool operator==(const StepSides& a, const StepSides& b) { return a.to_vector() == b.to_vector(); }
  friend bool operator==(const StepSides& a, const std::vector<StepSide>& b) { return a.to_vector() == b; }

 private:
  std::uint32_t n_ = 0;
  std::array<StepSide, kInline> inline_{};
  std::unique_ptr<StepSide[]> more_;  // more than kInline steps
};

// Where one side of a step takes its number from at an event.
enum class SideSource : std::uint8_t { price, constant, flow, resolver };

// A step as the evaluation reads it.
struct ArmedStep {
  double subject = 0;  // constant: the value
  double target = 0;
  double tolerance = 0;  // a constant target's touch tolerance, max(|target|, 1) * 1e-9
  // Whether the operator holds, one bit per (side before: above, below, unset) × (the
  // subject touches, is above, is below the target), bit prior × 3 + class.
  std::uint16_t holds = 0;
  std::uint8_t kinds = 0;    // one bit per io::EvalEventKind that judges the row: none while a
                             // constant side is not finite (the step then has no values)
  std::uint8_t selects = 0;  // one bit per io::EvalEventKind that selects the step
  SideSource subject_from = SideSource::price;
  SideSource target_from = SideSource::constant;
  io::FlowSide subject_side = io::FlowSide::either;  // flow: the side asked for
  io::FlowSide target_side = io::FlowSide::either;
};

// One armed alert's memory, made all unset whenever the alert is (re-)armed. What every
// event reads is at the front, the gates included (taken from the alert when it is armed):
// for a one-step alert, one cache line.
struct alignas(64) ArmState {
  // No expiry is the greatest time; `has_expiry` tells it from a real one.
  std::int64_t expires_ns = INT64_MAX;
  StepSides sides;
  std::uint32_t step = 0;
  bool spent = false;
  bool active = false;     // the alert's status is active
  bool resolves = true;    // some side is read through the resolver (or the rows are not held)
  std::uint8_t kinds = 0;  // the event kinds that select any step (all when the rows are not held)
  std::array<ArmedStep, StepSides::kInline> rows{};
  bool inline_rows = false;  // the rows are taken (rows_of is set)
  bool has_expiry = false;
  std::uint32_t bars = 0;
  std::optional<core::Timestamp> last_fire;
  // The alert's rules, taken with the gates.
  std::int64_t cooldown_ns = 0;
  std::uint32_t window = 0;  // with has_window
  bool has_window = false;
  bool every = false;
  // The rows of the step list they were taken from (none yet, or too many steps to hold).
  const io::AlertStep* rows_of = nullptr;
  const io::AlertStep* rows_end = nullptr;
};

struct StepOutcome {
  enum class Kind : std::uint8_t { nothing, advanced, started_over, fired, expired };
  Kind kind = Kind::nothing;
  std::uint32_t step = 0;      // advanced: the new current step
  io::StepValues values;       // fired: the values of the completing step
};

// Whether an event of `kind` evaluates `step`.
bool selects(io::EvalEventKind kind, const io::AlertStep& step);

// Judges the alert as it is now: its status, expiry and rules are read from it at every
// call and its rows taken again when its step list is another one.
StepOutcome evaluate_alert(const io::Alert& alert, ArmState& state, const io::EvalEvent& event,
                           const io::OperandResolver& resolver);

// Arms the state for the alert: the rows of its step list (the sides and step made unset
// when the steps are not as many as the sides), its status, expiry and rules. An armed state
// is judged by `judge_pass` from itself alone; it is armed again whenever the alert changes
// or its step list moves.
void arm(const io::Alert& alert, ArmState& state);

// Makes one side of a held row a fixed number (none: the side has no value), for operands
// whose value does not depend on the event, priced by the caller whenever they change.
// Nothing when the rows are not held.
void fix_side(ArmState& state, std::size_t step, bool subject, std::optional<double> value);

// What a pass needs from its caller for alert `i`: whether a filtered pass judges it, and
// the resolver of its chart operands (asked only of states that read through one).
class PassContext {
 public:
  virtual ~PassContext() = default;
  virtual bool admits(std::size_t i) = 0;
  virtual const io::OperandResolver& resolver(std::size_t i) = 0;
};

struct PassOutcome {
  std::size_t index = 0;
  StepOutcome outcome;
};

// The classes of a held row's subject at an event (bit 0 touching the target, bit 1 above,
// bit 2 below) that change the row's side from `prior` or, for its alert's current step,
// make it hold: the only ones after which judging the row does anything.
std::uint8_t changing_classes(const ArmedStep& row, StepSide prior, bool current);

// One armed state of a pass, as `judge_pass` judges each: its gates, then its steps; an
// outcome other than nothing is appended to `out` as alert `i`'s.
void judge_armed(std::size_t i, const io::Alert& alert, ArmState& state, const io::EvalEvent& event,
                 PassContext& context, bool filtered, std::vector<PassOutcome>& out);

// One event over armed states, in order (`alerts[i]` is the alert `states[i]` was armed
// for): every outcome other than nothing is appended to `out`. Allocates only to append.
void judge_pass(std::span<const io::Alert> alerts, std::span<ArmState> states, const io::EvalEvent& event,
                PassContext& context, bool filtered, std::vector<PassOutcome>& out);

// Seeds the sides of the trade steps from a print (of the bar_close steps from a bar
// close) without testing: a re-armed alert does not fire on the state it finds.
void seed_sides(const io::Alert& alert, ArmState& state, const io::EvalEvent& event,
                const io::OperandResolver& resolver);

}  // namespace corvane::alerts::eval
