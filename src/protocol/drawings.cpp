/*
 * Gives drawings their JSON form: the words of the enums, the stored records for a drawing with
 * its style and label, and the partial records that tools send. Stored records hold complete
 * values and fill in fields that may be missing, while the partial ones are made of optionals, so
 * that "not given" survives reading and the old value can be kept. The records describe ranges
 * such as widths and text sizes but do not check them; that is left to the drawing checks. Each
 * declaration is built once, on first use, and shared afterwards. The kind's words also serve
 * name(), which makes their order matter.
 */
#include "protocol/drawings.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

// The word calls must follow the order of the DrawingKind enumerators, because name() finds a word
// by the enumerator's number. A new kind goes at the same place in both lists. The level rules in
// the descriptions work out like this: a retracement from 100 to 110 has 0 at 110 and 1 at 100, so
// 0.382 lies at 106.18; an extension with anchors at 100, 110 and 105 puts 1.618 at 105 + 10 ×
// 1.618 = 121.18.
const json::Enum& json_decl(json::Tag<DrawingKind>) {
  using K = DrawingKind;
  static const json::Enum e =
      json::enumeration<K>("DrawingKind", "What a drawing is.")
          .word(K::trend_line, "trend_line", "A line between two anchors.")
          .word(K::ray, "ray", "A line from the first anchor through the second, on to the edge.")
          .word(K::extended_line, "extended_line", "A line through two anchors, edge to edge.")
          .word(K::trend_angle, "trend_angle",
                "A trend line between two anchors with its angle in degrees from the horizontal, as the\n"
                "chart shows it (up is positive; the angle changes as the chart is zoomed).")
          .word(K::horizontal_line, "horizontal_line", "A price across the whole chart (one anchor: its price).")
          .word(K::horizontal_ray, "horizontal_ray", "A price from a bar on to the right edge (one anchor).")
          .word(K::vertical_line, "vertical_line", "A bar's time, top to bottom (one anchor: its time).")
          .word(K::cross_line, "cross_line",
                "A horizontal and a vertical line crossing at one anchor: its price and its bar's time.")
          .word(K::rectangle, "rectangle", "A box between two corners.")
          .word(K::parallel_channel, "parallel_channel",
                "A trend line and its parallel: two anchors for the line, a third whose price sets the\n"
                "parallel's offset.")
          .word(K::fib_retracement, "fib_retracement",
                "Retracement levels between two anchors (0 at the second, 1 at the first).")
          .word(K::fib_extension, "fib_extension",
                "Trend-based extension: three anchors, a move (the first two) and the end of its pullback\n"
                "(the third). Each level is the third anchor's price plus the move times the level (0 at\n"
                "the third anchor, 1 a move as long as the first).")
          .word(K::fib_fan, "fib_fan",
                "Rays from the first anchor through each level of the rise to the second, measured at the\n"
                "second anchor's time (1 is the line to the second anchor, 0 the first anchor's price).")
          .word(K::text, "text", "A note at one anchor (its text is the drawing's `text`).")
          .word(K::price_range, "price_range", "The price distance between two anchors: points, ticks and percent.")
          .word(K::date_range, "date_range", "The time between two anchors: bars and duration.")
          .word(K::measure, "measure", "Both at once: price distance, ticks, percent, bars and duration.");
  return e;
}

// Reads the word from the JSON declaration instead of keeping a second table, so messages and JSON
// cannot drift apart.
std::string_view name(DrawingKind kind) {
  const auto& words = json_decl(json::Tag<DrawingKind>{}).spec().words;
  // DrawingKind has no explicit values, so its enumerators count up from 0 and serve as indexes:
  // ray is 1 and fib_extension is 11. There is no bounds check here; the kind must be one of the
  // declared enumerators, not a number cast to the type.
  return words[static_cast<std::size_t>(kind)];
}

// Names the kinds one by one instead of testing a range, so the result does not depend on their
// order in the enum. A new Fibonacci kind must be added here by hand, otherwise it counts as an
// ordinary one. The answer matters because levels belong on Fibonacci drawings only, and their
// labels take no words.
bool is_fibonacci(DrawingKind kind) {
  return kind == DrawingKind::fib_retracement || kind == DrawingKind::fib_extension ||
         kind == DrawingKind::fib_fan;
}

// A style holds one of these values, so a line that runs on at both ends needs its own word
// instead of left and right together.
const json::Enum& json_decl(json::Tag<DrawingExtend>) {
  static const json::Enum e =
      json::enumeration<DrawingExtend>("DrawingExtend", "Which way a line goes on past its anchors.")
          .word(DrawingExtend::none, "none", "Stops at its anchors.")
          .word(DrawingExtend::left, "left", "On to the left edge.")
          .word(DrawingExtend::right, "right", "On to the right edge.")
          .word(DrawingExtend::both, "both", "Both ways.");
  return e;
}

