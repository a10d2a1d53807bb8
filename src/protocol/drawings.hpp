#pragma once
// Drawings: the lasting marks that the user or an agent puts on a chart (lines, rays,
// boxes, channels, Fibonacci tools, notes, measures), with their styles and labels and
// the partial forms the drawing tools take. Each chart keeps its drawings in its state;
// the drawing checks (drawing_checks.hpp) build and change them. Plain values, safe from
// any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ids.hpp"
#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "protocol/anchors.hpp"
#include "protocol/line_dash.hpp"

namespace corvane::protocol {

namespace json = core::json;

// A drawing check's answer: the value, or one short lower-case message without a final
// stop that names the field or kind at fault.
template <class T = void>
using Checked = std::expected<T, std::string>;

// What a drawing is. The order is declared: messages and schemas list the kinds in it.
enum class DrawingKind {
  trend_line,
  ray,
  extended_line,
  trend_angle,
  horizontal_line,
  horizontal_ray,
  vertical_line,
  cross_line,
  rectangle,
  parallel_channel,
  fib_retracement,
  fib_extension,
  fib_fan,
  text,
  price_range,
  date_range,
  measure,
};
const json::Enum& json_decl(json::Tag<DrawingKind>);
// The kind's snake_case text ("trend_line"), as messages name it.
std::string_view name(DrawingKind kind);
// fib_retracement, fib_extension and fib_fan.
bool is_fibonacci(DrawingKind kind);

// Which way a line goes on past its anchors.
enum class DrawingExtend { none, left, right, both };
const json::Enum& json_decl(json::Tag<DrawingExtend>);

// Where a label sits along its drawing.
enum class LabelAlign { left, center, right };
const json::Enum& json_decl(json::Tag<LabelAlign>);

// Which side of its line a label sits on.
enum class LabelPosition { above, on, below };
const json::Enum& json_decl(json::Tag<LabelPosition>);

// Part of a style, as tools take it: what is given replaces the style's own.
struct DrawingStyleInput {
  std::optional<std::string> color;
  std::optional<double> width;
  std::optional<LineDash> line;
  std::optional<DrawingExtend> extend;
  friend bool operator==(const DrawingStyleInput&, const DrawingStyleInput&) = default;
};
const json::Record& json_decl(json::Tag<DrawingStyleInput>);

// How a drawing is drawn; every drawing holds a complete one.
struct DrawingStyle {
  std::string color;
  double width = 1;
  LineDash line = LineDash::solid;
  DrawingExtend extend = DrawingExtend::none;

  // A new drawing's style: mist, 1 px, solid, and the kind's extend (right for a ray and
  // a fan, both for an extended line, none otherwise).
  static DrawingStyle default_for(DrawingKind kind);
  // Checks and applies what the input gives. On a message the style may be half changed:
  // callers work on a copy and drop it.
  Checked<> apply_input(const DrawingStyleInput& input);

  friend bool operator==(const DrawingStyle&, const DrawingStyle&) = default;
};
const json::Record& json_decl(json::Tag<DrawingStyle>);

// Part of a label, as tools take it: what is given replaces the label's own. An empty
// `text` removes the words, an empty `color` follows the line's colour again.
struct DrawingLabelInput {
  std::optional<std::string> text;
  std::optional<std::string> color;
  std::optional<std::uint8_t> size;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<LabelAlign> align;
  std::optional<LabelPosition> position;
  std::optional<bool> show_price;
  std::optional<bool> show_levels;
  friend bool operator==(const DrawingLabelInput&, const DrawingLabelInput&) = default;
};
const json::Record& json_decl(json::Tag<DrawingLabelInput>);

// The words on a line or shape and how they look and sit; on a Fibonacci drawing, how
// its level labels look and whether each shows its level and price. The member defaults
// are those of a label read with fields missing; a label a tool makes starts from
// `default_for` its kind instead.
struct DrawingLabel {
  std::string text;
  std::optional<std::string> color;  // none: the line's colour
  std::uint8_t size = 12;
  bool bold = false;
  bool italic = false;
  LabelAlign align = LabelAlign::center;
  LabelPosition position = LabelPosition::above;
  bool show_price = false;
  bool show_levels = true;

  static DrawingLabel default_for(DrawingKind kind);
  // Checks and applies what the input gives, for a drawing of `kind`. On a message the
  // label may be half changed: callers work on a copy and drop it.
  Checked<> apply_input(DrawingKind kind, const DrawingLabelInput& input);
  // A saved label (a template's) made to fit `kind`: the kind's starting label with the
  // saved look over it, through `apply_input` and its messages.
  static Checked<DrawingLabel> fit_to_kind(DrawingKind kind, const DrawingLabel& saved);

  friend bool operator==(const DrawingLabel&, const DrawingLabel&) = default;
};
const json::Record& json_decl(json::Tag<DrawingLabel>);

struct ChartAddDrawingInput;
struct ChartUpdateDrawingInput;

// One drawing on a chart. The drawing checks keep its invariants: as many anchors as the
// kind takes, `text` only on (and always on) a note, `levels` only on (and always on) a
// Fibonacci drawing, no label on a note or a measure, colours that pass
// `is_color_value`, a width of 0.5-4 and a label size of 8-40.
struct Drawing {
  std::string id;  // "dr_…", unique within the chart
  DrawingKind kind = DrawingKind::trend_line;
  core::InstrumentId instrument;
  std::vector<AnchorPoint> points;
  DrawingStyle style;
  std::optional<std::string> text;
  std::optional<std::vector<double>> levels;
  std::optional<DrawingLabel> label;
  bool locked = false;
  OverlayNamespace namespace_ = OverlayNamespace::user;
  std::optional<core::SessionId> session_id;
  core::Timestamp created_at;

  // Builds a new drawing from `chart.add_drawing`'s input: anchors, style, text, levels
  // and label checked in that order; the first message ends the build.
  static Checked<Drawing> from_add_input(std::string id, core::InstrumentId instrument,
                                         const ChartAddDrawingInput& input, OverlayNamespace owner,
                                         std::optional<core::SessionId> session,
                                         core::Timestamp created_at);
  // Applies `chart.update_drawing`'s input. On a message the drawing is left exactly as
  // it was. Kind, instrument, id, owner, session and creation time never change.
  Checked<> apply_update(const ChartUpdateDrawingInput& input);

  friend bool operator==(const Drawing&, const Drawing&) = default;
};
const json::Record& json_decl(json::Tag<Drawing>);

}  // namespace corvane::protocol
