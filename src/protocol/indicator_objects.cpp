/*
 * Describes the drawn objects to the JSON layer and implements the three operations on
 * IndicatorObjects. The json_decl functions hold names and help text, while the limits are
 * enforced by validate(), which walks lines, then labels, then boxes through the small check_
 * helpers and returns the first complaint. An empty optional from a helper means the value passed.
 * keep_newest() and since() both shorten the lists, the first by position and the second by time,
 * and both leave the order as it was.
 */
#include "protocol/indicator_objects.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "core/unicode_space.hpp"
#include "protocol/colors.hpp"

namespace corvane::protocol {
namespace {

// The limit that check_text applies. kWords spells out the same 100 in its text, so change the two
// together.
constexpr std::size_t kMaxTextChars = 100;
constexpr const char* kWords = "The words (one line, at most 100 characters).";

template <class T>
void keep_last(std::vector<T>& list, std::size_t n) {
  // The size test has to come first: with fewer than n elements, end() - n would point before
  // begin(). With 503 elements and n = 500 the erase stops at begin() + 3, so the three oldest go
  // and the rest move to the front in order.
  if (list.size() > n) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(n));
}

std::optional<std::string> check_number(const std::string& name, double v) {
  // Infinities are refused as well as NaN, though the message uses the same words for both.
  if (!std::isfinite(v)) return fmt::format("{} is not a number", name);
  return std::nullopt;
}

std::optional<std::string> check_color(const std::string& name, const std::optional<std::string>& color) {
  // A missing colour passes, because the object then falls back to another one, such as the
  // indicator's. The test before the || also keeps *color from being read when it is empty.
  if (!color || is_color_value(*color)) return std::nullopt;
  return not_a_color_message(name, *color);
}

std::optional<std::string> check_range(const std::string& name, std::string_view what, double v, double lo, double hi) {
  // Both bounds are allowed: a line width of 0.5 or 4 passes and 4.01 fails. NaN and infinities
  // fail too.
  if (std::isfinite(v) && v >= lo && v <= hi) return std::nullopt;
  return fmt::format("{} {} must be {}–{}", name, what, lo, hi);
}

std::optional<std::string> check_text(const std::string& name, const std::string& text) {
  // Measures characters instead of text.size(), which counts bytes, so that text in other scripts
  // gets the same allowance: 100 two-byte letters take 200 bytes and still fit.
  if (core::utf8_char_count(text) <= kMaxTextChars) return std::nullopt;
  return fmt::format("{}: text longer than {} characters", name, kMaxTextChars);
}

std::optional<std::string> check_label(const std::string& name, const std::optional<ObjectText>& label) {
  if (!label) return std::nullopt;
  if (auto e = check_color(name, label->color)) return e;
  return check_text(name, label->text);
}

// Shared by lines and boxes, which both have extend, time1 and time2.
template <class Object>
bool reaches(const Object& o, core::Timestamp cutoff) {
  // The !o.time2 test must stay ahead of the dereference below. ObjectExtend::left is not listed
  // because reaching back to older bars does not bring an object closer to the cutoff; its later
  // end decides.
  if (o.extend == ObjectExtend::right || o.extend == ObjectExtend::both || !o.time2) return true;
  // The ends may come in either order, so the later one counts. With time1 = 900, time2 = 400 and
  // a cutoff of 800, the maximum is 900 and the object is kept; testing time2 alone would drop it.
  return std::max(o.time1, *o.time2) >= cutoff;
}

}  // namespace

const json::Enum& json_decl(json::Tag<ObjectExtend>) {
  // A function-local static is built once, on the first call, and C++ makes that initialisation
  // thread-safe. The returned reference therefore stays valid after the call, which the other
  // json_decl functions here rely on too.
  static const json::Enum e =
      json::enumeration<ObjectExtend>("ObjectExtend", "How far a line or box reaches past its ends.")
          .word(ObjectExtend::none, "none", "Between its ends.")
          .word(ObjectExtend::left, "left", "To the chart's left edge.")
          .word(ObjectExtend::right, "right", "To the chart's right edge.")
          .word(ObjectExtend::both, "both", "Both ways.");
  return e;
}

