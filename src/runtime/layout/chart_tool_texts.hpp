/*
 * Holds two groups of string constants. The refusals are format patterns, so a change to the
 * number or order of their "{}" needs the same change in each format call that uses them. The
 * descriptions go into a ToolSpec as they stand, without formatting. Several texts name other
 * tools or input fields, and those words have to follow any rename.
 */
#pragma once
// The texts of the chart tools that change what a chart shows and which layers it
// draws: the messages their refusals carry (each "{}" filled in order) and the
// descriptions their callers read. One place, so that a message reads the same from
// every tool that gives it.
// Threading: constants.
#include <string_view>

namespace corvane::runtime::layout::texts {

// ---- refusals ----
inline constexpr std::string_view kPrintBarSize = "a print bar's size is 1 to {}";
// Names the tool to try next, so a caller can recover without outside help.
inline constexpr std::string_view kUnknownInstrument = "unknown instrument {}; try market.search_instruments";
// Takes four values, in the order the sentence reads.
inline constexpr std::string_view kNoHistory = "{} charts need history at {}, which {} does not offer for {}";
// Points to the listing. kNotDrawnShort leaves that out because it is itself part of the listing's
// answer.
inline constexpr std::string_view kNotDrawn =
    "{} layers are not drawn yet; chart.list_layer_kinds lists the kinds that are";
// A kind's availability in a listing without a target chart.
inline constexpr std::string_view kNotDrawnShort = "{} layers are not drawn yet";
// The second value is a noun phrase; kFootprintData has the form that fits there, giving "needs
// footprint data, which".
inline constexpr std::string_view kNeedsData = "{} needs {}, which {} does not offer for {}";
inline constexpr std::string_view kFootprintData = "footprint data";
// The kind's id, then the error from reading the params.
inline constexpr std::string_view kBadParams = "{} params: {}";
// Filled with the caller's own id, as in "layer id rsi-1 already exists"; made ids skip those in
// use and do not meet it.
inline constexpr std::string_view kLayerIdTaken = "layer id {} already exists";
// The layer id comes first, then the resolved tile: "no layer rsi-2 on chart-1".
inline constexpr std::string_view kNoLayer = "no layer {} on {}";
inline constexpr std::string_view kNothingToChange = "nothing to change: give params and/or visible";
inline constexpr std::string_view kCannotEdit = "{} layers cannot be edited";
// Filled with the filter as the caller typed it, or with nothing when none was given.
inline constexpr std::string_view kNoKindMatches =
    "no layer kind matches {}; chart.list_layer_kinds with no kind lists them all";

// ---- descriptions ----
inline constexpr std::string_view kSetSymbolDescription =
    "Moves a chart to another instrument (an id or a symbol: NQ, NQZ6.CME), and with it every chart of the layout "
    "in the same link group. The charts keep their timeframe, layers, annotations and drawings; their viewports "
    "are cleared. Defaults to the active chart.";
// Says that leaving printBars out is itself a change: a call meant only to alter the timeframe
// also ends print bars.
inline constexpr std::string_view kSetTimeframeDescription =
    "Changes a chart's timeframe, any count of s, m, h or D (15s 1m 7m 90m 2h 1D 2D), or with printBars draws bars "
    "built from prints instead: tick (a bar every size prints), range (high to low within size ticks), volume (a "
    "bar every size contracts), delta (a bar until its net delta reaches size either way) or renko (bricks size "
    "ticks tall), each starting again at the session's open (market.get_print_bars). A call without printBars "
    "returns the chart to time bars.";
// Spells out that absent means eth, so that a caller does not read a missing field as unknown.
inline constexpr std::string_view kSetHoursDescription =
    "Sets which hours a chart shows: rth (regular trading hours only: the bars outside them leave the chart and its "
    "time axis) or eth (every hour, the default). Every study on the chart follows it, its volume profiles "
    "included, unless a profile sets hours of its own. chart.get_state shows it as hours (absent: eth). Defaults "
    "to the active chart.";
inline constexpr std::string_view kSetChartTypeDescription =
    "Changes how a chart draws its price series: candles, bars (OHLC), line (the closes) or none, which hides the "
    "price on this chart only while its price axis, studies and drawings stay (a profile-only chart; any other "
    "type shows the price again). chart.get_state shows it as chartType (absent: candles, the default). Defaults "
    "to the active chart.";
// "A single match" is counted before the limit is applied, as list_layer_kinds does it.
inline constexpr std::string_view kListLayerKindsDescription =
    "Lists the kinds of layer a chart can draw, in registry order, each with whether chart.add_layer takes it on "
    "the target chart and why not. kind filters by id or title; a single match, or full, lists the kind in full "
    "with its params schema.";
// The example id is what next_layer_id gives on a chart without an rsi-1 layer.
inline constexpr std::string_view kAddLayerDescription =
    "Adds a layer (an indicator, an order-flow view, a level set or a custom indicator) on top of a chart's "
    "layers. params are checked against the kind's schema and completed with its defaults; the id is made from "
    "the kind (rsi-1) unless given.";
// By the merge patch rule, {"length": 21} over {"length": 14, "source": "close"} changes length
// and keeps source.
inline constexpr std::string_view kUpdateLayerDescription =
    "Edits a chart layer: params as a JSON merge patch over its current params (null for a key returns it to its "
    "default), and/or visible.";
// "Layers" is plural because remove_layer erases every layer that has the id.
inline constexpr std::string_view kRemoveLayerDescription = "Removes the layers with that id from a chart.";

}  // namespace corvane::runtime::layout::texts
