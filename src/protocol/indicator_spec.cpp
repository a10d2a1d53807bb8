/*
 * Declares the vocabulary an indicator is described in, and offers builders that fill those
 * records with less repetition. An IndicatorSpec holds inputs, plots and fills that refer to one
 * another by string key: a plot can take its value or its visibility from an input, a fill names
 * two plots as its edges, and an input can depend on a choice. Nothing here resolves those keys,
 * so a renamed key has to be changed wherever it is quoted. The json_decl functions give the JSON
 * names, and the builders return plain values whose other fields the caller may still set.
 */
#include "protocol/indicator_spec.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {
namespace {

// Help text for a plot's shownBy field. The fill's field has a shorter text that points back to
// this one, so keep the explanation here complete.
constexpr const char* kShownBy =
    "A switch input that turns this plot on (VWAP's `band1` for `upper1`): while it is off the plot\n"
    "draws nothing and the settings do not list its style.";

}  // namespace

const json::Enum& json_decl(json::Tag<IndicatorPlacement>) {
  static const json::Enum e =
      json::enumeration<IndicatorPlacement>("IndicatorPlacement", "Where an indicator draws.")
          .word(IndicatorPlacement::overlay, "overlay", "On the price pane, in price units.")
          .word(IndicatorPlacement::pane, "pane", "In its own pane under the price, with its own scale.");
  return e;
}

const json::Enum& json_decl(json::Tag<IndicatorGroup>) {
  using G = IndicatorGroup;
  // The description ties this sequence to the order of the dialog's groups, so a word moved or
  // inserted here has to agree with the dialog.
  static const json::Enum e =
      json::enumeration<G>(
          "IndicatorGroup",
          "The family an indicator belongs to: the Add-indicator dialog's groups, in this order. A group\n"
          "with no indicator yet (order flow, until footprint, profile and delta join the registry) is not\n"
          "shown.")
          .word(G::trend, "trend", "Moving averages: where price is going.")
          .word(G::momentum, "momentum", "Oscillators: how fast it is going.")
          .word(G::volatility, "volatility", "Ranges and bands: how far it moves.")
          .word(G::volume, "volume", "Volume and what is weighted by it.")
          .word(G::order_flow, "order_flow", "Bid/ask volume, delta, profiles (the order-flow suite).")
          .word(G::custom, "custom", "The user's and the analyst's own (custom indicators).")
          .word(G::special, "special", "Order-flow studies that mark bars and zones rather than plot a series.");
  return e;
}

const json::Enum& json_decl(json::Tag<ValueFormat>) {
  // Affects how a value is written, not the value itself: with number, 61.237 reads as 61.24,
  // while price follows the instrument's own format.
  static const json::Enum e =
      json::enumeration<ValueFormat>("ValueFormat", "How an indicator's values read on the axis and in the legend.")
          .word(ValueFormat::price, "price", "The instrument's price format.")
          .word(ValueFormat::volume, "volume", "Short volume (`2.71M`).")
          .word(ValueFormat::number, "number", "Two decimals (oscillators).");
  return e;
}

const json::Enum& json_decl(json::Tag<PlotKind>) {
  static const json::Enum e =
      json::enumeration<PlotKind>("PlotKind", "How a plot draws its values.")
          .word(PlotKind::line, "line", "A line through the values.")
          .word(PlotKind::histogram, "histogram", "A bar per value from zero (volume, the MACD histogram).")
          .word(PlotKind::hline, "hline", "A horizontal guide at a fixed value or an input's value (RSI 70 / 30).");
  return e;
}

const json::Enum& json_decl(json::Tag<PlotColorBy>) {
  // The two rules suit different data. Volume is not negative, so sign would never pick its down
  // colour; direction does so when a bar opens at 100 and closes at 99. A MACD histogram value of
  // -0.2 is down by sign, whichever way the bar closed.
  static const json::Enum e =
      json::enumeration<PlotColorBy>("PlotColorBy", "What picks a histogram bar's colour between `color` and `downColor`.")
          .word(PlotColorBy::direction, "direction",
                "The bar's direction: `downColor` when it closed below its open (volume).")
          .word(PlotColorBy::sign, "sign", "The value's sign: `downColor` below zero (the MACD histogram).");
  return e;
}

const json::Record& json_decl(json::Tag<InputOption>) {
  static const json::Record r = json::record<InputOption>("InputOption", "One choice of an enum input.")
                                    .field("value", &InputOption::value, "Stored value.")
                                    .field("label", &InputOption::label, "What the user reads.");
  return r;
}