// The ends are those seen on the chart, not the order of the anchors: a line drawn from right to
// left still has its left label at the left end.
const json::Enum& json_decl(json::Tag<LabelAlign>) {
  static const json::Enum e =
      json::enumeration<LabelAlign>(
          "LabelAlign",
          "Where a label sits along its drawing: at its left end, in its middle or at its right end.\n"
          "On a vertical line the text runs upwards, so the three mean its foot, its middle and its top.")
          .word(LabelAlign::left, "left", "The left end (a vertical line's foot).")
          .word(LabelAlign::center, "center", "The middle.")
          .word(LabelAlign::right, "right", "The right end (a vertical line's top).");
  return e;
}

// On a vertical line `above` means the left side because the text runs upwards there, which turns
// the top of the letters to the left; `below` becomes the right side for the same reason.
const json::Enum& json_decl(json::Tag<LabelPosition>) {
  static const json::Enum e =
      json::enumeration<LabelPosition>(
          "LabelPosition",
          "Which side of its line a label sits on: above it, on it (the line gives way to the words)\n"
          "or below it. On a vertical line: its left, on it, its right; on a rectangle or a range: over\n"
          "its top edge, in its middle, under its bottom edge; on a channel: over it, on its middle\n"
          "line, under it.")
          .word(LabelPosition::above, "above", "Above the line.")
          .word(LabelPosition::on, "on", "On the line.")
          .word(LabelPosition::below, "below", "Below the line.");
  return e;
}

// Only extend may be missing when a stored style is read, and it then becomes none whatever the
// drawing's kind is. That differs from a new drawing, where DrawingStyle::default_for gives a ray
// right and an extended line both. Colour, width and dash must be present. Unlike the input record
// below, this one does not call refuse_unknown().
const json::Record& json_decl(json::Tag<DrawingStyle>) {
  static const json::Record r =
      json::record<DrawingStyle>("DrawingStyle", "How a drawing is drawn (stored complete).")
          .field("color", &DrawingStyle::color,
                 "A palette swatch (`mist`, `t2`, `up`, `down`, `brass`, `teal`, …) or a custom `#rrggbb`.")
          .field("width", &DrawingStyle::width, "Stroke width in px (0.5–4).")
          .field("line", &DrawingStyle::line, "Dash.")
          .field("extend", &DrawingStyle::extend, "Which way its lines go on past the anchors (kinds that extend).")
          .defaulted(DrawingExtend::none);
  return r;
}

