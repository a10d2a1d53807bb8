#pragma once
// How an indicator draws: the declaration's complete plot and fill styles, the partial
// styles callers send in a layer's `params.style`, its line labels, and what kind of value
// an indicator input holds. The readers take what callers send as it is; bounds and
// colours are checked when params are completed. Plain values, safe from any thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/fwd.hpp"
#include "protocol/line_dash.hpp"

namespace corvane::protocol {

namespace json = core::json;

// How one plot is drawn, every field present.
struct PlotStyle {
  std::string color;
  std::optional<std::string> down_color;  // histograms coloured by direction or sign
  double width = 1;
  LineDash line = LineDash::solid;
  double opacity = 1;
  bool visible = true;
  friend bool operator==(const PlotStyle&, const PlotStyle&) = default;
};
const json::Record& json_decl(json::Tag<PlotStyle>);

// How a fill between two plots is drawn.
struct FillStyle {
  std::string color;
  double opacity = 1;
  bool visible = true;
  friend bool operator==(const FillStyle&, const FillStyle&) = default;
};
const json::Record& json_decl(json::Tag<FillStyle>);

// The partial forms: what is not given (absent or null) keeps the value in force.
struct PlotStyleParams {
  std::optional<std::string> color;
  std::optional<std::string> down_color;
  std::optional<double> width;
  std::optional<LineDash> line;
  std::optional<double> opacity;
  std::optional<bool> visible;
  friend bool operator==(const PlotStyleParams&, const PlotStyleParams&) = default;
};
const json::Record& json_decl(json::Tag<PlotStyleParams>);

struct FillStyleParams {
  std::optional<std::string> color;
  std::optional<double> opacity;
  std::optional<bool> visible;
  friend bool operator==(const FillStyleParams&, const FillStyleParams&) = default;
};
const json::Record& json_decl(json::Tag<FillStyleParams>);

struct IndicatorLabelsParams {
  std::optional<bool> price_scale;
  std::optional<bool> name;
  std::optional<bool> value;
  friend bool operator==(const IndicatorLabelsParams&, const IndicatorLabelsParams&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorLabelsParams>);

// `params.style` of an indicator layer; maps keyed by plot and fill key, in key order.
struct IndicatorStyleParams {
  std::optional<std::map<std::string, PlotStyleParams>> plots;
  std::optional<std::map<std::string, FillStyleParams>> fills;
  std::optional<IndicatorLabelsParams> labels;
  friend bool operator==(const IndicatorStyleParams&, const IndicatorStyleParams&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorStyleParams>);

// The completed line labels: three plain switches.
struct IndicatorLabels {
  bool price_scale = false;
  bool name = false;
  bool value = false;
  friend bool operator==(const IndicatorLabels&, const IndicatorLabels&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorLabels>);

// What kind of value an indicator input holds.
enum class InputType { number, int_, enum_, source, bool_, color, session, timezone, time };
const json::Enum& json_decl(json::Tag<InputType>);

// Minutes since midnight of "H:MM" or "HH:MM" (white space around it trimmed); none for
// any other text or minutes above 59. The hour is not bounded here (24:00 gives 1440).
std::optional<int> parse_time_of_day(std::string_view text);

// Hours of the day as "HH:MM-HH:MM", split at the first "-": a start before 24:00 and an
// end at most 24:00, which may lie before the start (through midnight) or equal it.
struct SessionWindow {
  int start = 0;  // minutes since midnight
  int end = 0;
  friend bool operator==(const SessionWindow&, const SessionWindow&) = default;
};
std::optional<SessionWindow> parse_session_window(std::string_view text);

}  // namespace corvane::protocol
