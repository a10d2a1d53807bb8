/*
 * Turns the two sides of an alert step into finite numbers at one event, and reads drawn lines at
 * a moment in time. `step_sides` sends the subject and then the target through `side_value`, which
 * answers from the operand or the event where it can and otherwise asks the resolver. The line
 * readers share `plain_line`, which needs its anchors in time order and at different times, so
 * each caller settles both first. Nothing is kept between calls.
 */
#include "alerts/io/step_values.hpp"

#include <cmath>

#include "protocol/drawings.hpp"
#include "protocol/indicator_objects.hpp"

namespace corvane::alerts::io {

namespace {

// An order-flow operand is worth the event's size, and only when the aggressor side matches: one
// that wants `bid` has no value at an event with side +1. The event's kind is not consulted here.
std::optional<double> side_value(const Operand& operand, const EvalEvent& event, const OperandResolver& resolver) {
  if (operand.is<Operand::Price>()) return event.price;
  if (const auto* v = operand.as<Operand::Value>()) return v->value;
  if (auto side = operand.flow_side()) {
    if (!side_matches(*side, event.side)) return std::nullopt;
    return event.size;
  }
  return resolver.value(operand, event);
}

// Needs `lo.t` before `hi.t`, since equal times would divide by zero. It applies no span limit:
// from 100 at 0 ns to 105 at 10 ns the slope is 0.5, giving 102 at 4 ns and 110 at 20 ns.
double plain_line(LinePoint lo, LinePoint hi, core::Timestamp at) {
  // The slope first, then the product: the order keeps the arithmetic the chart's own.
  const double slope = (hi.price - lo.price) / (static_cast<double>(hi.t.ns) - static_cast<double>(lo.t.ns));
  return lo.price + (static_cast<double>(at.ns) - static_cast<double>(lo.t.ns)) * slope;
}

}  // namespace

std::optional<StepValues> step_sides(const Operand& subject, const Operand& target, const EvalEvent& event,
                                     const OperandResolver& resolver) {
  auto s = side_value(subject, event, resolver);
  if (!s || !std::isfinite(*s)) return std::nullopt;
  auto t = side_value(target, event, resolver);
  if (!t || !std::isfinite(*t)) return std::nullopt;
  return StepValues{*s, *t};
}

std::optional<double> line_value_at(LinePoint a, LinePoint b, bool extend_left, bool extend_right,
                                    core::Timestamp at) {
  if (a.t == b.t) return std::nullopt;
  // Anchors may come in either order. Sorting them makes left mean earlier and right mean later,
  // whichever was placed first.
  const LinePoint lo = a.t < b.t ? a : b;
  const LinePoint hi = a.t < b.t ? b : a;
  if (at < lo.t && !extend_left) return std::nullopt;
  if (at > hi.t && !extend_right) return std::nullopt;
  return plain_line(lo, hi, at);
}

std::optional<double> drawing_value_at(const protocol::Drawing& drawing, core::Timestamp at) {
  using protocol::DrawingKind;
  const auto& points = drawing.points;
  switch (drawing.kind) {
    case DrawingKind::trend_line:
    case DrawingKind::ray:
    case DrawingKind::extended_line:
    case DrawingKind::trend_angle: {
      if (points.size() < 2) return std::nullopt;
      const auto& p = points[0];
      const auto& q = points[1];
      if (!p.t || !p.price || !q.t || !q.price) return std::nullopt;
      const auto extend = drawing.style.extend;
      // An extended line runs both ways whatever its style says; the other three kinds take their
      // direction from the style alone.
      const bool both = drawing.kind == DrawingKind::extended_line;
      const bool left = both || extend == protocol::DrawingExtend::left || extend == protocol::DrawingExtend::both;
      const bool right = both || extend == protocol::DrawingExtend::right || extend == protocol::DrawingExtend::both;
      return line_value_at({*p.t, p.price->to_f64()}, {*q.t, q.price->to_f64()}, left, right, at);
    }
    case DrawingKind::horizontal_line:
    case DrawingKind::cross_line:
      if (points.empty() || !points[0].price) return std::nullopt;
      return points[0].price->to_f64();
    case DrawingKind::horizontal_ray:
      if (points.empty() || !points[0].price) return std::nullopt;
      // A ray whose anchor has no time skips this test and reads as its price at every moment.
      if (points[0].t && at < *points[0].t) return std::nullopt;
      return points[0].price->to_f64();
    default:
      return std::nullopt;
  }
}

std::optional<double> indicator_line_value_at(std::span<const protocol::IndicatorLineObject> lines,
                                              std::string_view label, core::Timestamp at) {
  const protocol::IndicatorLineObject* newest = nullptr;
  for (const auto& line : lines) {
    // A line without a label never matches, not even when `label` is empty.
    if (!line.label || line.label->text != label) continue;
    if (!newest || line.time1 >= newest->time1) newest = &line;
  }
  if (!newest) return std::nullopt;
  const auto& line = *newest;
  // These cases need no slope, and the second one would divide by zero in `plain_line`. With equal
  // times the second price wins: 10 then 12 reads as 12.
  if (!line.time2 || line.time1 == *line.time2 || line.price1 == line.price2) return line.price2;
  const LinePoint a{line.time1, line.price1};
  const LinePoint b{*line.time2, line.price2};
  const LinePoint lo = a.t < b.t ? a : b;
  const LinePoint hi = a.t < b.t ? b : a;
  using protocol::ObjectExtend;
  const bool left = line.extend == ObjectExtend::left || line.extend == ObjectExtend::both;
  const bool right = line.extend == ObjectExtend::right || line.extend == ObjectExtend::both;
  // Holds the end price where `line_value_at` would give none: from 100 at 10 ns to 110 at 20 ns,
  // 25 ns reads 110, or 115 when extended right.
  if (at < lo.t && !left) return lo.price;
  if (at > hi.t && !right) return hi.price;
  return plain_line(lo, hi, at);
}

}  // namespace corvane::alerts::io