// Every field may be missing, so `{"width": 2}` sets the width and leaves colour, dash and extend
// as nullopt, which DrawingStyle::apply_input takes as "keep". An extend of `none` is a given
// value, not a missing one: it stops a ray at its anchors. Unknown keys are refused, so a misspelt
// key is reported instead of passing as no change.
const json::Record& json_decl(json::Tag<DrawingStyleInput>) {
  static const json::Record r =
      json::record<DrawingStyleInput>(
          "DrawingStyleInput",
          "Part of a style, as tools take it: what is absent keeps its value (or the kind's default).")
          .field("color", &DrawingStyleInput::color,
                 "A palette swatch (mist, t1, t2, t3, t4, up, down, brass, teal) or a custom #rrggbb.")
          .defaulted()
          .field("width", &DrawingStyleInput::width, "Stroke width in px (0.5–4).")
          .defaulted()
          .field("line", &DrawingStyleInput::line, "Dash: solid, dash or dot.")
          .defaulted()
          .field("extend", &DrawingStyleInput::extend,
                 "none, left, right or both (trend lines, rays, trend angles, rectangles, channels, Fibonacci;\n"
                 "a fan's rays: none stops them at the second anchor's time, right runs them on).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Fields whose fallback is not simply empty or false spell it out, and those values repeat the
// member initializers of DrawingLabel, so the two must change together. A stored `{"text":
// "Entry"}` reads as 12 px, centred, above the line, with showPrice false and showLevels true.
// These fallbacks serve reading only; a label that a tool makes starts from
// DrawingLabel::default_for its kind. Colour stays nullopt when missing, which is how a label
// follows the line's colour.
const json::Record& json_decl(json::Tag<DrawingLabel>) {
  static const json::Record r =
      json::record<DrawingLabel>(
          "DrawingLabel",
          "A drawing's label: its words and how they look and sit. The words move with the drawing and\n"
          "run along a sloped line. A Fibonacci drawing's labels are its levels: its label sets how they\n"
          "look and sit and whether each shows its level (and, but for a fan, its price), and takes no\n"
          "words.")
          .field("text", &DrawingLabel::text, "The words (`\\n` breaks lines); empty: none.")
          .defaulted()
          .field("color", &DrawingLabel::color,
                 "Text colour, a swatch or `#rrggbb`; absent: the line's colour (an agent's line's aqua).")
          .defaulted()
          .skip_if_none()
          .field("size", &DrawingLabel::size, "Text size in px (8–40).")
          .defaulted(12)
          .field("bold", &DrawingLabel::bold, "Bold.")
          .defaulted()
          .field("italic", &DrawingLabel::italic, "Italic.")
          .defaulted()
          .field("align", &DrawingLabel::align, "Where along the drawing.")
          .defaulted(LabelAlign::center)
          .field("position", &DrawingLabel::position, "Which side of the line.")
          .defaulted(LabelPosition::above)
          .field("showPrice", &DrawingLabel::show_price,
                 "A horizontal line's, ray's or cross line's price after its words; a retracement's or\n"
                 "extension's price on each level.")
          .defaulted()
          .field("showLevels", &DrawingLabel::show_levels,
                 "A Fibonacci drawing's level (`0.618`) on each level (other kinds have none to show).")
          .defaulted(true);
  return r;
}

// The flags are optional bools and so have three states: `"bold": false` turns bold off, while a
// missing bold leaves it alone. Text and colour have a similar split, as an empty string is a
// given value that clears the old one. The size is held in a std::uint8_t, which could carry up to
// 255, so the 8–40 limit has to be kept by the drawing checks. The rule that Fibonacci drawings
// take no words needs the kind, which DrawingLabel::apply_input gets as an argument.
const json::Record& json_decl(json::Tag<DrawingLabelInput>) {
  static const json::Record r =
      json::record<DrawingLabelInput>(
          "DrawingLabelInput",
          "Part of a label, as tools take it: what is absent keeps its value (or the kind's default).")
          .field("text", &DrawingLabelInput::text,
                 "The words (`\\n` breaks lines, up to 500 characters); \"\" removes them. A Fibonacci drawing\n"
                 "takes none.")
          .defaulted()
          .field("color", &DrawingLabelInput::color,
                 "Text colour: a swatch (mist, t1, t2, t3, t4, up, down, brass, teal) or #rrggbb; \"\" follows\n"
                 "the line's colour again (the default).")
          .defaulted()
          .field("size", &DrawingLabelInput::size, "Text size in px (8–40, default 12).")
          .defaulted()
          .field("bold", &DrawingLabelInput::bold, "Bold.")
          .defaulted()
          .field("italic", &DrawingLabelInput::italic, "Italic.")
          .defaulted()
          .field("align", &DrawingLabelInput::align,
                 "Along the drawing: left, center or right (a vertical line: its foot, middle or top).")
          .defaulted()
          .field("position", &DrawingLabelInput::position,
                 "Across the line: above, on or below (a rectangle or range: over its top, in its middle,\n"
                 "under its bottom).")
          .defaulted()
          .field("showPrice", &DrawingLabelInput::show_price,
                 "Horizontal line, ray and cross line: the price after the words; retracement and\n"
                 "extension: each level's price.")
          .defaulted()
          .field("showLevels", &DrawingLabelInput::show_levels,
                 "Fibonacci retracement, extension and fan: each level's ratio (0.618).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// text, levels and label are present only on some kinds, so each may be missing on reading and is
// skipped on writing when it holds nothing. A plain trend line thus carries no text or levels key
// at all. A missing label stays nullopt instead of turning into a label with default fields, which
// keeps "no label" apart from "a label with no words". A missing locked reads as false. The member
// is spelt namespace_ because `namespace` is a C++ keyword; the JSON key has no underscore.
const json::Record& json_decl(json::Tag<Drawing>) {
  static const json::Record r =
      json::record<Drawing>("Drawing", "A drawing on a chart.")
          .field("id", &Drawing::id, "Id, unique within the chart (`dr_…`).")
          .field("kind", &Drawing::kind, "What it is.")
          .field("instrument", &Drawing::instrument,
                 "The instrument it was drawn on: the chart shows it while it shows that instrument.")
          .field("points", &Drawing::points,
                 "Anchors, each a bar time and a price (a horizontal line needs only the price, a vertical\n"
                 "line only the time).")
          .field("style", &Drawing::style, "How it is drawn.")
          // text, levels and label came later: an array form may stop before them.
          .field("text", &Drawing::text, "A note's text.")
          .defaulted()
          .skip_if_none()
          .field("levels", &Drawing::levels,
                 "A Fibonacci retracement's, extension's or fan's levels (`0.618`), as drawn.")
          .defaulted()
          .skip_if_none()
          .field("label", &Drawing::label,
                 "Its label (lines and shapes, a Fibonacci drawing's levels); absent: none (a Fibonacci\n"
                 "drawing shows its levels as [`DrawingLabel::default_for`] says). Drawings saved before labels\n"
                 "load without one.")
          .defaulted()
          .skip_if_none()
          .field("locked", &Drawing::locked, "Locked: it can be selected and removed but not moved.")
          .defaulted()
          .field("namespace", &Drawing::namespace_, "Who drew it.")
          .field("sessionId", &Drawing::session_id, "Agent session that drew it.")
          .field("createdAt", &Drawing::created_at, "Created.");
  return r;
}

}  // namespace corvane::protocol
