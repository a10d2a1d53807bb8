#pragma once
// Inputs and outputs of the chart tools that read a chart, change its settings and
// layers, place and clear annotations, list the layer kinds it offers and take the
// window's viewport reports; also chart.set_viewport's answer and trade.get_panel's
// target. Every chart input carries `tileId` and `layoutId` first: absent, the chart
// Layout::find_chart picks without an id, of the active layout. Inputs refuse keys they
// do not have. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/timeframe.hpp"
#include "protocol/anchors.hpp"
#include "protocol/chart.hpp"
#include "protocol/chart_type.hpp"
#include "protocol/drawings.hpp"
#include "protocol/layer_kinds.hpp"
#include "protocol/layers.hpp"
#include "protocol/surfaces.hpp"

namespace corvane::protocol {

namespace json = core::json;

// chart.get_state's input: which chart.
struct ChartTarget {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<ChartTarget>);

// A drawing a chart shows from another chart of its workspace, which keeps it.
struct PulledDrawing {
  std::string tile_id;
  Drawing drawing;
  friend bool operator==(const PulledDrawing&, const PulledDrawing&) = default;
};
const json::Record& json_decl(json::Tag<PulledDrawing>);

struct ChartStateOutput {
  std::string layout_id;
  std::uint64_t revision = 0;
  ChartState chart;
  std::vector<PulledDrawing> pulled;  // always written, [] when none
};
const json::Record& json_decl(json::Tag<ChartStateOutput>);

// The tool sets the owner and session of the new annotation itself.
struct ChartAnnotateInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  AnnotationKind kind = AnnotationKind::box;
  std::vector<AnchorPoint> points;
  std::optional<std::string> label;
  std::optional<std::string> note;
  std::optional<json::Value> style;
};
const json::Record& json_decl(json::Tag<ChartAnnotateInput>);

struct ChartClearAnnotationsInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::optional<OverlayNamespace> namespace_;  // none: agent
  std::optional<std::string> session_id;
};
const json::Record& json_decl(json::Tag<ChartClearAnnotationsInput>);

// The answer of chart.clear_annotations, chart.remove_layer and chart.remove_drawing.
struct RemovedOutput {
  std::uint32_t removed = 0;
  std::uint64_t revision = 0;
};
const json::Record& json_decl(json::Tag<RemovedOutput>);

// The window's report of what a chart shows: the tile is always named.
struct ChartReportViewportInput {
  std::string tile_id;
  std::optional<std::string> layout_id;
  Viewport viewport;
};
const json::Record& json_decl(json::Tag<ChartReportViewportInput>);

// chart.report_viewport's answer: the report is always kept.
struct ViewportAck {
  bool stored = true;
};
const json::Record& json_decl(json::Tag<ViewportAck>);

// The answer of every tool that changes one chart.
struct ChartChangeOutput {
  std::string layout_id;
  std::uint64_t revision = 0;
  ChartState chart;
};
const json::Record& json_decl(json::Tag<ChartChangeOutput>);

struct LayerKindsInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::optional<std::string> kind;  // a search text over kind ids and titles
  std::optional<std::uint32_t> limit;
  std::optional<bool> full;
};
const json::Record& json_decl(json::Tag<LayerKindsInput>);

// A registry entry as offered on one chart: the entry's keys at the same level, then
// whether chart.add_layer takes it there and why not. Callers know it by the name
// `LayerKindEntry`, which its schema carries; written, never read.
struct LayerKindOffer {
  LayerKindEntry entry;
  bool available = false;
  std::optional<std::string> reason;  // when unavailable
  friend bool operator==(const LayerKindOffer&, const LayerKindOffer&) = default;
};
const json::Record& json_decl(json::Tag<LayerKindOffer>);

struct LayerKindsOutput {
  std::vector<LayerKindOffer> kinds;
  std::uint32_t omitted = 0;  // matched past the limit; written only when above zero
};
const json::Record& json_decl(json::Tag<LayerKindsOutput>);

// `instrument` is an id or a symbol; the tool resolves it before it changes the chart.
struct ChartSetSymbolInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::string instrument;
};
const json::Record& json_decl(json::Tag<ChartSetSymbolInput>);

struct ChartSetTimeframeInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  core::Timeframe tf;
  std::optional<core::PrintBars> print_bars;
};
const json::Record& json_decl(json::Tag<ChartSetTimeframeInput>);

struct ChartSetChartTypeInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  ChartType chart_type = ChartType::candles;
};
const json::Record& json_decl(json::Tag<ChartSetChartTypeInput>);

struct ChartSetDrawingSourcesInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::vector<std::string> from;  // [] shows only the chart's own
};
const json::Record& json_decl(json::Tag<ChartSetDrawingSourcesInput>);

struct ChartSetHoursInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  ChartHours hours = ChartHours::eth;
};
const json::Record& json_decl(json::Tag<ChartSetHoursInput>);

// `kind` is the enumeration: a kind outside the registry fails when read; one the window
// does not draw is the tool's to refuse.
struct ChartAddLayerInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  LayerKind kind = LayerKind::volume;
  std::optional<json::Value> params;
  std::optional<std::string> id;
};
const json::Record& json_decl(json::Tag<ChartAddLayerInput>);

// `params` is a JSON merge patch over the layer's params (a null key returns it to its
// default); absent or null, no patch.
struct ChartUpdateLayerInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::string layer_id;
  std::optional<json::Value> params;
  std::optional<bool> visible;
};
const json::Record& json_decl(json::Tag<ChartUpdateLayerInput>);

struct ChartRemoveLayerInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::string layer_id;
};
const json::Record& json_decl(json::Tag<ChartRemoveLayerInput>);

// `shown` is none when the chart did not answer in time; its viewport then arrives later
// in chart.get_state.
struct ChartSetViewportOutput {
  std::string layout_id;
  std::uint64_t revision = 0;
  DockRequest request;
  std::optional<Viewport> shown;
};
const json::Record& json_decl(json::Tag<ChartSetViewportOutput>);

struct TradeGetPanelInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<TradeGetPanelInput>);

}  // namespace corvane::protocol