const json::Enum& json_decl(json::Tag<LabelAlong>) {
  static const json::Enum e =
      json::enumeration<LabelAlong>("LabelAlong", "Where a label sits along its line or its box's edge.")
          .word(LabelAlong::start, "start", "At its left end (a box's left side).")
          .word(LabelAlong::middle, "middle", "Halfway.")
          .word(LabelAlong::end, "end", "At its right end (a box's right side).");
  return e;
}

const json::Enum& json_decl(json::Tag<LabelSide>) {
  static const json::Enum e =
      json::enumeration<LabelSide>(
          "LabelSide", "Which side of its line a label sits on; a box's label: on its top edge or its bottom one.")
          .word(LabelSide::above, "above", "Above the line (a box's top edge).")
          .word(LabelSide::below, "below", "Below the line (a box's bottom edge).");
  return e;
}

const json::Enum& json_decl(json::Tag<LabelPlacement>) {
  static const json::Enum e =
      json::enumeration<LabelPlacement>("LabelPlacement", "Where a standalone label sits against its price.")
          .word(LabelPlacement::above, "above", "Its bottom on the price.")
          .word(LabelPlacement::below, "below", "Its top on the price.")
          .word(LabelPlacement::at, "at", "Centred on the price.");
  return e;
}

const json::Enum& json_decl(json::Tag<LabelSize>) {
  static const json::Enum e = json::enumeration<LabelSize>("LabelSize", "A label's text size.")
                                  .word(LabelSize::small, "small", "A size below the chart's text.")
                                  .word(LabelSize::normal, "normal", "The chart's text.")
                                  .word(LabelSize::large, "large", "A size above it.");
  return e;
}

const json::Record& json_decl(json::Tag<ObjectText>) {
  static const json::Record r =
      json::record<ObjectText>("ObjectText", "Text on a line or a box.")
          .field("text", &ObjectText::text, kWords)
          .field("at", &ObjectText::at, "Where along it.")
          .field("side", &ObjectText::side, "Which side.")
          .field("color", &ObjectText::color, "A palette swatch or `#rrggbb[aa]`; the line's own colour when `None`.");
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorLineObject>) {
  using L = IndicatorLineObject;
  // The 0.5–4 in the width text is a description. The bounds that are tested stand in validate(),
  // so a new range needs both places changed.
  static const json::Record r =
      json::record<L>("IndicatorLineObject",
                      "A line a custom indicator draws, from one bar time and price to another.")
          .field("time1", &L::time1, "First end: a bar time (UTC ns).")
          .field("price1", &L::price1, "First end: a price.")
          .field("time2", &L::time2,
                 "Second end: a bar time (UTC ns); `None` runs the line to the last bar (\"until now\").")
          .field("price2", &L::price2, "Second end: a price.")
          .field("color", &L::color,
                 "A palette swatch or `#rrggbb[aa]`; the indicator's colour when `None` (its first line's,\n"
                 "the analyst's aqua on an indicator the analyst added).")
          .field("width", &L::width, "Stroke width in px (0.5–4).")
          .field("line", &L::line, "Dash.")
          .field("extend", &L::extend, "Past its ends.")
          .field("label", &L::label, "Text on it.");
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorLabelObject>) {
  using L = IndicatorLabelObject;
  static const json::Record r =
      json::record<L>("IndicatorLabelObject", "Text a custom indicator writes at a bar time and a price.")
          .field("time", &L::time, "A bar time (UTC ns).")
          .field("price", &L::price, "A price.")
          .field("text", &L::text, kWords)
          .field("color", &L::color, "A palette swatch or `#rrggbb[aa]`; the indicator's colour when `None`.")
          .field("size", &L::size, "Text size.")
          .field("side", &L::side, "Against its price.");
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorBoxObject>) {
  using B = IndicatorBoxObject;
  // The width range differs from a line's: 0 is valid here and means no border. As with lines, the
  // ranges quoted in the text are tested in validate().
  static const json::Record r =
      json::record<B>("IndicatorBoxObject", "A box a custom indicator draws between two corners.")
          .field("time1", &B::time1, "One corner: a bar time (UTC ns).")
          .field("price1", &B::price1, "One corner: a price.")
          .field("time2", &B::time2, "The other corner: a bar time (UTC ns); `None` runs the box to the last bar.")
          .field("price2", &B::price2, "The other corner: a price.")
          .field("color", &B::color, "The border: a palette swatch or `#rrggbb[aa]`; the indicator's colour when `None`.")
          .field("width", &B::width, "Border width in px (0–4; 0 draws none).")
          .field("line", &B::line, "Border dash.")
          .field("fill", &B::fill, "The inside's colour; the border's when `None`.")
          .field("opacity", &B::opacity, "The inside's opacity (0–1; 0 fills nothing).")
          .field("extend", &B::extend, "Past its sides.")
          .field("label", &B::label, "Text on its top or bottom edge.");
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorObjects>) {
  using O = IndicatorObjects;
  // Each list is marked defaulted on its own, so input that carries lines alone need not spell out
  // empty labels and boxes.
  static const json::Record r =
      json::record<O>("IndicatorObjects",
                      "What a custom indicator draws besides its plots, each kind oldest first, at most\n"
                      "[`MAX_OBJECTS`] of each (the newest).")
          .field("lines", &O::lines, "Lines and segments.")
          .defaulted()
          .field("labels", &O::labels, "Text labels.")
          .defaulted()
          .field("boxes", &O::boxes, "Boxes.")
          .defaulted();
  return r;
}

