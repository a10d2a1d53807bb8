#pragma once
// What one armed alert does with one event: the touch tolerance, the operator test and
// the side memory that makes crossings possible, the gates (status, a spent once alert,
// expiry on the event's own time), the steps an event selects, a sequence's window and
// the repeat rule with its cool-down.
//
// Runs inside an instrument's engine task, one event at a time; plain double arithmetic
// with no allocation except when a side memory is rebuilt. Not thread-safe per state.
#include <cstdint>
#include <optional>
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

// One armed alert's memory, made all unset whenever the alert is (re-)armed.
struct ArmState {
  std::vector<StepSide> sides;
  std::uint32_t step = 0;
  std::uint32_t bars = 0;
  std::optional<core::Timestamp> last_fire;
  bool spent = false;
};

struct StepOutcome {
  enum class Kind : std::uint8_t { nothing, advanced, started_over, fired, expired };
  Kind kind = Kind::nothing;
  std::uint32_t step = 0;      // advanced: the new current step
  io::StepValues values;       // fired: the values of the completing step
};

// Whether an event of `kind` evaluates `step`.
bool selects(io::EvalEventKind kind, const io::AlertStep& step);

StepOutcome evaluate_alert(const io::Alert& alert, ArmState& state, const io::EvalEvent& event,
                           const io::OperandResolver& resolver);

// Seeds the sides of the trade steps from a print (of the bar_close steps from a bar
// close) without testing: a re-armed alert does not fire on the state it finds.
void seed_sides(const io::Alert& alert, ArmState& state, const io::EvalEvent& event,
                const io::OperandResolver& resolver);

}  // namespace corvane::alerts::eval