const json::Record& json_decl(json::Tag<InputWhen>) {
  // Refers to the controlling input by key and lists the accepted values, so one condition can
  // cover several modes. IndicatorInput::shown_when fills it.
  static const json::Record r =
      json::record<InputWhen>("InputWhen", "The choice an input belongs to ([`IndicatorInput::when`]).")
          .field("input", &InputWhen::input, "The choice's key.")
          .field("values", &InputWhen::values, "The values it holds while the input applies.");
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorInput>) {
  using I = IndicatorInput;
  // JSON names differ from the members where C++ or its style demands it: default is a keyword,
  // hence default_value. Field order matters because of the array form, so a new field belongs at
  // the end, marked defaulted, or shorter arrays written earlier would stop matching. The skip
  // rules leave unset fields out of the output; segmented uses skip_if_false because it is a plain
  // bool whose unset state is false.
  static const json::Record r =
      json::record<I>("IndicatorInput", "One typed input of an indicator.")
          .field("key", &I::key, "Key in `params.inputs` (`length`).")
          .field("label", &I::label, "Label in the settings form (`Length`).")
          .field("type", &I::type, "Value type.")
          .field("default", &I::default_value, "Default value.")
          .field("min", &I::min, "Lowest value (number, int).")
          .field("max", &I::max, "Highest value (number, int).")
          .field("step", &I::step, "Edit step (number, int).")
          .field("options", &I::options, "Choices (enum).")
          .field("inLabel", &I::in_label, "The value is part of the indicator's label (`RSI 14`).")
          // The four that came later may be left off the end of an array form.
          .field("when", &I::when,
                 "Shown, and applied, only while a choice holds a value: one of a mode's own settings (Big\n"
                 "trades' `Bars forward` under Zones On). Its value is kept either way.")
          .defaulted()
          .skip_if_none()
          .field("zeroLabel", &I::zero_label,
                 "The word the settings form shows in an empty number field, which stands for 0 (Big trades'\n"
                 "`None` for a max size of 0).")
          .defaulted()
          .skip_if_none()
          .field("segmented", &I::segmented,
                 "Enum only: the settings form draws the options as buttons side by side instead of a menu.\n"
                 "Use it for two or three short options that read as a mode (Big trades' `size`).")
          .defaulted()
          .skip_if_false()
          .field("hint", &I::hint,
                 "A short plain note the settings form shows as a muted line under this input's row: what the\n"
                 "setting does and when it ends. Read it to learn how the input works.")
          .defaulted()
          .skip_if_none();
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorPlot>) {
  using P = IndicatorPlot;
  // A horizontal guide gets its height from one of two fields: value for a fixed number, or
  // valueInput for the key of an input whose current value is used. IndicatorPlot::input_guide
  // sets the second.
  static const json::Record r =
      json::record<P>("IndicatorPlot", "One output of an indicator.")
          .field("key", &P::key, "Key in `params.style.plots` and in the computed outputs (`rsi`).")
          .field("label", &P::label, "Label in the settings form and the legend (`RSI`).")
          .field("kind", &P::kind, "How it draws.")
          .field("colorBy", &P::color_by, "Histograms: what picks the down colour.")
          .field("value", &P::value, "Hlines: a fixed value (RSI's middle 50).")
          .field("valueInput", &P::value_input, "Hlines: the input holding the value (`upper`).")
          .field("shownBy", &P::shown_by, kShownBy)
          .field("default", &P::default_style, "Default style.");
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorFill>) {
  using F = IndicatorFill;
  // Both edges are plot keys, so renaming a plot means changing the fills that start or end on it.
  static const json::Record r =
      json::record<F>("IndicatorFill", "A fill between two plots (Bollinger's band, RSI's zone).")
          .field("key", &F::key, "Key in `params.style.fills`.")
          .field("label", &F::label, "Label in the settings form.")
          .field("from", &F::from, "One edge (a plot key).")
          .field("to", &F::to, "The other edge (a plot key).")
          .field("shownBy", &F::shown_by, "A switch input that turns this fill on (see [`IndicatorPlot::shown_by`]).")
          .field("default", &F::default_style, "Default style.");
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorSpec>) {
  using S = IndicatorSpec;
  // Inputs, plots and fills keep their list order, and that order is visible: inputs follow it in
  // the form, and plots are stacked by it from bottom to top. The member short_name is written as
  // short, which C++ reserves as a keyword.
  static const json::Record r =
      json::record<S>("IndicatorSpec", "An indicator's declaration.")
          .field("kind", &S::kind, "Layer kind.")
          .field("title", &S::title, "Full name (`Relative strength index`).")
          .field("short", &S::short_name, "Short name that starts its label (`RSI`).")
          .field("group", &S::group, "Its family (the Add-indicator dialog's group).")
          .field("placement", &S::placement, "Where it draws.")
          .field("inputs", &S::inputs, "Inputs, in form order.")
          .field("plots", &S::plots, "Outputs and guides, bottom to top.")
          .field("fills", &S::fills, "Fills between plots, drawn under them.")
          .field("range", &S::range, "A fixed scale (`[0, 100]`); the pane auto-fits its values otherwise.")
          .field("height", &S::height, "Pane indicators: the default share of the plot height.")
          .field("sessionReset", &S::session_reset,
                 "Values restart each trading day (session VWAP): lines do not join across days.")
          .field("resetBy", &S::reset_by,
                 "With `session_reset`: the enum input naming the span values run over before they restart\n"
                 "(VWAP's `period`: `session`, `week` or `month`), so lines join across days within a week or\n"
                 "a month. Without one: each session.")
          .defaulted()
          .skip_if_none()
          .field("format", &S::format, "How values read.");
  return r;
}

