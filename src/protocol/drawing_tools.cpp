/*
 * Maps the JSON of the chart drawing tools to their input and output structs: key names,
 * descriptions and which keys may be missing. The Tag type picks the json_decl overload, and its
 * record is built on the first call in a function-local static, so later calls share it and racing
 * first calls still build it once. The inputs start from chart_input, since no field call here
 * names their tile and layout members, and they refuse unknown keys. Rules that depend on a
 * drawing's kind are only described here; Drawing::from_add_input and Drawing::apply_update check
 * them.
 */
#include "protocol/drawing_tools.hpp"

#include "core/json/declare.hpp"
#include "protocol/chart_target_decl.hpp"

namespace corvane::protocol {

// Only kind and points lack defaulted(), so both must be given, even though the kind member starts
// as trend_line. The other members are optionals: a missing key stays nullopt, which keeps it
// apart from an empty value. text may be missing here although a note requires it, because one
// record serves every kind. Anchor counts and default levels are prose for the caller, so a change
// to those rules needs the same change in these strings.
const json::Record& json_decl(json::Tag<ChartAddDrawingInput>) {
  using I = ChartAddDrawingInput;
  static const json::Record r =
      chart_input<I>("ChartAddDrawingInput")
          .field("kind", &I::kind,
                 "What to draw. Anchors: horizontal_line 1 (price), vertical_line 1 (time), horizontal_ray,\n"
                 "cross_line and text 1 (time and price), parallel_channel 3 (the line's two, then one whose\n"
                 "price sets the parallel), fib_extension 3 (the move's start and end, then the pullback's\n"
                 "end), every other kind 2 (time and price each).")
          .field("points", &I::points, "Anchors: `{\"t\": a bar time (RFC 3339 or ns), \"price\": …}`.")
          .field("style", &I::style,
                 "Style (default: mist, 1 px, solid; a ray and a fan's rays extend right, an extended line\n"
                 "both ways).")
          .defaulted()
          .field("text", &I::text, "A note's text (required for text). A line's or shape's words go in its `label`.")
          .defaulted()
          .field("levels", &I::levels,
                 "A Fibonacci drawing's levels. Defaults: retracement 0, 0.236, 0.382, 0.5, 0.618, 0.786, 1;\n"
                 "extension 0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618, 2; fan 0.382, 0.5, 0.618.")
          .defaulted()
          .field("label", &I::label,
                 "The label of a line or shape (its words on the line, how they look and sit), or how a\n"
                 "Fibonacci drawing's level labels show; absent fields take the kind's defaults.")
          .defaulted()
          .field("locked", &I::locked, "Lock it against moves.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Given `{"drawingId": "dr_1", "locked": false}`, locked holds false and unlocks the drawing,
// while points, style, text, levels and label stay nullopt and so keep their old values. There is
// no key for the kind, because an update never changes it.
const json::Record& json_decl(json::Tag<ChartUpdateDrawingInput>) {
  using I = ChartUpdateDrawingInput;
  static const json::Record r =
      chart_input<I>("ChartUpdateDrawingInput",
                     "`chart.update_drawing` input: what is given replaces the drawing's own.")
          .field("drawingId", &I::drawing_id, "The drawing's id.")
          .field("points", &I::points, "New anchors (as many as the kind takes).")
          .defaulted()
          .field("style", &I::style, "Style changes; absent fields keep theirs.")
          .defaulted()
          .field("text", &I::text, "A note's new text.")
          .defaulted()
          .field("levels", &I::levels, "A Fibonacci retracement's, extension's or fan's new levels.")
          .defaulted()
          .field("label", &I::label,
                 "Label changes (a line's or shape's words and their look, a Fibonacci drawing's level labels);\n"
                 "absent fields keep theirs.")
          .defaulted()
          .field("locked", &I::locked, "Lock or unlock it.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// min_length(1) comes before the next field call, so it belongs to drawingId: an id may be left
// out, but not given as an empty string. includeUser is in neither key set of any_of_keys, as it
// only widens `all`.
const json::Record& json_decl(json::Tag<ChartRemoveDrawingInput>) {
  using I = ChartRemoveDrawingInput;
  static const json::Record r =
      chart_input<I>("ChartRemoveDrawingInput",
                     "`chart.remove_drawing` input: one drawing by id, or every drawing of the caller's on the\n"
                     "chart's instrument (`all`; an agent's own namespace only).")
          .field("drawingId", &I::drawing_id, "The drawing's id.")
          .defaulted()
          .min_length(1)
          .field("all", &I::all,
                 "Every drawing on the chart's instrument instead (an agent removes only agent drawings, unless\n"
                 "`includeUser`).")
          .defaulted()
          .field("includeUser", &I::include_user,
                 "With `all`, an agent removes the user's drawings too, as the user's own Remove all drawings does.")
          .defaulted()
          .any_of_keys({{"drawingId"}, {"all"}})
          .refuse_unknown();
  return r;
}

// Undo and redo share this record because the tool called, not the input, tells the direction.
const json::Record& json_decl(json::Tag<ChartDrawingHistoryInput>) {
  using I = ChartDrawingHistoryInput;
  static const json::Record r =
      chart_input<I>("ChartDrawingHistoryInput", "`chart.undo_drawing` and `chart.redo_drawing` input.")
          .refuse_unknown();
  return r;
}

// Nothing is defaulted, so the four keys are a fixed part of the answer. The drawing key nests the
// whole Drawing record, so a change to that record changes this answer too.
const json::Record& json_decl(json::Tag<ChartDrawingOutput>) {
  using O = ChartDrawingOutput;
  static const json::Record r =
      json::record<O>("ChartDrawingOutput", "Result of `chart.add_drawing` and `chart.update_drawing`.")
          .field("layoutId", &O::layout_id, "Layout id.")
          .field("tileId", &O::tile_id, "Chart tile id.")
          .field("revision", &O::revision, "Layout revision after the change.")
          .field("drawing", &O::drawing, "The drawing as stored.");
  return r;
}

}  // namespace corvane::protocol
