#pragma once
// An indicator's declaration: what it takes (typed inputs, in settings-form order) and
// what it draws (plots and guides, fills), where, on what scale and how its values read.
// Built-in declarations are written with the builders below; a custom indicator's inputs,
// plots and fills are also read from its code. The records carry no checks of their own.
// Plain values, safe from any thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/indicator_styles.hpp"
#include "protocol/layers.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class IndicatorPlacement { overlay, pane };
const json::Enum& json_decl(json::Tag<IndicatorPlacement>);

// The Add-indicator dialog's groups, in its order.
enum class IndicatorGroup { trend, momentum, volatility, volume, order_flow, custom, special };
const json::Enum& json_decl(json::Tag<IndicatorGroup>);

enum class ValueFormat { price, volume, number };
const json::Enum& json_decl(json::Tag<ValueFormat>);

enum class PlotKind { line, histogram, hline };
const json::Enum& json_decl(json::Tag<PlotKind>);

enum class PlotColorBy { direction, sign };
const json::Enum& json_decl(json::Tag<PlotColorBy>);

struct InputOption {
  std::string value;
  std::string label;
  friend bool operator==(const InputOption&, const InputOption&) = default;
};
const json::Record& json_decl(json::Tag<InputOption>);

// The choice an input belongs to: shown and applied only while the enum input `input`
// holds one of `values`.
struct InputWhen {
  std::string input;
  std::vector<std::string> values;
  friend bool operator==(const InputWhen&, const InputWhen&) = default;
};
const json::Record& json_decl(json::Tag<InputWhen>);

struct IndicatorInput {
  std::string key;
  std::string label;
  InputType type = InputType::number;
  json::Value default_value;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> step;
  std::optional<std::vector<InputOption>> options;
  bool in_label = false;
  std::optional<InputWhen> when;
  std::optional<std::string> zero_label;
  bool segmented = false;
  std::optional<std::string> hint;

  // An input with nothing but its key, label, type and default.
  static IndicatorInput make(std::string key, std::string label, InputType type, json::Value default_value);
  // An enum input over (stored value, label) pairs, defaulting to the first.
  static IndicatorInput select(std::string key, std::string label,
                               std::vector<std::pair<std::string, std::string>> options);
  // The input with its note under the row (replacing an earlier one).
  static IndicatorInput with_hint(IndicatorInput input, std::string text);
  // The input as one of a mode's settings; such an input is never in the label.
  static IndicatorInput shown_when(IndicatorInput input, std::string choice, std::vector<std::string> values);

  // The schema of its value in a layer's params (protocol/indicators/params_schema.hpp).
  json::Value value_schema() const;

  friend bool operator==(const IndicatorInput&, const IndicatorInput&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorInput>);

struct IndicatorPlot {
  std::string key;
  std::string label;
  PlotKind kind = PlotKind::line;
  std::optional<PlotColorBy> color_by;     // histograms
  std::optional<double> value;             // an hline's fixed level
  std::optional<std::string> value_input;  // or the input holding it
  std::optional<std::string> shown_by;     // a switch input that turns it on
  PlotStyle default_style;

  static IndicatorPlot make(std::string key, std::string label, PlotKind kind, PlotStyle style);
  // An hline at the level an input holds: t3, 1 px, dashed.
  static IndicatorPlot input_guide(std::string key, std::string label, std::string input);
  // A histogram in up and down colours, picked by `color_by`.
  static IndicatorPlot up_down_histogram(std::string key, std::string label, PlotColorBy color_by, double opacity);

  friend bool operator==(const IndicatorPlot&, const IndicatorPlot&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorPlot>);

struct IndicatorFill {
  std::string key;
  std::string label;
  std::string from;  // plot keys
  std::string to;
  std::optional<std::string> shown_by;
  FillStyle default_style;

  // A mist fill between two plots.
  static IndicatorFill between(std::string key, std::string label, std::string from, std::string to, double opacity,
                               bool visible);

  friend bool operator==(const IndicatorFill&, const IndicatorFill&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorFill>);

// The declaration. Written, never read.
struct IndicatorSpec {
  LayerKind kind = LayerKind::custom;
  std::string title;
  std::string short_name;
  IndicatorGroup group = IndicatorGroup::custom;
  IndicatorPlacement placement = IndicatorPlacement::overlay;
  std::vector<IndicatorInput> inputs;
  std::vector<IndicatorPlot> plots;
  std::vector<IndicatorFill> fills;
  std::optional<std::vector<double>> range;  // a fixed scale, low end first
  std::optional<double> height;              // a new pane's share of the plot height
  bool session_reset = false;
  std::optional<std::string> reset_by;  // with session_reset: the enum input naming the span
  ValueFormat format = ValueFormat::price;

  // The JSON Schema document of a layer's params (protocol/indicators/params_schema.hpp).
  json::Value params_schema() const;

  friend bool operator==(const IndicatorSpec&, const IndicatorSpec&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorSpec>);

}  // namespace corvane::protocol
