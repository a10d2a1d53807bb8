#pragma once
// Indicator presets: one indicator's settings kept under a name, to apply to another layer
// of that indicator or to start its new layers from. The store that keeps them (the setting
// `chart.indicatorPresets`) keeps ids unique, names unique per indicator (any case) and
// `params` complete as `{inputs, style}`. Plain values, safe from any thread.
#include <string>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct IndicatorPreset {
  std::string id;
  std::string name;
  std::string indicator;  // a built-in kind's id (`ema`) or a custom indicator's (`ci_…`)
  json::Value params;
  friend bool operator==(const IndicatorPreset&, const IndicatorPreset&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorPreset>);

}  // namespace corvane::protocol
