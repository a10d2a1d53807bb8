/*
 * Builds the specs that IndicatorsModule::register_tools pairs with the handlers, so a name and
 * description here must match what the handler of the same tool does. The wording lives in
 * constants, and the spec functions add risk, label, time-out and flags. Tools that take
 * JavaScript get a short lead joined to one shared guide by with_guide. Limits and defaults named
 * in the texts are words for the caller: nothing here applies them, so they have to be kept in
 * step with the code that does. The texts also mention other tools by name, so renaming a tool
 * means searching them too.
 */
#include "indicators/tools/indicators_tool_specs.hpp"

#include <string>
#include <string_view>

namespace corvane::indicators {

using host::ToolRisk;
using host::ToolSpec;

namespace {

// The literals are joined with nothing between them, so a space at a break must be inside the
// quotes. The chart.add_layer form given here for custom indicators is repeated in kCreateLead;
// change both together.
constexpr std::string_view kListDescription =
    "Every indicator: the built-ins (each with its declaration: inputs, plots, placement) and the custom "
    "ones the user or an analyst wrote in JavaScript (id, latest version, declaration, description), plus"
    " the engine that runs them and its walls. Add one to a chart with chart.add_layer: a built-in by its"
    " kind; a custom one with kind custom and params {indicator: id}.";
// One id field serves both cases: GetHandler passes on a built-in's kind or a custom id in the
// same way, with the version beside it.
constexpr std::string_view kGetDescription =
    "One indicator: a built-in by its kind (rsi) with its declaration, or a custom one by its id with its"
    " JavaScript (at its latest version, or the version asked for), its declaration and its saved version"
    "s.";
// Deleting leaves the layers on the charts, so the text sends the caller to chart.remove_layer for
// them.
constexpr std::string_view kDeleteDescription =
    "Deletes a custom indicator and every saved version. Charts that draw it show that it is gone; remove"
    " their layers with chart.remove_layer.";
// Some breaks fall inside a word ("sessio" then "n rth"), so a space added at a line's end would
// split it. The period names are lower case for a reason: as vwap.hpp describes it, the input is
// compared byte for byte and anything but week or month means the session, so "Week" would give
// session values. The rule that a period lacking prints is weighted by typical price also belongs
// to that study, and a change there needs a change here.
constexpr std::string_view kComputeDescription =
    "An indicator's values over an instrument's bars (the newest `limit`, default 500, or from/to; sessio"
    "n rth for regular hours only) with the inputs given (defaults for the rest): a custom indicator by i"
    "ts id, or a built-in by its kind (sma, ema, wma, vwap, volume, rsi, atr, bollinger, macd, stochastic"
    ", delta; footprint, volume profile and big trades are read with the market tools). One value per bar"
    " per series, null where there is none. The values are the ones the runtime keeps for the instrument'"
    "s bars, which a chart showing them draws: averages and running totals start at computedFrom, which c"
    "an be before the first bar returned, so an average there is already warm. When the runtime keeps no "
    "values reaching that far back, they are computed over the bars asked for and computedFrom is their f"
    "irst bar. vwap is the VWAP the chart draws, measured from the prints of each period from its open: i"
    "nputs.period session (the default), week or month (the bars of the first period before the ones retu"
    "rned are read too); a period whose bars' prints are not all held or saved is weighted by bar typical"
    " price (h+l+c)/3 instead. delta returns each bar's delta and volume and the cumulative delta as open"
    ", high, low and close (close is the CVD line); bars whose prints are not known have none; a session "
    "counts from its first bar when that bar's prints are held, and the session the prints are known only"
    " partway through counts from the first bar they cover. A read reads the prints of the newest session"
    " at once; older sessions are measured once a chart following them has read them. These are measured "
    "values of the formula over the data, not predictions. Use `tail` to get only the last values.";
// The cap keeps the newest bars: by this text, a `from` lying 60,000 bars back leaves the oldest
// 10,000 uncovered. That is why the first covered bar is returned, as it can be later than the one
// asked for. The promise that a repeated call does nothing is what with_idempotent(true) in
// reach_spec() declares.
constexpr std::string_view kReachDescription =
    "Extends every indicator series of an instrument's bars (one timeframe and session) back to `from`, a"
    " chart's first bar, so the values its series send cover the bars the chart holds; at most 50,000 bar"
    "s are kept, the newest. Asking again for the same or a later bar does nothing. Returns the first bar"
    " now covered.";
// Ends with a space because with_guide puts the guide straight after it; without the space the two
// sentences would run together.
constexpr std::string_view kCreateLead =
    "Saves a new custom indicator (version 1) from JavaScript, after reading its declaration; a bad decla"
    "ration is refused with the line it is on. Try the code first with indicators.preview. Returns its id"
    "; draw it with chart.add_layer {kind: 'custom', params: {indicator: id}}. ";
// The field is baseVersion: a caller that sends base_version is refused by the reader.
constexpr std::string_view kUpdateLead =
    "Saves new code for a custom indicator as its next version (earlier versions are kept; indicators.get"
    " lists them). Charts that draw its latest version recompute at once. Give baseVersion (the version y"
    "ou edited) so a save made in between is not overwritten. ";
// Needs its closing space for the same reason as kCreateLead. The two tools it names are the ones
// that save code, so the caller is led from trying to saving.
constexpr std::string_view kPreviewLead =
    "Runs unsaved custom-indicator code over an instrument's newest bars and returns its declaration and "
    "values (or the error, with its line), without saving anything: use it to check code before indicator"
    "s.create_custom or indicators.update_custom. ";
// The guide every code-taking tool ends with.
constexpr std::string_view kGuide =
    "Custom indicators are JavaScript (an ES module) run by Corvane's built-in engine (QuickJS: no import"
    "s, files, network or timers; 2 s and 64 MB per run). Declare it: export const indicator = { title: '"
    "EMA cross', short: 'EMA×', placement: 'overlay' (on the price) or 'pane' (own pane, the default), in"
    "puts: { fast: { type: 'int', default: 9, min: 1, max: 500 }, source: 'close' } (types int, number, b"
    "ool, source, enum, color, session (hours 'HH:MM-HH:MM'), timezone (an IANA name); a bare default inf"
    "ers the type; a source input arrives as the price series it names; at most 24), plots: [{ name: 'fas"
    "t', color: 'teal' }, { name: 'hist', kind: 'histogram', colorBy: 'sign' }, { name: 'zero', kind: 'hl"
    "ine', value: 0 }] (plots: [] when it only draws), optional fills: [{ from: 'upper', to: 'lower' }], "
    "range: [0, 100], format ('price' | 'number' | 'volume'), description }. Then export function compute"
    "(bars, inputs): bars.time (UTC seconds), open, high, low, close, volume, hl2, hlc3, ohlc4, day (the "
    "trading day, yyyymmdd) and, when the market reports aggressor sides, buyVolume, sellVolume, delta (F"
    "loat64Arrays, oldest first; bars.length); return { plotName: array as long as the bars } (NaN where "
    "there is no value). Globals: ta (sma, ema, rma, wma, stdev, zscore, sum, cum, highest, lowest, shift"
    ", change, crossover, crossunder, rsi, tr, atr, vwap(bars, {reset: 'day'|'week'|'none'}) and vwapStde"
    "v over bar typical prices, firstAbove(x, level, from), firstBelow — the chart's own definitions, exc"
    "ept the chart's VWAP, which is measured from prints: read it with indicators.compute vwap), session "
    "(hours are read in UTC unless an IANA zone follows them, daylight saving handled: list(bars, '07:00-"
    "10:00', 'Europe/London') gives each occurrence {start, end, high, highAt, low, lowAt, complete}; an "
    "unknown zone is refused; days(bars), weeks(bars) the instrument's trading days and weeks, which no z"
    "one changes; ids(bars, hours, zone), high, low (running), prior(bars, 'day'|'week'|hours, zone) {hig"
    "h, low} per bar; clock(t, zone = 'UTC') {year, month, day, weekday, hour, minute, second}; give a se"
    "ssion's hours and zone as session and timezone inputs), console.log, and draw …: draw.line(time1, pr"
    "ice1, [time2, price2,] {color, width, style: 'solid'|'dash'|'dot', extend: 'none'|'left'|'right'|'bo"
    "th', label: 'text', labelAt: 'start'|'middle'|'end', labelSide: 'above'|'below', labelColor}) (no ti"
    "me2 runs it to the last bar, no price2 keeps it level; its label is in the line's colour), draw.labe"
    "l(time, price, text, {color, size: 'small'|'normal'|'large', side: 'above'|'below'|'at'}), draw.box("
    "time1, price1, time2, price2, {color, fill, opacity, label, …}); times are bar times (bars.time[i]);"
    " each returns a handle to change later (lv.time2 = bars.time[j]; lv.style = 'dash' stops a level whe"
    "re price traded through it) or lv.delete(); at most 500 of each kind, the newest kept. A level, zone"
    " or name that must move with new sessions belongs in an indicator's lines and labels, not in fixed c"
    "hart notes (chart_annotate, chart_add_drawing): those stay where they were put. Errors name the line"
    ". Full guide, with a complete session-levels example: docs/indicators.md.";

// Used for create, update and preview, the tools whose input is code. An edit to kGuide therefore
// changes three descriptions at once.
std::string with_guide(std::string_view lead) {
  // Starts as an owned copy of the lead, since a string_view cannot be appended to. No separator
  // is added between the parts.
  std::string out(lead);
  out += kGuide;
  return out;
}

}  // namespace

// Sets no time-out, which leaves whatever ToolSpec::make gives; the same holds for get, delete and
// reach.
ToolSpec list_spec() {
  return ToolSpec::make("indicators.list", "List indicators", ToolRisk::read)
      .with_description(std::string(kListDescription))
      .with_activity_label("Listing indicators");
}

// Marked read: the handler does nothing but fetch a detail from the service.
ToolSpec get_spec() {
  return ToolSpec::make("indicators.get", "Get an indicator", ToolRisk::read)
      .with_description(std::string(kGetDescription))
      .with_activity_label("Reading an indicator");
}

// Marked modify because a successful call saves an indicator. The time-out of 30'000 ms is 30 s,
// well above the 2 s that the guide states for one run of the code.
ToolSpec create_custom_spec() {
  return ToolSpec::make("indicators.create_custom", "Create a custom indicator", ToolRisk::modify)
      .with_description(with_guide(kCreateLead))
      .with_activity_label("Writing an indicator")
      .with_timeout_ms(30'000);
}

// Nothing in this spec asks for baseVersion; the lead text does. By that text, a caller who edited
// version 3 sends 3, and if version 4 was saved meanwhile it is not overwritten.
ToolSpec update_custom_spec() {
  return ToolSpec::make("indicators.update_custom", "Change a custom indicator", ToolRisk::modify)
      .with_description(with_guide(kUpdateLead))
      .with_activity_label("Changing an indicator")
      .with_timeout_ms(30'000);
}

// Takes an id and no code, so it carries its plain description without the guide. It is marked
// modify, as the saved versions go with the indicator.
ToolSpec delete_custom_spec() {
  return ToolSpec::make("indicators.delete_custom", "Delete a custom indicator", ToolRisk::modify)
      .with_description(std::string(kDeleteDescription))
      .with_activity_label("Deleting an indicator");
}

// Has no guide, since the caller names an existing indicator instead of sending code. The guide
// does point here for the chart's VWAP, so this name appears inside kGuide as well.
ToolSpec compute_spec() {
  return ToolSpec::make("indicators.compute", "Compute an indicator", ToolRisk::read)
      .with_description(std::string(kComputeDescription))
      .with_activity_label("Computing an indicator")
      .with_timeout_ms(30'000);
}

// Marked read although it runs the caller's code, because nothing is saved. It has the same 30 s
// as create and update, so code tried here gets the same time-out as when it is saved.
ToolSpec preview_spec() {
  return ToolSpec::make("indicators.preview", "Try indicator code", ToolRisk::read)
      .with_description(with_guide(kPreviewLead))
      .with_activity_label("Trying indicator code")
      .with_timeout_ms(30'000);
}

// The one spec here with flags: hidden, idempotent, user-only and quiet. The idempotent flag rests
// on the service ignoring a repeated or later `from`; if reach ever did new work on a repeat, the
// flag would have to go.
ToolSpec reach_spec() {
  return ToolSpec::make("indicators.reach", "Reach indicator values back", ToolRisk::read)
      .with_description(std::string(kReachDescription))
      .with_activity_label("Reaching indicator values back")
      .with_hidden()
      .with_idempotent(true)
      .with_user_only()
      .with_quiet();
}

}  // namespace corvane::indicators
