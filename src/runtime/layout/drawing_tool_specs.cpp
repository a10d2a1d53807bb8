/*
 * Builds the specs of the chart drawing tools: name, title, risk, the description a model reads to
 * choose and fill in a call, and the label shown for the activity. The functions are independent
 * of each other and keep no state, so they can be called in any order. All of them declare
 * ToolRisk::modify. The idempotent mark is set only for picking sources, clearing annotations and
 * updating a drawing. The descriptions refer to other tools by name, so renaming a tool means
 * editing these texts too.
 */
#include "runtime/layout/drawing_tool_specs.hpp"

namespace corvane::runtime::layout {

using host::ToolRisk;
using host::ToolSpec;

// Marked idempotent because `from` replaces the whole list: sending ["chart-2"] twice leaves just
// chart-2 picked, and [] twice leaves none. If the tool ever added to the list instead, both this
// mark and the description would have to change.
ToolSpec set_drawing_sources_spec() {
  return ToolSpec::make("chart.set_drawing_sources", "Show drawings from other charts", ToolRisk::modify)
      .with_description(
          "Picks which other charts of the workspace a chart also shows drawings from, by tile id (from"
          " chart.get_state or layout.get), whatever their timeframe: an NQ 1m chart given [\"chart-2\"] shows"
          " chart-2's NQ drawings beside its own. A drawing stays on the chart it was made on; a chart with"
          " none picked shows only its own, and a new chart picks none. `from` replaces the list ([] shows"
          " only its own). chart.get_state lists the picked charts as chart.drawingsFrom and their drawings"
          " under pulled. Defaults to the active chart.")
      .with_activity_label("Changed which charts' drawings a chart shows")
      .with_idempotent(true);
}

// Not marked idempotent, as a call draws a mark rather than setting a state. The description
// steers callers three ways: temporary marks here, drawings the user keeps to chart.add_drawing,
// and levels that must follow new sessions to a custom indicator, because a mark stays where it
// was put.
ToolSpec annotate_spec() {
  return ToolSpec::make("chart.annotate", "Annotate chart", ToolRisk::modify)
      .with_description(
          "Draws a box, arrow, zone, marker, horizontal line or text on a chart: the analyst's marks, dashed,"
          " AI-tagged and cleared together with chart.clear_annotations. For a drawing the user can select,"
          " edit and keep like their own, use chart.add_drawing. Marks stay where they are put: levels, zones"
          " or names that should follow new sessions (each session's high and low until swept, named on its"
          " line) are a custom indicator's lines, labels and boxes (draw.line with a label in its JavaScript,"
          " indicators.create_custom).")
      .with_activity_label("Annotated chart");
}

// Concerns annotations only; drawings made with chart.add_drawing are outside its reach, as that
// tool's description also promises. Repeating the call with the same scope finds nothing more to
// remove, hence the idempotent mark.
ToolSpec clear_annotations_spec() {
  return ToolSpec::make("chart.clear_annotations", "Clear annotations", ToolRisk::modify)
      .with_description(
          "Removes annotations from a chart: by default the agent namespace, optionally only one session's.")
      .with_activity_label("Cleared annotations")
      .with_idempotent(true);
}

// Anchor order matters for the Fibonacci kinds. A retracement from 100 to 110 has level 1 at 100
// and level 0 at 110, so 0.618 lies at 103.82. An extension with anchors 100, 110 and 106 adds the
// move of 10 to the third price: level 1 is 116 and 1.618 is 122.18. A fan from 100 to 110 sends
// its 0.5 ray through 105 at the second anchor's time. Default levels, size limits and anchor
// counts are plain text here, so a change to them in the drawing code must be repeated by hand.
ToolSpec add_drawing_spec() {
  return ToolSpec::make("chart.add_drawing", "Draw on chart", ToolRisk::modify)
      .with_description(
          "Draws on a chart, on its current instrument: trend_line, ray or extended_line (2 anchors),"
          " trend_angle (2: a trend line with its angle from the horizontal in degrees as the chart shows it),"
          " horizontal_line (1 anchor, price only), horizontal_ray (1), vertical_line (1, time only),"
          " cross_line (1: a horizontal and a vertical line through one bar's time and price), rectangle (2"
          " corners), parallel_channel (3: the line's two anchors, then one whose price sets the parallel),"
          " fib_retracement (2: level 1 at the first anchor, 0 at the second; default levels 0, 0.236, 0.382,"
          " 0.5, 0.618, 0.786, 1), fib_extension (3: a move's start and end, then the end of its pullback;"
          " each level is the third anchor's price plus the move times the level, so 1 is a second move as"
          " long as the first; default levels 0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618, 2), fib_fan (2:"
          " rays from the first anchor through each level of the rise to the second, at the second's time, 1"
          " being the line to the second; default levels 0.382, 0.5, 0.618; extend none stops the rays at the"
          " second anchor's time), text (1, with text), price_range, date_range or measure (2). A volume"
          " profile over a range or from an anchor is a study, not a drawing: chart.add_layer volume_profile"
          " with inputs.period range or anchored. Each anchor is {t: bar time (RFC 3339 or ns), price}. Style:"
          " color (a swatch or #rrggbb), width 0.5–4, line solid|dash|dot, extend none|left|right|both. Label:"
          " words ON a line or shape (every kind but text and measure), so a level reads `Asia high` without a"
          " separate note: label {text (\\n breaks lines), color (default: the line's), size 8–40 px (12),"
          " bold, italic, align left|center|right along it (a vertical line: foot, middle, top), position"
          " above|on|below it (a rectangle or range: over its top, in its middle, under its bottom), showPrice"
          " (horizontal_line, horizontal_ray and cross_line: the price after the words)}; on a sloped line the"
          " words run along it. A Fibonacci drawing's labels are its levels: label {showLevels, showPrice"
          " (retracement and extension), align and position (a fan's sit flat beside each ray at the second"
          " anchor's time), size, color…} and no text; levels [ratios] sets which it draws. An agent's drawing"
          " shows in the analyst's aqua while it has the default colour (mist); a color you give it (or the"
          " user does) shows as given. A drawing is the user's to select, edit and keep, like their own, and"
          " chart.clear_annotations leaves it; for temporary analyst marks use chart.annotate. Returns the"
          " drawing with its id; chart.get_state lists every drawing. Defaults to the active chart.")
      .with_activity_label("Drew on chart");
}

// Works as a patch: absent style and label fields keep their values, while an empty string is a
// value of its own, clearing the words or returning the label to the line's colour. Anchors are
// the exception and are given as a full set, two for a trend line for example. Since fields are
// set and not added to, the same call twice ends in the same drawing, which is what the idempotent
// mark tells callers.
ToolSpec update_drawing_spec() {
  return ToolSpec::make("chart.update_drawing", "Edit drawing", ToolRisk::modify)
      .with_description(
          "Changes a drawing (by drawingId, from chart.get_state): new anchors (as many as its kind takes),"
          " style fields (absent ones keep theirs), a note's text, the label (absent fields keep theirs: label"
          " {text: \"PDH\"} names a line, {text: \"\"} clears its words, {color: \"\"} follows the line's"
          " colour again; a Fibonacci drawing's {showLevels, showPrice}), a Fibonacci drawing's levels, or"
          " locked. A locked drawing is not moved until it is unlocked (locked: false in the same call unlocks"
          " it). Defaults to the active chart.")
      .with_activity_label("Edited drawing")
      .with_idempotent(true);
}

// With all: true the scope is the chart's current instrument, so on a chart now showing NQ the
// drawings made on ES stay. An agent's call is narrower still and leaves the user's own drawings
// in place.
ToolSpec remove_drawing_spec() {
  return ToolSpec::make("chart.remove_drawing", "Remove drawing", ToolRisk::modify)
      .with_description(
          "Removes a drawing by drawingId, or with all: true every drawing on the chart's current instrument"
          " (an agent's all removes only agent drawings). Defaults to the active chart.")
      .with_activity_label("Removed drawing");
}

// Not idempotent: two calls step back through two edits. The history belongs to the desk and
// covers the user's edits there, so the description sends callers who want to change a particular
// drawing to the update and remove tools.
ToolSpec undo_drawing_spec() {
  return ToolSpec::make("chart.undo_drawing", "Undo a drawing edit", ToolRisk::modify)
      .with_description(
          "Undoes the chart's last drawing edit (a drawing placed, moved, restyled or removed by the user in"
          " the desk), as ⌘Z on the chart does; chart.redo_drawing does it again. The desk keeps that history"
          " for the user's own edits since the chart was shown; nothing happens when it is empty. To change a"
          " drawing directly use chart.update_drawing or chart.remove_drawing. Defaults to the active chart.")
      .with_activity_label("Undid a drawing edit");
}

// The counterpart of chart.undo_drawing, likewise without an idempotent mark because a repeated
// call can redo a further edit.
ToolSpec redo_drawing_spec() {
  return ToolSpec::make("chart.redo_drawing", "Redo a drawing edit", ToolRisk::modify)
      .with_description(
          "Redoes the drawing edit chart.undo_drawing (or the user's ⌘Z) last undid on the chart, as ⇧⌘Z does."
          " Defaults to the active chart.")
      .with_activity_label("Redid a drawing edit");
}

}  // namespace corvane::runtime::layout
