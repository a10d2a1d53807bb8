#pragma once
// The model of one chart tile: what it shows (instrument, timeframe or print bars, chart
// type, hours), what is drawn on it (layers, annotations, drawings) and the visible range
// the window last reported. A layout keeps one ChartState per chart tile and owns it;
// tools that answer with a chart send a copy. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ids.hpp"
#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "core/value_codecs.hpp"
#include "protocol/anchors.hpp"
#include "protocol/chart_type.hpp"
#include "protocol/drawings.hpp"

namespace corvane::protocol {

namespace json = core::json;

// One layer: a study, a level set or an overlay. `kind` stays text, so that a stored
// chart naming a kind this build does not know still reads.
struct ChartLayer {
  std::string id;  // unique within the chart
  std::string kind;
  json::Value params;
  bool visible = true;
  OverlayNamespace namespace_ = OverlayNamespace::user;
  std::optional<core::SessionId> session_id;
  friend bool operator==(const ChartLayer&, const ChartLayer&) = default;
};
const json::Record& json_decl(json::Tag<ChartLayer>);

enum class AnnotationKind { box, arrow, zone, marker, hline, text };
const json::Enum& json_decl(json::Tag<AnnotationKind>);

// A temporary mark placed with chart.annotate. How many points it carries, and which
// coordinates, depends on its kind; stored annotations are kept as they were stored.
struct Annotation {
  std::string id;
  AnnotationKind kind = AnnotationKind::box;
  OverlayNamespace namespace_ = OverlayNamespace::agent;
  std::optional<core::SessionId> session_id;
  std::optional<core::InstrumentId> instrument;  // the UI hides those of other instruments
  std::optional<std::string> label;
  std::optional<std::string> note;
  std::vector<AnchorPoint> points;
  std::optional<json::Value> style;  // renderer-defined overrides
  core::Timestamp created_at;
  friend bool operator==(const Annotation&, const Annotation&) = default;
};
const json::Record& json_decl(json::Tag<Annotation>);

enum class RenderedProfileSource { layer };
const json::Enum& json_decl(json::Tag<RenderedProfileSource>);

// A volume profile as the window drew and reported it. Volume and delta are the window's
// own figures, plain doubles.
struct RenderedProfile {
  RenderedProfileSource source = RenderedProfileSource::layer;
  std::string id;  // the layer's
  std::string label;
  core::Timestamp from;
  core::Timestamp to;
  std::optional<core::Price> poc;
  std::optional<core::Price> vah;
  std::optional<core::Price> val;
  double volume = 0;
  double delta = 0;
  bool partial = false;
  friend bool operator==(const RenderedProfile&, const RenderedProfile&) = default;
};
const json::Record& json_decl(json::Tag<RenderedProfile>);

// The visible range the window last reported for a chart (chart.report_viewport), also
// what chart.set_viewport answers once the chart has placed it.
struct Viewport {
  core::Timestamp from;
  core::Timestamp to;
  std::optional<core::Price> price_min;
  std::optional<core::Price> price_max;
  std::optional<std::uint32_t> bars;
  core::Timestamp reported_at;
  bool follows = false;
  std::optional<std::string> short_of;  // JSON key "short"
  std::optional<std::string> answers;   // the chart.set_viewport request id it answers
  std::vector<RenderedProfile> profiles;
  friend bool operator==(const Viewport&, const Viewport&) = default;
};
const json::Record& json_decl(json::Tag<Viewport>);

enum class ChartHours { eth, rth };
const json::Enum& json_decl(json::Tag<ChartHours>);

struct ChartState {
  std::string tile_id;  // equals its key in the layout's charts
  std::string title;
  core::InstrumentId instrument;
  core::Timeframe timeframe;
  std::optional<core::PrintBars> print_bars;  // none: time bars of `timeframe`
  std::vector<ChartLayer> layers;             // bottom to top
  std::vector<Annotation> annotations;
  std::optional<Viewport> viewport;
  std::optional<std::string> link_group;
  std::optional<ChartType> chart_type;  // none: the window's default type
  std::optional<ChartHours> hours;      // none: eth
  std::vector<Drawing> drawings;
  std::vector<std::string> drawings_from;  // other tiles whose drawings this chart shows

  // Moves the user's horizontal lines that older builds kept as annotations (kind hline,
  // id "u_hline_…", first point with a price) to the end of `drawings`, as horizontal
  // line drawings, in their order; the other annotations stay as they are. True when one
  // moved. A second run finds nothing to move.
  bool move_old_hlines();

  friend bool operator==(const ChartState&, const ChartState&) = default;
};
const json::Record& json_decl(json::Tag<ChartState>);

// The horizontal line drawing that an old user hline annotation becomes, or none when
// the annotation is not one (another kind or owner, an id without the "u_hline_"
// prefix, a first point without a price, no point at all). `chart_instrument` stands in
// for an annotation without an instrument of its own.
std::optional<Drawing> old_hline_to_drawing(const Annotation& annotation, const core::InstrumentId& chart_instrument);

}  // namespace corvane::protocol