// Newest means last in the list; no time is compared, so the result is right only if the lists
// were filled oldest first. The kinds are cut separately: 600 lines and 10 labels become 500 lines
// and 10 labels.
void IndicatorObjects::keep_newest() {
  keep_last(lines, kMaxObjects);
  keep_last(labels, kMaxObjects);
  keep_last(boxes, kMaxObjects);
}

std::optional<std::string> IndicatorObjects::validate() const {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const IndicatorLineObject& l = lines[i];
    const std::string name = fmt::format("line {}", i);
    if (auto e = check_number(name, l.price1)) return e;
    if (auto e = check_number(name, l.price2)) return e;
    if (auto e = check_color(name, l.color)) return e;
    if (auto e = check_range(name, "width", l.width, 0.5, 4)) return e;
    if (auto e = check_label(name, l.label)) return e;
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const IndicatorLabelObject& l = labels[i];
    const std::string name = fmt::format("label {}", i);
    if (auto e = check_number(name, l.price)) return e;
    if (auto e = check_color(name, l.color)) return e;
    if (auto e = check_text(name, l.text)) return e;
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const IndicatorBoxObject& b = boxes[i];
    const std::string name = fmt::format("box {}", i);
    if (auto e = check_number(name, b.price1)) return e;
    if (auto e = check_number(name, b.price2)) return e;
    if (auto e = check_color(name, b.color)) return e;
    // Checked apart from the border colour because the two are set independently; an empty fill
    // passes and takes the border's colour.
    if (auto e = check_color(name, b.fill)) return e;
    if (auto e = check_range(name, "width", b.width, 0, 4)) return e;
    if (auto e = check_range(name, "opacity", b.opacity, 0, 1)) return e;
    if (auto e = check_label(name, b.label)) return e;
  }
  return std::nullopt;
}

// Copies the matching objects into a new value and leaves this one untouched, so the same full set
// can be trimmed again for a different cutoff.
IndicatorObjects IndicatorObjects::since(core::Timestamp cutoff) const {
  IndicatorObjects kept;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept.lines),
               [&](const IndicatorLineObject& l) { return reaches(l, cutoff); });
  // A label has a single time and no extent, so it is compared directly. One exactly at the cutoff
  // is kept, the same inclusive rule that reaches() uses.
  std::copy_if(labels.begin(), labels.end(), std::back_inserter(kept.labels),
               [&](const IndicatorLabelObject& l) { return l.time >= cutoff; });
  std::copy_if(boxes.begin(), boxes.end(), std::back_inserter(kept.boxes),
               [&](const IndicatorBoxObject& b) { return reaches(b, cutoff); });
  return kept;
}

}  // namespace corvane::protocol
