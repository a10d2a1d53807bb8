/*
 * Builds the specs of three tools that read, report and move a chart's view. They hang together
 * through chart.get_state: a reported viewport is what it reads back, and the text of
 * chart.set_viewport sends the caller there when the chart gave no answer in time. Each function
 * builds a new value and shares no state.
 */
#include "runtime/layout/chart_view_specs.hpp"

namespace corvane::runtime::layout {

using host::ToolRisk;
using host::ToolSpec;

// Adjacent literals join without a gap, so each one after the first starts with a space. The text
// tells a caller to ask again when a new profile is not listed, since absence can mean that it is
// still reading.
ToolSpec get_state_spec() {
  return ToolSpec::make("chart.get_state", "Read chart", ToolRisk::read)
      .with_description(
          "A chart tile's model: instrument, timeframe, layers, annotations, drawings (each with the"
          " instrument it was drawn on; the chart shows those of its instrument) and the last viewport the UI"
          " reported. viewport.profiles lists each volume profile with some of its rows or its POC, VAH or VAL"
          " lines on screen at that report (each volume_profile layer's periods, composite, range, anchored or"
          " visible profile) with its span, POC, VAH and VAL; a profile that drew nothing in view (no volume"
          " read yet, its prices or its span off screen, or hours the bars cannot show) is not listed. After"
          " adding a profile, read it here before saying it is drawn; one not listed yet may still be reading,"
          " so ask again in a few seconds. Defaults to the active chart.")
      .with_activity_label("Read chart context")
      .with_result_view("chart_state");
}

// Meant for the UI and not for an AI caller, hence hidden, user only and quiet. An earlier
// chart.get_state answer holds the previous viewport, so a report marks that tool's results as out
// of date.
ToolSpec report_viewport_spec() {
  return ToolSpec::make("chart.report_viewport", "Report chart viewport", ToolRisk::modify)
      .with_description(
          "UI telemetry: the visible range of a chart, read back by chart.get_state.")
      .with_hidden()
      .with_user_only()
      .with_idempotent(true)
      .with_quiet()
      .with_rate_limit(10, 20)
      .with_invalidates({"chart.get_state"});
}

// The time axis takes one of three forms, and the price axis is set apart from it, so one call can
// move both: {lastBars: 150, autoScale: true} shows the last 150 bars and lets the price follow
// them.
ToolSpec set_viewport_spec() {
  return ToolSpec::make("chart.set_viewport", "Move a chart's view", ToolRisk::modify)
      .with_description(
          "Moves what a chart shows, as the user's pan, zoom and scale do. The time axis one way: `from` and"
          " `to` (bar times, RFC 3339 or ns; `to` defaults to now) shows that span, from the bar that spans"
          " `from`; `lastBars` the last N bars, following new ones; `fitAll` every bar the chart holds. The"
          " price axis: `priceMin` with `priceMax` fixes it, `autoScale: true` makes it follow the bars again."
          " The chart menu's Reset scale is {lastBars: 150, autoScale: true}. The chart reads older history"
          " until it holds what was asked, and keeps that view through tab switches until the user moves it."
          " `shown` is what it then shows (first and last bar, bars) with `short`, why it shows less than was"
          " asked (the history it holds or can read stops short); absent when the chart did not answer in a"
          " few seconds (not on screen, or still reading), and chart.get_state reads it later.")
      .with_activity_label("Moved a chart's view");
}

}  // namespace corvane::runtime::layout
