/*
 * Builds the declarations of the built-in indicators, one function per kind or family, and hands
 * them out by layer kind. Small helpers make inputs and plots with their limits and default
 * styles; each indicator function starts from `declaration`, then fills in inputs, plots and
 * fills. These parts refer to each other by string key (a guide to its input, a fill to its two
 * plots, a condition to its enum input), so a renamed key must be changed wherever it is quoted.
 * Specs are built afresh on each call and returned by value, with no mutable state shared between
 * calls.
 */
#include "protocol/indicators/builtin_specs.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

namespace corvane::protocol {
namespace {

using In = IndicatorInput;
using Plot = IndicatorPlot;
using Fill = IndicatorFill;
using Options = std::vector<std::pair<std::string, std::string>>;

// The current session is included in the count, so the default of 2 in `days_to_load` means this
// session and one before it.
constexpr const char* kDaysToLoadHint =
    "Sessions of history it fetches, this one counting as one. Older bars use what is already saved.";

// ---- Shapes of input and plot that the declarations below share ----

In bounded(In in, double min, std::optional<double> max, double step) {
  // All three limits are replaced together. An empty `max` leaves the input open at the top, as
  // the profiles' `length` does.
  in.min = min;
  in.max = max;
  in.step = step;
  return in;
}

// The default is stored as an integer, while the limits are doubles because the record keeps one
// set of limits for both numeric types.
In whole(std::string key, std::string label, int value, double min, std::optional<double> max, double step = 1) {
  return bounded(In::make(std::move(key), std::move(label), InputType::int_, json::Value(value)), min, max, step);
}

// An integer argument becomes a double before it is stored as the default, as happens with the
// multiplier of a VWAP band.
In number(std::string key, std::string label, double value, double min, double max, double step) {
  return bounded(In::make(std::move(key), std::move(label), InputType::number, json::Value(value)), min, max, step);
}

In toggle(std::string key, std::string label, bool value) {
  return In::make(std::move(key), std::move(label), InputType::bool_, json::Value(value));
}

// Works on its own copy and returns it, so these wrappers can be nested around a freshly made
// input. Order matters with `with_zero_label`, which clears the flag: wrapping its result in this
// one would set it again.
In in_label(In in) {
  in.in_label = true;
  return in;
}

// Used in this document on enum inputs with two or three options.
In segmented(In in) {
  in.segmented = true;
  return in;
}

// The word an empty number field shows for 0; such an input is never in the label.
In with_zero_label(In in, std::string word) {
  // The word can only appear if 0 is a permitted value, so the inputs passed here have a minimum
  // of 0.
  in.zero_label = std::move(word);
  in.in_label = false;
  return in;
}

In price_source() { return In::make("source", "Source", InputType::source, json::Value("close")); }

// The default and the lower limit vary by indicator, while the upper limit stays at 500. RSI and
// Bollinger Bands raise the minimum to 2, since a single bar gives them no change or spread to
// measure.
In length(int value, double min = 1) { return in_label(whole("length", "Length", value, min, 500)); }

// The stored values are strings, bare numbers or `auto`; the unit appears only in the label.
// `auto` is the default because `select` takes the first option, so a new size must not be put
// ahead of it.
In row_ticks() {
  return In::select("rowTicks", "Row size",
                    {{"auto", "Auto"},
                     {"1", "1 tick"},
                     {"2", "2 ticks"},
                     {"4", "4 ticks"},
                     {"5", "5 ticks"},
                     {"10", "10 ticks"},
                     {"20", "20 ticks"},
                     {"25", "25 ticks"},
                     {"50", "50 ticks"},
                     {"100", "100 ticks"}});
}

// With a single option, `chart` is both the default and the only choice declared here.
In contract() { return In::select("contract", "Contract", {{"chart", "Chart\u2019s contract"}}); }

In days_to_load() { return In::with_hint(whole("daysToLoad", "Days to load", 2, 1, 60), kDaysToLoadHint); }

// The inputs footprint and stacked imbalance both judge an imbalance by.
In imbalance_ratio() { return in_label(number("ratio", "Imbalance ratio", 3.0, 1.5, 10, 0.5)); }
// Declared once with the inputs beside it, so footprint and stacked imbalance keep the same keys,
// defaults and limits.
In min_volume() { return whole("minVolume", "Min volume", 5, 1, 10000); }
In min_difference() { return whole("minDifference", "Min difference", 0, 0, 10000); }
In include_zero() { return toggle("includeZero", "Include zero", false); }

// The values fill `PlotStyle` by position, with the empty second one being `down_color`. Width and
// opacity are both doubles, so swapping those fields in the struct would still compile and mix
// them up here.
PlotStyle style(std::string color, double width, LineDash line, double opacity, bool visible = true) {
  return PlotStyle{std::move(color), std::nullopt, width, line, opacity, visible};
}

Plot line(std::string key, std::string label, PlotStyle default_style) {
  return Plot::make(std::move(key), std::move(label), PlotKind::line, std::move(default_style));
}

// The level is a constant held in `value`. A guide that follows a setting is made with
// `Plot::input_guide` instead, which names the input.
Plot guide_at(std::string key, std::string label, double value, PlotStyle default_style) {
  Plot p = Plot::make(std::move(key), std::move(label), PlotKind::hline, std::move(default_style));
  p.value = value;
  return p;
}

Plot zero_guide() { return guide_at("zero", "Zero", 0, style("t4", 1, LineDash::dot, 1)); }

// A declaration's fixed part. A pane indicator has a default height; an overlay has none.
IndicatorSpec declaration(LayerKind kind, std::string title, std::string short_name, IndicatorGroup group,
                          ValueFormat format, std::optional<double> pane_height = std::nullopt) {
  IndicatorSpec s;
  s.kind = kind;
  s.title = std::move(title);
  s.short_name = std::move(short_name);
  s.group = group;
  // The test is whether a height was given, not its size: Volume's 0.1 makes a pane, and a height
  // of 0 would too. Placement and height therefore cannot disagree in a spec made here.
  s.placement = pane_height ? IndicatorPlacement::pane : IndicatorPlacement::overlay;
  s.height = pane_height;
  s.format = format;
  return s;
}

// ---- Repeated families ----

// The simple, exponential and weighted moving averages: a length and a source, one line.
IndicatorSpec moving_average(LayerKind kind, std::string title, std::string short_name, int default_length,
                             std::string color, LineDash line_dash) {
  // `short_name` is copied here because it is used again as the plot's label below, where it is
  // moved. Moving it here would leave that label unspecified.
  IndicatorSpec s = declaration(kind, std::move(title), short_name, IndicatorGroup::trend, ValueFormat::price);
  s.inputs = {length(default_length), price_source()};
  s.plots = {line("ma", std::move(short_name), style(std::move(color), 1, line_dash, 1))};
  return s;
}

// The oscillators' bands: the inputs `upper` and `lower`, the guides at their levels with
// a fixed middle at 50 between them, and the zone filled between the two. Appended after
// the oscillator's own inputs and under its own plots.
void add_band_lines(IndicatorSpec& s, double upper, double lower, bool middle_visible) {
  // Callers must assign their own inputs before this call, since assigning the list afterwards
  // would discard these two. The limits meet at 50, the fixed middle, so the lower level can equal
  // the upper one but never pass it within its limits.
  s.inputs.push_back(number("upper", "Upper band", upper, 50, 100, 1));
  s.inputs.push_back(number("lower", "Lower band", lower, 0, 50, 1));
  // The last argument is the key of the input holding the level, not of a plot, so `upper` here
  // must match the input added above.
  s.plots.push_back(Plot::input_guide("upperBand", "Upper band", "upper"));
  s.plots.push_back(guide_at("middle", "Middle", 50, style("t4", 1, LineDash::dot, 1, middle_visible)));
  s.plots.push_back(Plot::input_guide("lowerBand", "Lower band", "lower"));
  // A fill joins plots, so it names `upperBand` and `lowerBand`, not the inputs `upper` and
  // `lower`.
  s.fills.push_back(Fill::between("zone", "Background", "upperBand", "lowerBand", 0.04, true));
}

// VWAP's σ band n: its switch and multiplier, its two lines and the fill between them, all
// shown by the switch.
void add_vwap_band(IndicatorSpec& s, int n) {
  // The number is part of each key: for n = 2 they are `band2`, `mult2`, `upper2` and `lower2`.
  // Renumbering a band therefore changes the keys its settings and styles go by.
  const std::string band = fmt::format("band{}", n);
  const std::string upper = fmt::format("upper{}", n);
  const std::string lower = fmt::format("lower{}", n);
  s.inputs.push_back(toggle(band, fmt::format("Band {}", n), false));
  // The multiplier defaults to the band's own number, giving 1, 2 and 3 for the three bands. The
  // upper limit of 5 bounds how far the numbering could go with this default.
  s.inputs.push_back(number(fmt::format("mult{}", n), fmt::format("Band {} σ", n), n, 0.1, 5, 0.1));
  for (const auto& [key, side] : {std::pair{upper, "Upper"}, std::pair{lower, "Lower"}}) {
    Plot p = line(key, fmt::format("{} {}", side, n), style("mist", 1, LineDash::dash, 0.4));
    // Both lines name the same switch, so they come and go together.
    p.shown_by = band;
    s.plots.push_back(std::move(p));
  }
  // The fill reuses the switch's key as its own; inputs and fills are separate lists, so the two
  // do not collide. Its default style is not visible, unlike that of the lines.
  Fill f = Fill::between(band, fmt::format("Band {} fill", n), upper, lower, 0.04, false);
  f.shown_by = band;
  s.fills.push_back(std::move(f));
}

// The point of control and value area lines of both profiles.
std::vector<Plot> profile_lines() {
  return {line("poc", "POC", style("mist", 1, LineDash::solid, 0.7)), line("vah", "VAH", style("t3", 1, LineDash::dot, 1)),
          line("val", "VAL", style("t3", 1, LineDash::dot, 1))};
}

// ---- Kinds 0 to 9 ----

IndicatorSpec volume() {
  // The last argument gives the indicator a pane of its own with a tenth of the plot height.
  IndicatorSpec s = declaration(LayerKind::volume, "Volume", "Vol", IndicatorGroup::volume, ValueFormat::volume, 0.1);
  s.inputs = {whole("maLength", "Average length", 20, 1, 500)};
  // The bars take their colour from direction rather than sign, as volume is never negative. The
  // average is declared but hidden by default.
  s.plots = {Plot::up_down_histogram("volume", "Volume", PlotColorBy::direction, 0.26),
             line("ma", "Average", style("t2", 1, LineDash::solid, 0.5, false))};
  return s;
}

IndicatorSpec vwap() {
  IndicatorSpec s = declaration(LayerKind::vwap, "VWAP", "VWAP", IndicatorGroup::volume, ValueFormat::price);
  s.session_reset = true;
  // Must equal the key of the enum input below, whose value names the span after which the average
  // starts again.
  s.reset_by = "period";
  s.inputs = {segmented(In::select("period", "Period", {{"session", "Session"}, {"week", "Week"}, {"month", "Month"}}))};
  s.plots = {line("vwap", "VWAP", style("mist", 1.25, LineDash::solid, 0.55))};
  // Appends after the lists assigned above, so it has to come last. The result is seven inputs,
  // seven plots and three fills.
  for (int n = 1; n <= 3; ++n) add_vwap_band(s, n);
  return s;
}

IndicatorSpec rsi() {
  IndicatorSpec s = declaration(LayerKind::rsi, "Relative strength index", "RSI", IndicatorGroup::momentum,
                                ValueFormat::number, 0.16);
  // RSI lies between 0 and 100 by definition, so the scale is fixed instead of following the data.
  s.range = std::vector<double>{0, 100};
  s.inputs = {length(14, 2), price_source()};
  add_band_lines(s, 70.0, 30.0, true);
  // Added after the band lines so that the guides come before the oscillator in the plot list.
  s.plots.push_back(line("rsi", "RSI", style("mist", 1.25, LineDash::solid, 1)));
  return s;
}

IndicatorSpec atr() {
  IndicatorSpec s = declaration(LayerKind::atr, "Average true range", "ATR", IndicatorGroup::volatility,
                                ValueFormat::price, 0.16);
  // Wilder's smoothing is the default because it is listed first. There is no price source, since
  // true range is taken from the high, the low and the previous close.
  s.inputs = {length(14),
              In::select("smoothing", "Smoothing", {{"rma", "RMA (Wilder)"}, {"sma", "SMA"}, {"ema", "EMA"}, {"wma", "WMA"}})};
  s.plots = {line("atr", "ATR", style("mist", 1.25, LineDash::solid, 1))};
  return s;
}

IndicatorSpec volume_profile() {
  IndicatorSpec s = declaration(LayerKind::volume_profile, "Volume profile", "VP", IndicatorGroup::order_flow,
                                ValueFormat::price);
  // The periods that follow the calendar. Profile side, the prior period's levels and naked POCs
  // apply only to these.
  const std::vector<std::string> calendar = {"session", "day", "week", "month"};
  // Adds `composite` to the calendar periods: these are the choices for which `length` counts
  // something, such as 5 sessions or a composite of 5 weeks.
  std::vector<std::string> counted = calendar;
  counted.push_back("composite");
  // The `period` choice decides which of the later inputs apply. With `composite`,
  // `compositePeriod` and `length` are shown; with `range`, both `from` and `to`; with `anchored`,
  // only `from`; with `visible`, none of these. The strings in each condition must match option
  // values of `period`.
  s.inputs = {
      In::select("period", "Period",
                 {{"session", "Session"},
                  {"day", "Day"},
                  {"week", "Week"},
                  {"month", "Month"},
                  {"composite", "Composite"},
                  {"range", "Fixed range"},
                  {"anchored", "Anchored"},
                  {"visible", "Visible"}}),
      In::shown_when(
          In::select("compositePeriod", "Composite of",
                     {{"session", "Sessions"}, {"day", "Days"}, {"week", "Weeks"}, {"month", "Months"}}),
          "period", {"composite"}),
      In::shown_when(whole("length", "Length", 5, 1, std::nullopt), "period", counted),
      In::shown_when(In::make("from", "From", InputType::time, json::Value("")), "period", {"range", "anchored"}),
      In::shown_when(In::make("to", "To", InputType::time, json::Value("")), "period", {"range"}),
      In::select("hours", "Hours",
                 {{"chart", "Chart"}, {"all", "Whole session"}, {"rth", "RTH only"}, {"split", "RTH and ETH apart"}}),
      contract(),
      In::select("show", "Show",
                 {{"volume", "Volume"}, {"split", "Bid/Ask split"}, {"delta", "Delta"}, {"volumeDelta", "Volume and delta"}}),
      whole("valueArea", "Value area %", 70, 50, 95),
      row_ticks(),
      In::shown_when(In::select("side", "Profile side", {{"left", "Period start"}, {"right", "Period end"}}), "period",
                     calendar),
      In::shown_when(toggle("priorVa", "Prior period POC and VA", false), "period", calendar),
      In::shown_when(toggle("nakedPocs", "Naked POCs", true), "period", calendar),
      toggle("extendLines", "Extend POC and VA lines", false),
      toggle("developingPoc", "Developing POC", false),
      toggle("developingVa", "Developing VA", false),
      toggle("nodes", "HVN \u00b7 LVN", false),
      days_to_load(),
  };
  // The same three lines as the market profile, so a style changed in `profile_lines` changes in
  // both.
  s.plots = profile_lines();
  return s;
}

IndicatorSpec market_profile() {
  IndicatorSpec s = declaration(LayerKind::market_profile, "Market profile (TPO)", "TPO", IndicatorGroup::order_flow,
                                ValueFormat::price);
  In tpo = in_label(In::select("tpo", "TPO size",
                               {{"5", "5 min"}, {"10", "10 min"}, {"15", "15 min"}, {"30", "30 min"}, {"60", "60 min"}}));
  // `select` defaults to the first option, 5 minutes here, so the half-hour default is set by
  // hand. It must be the stored string `30`, not a number or the label.
  tpo.default_value = "30";
  // Unlike the volume profile, this has only calendar periods, so `length` needs no condition. The
  // hours choice also lacks the split into RTH and ETH.
  s.inputs = {
      In::select("period", "Period", {{"session", "Session"}, {"day", "Day"}, {"week", "Week"}, {"month", "Month"}}),
      whole("length", "Length", 5, 1, std::nullopt),
      std::move(tpo),
      segmented(In::select("style", "Draw as", {{"letters", "Letters"}, {"blocks", "Blocks"}})),
      In::select("hours", "Hours", {{"chart", "Chart"}, {"all", "Whole session"}, {"rth", "RTH only"}}),
      contract(),
      whole("valueArea", "Value area %", 70, 50, 95),
      row_ticks(),
      toggle("ib", "Initial balance", true),
  };
  s.plots = profile_lines();
  return s;
}

IndicatorSpec footprint() {
  IndicatorSpec s =
      declaration(LayerKind::footprint, "Footprint", "Footprint", IndicatorGroup::order_flow, ValueFormat::volume);
  // No plots or fills are declared, so what is shown is governed by these inputs rather than by
  // plot styles. Dimming starts at 0, which reads as Off, and moves in steps of 5 up to 90. Only
  // the imbalance ratio appears in the label.
  s.inputs = {
      In::select("mode", "Show",
                 {{"bid_ask", "Bid \u00d7 Ask"},
                  {"delta", "Delta"},
                  {"volume", "Volume"},
                  {"trades", "Trades"},
                  {"histogram", "Bid \u00d7 Ask histogram"}}),
      In::select("tint", "Cell tint", {{"volume", "Volume"}, {"delta", "Delta"}, {"none", "None"}}),
      row_ticks(),
      In::with_hint(with_zero_label(whole("dimBelow", "Dim below %", 0, 0, 90, 5), "Off"),
                    "Cells trading less than this share of their bar's busiest level fade."),
      In::select("maxLevel", "Max level",
                 {{"off", "Off"}, {"volume", "Volume"}, {"trades", "Trades"}, {"bid", "Bid"}, {"ask", "Ask"}}),
      imbalance_ratio(),
      min_volume(),
      min_difference(),
      include_zero(),
      whole("stackRows", "Stack rows", 3, 2, 8),
      toggle("extendZones", "Extend zones", true),
      toggle("poc", "POC", true),
      toggle("deltaPoc", "Delta POC", true),
      toggle("valueArea", "Value area", true),
      toggle("unfinished", "Unfinished auctions", true),
      toggle("stats", "Bar stats table", false),
      days_to_load(),
  };
  return s;
}

// ---- Kinds 10 to 19 ----

IndicatorSpec big_trades() {
  IndicatorSpec s =
      declaration(LayerKind::big_trades, "Big trades", "Big trades", IndicatorGroup::order_flow, ValueFormat::volume);
  // The same four choices are listed in two orders because the first becomes the default: trades
  // in the body start at `trend`, and those in the wick start at `all`.
  const Options zone_trades_by_bar = {{"trend", "With the bar"}, {"all", "All"}, {"reversal", "Against the bar"},
                                      {"none", "None"}};
  const Options zone_trades_all_first = {{"all", "All"}, {"trend", "With the bar"}, {"reversal", "Against the bar"},
                                         {"none", "None"}};
  // Two choices control the rest. `size` shows `tier` when automatic, or `minSize` and `maxSize`
  // when fixed. `zones` shows its four settings when on; it is an enum with off and on rather than
  // a toggle because a condition names an enum input. A `maxSize` of 0 reads as None.
  s.inputs = {
      segmented(In::select("size", "Min size", {{"auto", "Auto"}, {"fixed", "Fixed"}})),
      In::with_hint(In::shown_when(segmented(In::select("tier", "Auto shows",
                                                        {{"low", "Low"}, {"medium", "Medium"}, {"high", "High"}})),
                                   "size", {"auto"}),
                    "Auto measures the five sessions before the trade date. Low is about the 120th largest event of "
                    "a session, Medium the 45th and High the 15th. Each pick also shows the tiers above it."),
      In::shown_when(whole("minSize", "At least", 60, 1, 100000), "size", {"fixed"}),
      In::shown_when(with_zero_label(whole("maxSize", "At most", 0, 0, 100000), "None"), "size", {"fixed"}),
      toggle("showSize", "Show size", true),
      In::select("price", "Plot at", {{"vwap", "Average price"}, {"start", "First print"}, {"last", "Last print"}}),
      toggle("joinOrders", "Join an order's fills", true),
      toggle("reachLimit", "Stop 2 ticks past the sweep", true),
      In::with_hint(In::select("zones", "Zones", {{"off", "Off"}, {"on", "On"}}),
                    "A zone is a band one tick either side of a big trade's price, from the next bar until a bar "
                    "trades through it. Body and wick pick trades by where they sit in their bar. With the bar means "
                    "a buy in an up bar or a sell in a down bar."),
      In::shown_when(whole("zoneBars", "Bars forward", 10, 1, 200), "zones", {"on"}),
      In::shown_when(toggle("zoneBiggest", "Biggest of each bar only", false), "zones", {"on"}),
      In::shown_when(In::select("zoneBody", "Trades in the body", zone_trades_by_bar), "zones", {"on"}),
      In::shown_when(In::select("zoneWick", "Trades in the wick", zone_trades_all_first), "zones", {"on"}),
      days_to_load(),
  };
  return s;
}

IndicatorSpec bollinger() {
  IndicatorSpec s =
      declaration(LayerKind::bollinger, "Bollinger Bands", "BB", IndicatorGroup::volatility, ValueFormat::price);
  // The length and the multiplier appear in the label, the source does not. The defaults are the
  // usual 20 bars and 2 deviations.
  s.inputs = {length(20, 2), price_source(), in_label(number("mult", "Std dev", 2.0, 0.1, 10, 0.1))};
  s.plots = {line("basis", "Basis", style("t3", 1, LineDash::dash, 1)),
             line("upper", "Upper", style("t3", 1, LineDash::solid, 1)),
             line("lower", "Lower", style("t3", 1, LineDash::solid, 1))};
  // Here `upper` and `lower` are plot keys, unlike in `add_band_lines`, where they are inputs.
  s.fills = {Fill::between("band", "Background", "upper", "lower", 0.03, true)};
  return s;
}

IndicatorSpec macd() {
  IndicatorSpec s = declaration(LayerKind::macd, "MACD", "MACD", IndicatorGroup::momentum, ValueFormat::number, 0.16);
  // The usual 12, 26 and 9, each shown in the label. `signal` is also a plot key below; the two
  // lists are separate, so this input and that line are distinct.
  s.inputs = {in_label(whole("fast", "Fast length", 12, 1, 500)), in_label(whole("slow", "Slow length", 26, 1, 500)),
              in_label(whole("signal", "Signal length", 9, 1, 500)), price_source()};
  // Zero is the level where the histogram changes colour, so its guide is declared with it. No
  // fixed range is set because MACD has no bounds.
  s.plots = {zero_guide(), Plot::up_down_histogram("hist", "Histogram", PlotColorBy::sign, 0.5),
             line("macd", "MACD", style("mist", 1.25, LineDash::solid, 1)),
             line("signal", "Signal", style("t3", 1.25, LineDash::solid, 1))};
  return s;
}

IndicatorSpec stochastic() {
  IndicatorSpec s = declaration(LayerKind::stochastic, "Stochastic", "Stoch", IndicatorGroup::momentum,
                                ValueFormat::number, 0.16);
  s.range = std::vector<double>{0, 100};
  // Written with `whole` rather than `length` to carry its own label, though the key is still
  // `length`. A %K smoothing of 1 leaves the values as they are, because an average over one bar
  // is that bar.
  s.inputs = {in_label(whole("length", "%K length", 14, 1, 500)), in_label(whole("smoothK", "%K smoothing", 1, 1, 100)),
              in_label(whole("smoothD", "%D smoothing", 3, 1, 100))};
  // Starts the levels at 80 and 20. The middle guide is declared but hidden, where RSI shows it.
  add_band_lines(s, 80.0, 20.0, false);
  s.plots.push_back(line("k", "%K", style("mist", 1.25, LineDash::solid, 1)));
  s.plots.push_back(line("d", "%D", style("t3", 1.25, LineDash::solid, 1)));
  return s;
}

IndicatorSpec delta() {
  IndicatorSpec s =
      declaration(LayerKind::delta, "Delta and CVD", "CVD", IndicatorGroup::order_flow, ValueFormat::volume, 0.22);
  // Defaults to a cumulative delta drawn as candles and reset each session. A highlight of 30 asks
  // for a delta of 300 in a bar of 1000; 0 reads as Off.
  s.inputs = {
      In::select("mode", "Mode", {{"cumulative", "Cumulative"}, {"bar", "Bar delta"}}),
      In::select("style", "CVD style", {{"candles", "Candles"}, {"line", "Line"}, {"histogram", "Histogram"}}),
      In::select("reset", "Reset", {{"session", "Session"}, {"chart", "Chart start"}}),
      toggle("barStats", "Bar stats", true),
      In::with_hint(with_zero_label(whole("highlight", "Highlight delta %", 0, 0, 100, 5), "Off"),
                    "Bars whose delta is at least this share of their volume stand out; the rest fade."),
      toggle("divergence", "Divergences", false),
      days_to_load(),
  };
  // The histogram and the line have separate plot entries, so each keeps its own style whichever
  // one the CVD style selects.
  s.plots = {zero_guide(), Plot::up_down_histogram("delta", "Histogram", PlotColorBy::sign, 0.5),
             line("cvd", "CVD line", style("mist", 1.25, LineDash::solid, 0.55))};
  return s;
}

IndicatorSpec effort() {
  IndicatorSpec s =
      declaration(LayerKind::effort, "Effort absorption", "Effort", IndicatorGroup::special, ValueFormat::price);
  // Colours and opacity are inputs here because no plots or fills are declared to hold them as
  // styles. The two percentages start as a window from 10 to 40. The minimum tick size is just
  // above zero, which keeps 0 out of the permitted range.
  s.inputs = {
      number("minDeltaPercent", "Min |delta| %", 10.0, 0, 100, 1),
      number("maxDeltaPercent", "Max |delta| %", 40.0, 0, 100, 1),
      number("maxDeltaPerTick", "Max |delta| per tick", 14.0, 0, 100000, 1),
      number("maxBarSeconds", "Max bar seconds", 45.0, 0, 3600, 1),
      whole("minBars", "Bars to arm", 2, 1, 50),
      whole("fullRangeBars", "Full-range bars", 1, 0, 50),
      number("keepPercent", "Band kept %", 50.0, 0, 100, 5),
      whole("extendBars", "Project bars", 20, 1, 200),
      number("tickSize", "Tick size", 0.25, 0.000001, 100, 0.25),
      number("opacity", "Fill opacity", 0.18, 0, 1, 0.02),
      In::make("buyColor", "Buy band", InputType::color, json::Value("#26a69a")),
      In::make("sellColor", "Sell band", InputType::color, json::Value("#ef5350")),
  };
  return s;
}

IndicatorSpec stacked_imbalance() {
  IndicatorSpec s = declaration(LayerKind::stacked_imbalance, "Stacked imbalance", "Stacks", IndicatorGroup::order_flow,
                                ValueFormat::price);
  // The ratio and the minimum stack both appear in the label, whereas footprint labels only the
  // ratio. The stack has the same default and limits there, but is written out separately, so a
  // change to one does not reach the other.
  s.inputs = {imbalance_ratio(),
              in_label(whole("stackRows", "Minimum stack", 3, 2, 8)),
              min_volume(),
              min_difference(),
              include_zero(),
              row_ticks(),
              toggle("tested", "Tested zones", true)};
  return s;
}

IndicatorSpec opening_range() {
  IndicatorSpec s =
      declaration(LayerKind::opening_range, "Opening range", "OR", IndicatorGroup::volatility, ValueFormat::price);
  // No `reset_by` is given, so there is no choice of span as there is for VWAP.
  s.session_reset = true;
  s.inputs = {
      in_label(whole("minutes", "Opening range minutes", 15, 1, 240)),
      whole("ib", "Initial balance minutes", 60, 1, 240),
      segmented(In::select("open", "Starts at", {{"rth", "Regular open"}, {"session", "Session open"}})),
      segmented(In::select("extensions", "Extensions of", {{"ib", "Initial balance"}, {"range", "Opening range"}})),
  };
  // One style copied into the four extension lines, so a change here alters the defaults of them
  // all.
  const PlotStyle extension = style("t4", 1, LineDash::dash, 1);
  // The middle of the initial balance is the one line hidden by default. The escapes in the lower
  // extensions' labels are true minus signs, not hyphens.
  s.plots = {
      line("orHigh", "OR high", style("t1", 1, LineDash::dash, 0.9)),
      line("orLow", "OR low", style("t1", 1, LineDash::dash, 0.9)),
      line("ibHigh", "IB high", style("mist", 1, LineDash::dash, 0.8)),
      line("ibLow", "IB low", style("mist", 1, LineDash::dash, 0.8)),
      line("ibMid", "IB mid", style("mist", 1, LineDash::dot, 0.8, false)),
      line("up50", "+50%", extension),
      line("up100", "+100%", extension),
      line("down50", "\u221250%", extension),
      line("down100", "\u2212100%", extension),
  };
  s.fills = {Fill::between("range", "Opening range fill", "orHigh", "orLow", 0.04, true)};
  return s;
}

}  // namespace

std::optional<IndicatorSpec> builtin_indicator_spec(LayerKind kind) {
  using K = LayerKind;
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new kind. The return after the switch covers a value outside the enumerators.
  switch (kind) {
    case K::volume: return volume();
    case K::vwap: return vwap();
    // SMA and WMA share the length 20 and the colour `t2`; the dash tells them apart.
    case K::sma: return moving_average(K::sma, "Simple moving average", "SMA", 20, "t2", LineDash::solid);
    case K::ema: return moving_average(K::ema, "Exponential moving average", "EMA", 9, "t1", LineDash::solid);
    case K::rsi: return rsi();
    case K::atr: return atr();
    case K::volume_profile: return volume_profile();
    case K::market_profile: return market_profile();
    case K::footprint: return footprint();
    case K::big_trades: return big_trades();
    case K::wma: return moving_average(K::wma, "Weighted moving average", "WMA", 20, "t2", LineDash::dash);
    case K::bollinger: return bollinger();
    case K::macd: return macd();
    case K::stochastic: return stochastic();
    case K::delta: return delta();
    case K::effort: return effort();
    case K::stacked_imbalance: return stacked_imbalance();
    case K::opening_range: return opening_range();
    // These kinds have no built-in declaration, so callers must be ready for an empty result.
    case K::levels:
    case K::sessions:
    case K::custom: return std::nullopt;
  }
  return std::nullopt;
}

std::vector<IndicatorSpec> builtin_indicator_specs(std::span<const LayerKind> kinds) {
  std::vector<IndicatorSpec> out;
  for (LayerKind kind : kinds) {
    // Kinds without a declaration are skipped, so the result can be shorter than `kinds` and
    // positions need not match. Order is kept, and a repeated kind gives a repeated spec.
    if (auto spec = builtin_indicator_spec(kind)) out.push_back(std::move(*spec));
  }
  return out;
}

std::vector<std::string_view> indicator_kind_ids(std::span<const LayerKind> kinds) {
  std::vector<std::string_view> out;
  for (LayerKind kind : kinds) {
    // `custom` is let in by name because it has no built-in spec, while `levels` and `sessions`
    // are left out. The test builds a complete spec and throws it away, so this does more work
    // than a plain lookup.
    if (kind == LayerKind::custom || builtin_indicator_spec(kind)) out.push_back(id(kind));
  }
  return out;
}

}  // namespace corvane::protocol