// ---- Builders ----

IndicatorInput IndicatorInput::make(std::string key, std::string label, InputType type, json::Value default_value) {
  // Sets the four fields passed in and leaves the rest at the struct's own defaults, so bounds,
  // step, options and hint are the caller's to add. The default value is not compared with the
  // type here; the two have to be passed in agreement.
  IndicatorInput in;
  in.key = std::move(key);
  in.label = std::move(label);
  in.type = type;
  in.default_value = std::move(default_value);
  return in;
}

IndicatorInput IndicatorInput::select(std::string key, std::string label,
                                      std::vector<std::pair<std::string, std::string>> options) {
  // The first option becomes the default, so the order of the list matters: session, week, month
  // starts on session. The value must be copied out before the loop below moves the strings away.
  // With no options the default is an empty json::Value.
  json::Value first = options.empty() ? json::Value() : json::Value(options.front().first);
  IndicatorInput in = make(std::move(key), std::move(label), InputType::enum_, std::move(first));
  // Creates the list inside the optional, which the loop needs before it can use ->. An empty
  // argument thus gives an empty list, not a missing one.
  in.options.emplace();
  // Moving is fine because options is this function's own copy; the caller's strings are
  // untouched.
  for (auto& [value, text] : options) in.options->push_back(InputOption{std::move(value), std::move(text)});
  return in;
}

IndicatorInput IndicatorInput::with_hint(IndicatorInput input, std::string text) {
  // Takes the input by value and hands it back, so calls can be nested around make, select or
  // shown_when. A second call replaces the earlier hint.
  input.hint = std::move(text);
  return input;
}

IndicatorInput IndicatorInput::shown_when(IndicatorInput input, std::string choice, std::vector<std::string> values) {
  // An input holds a single condition, so calling this again replaces the first one instead of
  // combining them.
  input.when = InputWhen{std::move(choice), std::move(values)};
  // The value may not apply at the moment, so it is kept out of the indicator's label. This
  // overrides an earlier setting; a caller who wants it in the label must set in_label after this
  // call.
  input.in_label = false;
  return input;
}

IndicatorPlot IndicatorPlot::make(std::string key, std::string label, PlotKind kind, PlotStyle style) {
  // Leaves color_by, value, value_input and shown_by at their defaults, since they depend on the
  // kind of plot; the two builders below add what theirs need.
  IndicatorPlot p;
  p.key = std::move(key);
  p.label = std::move(label);
  p.kind = kind;
  p.default_style = std::move(style);
  return p;
}

IndicatorPlot IndicatorPlot::input_guide(std::string key, std::string label, std::string input) {
  // The style's values go by position, so a change to the order of PlotStyle's fields must be
  // carried over here and in up_down_histogram. The second is the down colour, which a guide does
  // not use.
  IndicatorPlot p = make(std::move(key), std::move(label), PlotKind::hline,
                         PlotStyle{"t3", std::nullopt, 1, LineDash::dash, 1, true});
  // Stores the input's key, not a number, so the guide follows the setting: when the user changes
  // upper from 70 to 80, the line moves with it.
  p.value_input = std::move(input);
  return p;
}

IndicatorPlot IndicatorPlot::up_down_histogram(std::string key, std::string label, PlotColorBy color_by,
                                               double opacity) {
  // Both colours are given because a histogram switches between them, and color_by, set below,
  // says what picks the second. The opacity is left to the caller.
  IndicatorPlot p = make(std::move(key), std::move(label), PlotKind::histogram,
                         PlotStyle{"up", "down", 1, LineDash::solid, opacity, true});
  p.color_by = color_by;
  return p;
}

IndicatorFill IndicatorFill::between(std::string key, std::string label, std::string from, std::string to,
                                     double opacity, bool visible) {
  // The from and to arguments are plot keys and are stored as given, without a check that such
  // plots exist. The colour is the same for fills built here, while opacity and visibility vary.
  // Passing visible as false still declares the fill, so it remains part of the spec with a style
  // that starts hidden.
  IndicatorFill f;
  f.key = std::move(key);
  f.label = std::move(label);
  f.from = std::move(from);
  f.to = std::move(to);
  f.default_style = FillStyle{"mist", opacity, visible};
  return f;
}

}  // namespace corvane::protocol
