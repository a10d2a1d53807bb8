/*
 * Builds the JSON declarations of the chart tools' inputs and outputs: which key maps to which
 * member, the text a caller reads, and which keys may be left out. The json_decl overload is
 * picked by its tag type and keeps its record in a function-local static, so the record is built
 * on the first call, once even when threads race, and the returned reference outlives the call.
 * Inputs end with refuse_unknown, outputs do not. Inputs start from chart_input unless the tile id
 * is required or needs its own text. Limits told in a description are words for the caller: no
 * code here checks them.
 */
#include "protocol/chart_tools.hpp"

#include "core/json/declare.hpp"
#include "protocol/chart_target_decl.hpp"

namespace corvane::protocol {

// Adds no field of its own. The two optional ids from chart_input are the whole input, so an empty
// object is enough and means the active chart of the active layout.
const json::Record& json_decl(json::Tag<ChartTarget>) {
  using I = ChartTarget;
  static const json::Record r = chart_input<I>("ChartTarget", "Target chart for `chart.*` tools.").refuse_unknown();
  return r;
}

// Keeps the owner's tile id beside the drawing, because the chart that shows a pulled drawing is
// not the one that stores it.
const json::Record& json_decl(json::Tag<PulledDrawing>) {
  static const json::Record r =
      json::record<PulledDrawing>("PulledDrawing", "A drawing a chart shows from another chart of its workspace.")
          .field("tileId", &PulledDrawing::tile_id, "The chart it was made on, which keeps it.")
          .field("drawing", &PulledDrawing::drawing, "The drawing.");
  return r;
}

// Pulled drawings have a list of their own so that each can carry the tile id telling where an
// edit lands. Changing one through this chart changes it on its owner too.
const json::Record& json_decl(json::Tag<ChartStateOutput>) {
  using O = ChartStateOutput;
  static const json::Record r =
      json::record<O>("ChartStateOutput", "`chart.get_state` output.")
          .field("layoutId", &O::layout_id, "Layout id.")
          .field("revision", &O::revision, "Layout revision.")
          .field("chart", &O::chart, "The chart model, including the last viewport the UI reported.")
          .field("pulled", &O::pulled,
                 "The drawings the chart shows from the charts in its `drawingsFrom`, those on its\n"
                 "instrument, each with the chart it was made on. chart.update_drawing and\n"
                 "chart.remove_drawing on this chart change them on that chart.");
  return r;
}

// Only `kind` and `points` have to be sent. The point counts stand in the text alone: an arrow
// with one point, where two are needed, still fits this record. `style` is a plain JSON value, so
// no declaration here names its keys.
const json::Record& json_decl(json::Tag<ChartAnnotateInput>) {
  using I = ChartAnnotateInput;
  // In these chains `defaulted` belongs to the field just before it, so a new field must not be
  // put between a field and its `defaulted`.
  static const json::Record r =
      chart_input<I>("ChartAnnotateInput", "`chart.annotate` input. Agent annotations land in the agent namespace.")
          .field("kind", &I::kind,
                 "Shape. Points needed: box/arrow 2 (time+price), zone 2 (price), marker/text 1, hline 1 (price).")
          .field("points", &I::points, "Anchor points.")
          .field("label", &I::label, "Label.")
          .defaulted()
          .field("note", &I::note, "Note.")
          .defaulted()
          .field("style", &I::style, "Style overrides.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The member is `namespace_` because `namespace` is a C++ keyword; the JSON key has no underscore.
// Both filters stay none when absent, so putting `agent` in place of a missing namespace is left
// to the code that reads the input.
const json::Record& json_decl(json::Tag<ChartClearAnnotationsInput>) {
  using I = ChartClearAnnotationsInput;
  static const json::Record r =
      chart_input<I>("ChartClearAnnotationsInput")
          .field("namespace", &I::namespace_,
                 "Namespace to clear (default `agent`). Agents may only clear the agent namespace.")
          .defaulted()
          .field("sessionId", &I::session_id, "Only annotations from this agent session.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// `removed` has no skip rule, unlike `omitted` in LayerKindsOutput, so a clear that matched
// nothing still answers with an explicit 0.
const json::Record& json_decl(json::Tag<RemovedOutput>) {
  static const json::Record r =
      json::record<RemovedOutput>("RemovedOutput", "Result of `chart.clear_annotations` and `chart.remove_layer`.")
          .field("removed", &RemovedOutput::removed, "Number of objects removed.")
          .field("revision", &RemovedOutput::revision, "Layout revision after the change.");
  return r;
}

// Starts from json::record and not chart_input because `tile_id` is a plain string that must be
// sent. chart_input would mark it defaulted, and a report that names no chart could then be read.
// The layout id stays optional and shares the common text.
const json::Record& json_decl(json::Tag<ChartReportViewportInput>) {
  using I = ChartReportViewportInput;
  static const json::Record r =
      json::record<I>("ChartReportViewportInput", "`chart.report_viewport` input (user only, rate limited).")
          .field("tileId", &I::tile_id, "Chart tile id.")
          .field("layoutId", &I::layout_id, kLayoutIdText)
          .defaulted()
          .field("viewport", &I::viewport, "The visible range.")
          .refuse_unknown();
  return r;
}

// The member starts as true, so a default-made ViewportAck is already the complete answer.
const json::Record& json_decl(json::Tag<ViewportAck>) {
  static const json::Record r = json::record<ViewportAck>("ViewportAck", "Output of `chart.report_viewport`.")
                                    .field("stored", &ViewportAck::stored, "Always true.");
  return r;
}

// Carries the whole chart and not only the changed part, so a caller can replace its copy without
// a second read.
const json::Record& json_decl(json::Tag<ChartChangeOutput>) {
  using O = ChartChangeOutput;
  static const json::Record r =
      json::record<O>("ChartChangeOutput", "Output of chart mutations: the chart after the change.")
          .field("layoutId", &O::layout_id, "Layout id.")
          .field("revision", &O::revision, "New revision.")
          .field("chart", &O::chart, "The chart after the change.");
  return r;
}

// `kind` narrows the list, `limit` caps it and `full` sets how much is told of each match. `full`
// is an optional bool because absent has a meaning of its own: when `volume_profile` is the one
// match it comes in full, while several matches for `profile` come with one sentence each.
const json::Record& json_decl(json::Tag<LayerKindsInput>) {
  using I = LayerKindsInput;
  static const json::Record r =
      chart_input<I>("LayerKindsInput", "`chart.list_layer_kinds` input.")
          .field("kind", &I::kind,
                 "Only the kinds whose id or title holds these words, in any case: a kind (`volume_profile`)\n"
                 "or part of a name (`profile`, `trades`). Absent: every kind.")
          .defaulted()
          .field("limit", &I::limit, "Most kinds listed (default: every match).")
          .defaulted()
          .field("full", &I::full,
                 "List each kind in full: its whole description, params schema and indicator spec. Absent:\n"
                 "in full only when the filter leaves one kind; otherwise each kind with the first sentence\n"
                 "of its description, so ask again with that kind for its schema.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// flatten puts the entry's keys in the same object as `available` and `reason`, so LayerKindEntry
// must not gain keys with those two names. The record name differs from the C++ type on purpose;
// changing it changes the schema callers see.
const json::Record& json_decl(json::Tag<LayerKindOffer>) {
  using E = LayerKindOffer;
  static const json::Record r =
      json::record<E>("LayerKindEntry", "One layer kind as offered on a chart.")
          .flatten(&E::entry)
          .field("available", &E::available,
                 "`chart.add_layer` accepts it on this chart: the UI draws it and the chart's connection\n"
                 "offers the data it needs.")
          .field("reason", &E::reason, "Why not, when unavailable.");
  return r;
}

// skip_if_zero drops `omitted` when nothing was cut, and `defaulted` makes the key optional to
// match, so its absence means zero. With a limit of 5 and 8 matches, `kinds` holds 5 and `omitted`
// is 3.
const json::Record& json_decl(json::Tag<LayerKindsOutput>) {
  using O = LayerKindsOutput;
  static const json::Record r =
      json::record<O>("LayerKindsOutput", "`chart.list_layer_kinds` output.")
          .field("kinds", &O::kinds, "The kinds asked for, with `available` evaluated for the target chart.")
          .field("omitted", &O::omitted, "Kinds that matched past the limit, left out.")
          .defaulted()
          .skip_if_zero();
  return r;
}

// One string holds either form, so an instrument that does not exist still fits this record; that
// comes out only when the tool resolves it.
const json::Record& json_decl(json::Tag<ChartSetSymbolInput>) {
  using I = ChartSetSymbolInput;
  static const json::Record r = chart_input<I>("ChartSetSymbolInput")
                                    .field("instrument", &I::instrument, "Instrument id or symbol.")
                                    .refuse_unknown();
  return r;
}

// `tf` is not defaulted, so it is sent even when `printBars` takes its place. Since an absent
// `printBars` means time bars, a call with `tf` alone also takes a chart off print bars.
const json::Record& json_decl(json::Tag<ChartSetTimeframeInput>) {
  using I = ChartSetTimeframeInput;
  static const json::Record r =
      chart_input<I>("ChartSetTimeframeInput")
          .field("tf", &I::tf, "Timeframe.")
          .field("printBars", &I::print_bars,
                 "Bars built from prints instead (`{\"kind\":\"tick\",\"size\":500}`, "
                 "`{\"kind\":\"range\",\"size\":10}`,\n"
                 "`{\"kind\":\"volume\",\"size\":1000}`, `{\"kind\":\"delta\",\"size\":300}`, "
                 "`{\"kind\":\"renko\",\"size\":10}`), each starting again at the session's open; absent: time\n"
                 "bars of `tf`.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The member's initial `candles` only fills a default-made struct. The key is not defaulted, so
// callers name the type they want.
const json::Record& json_decl(json::Tag<ChartSetChartTypeInput>) {
  using I = ChartSetChartTypeInput;
  static const json::Record r =
      chart_input<I>("ChartSetChartTypeInput")
          .field("chartType", &I::chart_type,
                 "How the chart draws its price series: candles, bars or line; none hides it on this chart only.")
          .refuse_unknown();
  return r;
}

// `from` is not defaulted, so showing only the chart's own drawings takes an explicit `[]` and
// does not follow from a forgotten key.
const json::Record& json_decl(json::Tag<ChartSetDrawingSourcesInput>) {
  using I = ChartSetDrawingSourcesInput;
  static const json::Record r =
      chart_input<I>("ChartSetDrawingSourcesInput")
          .field("from", &I::from,
                 "The other charts of the workspace (tile ids) whose drawings this chart shows, those on its\n"
                 "instrument; `[]` shows only its own.")
          .refuse_unknown();
  return r;
}

// The member starts as `eth`, but the key is not defaulted: leaving `hours` out is not a way to
// ask for every hour.
const json::Record& json_decl(json::Tag<ChartSetHoursInput>) {
  using I = ChartSetHoursInput;
  static const json::Record r =
      chart_input<I>("ChartSetHoursInput")
          .field("hours", &I::hours, "`rth` for regular trading hours only, `eth` for every hour.")
          .refuse_unknown();
  return r;
}

// `params` is held as a JSON value, which by its C++ type could be anything. The `states` call
// therefore gives the schema's `type` as object or null, null being there because the field is
// optional.
const json::Record& json_decl(json::Tag<ChartAddLayerInput>) {
  using I = ChartAddLayerInput;
  static const json::Record r =
      chart_input<I>("ChartAddLayerInput")
          .field("kind", &I::kind,
                 "Layer kind. Only kinds the UI draws are accepted (`chart.list_layer_kinds`); the others\n"
                 "answer `unsupported`.")
          .field("params", &I::params,
                 "Kind-specific parameters, validated against the kind's schema (`chart.list_layer_kinds`).\n"
                 "Indicators take `{\"inputs\": {...}, \"style\": {...}}`; what is omitted takes the defaults.")
          .defaulted()
          .states("type", json::Value(json::Value::Array{json::Value("object"), json::Value("null")}))
          .field("id", &I::id, "Layer id (generated if omitted; must be unique on the chart).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// A merge patch touches only the keys it names. Over inputs with `length` 14 and a second key,
// `{"inputs": {"length": 21}}` changes `length` and keeps the other; an array is replaced whole.
// `params` and `visible` are independent, so a call may carry either or both.
const json::Record& json_decl(json::Tag<ChartUpdateLayerInput>) {
  using I = ChartUpdateLayerInput;
  static const json::Record r =
      chart_input<I>("ChartUpdateLayerInput",
                     "`chart.update_layer` input: edits a layer's params (a JSON merge patch over its current\n"
                     "params) and/or its visibility.")
          .field("layerId", &I::layer_id, "Layer id.")
          .field("params", &I::params,
                 "Merge patch over the layer's params (`{\"inputs\": {\"length\": 21}}`,\n"
                 "`{\"style\": {\"plots\": {\"rsi\": {\"color\": \"brass\"}}}}`); `null` for a key returns it to its\n"
                 "default. Validated against the kind's schema.")
          .defaulted()
          .field("visible", &I::visible, "Show or hide the layer.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Unlike the chart ids, `layerId` has no fallback: the layer to remove has to be named.
const json::Record& json_decl(json::Tag<ChartRemoveLayerInput>) {
  using I = ChartRemoveLayerInput;
  static const json::Record r =
      chart_input<I>("ChartRemoveLayerInput").field("layerId", &I::layer_id, "Layer id.").refuse_unknown();
  return r;
}

// `request` and `shown` are separate because the chart may show less than was asked. skip_if_none
// leaves the key out instead of writing a null, so its absence alone tells that no answer came in
// time.
const json::Record& json_decl(json::Tag<ChartSetViewportOutput>) {
  using O = ChartSetViewportOutput;
  static const json::Record r =
      json::record<O>("ChartSetViewportOutput",
                      "`chart.set_viewport` output: the request the desk takes, and the view the chart then shows.")
          .field("layoutId", &O::layout_id, "Layout id.")
          .field("revision", &O::revision, "New revision.")
          .field("request", &O::request, "The request as the desk takes it.")
          .field("shown", &O::shown,
                 "The view the chart shows once it has placed it: its first and last bar, how many bars, and\n"
                 "`short`, why it shows less than was asked. Absent when the chart did not answer in time (it\n"
                 "is not on screen, or is still reading older bars): chart.get_state reports that viewport\n"
                 "later, in its chart's `viewport`.")
          .defaulted()
          .skip_if_none();
  return r;
}

// Spells out the target pair because `tileId` has its own text here. Keys, order and defaults
// equal those of chart_input, so a change to the pair there has to be repeated here.
const json::Record& json_decl(json::Tag<TradeGetPanelInput>) {
  using I = TradeGetPanelInput;
  static const json::Record r = json::record<I>("TradeGetPanelInput")
                                    .field("tileId", &I::tile_id, "The chart (default: the active chart).")
                                    .defaulted()
                                    .field("layoutId", &I::layout_id, kLayoutIdText)
                                    .defaulted()
                                    .refuse_unknown();
  return r;
}

}  // namespace corvane::protocol
