#pragma once
// The texts of the chart tools that change what a chart shows and which layers it
// draws: the messages their refusals carry (each "{}" filled in order). One place, so
// that a message reads the same from every tool that gives it; the tools' own texts are
// the catalogue's (workspace_catalogue).
// Threading: constants.
#include <string_view>

namespace corvane::runtime::layout::texts {

// ---- refusals ----
inline constexpr std::string_view kPrintBarSize = "a print bar's size is 1 to {}";
inline constexpr std::string_view kUnknownInstrument = "unknown instrument {}; try market.search_instruments";
inline constexpr std::string_view kNoHistory = "{} charts need history at {}, which {} does not offer for {}";
inline constexpr std::string_view kNotDrawn =
    "{} layers are not drawn yet; chart.list_layer_kinds lists the kinds that are";
// A kind's availability in a listing without a target chart.
inline constexpr std::string_view kNotDrawnShort = "{} layers are not drawn yet";
inline constexpr std::string_view kNeedsData = "{} needs {}, which {} does not offer for {}";
inline constexpr std::string_view kFootprintData = "footprint data";
inline constexpr std::string_view kBadParams = "{} params: {}";
inline constexpr std::string_view kLayerIdTaken = "layer id {} already exists";
inline constexpr std::string_view kNoLayer = "no layer {} on {}";
inline constexpr std::string_view kNothingToChange = "nothing to change: give params and/or visible";
inline constexpr std::string_view kCannotEdit = "{} layers cannot be edited";
inline constexpr std::string_view kNoKindMatches =
    "no layer kind matches {}; chart.list_layer_kinds with no kind lists them all";

}  // namespace corvane::runtime::layout::texts
