/*
 * Checks the fields of drawings, and builds or changes drawings from tool input. A table with one
 * row per kind holds what the kinds differ in; the checks and the starting styles and labels read
 * it. An input runs through the field checks, which give a cleaned value or a message, and the
 * first refusal ends the work. Drawing::from_add_input and Drawing::apply_update fill locals and
 * hand them over last, so a refused input changes no drawing, whereas the apply_input methods
 * write fields as they go.
 */
#include "protocol/drawing_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/unicode_space.hpp"
#include "protocol/colors.hpp"
#include "protocol/drawing_tools.hpp"

namespace corvane::protocol {
namespace {

// ---- The rules of each kind, in the kinds' declared order ----

enum class Needs { price, time, both };
enum class Words { label, none, note };  // on the line as label.text, none at all, the note's text

// `price_on` needs `price`: with `price_on` alone, a starting label would show a price that
// apply_input refuses. `levels` is empty for kinds without levels and otherwise views one of the
// static arrays below.
struct KindRule {
  std::size_t anchors;
  Needs needs;
  DrawingExtend extend;  // of a new drawing's style
  LabelAlign align;      // of the kind's starting label
  bool price;            // label.showPrice may be true
  bool price_on;         // ... and is by default
  std::span<const double> levels;
  Words words;
};

// These three lists must be ascending, distinct and within the level limits, because
// from_add_input copies them into a drawing without running check_levels.
constexpr std::array<double, 7> kRetracementLevels{0, 0.236, 0.382, 0.5, 0.618, 0.786, 1};
constexpr std::array<double, 9> kExtensionLevels{0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618, 2};
constexpr std::array<double, 3> kFanLevels{0.382, 0.5, 0.618};

using X = DrawingExtend;
using A = LabelAlign;
// Indexed by the kind's numeric value, so the rows must keep DrawingKind's order. A row in the
// wrong place gives the kinds after it their neighbour's rules, and too few rows still compile,
// with the last ones zero-filled.
constexpr std::array<KindRule, 17> kRules{{
    {2, Needs::both, X::none, A::center, false, false, {}, Words::label},                 // trend_line
    {2, Needs::both, X::right, A::center, false, false, {}, Words::label},                // ray
    {2, Needs::both, X::both, A::center, false, false, {}, Words::label},                 // extended_line
    {2, Needs::both, X::none, A::center, false, false, {}, Words::label},                 // trend_angle
    {1, Needs::price, X::none, A::right, true, false, {}, Words::label},                  // horizontal_line
    {1, Needs::both, X::none, A::left, true, false, {}, Words::label},                    // horizontal_ray
    {1, Needs::time, X::none, A::right, false, false, {}, Words::label},                  // vertical_line
    {1, Needs::both, X::none, A::right, true, false, {}, Words::label},                   // cross_line
    {2, Needs::both, X::none, A::left, false, false, {}, Words::label},                   // rectangle
    {3, Needs::both, X::none, A::center, false, false, {}, Words::label},                 // parallel_channel
    {2, Needs::both, X::none, A::left, true, true, kRetracementLevels, Words::none},      // fib_retracement
    {3, Needs::both, X::none, A::left, true, true, kExtensionLevels, Words::none},        // fib_extension
    {2, Needs::both, X::right, A::left, false, false, kFanLevels, Words::none},           // fib_fan
    {1, Needs::both, X::none, A::center, false, false, {}, Words::note},                  // text
    {2, Needs::both, X::none, A::left, false, false, {}, Words::label},                   // price_range
    {2, Needs::both, X::none, A::left, false, false, {}, Words::label},                   // date_range
    {2, Needs::both, X::none, A::center, false, false, {}, Words::none},                  // measure
}};

// There is no range check: `kind` must be a declared value that has a row.
const KindRule& rule(DrawingKind kind) { return kRules[static_cast<std::size_t>(kind)]; }

// ---- Limits and messages ----

constexpr std::size_t kMaxTextChars = 500;
constexpr std::size_t kMaxLevels = 24;
constexpr double kMinLevel = -5;
constexpr double kMaxLevel = 10;
// Levels closer than this count as one: 0.5 and 0.5000000001 differ by 1e-10 and are merged.
constexpr double kSameLevel = 1e-9;
constexpr double kMinWidth = 0.5;
constexpr double kMaxWidth = 4;
constexpr unsigned kMinLabelSize = 8;
constexpr unsigned kMaxLabelSize = 40;

namespace say {
std::string anchor_count(DrawingKind k, std::size_t n, std::size_t count) {
  return fmt::format("{} takes {} anchor(s), got {}", name(k), n, count);
}
std::string anchor_needs(DrawingKind k, Needs needs) {
  const char* what = needs == Needs::price ? "a price" : needs == Needs::time ? "a time" : "a time and a price";
  return fmt::format("{}: each anchor needs {}", name(k), what);
}
std::string note_needs_text() { return "a note needs text"; }
std::string note_too_long() { return fmt::format("a note has at most {} characters", kMaxTextChars); }
std::string no_levels(DrawingKind k) { return fmt::format("{} takes no levels", name(k)); }
std::string levels_empty() { return "a Fibonacci drawing needs at least one level"; }
std::string level_range() { return fmt::format("levels must be {}–{}", kMinLevel, kMaxLevel); }
std::string too_many_levels() { return fmt::format("a Fibonacci drawing draws at most {} levels", kMaxLevels); }
std::string note_takes_no_label() { return "a note takes no label: its words are its text"; }
std::string no_label(DrawingKind k) { return fmt::format("{} takes no label", name(k)); }
std::string fibonacci_label_text(DrawingKind k) {
  return fmt::format("{}: its labels are its levels and take no text (label.showLevels, label.showPrice)", name(k));
}
std::string label_too_long() { return fmt::format("a label has at most {} characters", kMaxTextChars); }
// The added words make the message end with `or #rrggbb; "" for the line's)`, since a label,
// unlike a style, can give up its own colour.
std::string label_color(std::string_view value) {
  return not_a_color_message("label.color", value, "; \"\" for the line's");
}
std::string label_size() { return fmt::format("label.size must be {}–{} px", kMinLabelSize, kMaxLabelSize); }
// The kinds in the text are those with `price` true in kRules. The list is typed out, so a change
// to that column must be made here too.
std::string no_price(DrawingKind k) {
  return fmt::format(
      "label.showPrice: a {} has no price to show (horizontal_line, horizontal_ray, cross_line, "
      "fib_retracement and fib_extension do)",
      name(k));
}
std::string levels_are_fibonacci() { return "label.showLevels is a Fibonacci drawing's"; }
std::string style_color(std::string_view value) { return not_a_color_message("color", value); }
std::string width_range() { return fmt::format("width must be {}–{} px", kMinWidth, kMaxWidth); }
}  // namespace say

}  // namespace

// ---- Ids and kind rules ----

std::string new_drawing_id() { return core::new_prefixed_id("dr_"); }

std::string new_drawing_id(core::UuidV7Generator& generator) {
  return core::format_prefixed_id("dr_", generator.next());
}

std::size_t anchor_count(DrawingKind kind) { return rule(kind).anchors; }
// Empty for kinds without levels. The span views a static array, so it stays valid after the call.
std::span<const double> default_levels(DrawingKind kind) { return rule(kind).levels; }
bool shows_price(DrawingKind kind) { return rule(kind).price; }

// ---- Field checks ----

Checked<std::string> check_note_text(std::string_view text) {
  // Trimmed before the tests, so white space alone is no note, and 500 characters followed by a
  // newline still pass. Leading white space is kept and counted. The limit is in characters, not
  // bytes.
  const std::string_view cut = core::trim_end_unicode_space(text);
  if (cut.empty()) return std::unexpected(say::note_needs_text());
  if (core::utf8_char_count(cut) > kMaxTextChars) return std::unexpected(say::note_too_long());
  return std::string(cut);
}

// The number of anchors must match exactly. A coordinate the kind does not need is let through: a
// horizontal_line anchor with a time passes, and the time stays in the stored points.
Checked<> check_anchors(DrawingKind kind, std::span<const AnchorPoint> points) {
  const KindRule& r = rule(kind);
  if (points.size() != r.anchors) return std::unexpected(say::anchor_count(kind, r.anchors, points.size()));
  for (const AnchorPoint& p : points) {
    const bool ok = r.needs == Needs::price  ? p.price.has_value()
                    : r.needs == Needs::time ? p.t.has_value()
                                             : p.price.has_value() && p.t.has_value();
    if (!ok) return std::unexpected(say::anchor_needs(kind, r.needs));
  }
  return {};
}

// Gives the levels ascending and without repeats: 0.618, 0, 0.618 becomes 0, 0.618. One value out
// of range refuses the whole list; it is not dropped or clamped.
Checked<std::vector<double>> check_levels(std::span<const double> levels) {
  if (levels.empty()) return std::unexpected(say::levels_empty());
  std::vector<double> taken;
  for (double v : levels) {
    // NaN is false in both comparisons, so without isfinite it would pass the range test and upset
    // the sort.
    if (!std::isfinite(v) || v < kMinLevel || v > kMaxLevel) return std::unexpected(say::level_range());
    const bool seen = std::any_of(taken.begin(), taken.end(), [v](double t) { return std::fabs(v - t) < kSameLevel; });
    if (!seen) taken.push_back(v);
  }
  // Counted after merging, so 30 values with 24 distinct ones pass.
  if (taken.size() > kMaxLevels) return std::unexpected(say::too_many_levels());
  std::sort(taken.begin(), taken.end());
  return taken;
}

// Asked for kinds other than text. Only kinds whose label holds words are pointed to label.text;
// the Fibonacci kinds and measure get the short form.
std::string no_text_message(DrawingKind kind) {
  if (rule(kind).words == Words::none) return fmt::format("{} takes no text", name(kind));
  return fmt::format("{} takes no text: its words go on the line as label.text", name(kind));
}

// ---- Styles ----

DrawingStyle DrawingStyle::default_for(DrawingKind kind) {
  // Only `extend` depends on the kind: a ray starts with right, an extended_line with both, a
  // rectangle with none.
  DrawingStyle s;
  s.color = "mist";
  s.width = 1;
  s.line = LineDash::solid;
  s.extend = rule(kind).extend;
  return s;
}

// Absent fields keep their value, so the same method fills in a new style and patches an old one.
// Each field is written once checked: a good colour with a width of 9 sets the colour and then
// refuses. Call it on a value that can be thrown away on refusal, as the callers here do.
Checked<> DrawingStyle::apply_input(const DrawingStyleInput& input) {
  if (input.color) {
    if (!is_color_value(*input.color)) return std::unexpected(say::style_color(*input.color));
    color = *input.color;
  }
  if (input.width) {
    const double w = *input.width;
    if (!std::isfinite(w) || w < kMinWidth || w > kMaxWidth) return std::unexpected(say::width_range());
    width = w;
  }
  if (input.line) line = *input.line;
  if (input.extend) extend = *input.extend;
  return {};
}

// ---- Labels ----

DrawingLabel DrawingLabel::default_for(DrawingKind kind) {
  DrawingLabel l;
  l.align = rule(kind).align;
  l.show_price = rule(kind).price_on;
  return l;
}

// text and measure refuse a label whatever it holds, even with no field set. For the other kinds a
// refusal can leave earlier fields written, as with styles.
Checked<> DrawingLabel::apply_input(DrawingKind kind, const DrawingLabelInput& input) {
  if (kind == DrawingKind::text) return std::unexpected(say::note_takes_no_label());
  if (kind == DrawingKind::measure) return std::unexpected(say::no_label(kind));
  if (input.text) {
    const std::string_view cut = core::trim_end_unicode_space(*input.text);
    // Tested after trimming, so a Fibonacci kind takes a blank text, stored as "", and refuses
    // only real words.
    if (is_fibonacci(kind) && !cut.empty()) return std::unexpected(say::fibonacci_label_text(kind));
    if (core::utf8_char_count(cut) > kMaxTextChars) return std::unexpected(say::label_too_long());
    text = std::string(cut);
  }
  if (input.color) {
    // "" asks for the line's colour. It has to be handled before is_color_value, which is false
    // for it.
    if (input.color->empty()) {
      color.reset();
    } else {
      if (!is_color_value(*input.color)) return std::unexpected(say::label_color(*input.color));
      color = *input.color;
    }
  }
  if (input.size) {
    if (*input.size < kMinLabelSize || *input.size > kMaxLabelSize) return std::unexpected(say::label_size());
    size = *input.size;
  }
  if (input.bold) bold = *input.bold;
  if (input.italic) italic = *input.italic;
  if (input.align) align = *input.align;
  if (input.position) position = *input.position;
  if (input.show_price) {
    // Only turning the price on is refused; false is accepted here for kinds without a price.
    if (*input.show_price && !shows_price(kind)) return std::unexpected(say::no_price(kind));
    show_price = *input.show_price;
  }
  if (input.show_levels) {
    // Refused even when false, which is why fit_to_kind leaves show_levels unset for other kinds.
    if (!is_fibonacci(kind)) return std::unexpected(say::levels_are_fibonacci());
    show_levels = *input.show_levels;
  }
  return {};
}

// Passes a saved label through apply_input over the kind's defaults, so it meets the same limits
// as a caller's. A price the kind cannot show is switched off: true on a rectangle becomes false.
// Other misfits are refused, such as a size of 60, words on a Fibonacci kind, or any label for
// text or measure.
Checked<DrawingLabel> DrawingLabel::fit_to_kind(DrawingKind kind, const DrawingLabel& saved) {
  DrawingLabelInput input;
  input.text = saved.text;
  // A saved none goes in as "", which apply_input turns back into none.
  input.color = saved.color.value_or("");
  input.size = saved.size;
  input.bold = saved.bold;
  input.italic = saved.italic;
  input.align = saved.align;
  input.position = saved.position;
  input.show_price = shows_price(kind) && saved.show_price;
  if (is_fibonacci(kind)) input.show_levels = saved.show_levels;
  DrawingLabel label = default_for(kind);
  if (auto ok = label.apply_input(kind, input); !ok) return std::unexpected(std::move(ok.error()));
  return label;
}

// ---- Drawings ----

Checked<Drawing> Drawing::from_add_input(std::string id, core::InstrumentId instrument,
                                         const ChartAddDrawingInput& input, OverlayNamespace owner,
                                         std::optional<core::SessionId> session, core::Timestamp created_at) {
  // Checks run in the order points, style, text, levels, label, so an input with several faults is
  // refused for the first of them.
  const DrawingKind kind = input.kind;
  if (auto ok = check_anchors(kind, input.points); !ok) return std::unexpected(std::move(ok.error()));

  DrawingStyle style = DrawingStyle::default_for(kind);
  if (input.style) {
    if (auto ok = style.apply_input(*input.style); !ok) return std::unexpected(std::move(ok.error()));
  }

  std::optional<std::string> text;
  if (kind == DrawingKind::text) {
    if (!input.text) return std::unexpected(say::note_needs_text());
    auto checked = check_note_text(*input.text);
    if (!checked) return std::unexpected(std::move(checked.error()));
    text = std::move(*checked);
  } else if (input.text) {
    return std::unexpected(no_text_message(kind));
  }

  std::optional<std::vector<double>> levels;
  if (is_fibonacci(kind)) {
    if (input.levels) {
      auto checked = check_levels(*input.levels);
      if (!checked) return std::unexpected(std::move(checked.error()));
      levels = std::move(*checked);
    } else {
      const auto defaults = default_levels(kind);
      levels.emplace(defaults.begin(), defaults.end());
    }
  } else if (input.levels) {
    return std::unexpected(say::no_levels(kind));
  }

  std::optional<DrawingLabel> label;
  // Without a label in the input the drawing has none, not the kind's default one.
  if (input.label) {
    label = DrawingLabel::default_for(kind);
    if (auto ok = label->apply_input(kind, *input.label); !ok) return std::unexpected(std::move(ok.error()));
  }

  // Reached only when every check has passed. Id, instrument, owner, session and time come from
  // the caller's arguments, not from the tool input.
  Drawing d;
  d.id = std::move(id);
  d.kind = kind;
  d.instrument = std::move(instrument);
  d.points = input.points;
  d.style = std::move(style);
  d.text = std::move(text);
  d.levels = std::move(levels);
  d.label = std::move(label);
  d.locked = input.locked.value_or(false);
  d.namespace_ = owner;
  d.session_id = std::move(session);
  d.created_at = created_at;
  return d;
}

Checked<> Drawing::apply_update(const ChartUpdateDrawingInput& input) {
  // Edits go to a copy that replaces the drawing only at the end. A good style followed by bad
  // levels therefore leaves the drawing as it was, although the style's apply_input had already
  // written its fields.
  Drawing next = *this;
  if (input.points) {
    // Checked against the drawing's own kind, which an update cannot change.
    if (auto ok = check_anchors(kind, *input.points); !ok) return ok;
    next.points = *input.points;
  }
  if (input.style) {
    if (auto ok = next.style.apply_input(*input.style); !ok) return ok;
  }
  if (input.text) {
    if (kind != DrawingKind::text) return std::unexpected(no_text_message(kind));
    auto checked = check_note_text(*input.text);
    if (!checked) return std::unexpected(std::move(checked.error()));
    next.text = std::move(*checked);
  }
  if (input.label) {
    // A first label starts from the kind's default, so sending only `bold` to an unlabelled
    // fib_retracement also sets show_price to true.
    DrawingLabel label = next.label.value_or(DrawingLabel::default_for(kind));
    if (auto ok = label.apply_input(kind, *input.label); !ok) return ok;
    next.label = std::move(label);
  }
  if (input.levels) {
    if (!is_fibonacci(kind)) return std::unexpected(say::no_levels(kind));
    // The new list replaces the old one whole; levels are not merged with those already there.
    auto checked = check_levels(*input.levels);
    if (!checked) return std::unexpected(std::move(checked.error()));
    next.levels = std::move(*checked);
  }
  if (input.locked) next.locked = *input.locked;
  *this = std::move(next);
  return {};
}

}  // namespace corvane::protocol
