/*
 * Declares the JSON form of a chart tile and its parts, and converts horizontal lines once stored
 * as annotations into drawings. ChartState is the root: its table refers to layers, annotations,
 * the viewport and the hours, whose tables stand above it. The conversion has two halves:
 * old_hline_to_drawing judges and translates a single annotation without changing it, and
 * ChartState::move_old_hlines runs it over the chart and does the moving. Reading a chart through
 * its table does not run the conversion, so whoever loads an old layout has to call
 * move_old_hlines.
 */
#include "protocol/chart.hpp"

#include <algorithm>
#include <iterator>

#include "core/json/declare.hpp"

namespace corvane::protocol {

// The member is namespace_ because `namespace` is a C++ keyword; the JSON key has no underscore.
// Since kind is text, the kinds listed in the description are guidance and not a closed set.
const json::Record& json_decl(json::Tag<ChartLayer>) {
  using L = ChartLayer;
  static const json::Record r =
      json::record<L>("ChartLayer", "A layer on a chart (study, level set, overlay).")
          .field("id", &L::id, "Layer id, unique within the chart.")
          .field("kind", &L::kind,
                 "Kind from the chart registry (`vwap`, `ema`, `sma`, `volume`, `volume_profile`,\n"
                 "`levels`, `footprint`, `rsi`, `atr`).")
          .field("params", &L::params,
                 "Kind-specific parameters (`{\"period\": 9}`, `{\"vendor\":\"Acme\",\"package\":\"Classic\",\n"
                 "\"fields\":[\"max_positive_gamma\"]}`).")
          .field("visible", &L::visible, "Visible.")
          .field("namespace", &L::namespace_, "Who added it.")
          .field("sessionId", &L::session_id, "Agent session that added it.");
  return r;
}

// The number of points a shape needs is stated in words alone. Nothing in this table ties it to
// Annotation's points, so code that reads points must check their count itself.
const json::Enum& json_decl(json::Tag<AnnotationKind>) {
  using K = AnnotationKind;
  static const json::Enum e = json::enumeration<K>("AnnotationKind", "Shape of an annotation.")
                                  .word(K::box, "box", "Rectangle between two anchor points.")
                                  .word(K::arrow, "arrow", "Arrow from the first to the second anchor.")
                                  .word(K::zone, "zone", "Full-width price band between two prices.")
                                  .word(K::marker, "marker", "Marker at one anchor.")
                                  .word(K::hline, "hline", "Horizontal line at one price.")
                                  .word(K::text, "text", "Text pinned at one anchor.");
  return e;
}

const json::Record& json_decl(json::Tag<Annotation>) {
  using A = Annotation;
  static const json::Record r =
      json::record<A>("Annotation", "An annotation drawn on a chart.")
          .field("id", &A::id, "Id.")
          .field("kind", &A::kind, "Shape.")
          .field("namespace", &A::namespace_, "Owner namespace.")
          .field("sessionId", &A::session_id, "Agent session that drew it.")
          .field("instrument", &A::instrument,
                 "Instrument the chart showed when it was drawn (the UI hides annotations of other\n"
                 "instruments).")
          .field("label", &A::label, "Label (`touch zone · Max +Gamma ±0.10 ATR`).")
          .field("note", &A::note, "Longer note shown when the pin expands.")
          .field("points", &A::points, "Anchor points (count depends on the kind).")
          .field("style", &A::style, "Style overrides (color token, dash) — renderer-defined.")
          .field("createdAt", &A::created_at, "Created.");
  return r;
}

const json::Enum& json_decl(json::Tag<RenderedProfileSource>) {
  static const json::Enum e =
      json::enumeration<RenderedProfileSource>("RenderedProfileSource", "What drew a volume profile on a chart.")
          .word(RenderedProfileSource::layer, "layer", "A `volume_profile` layer.");
  return e;
}

// Delta leaves out prints whose side is unknown: 700 bought, 500 sold and 40 with no side give a
// delta of 200. The three price levels are optional, so a profile may be reported without them.
const json::Record& json_decl(json::Tag<RenderedProfile>) {
  using P = RenderedProfile;
  static const json::Record r =
      json::record<P>("RenderedProfile", "A volume profile the chart drew, as the UI reported it.")
          .field("source", &P::source, "The volume_profile layer that drew it.")
          .field("id", &P::id, "The layer's id.")
          .field("label", &P::label,
                 "The span in words (`Fri`, `Wk Sep 28`, `Oct 2026`, `13 weeks`, `Visible`, `Range`,\n"
                 "`Anchored`).")
          .field("from", &P::from, "Start of the profile's span.")
          .field("to", &P::to, "End of the profile's span.")
          .field("poc", &P::poc, "Point of control as drawn.")
          .field("vah", &P::vah, "Value area high as drawn.")
          .field("val", &P::val, "Value area low as drawn.")
          .field("volume", &P::volume, "Volume in the profile.")
          .field("delta", &P::delta,
                 "Buy volume less sell volume in the profile, prints with no side left out: the bar deltas\n"
                 "of the delta study (`delta`) over the same span add up to it.")
          .field("partial", &P::partial, "Measured from part of the span's prints (the rest has no tick history).");
  return r;
}

// The member short_of has the key `short`, a C++ keyword. Wherever a skip_if mark leaves a field
// out on writing, defaulted() stands beside it so that the missing key reads back as the same
// value: follows false, short and answers none, profiles empty. Keep the two marks together.
const json::Record& json_decl(json::Tag<Viewport>) {
  using V = Viewport;
  static const json::Record r =
      json::record<V>("Viewport", "The visible range the UI last reported for a chart.")
          .field("from", &V::from, "First visible bar time.")
          .field("to", &V::to, "Last visible bar time.")
          .field("priceMin", &V::price_min, "Lowest visible price.")
          .field("priceMax", &V::price_max, "Highest visible price.")
          .field("bars", &V::bars, "Number of visible bars.")
          .field("reportedAt", &V::reported_at, "When the UI reported it.")
          .field("follows", &V::follows, "The view follows new bars as they print (its right edge is the newest bar).")
          .defaulted()
          .skip_if_false()
          .field("short", &V::short_of,
                 "Why the chart shows less than chart.set_viewport last asked of it (lastBars or from), in words:\n"
                 "the history it holds or can read stops short. Absent when it shows what was asked.")
          .defaulted()
          .skip_if_none()
          .field("answers", &V::answers, "The chart.set_viewport request (its `request.id`) this report answers.")
          .defaulted()
          .skip_if_none()
          .field("profiles", &V::profiles,
                 "The volume profiles on screen at that report, each with its POC, VAH, VAL, volume and\n"
                 "delta: each volume_profile layer's (one per period with some of its rows or lines in view,\n"
                 "or its composite, range, anchored or visible profile). A profile that drew nothing in view\n"
                 "is not listed; one added a moment ago may still be reading: ask again shortly.")
          .defaulted()
          .skip_if_empty();
  return r;
}

// Absent hours mean eth, yet ChartState's comparison tells an unset value from a stored eth. Code
// that asks which hours apply should treat both alike.
const json::Enum& json_decl(json::Tag<ChartHours>) {
  static const json::Enum e =
      json::enumeration<ChartHours>(
          "ChartHours",
          "Which hours a chart shows: its bars, its time axis and every study that does not set hours\n"
          "of its own.")
          .word(ChartHours::eth, "eth", "Extended trading hours: every bar of the session, overnight included.")
          .word(ChartHours::rth, "rth",
                "Regular trading hours only (the cash session, 09:30–16:00 New York for CME equity-index\n"
                "futures and US stocks); the bars outside it are left off the chart.");
  return e;
}

// The optional extras, from printBars to drawingsFrom, pair defaulted() with a skip mark, so a
// layout written before they existed still reads and a chart without them writes no empty keys.
// drawingsFrom holds tile ids, not copies: the drawings themselves stay with the chart that owns
// them.
const json::Record& json_decl(json::Tag<ChartState>) {
  using C = ChartState;
  static const json::Record r =
      json::record<C>("ChartState", "The model of one chart tile.")
          .field("tileId", &C::tile_id, "Tile id (`chart-1`).")
          .field("title", &C::title, "Display title (`Chart 1`).")
          .field("instrument", &C::instrument, "Instrument.")
          .field("timeframe", &C::timeframe, "Timeframe.")
          .field("printBars", &C::print_bars,
                 "Bars built from prints instead of the clock (tick, range, volume, delta or renko bars, from\n"
                 "market.get_print_bars); absent: time bars of `timeframe`.")
          .defaulted()
          .skip_if_none()
          .field("layers", &C::layers, "Layers, bottom to top.")
          .field("annotations", &C::annotations, "Annotations.")
          .field("viewport", &C::viewport, "Last reported viewport.")
          // Groups are the colour links `1`–`4` of chart.set_link and the tiles; any text
          // reads, so a layout of an older build keeps its groups.
          .field("linkGroup", &C::link_group, "Link group (`1`–`4`): charts in a group share symbol changes.")
          .field("chartType", &C::chart_type,
                 "How the chart draws its price series; absent until one is picked (or a template sets it),\n"
                 "and the UI then draws its default type. Older layouts kept it in the UI's dock value.")
          .defaulted()
          .skip_if_none()
          .field("hours", &C::hours,
                 "Which hours the chart shows (absent: `eth`, every hour). Its studies follow it unless one\n"
                 "sets hours of its own, as a volume profile's `hours` input can.")
          .defaulted()
          .skip_if_none()
          .field("drawings", &C::drawings,
                 "The drawings made on this chart, each with the instrument it was drawn on (the chart shows\n"
                 "those of its instrument). A drawing stays on the chart it was made on. Absent: none.")
          .defaulted()
          .skip_if_empty()
          .field("drawingsFrom", &C::drawings_from,
                 "Other charts of this workspace (tile ids) whose drawings this chart also shows, those on\n"
                 "its instrument (chart.set_drawing_sources). Absent: only its own drawings.")
          .defaulted()
          .skip_if_empty();
  return r;
}

namespace {

// Serves both as the test for an old line and as the length to strip, so the two cannot drift
// apart.
constexpr std::string_view kOldHlinePrefix = "u_hline_";

}  // namespace

// For example, a user hline with id `u_hline_ab12` and a first point at 5000.25 becomes a
// horizontal line drawing `dr_ab12` at 5000.25. The tests run first, so no drawing is begun for an
// annotation that does not qualify.
std::optional<Drawing> old_hline_to_drawing(const Annotation& annotation, const core::InstrumentId& chart_instrument) {
  // Both conditions must hold: an agent's horizontal line stays an annotation, and so does a
  // user's box or text.
  if (annotation.namespace_ != OverlayNamespace::user || annotation.kind != AnnotationKind::hline) return std::nullopt;
  // This is a view into annotation.id, not a copy; trimming it below leaves the id itself
  // unchanged.
  std::string_view rest = annotation.id;
  if (!rest.starts_with(kOldHlinePrefix)) return std::nullopt;
  // The empty test must come first, because front() on an empty vector is undefined behaviour.
  // Passing this line also guarantees the price used for the new anchor.
  if (annotation.points.empty() || !annotation.points.front().price) return std::nullopt;
  while (rest.starts_with(kOldHlinePrefix)) rest.remove_prefix(kOldHlinePrefix.size());

  Drawing d;
  // The loop above strips the prefix as often as it repeats, so `u_hline_u_hline_7` gives `dr_7`,
  // not `dr_u_hline_7`.
  d.id = "dr_" + std::string(rest);
  d.kind = DrawingKind::horizontal_line;
  // The annotation's own instrument wins, because a line may have been drawn while the chart
  // showed another symbol; the chart's current one is the fallback.
  d.instrument = annotation.instrument.value_or(chart_instrument);
  // Only the first point's price is kept. Its time is dropped, since a horizontal line is fixed by
  // price alone, and further points are not read.
  d.points = {AnchorPoint{std::nullopt, annotation.points.front().price}};
  // The look is fixed here; the annotation's own style, label and note are not read.
  d.style = DrawingStyle{"mist", 1, LineDash::solid, DrawingExtend::none};
  d.locked = false;
  d.namespace_ = OverlayNamespace::user;
  // Keeps the original creation time, so the conversion does not make an old line look new.
  d.created_at = annotation.created_at;
  return d;
}

// With annotations box, `u_hline_a`, `u_hline_b` and one drawing x, the result is the box alone
// and the drawings x, `dr_a`, `dr_b`, and the call returns true.
bool ChartState::move_old_hlines() {
  // Gathers the results apart from drawings, so that the member is touched once, after the
  // annotations have been sorted out.
  std::vector<Drawing> moved;
  // The predicate does two jobs: it decides the removal and stores the converted line. That works
  // because erase_if applies it exactly once to each element, so a line is neither lost nor added
  // twice.
  std::erase_if(annotations, [&](const Annotation& a) {
    // The drawing owns copies of what it needs, so it outlives the annotation that is about to be
    // erased.
    auto d = old_hline_to_drawing(a, instrument);
    if (!d) return false;
    moved.push_back(std::move(*d));
    return true;
  });
  // False tells the caller that the chart is unchanged, for instance when there is nothing new to
  // save.
  if (moved.empty()) return false;
  // Appending leaves the existing drawings first and in their order. The move iterators hand over
  // the strings and points instead of copying them, so moved must not be read after this.
  drawings.insert(drawings.end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  return true;
}

}  // namespace corvane::protocol
