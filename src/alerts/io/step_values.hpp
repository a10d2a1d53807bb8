#pragma once
// The numbers under an alert step: what happened (`EvalEvent`, one print, bar close, big
// trade or zone entry), what a step's two sides are worth at that event (`step_sides`),
// and the straight-line readings of drawings and custom-indicator lines that the engine's
// resolver uses for `drawing` and `indicator_line` targets.
//
// Reading never fails: a side that cannot be read gives no value, and the engine records
// why in the alert's live view. Pure functions, safe from any thread; a resolver is called
// on the thread that calls `step_sides`.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "alerts/io/alert.hpp"
#include "core/time.hpp"

namespace corvane::protocol {
struct Drawing;
struct IndicatorLineObject;
}  // namespace corvane::protocol

namespace corvane::alerts::io {

enum class EvalEventKind : std::uint8_t { print, bar_close, big_trade, stacked_imbalance };

struct EvalEvent {
  std::optional<core::Timestamp> bar_time;  // open time of the closed bar (bar_close only)
  core::Timestamp at;
  double price = 0;  // the print's price, a big trade's average, the bar's close
  double size = 0;   // the print's size, the big trade's total, a zone's row count
  EvalEventKind kind = EvalEventKind::print;
  std::int8_t side = 0;  // +1 buyer (or a buy zone), -1 seller, 0 unknown
};

// A step's two sides at one event; both finite.
struct StepValues {
  double subject = 0;
  double target = 0;
  friend bool operator==(const StepValues&, const StepValues&) = default;
};

// How `level`, `indicator_line`, `drawing` and `plot` operands become numbers at an
// event: the engine's view of one instrument's levels, lines, drawings and series.
class OperandResolver {
 public:
  virtual ~OperandResolver() = default;
  virtual std::optional<double> value(const Operand& operand, const EvalEvent& event) const = 0;
};

// The subject is read first; no value, a NaN or an infinity there gives none without
// reading the target; the pair only when the target is finite too.
std::optional<StepValues> step_sides(const Operand& subject, const Operand& target, const EvalEvent& event,
                                     const OperandResolver& resolver);
inline std::optional<StepValues> step_sides(const AlertStep& step, const EvalEvent& event,
                                            const OperandResolver& resolver) {
  return step_sides(step.subject, step.target, event, resolver);
}

struct LinePoint {
  core::Timestamp t;
  double price = 0;
};

// The straight line through `a` and `b` at `at`: none when the anchors share a time or
// `at` lies outside them on a side the line does not extend to.
std::optional<double> line_value_at(LinePoint a, LinePoint b, bool extend_left, bool extend_right, core::Timestamp at);

// A drawing's value at `at` as it is drawn now: lines through their first two anchors,
// horizontal lines and rays at their price; none for every other kind.
std::optional<double> drawing_value_at(const protocol::Drawing& drawing, core::Timestamp at);

// The newest line labelled `label` exactly (greatest `time1`, the later one on a tie) at
// `at`; outside its span without extension it holds the nearer end's price.
std::optional<double> indicator_line_value_at(std::span<const protocol::IndicatorLineObject> lines,
                                              std::string_view label, core::Timestamp at);

}  // namespace corvane::alerts::io
