#pragma once
// The JSON Schema of a built-in indicator layer's `params`, generated from the kind's
// declaration (`IndicatorSpec::params_schema`, `IndicatorInput::value_schema`, defined
// here), the two value rules that schema publishes and the params reader enforces (what a
// colour may be, the bounds of a pane's height), and the merge that lays a change over a
// layer's params. Every call builds a fresh value. Pure functions, safe from any thread.
#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "core/json/merge_patch.hpp"
#include "core/json/value.hpp"

namespace corvane::protocol {

namespace json = core::json;

// The bar prices a `source` input names, in the order schemas and messages list them.
inline constexpr std::array<std::string_view, 7> kPriceSources{"open", "high", "low", "close", "hl2", "hlc3", "ohlc4"};

inline constexpr double kMinLayerHeight = 0.05;
inline constexpr double kMaxLayerHeight = 0.8;

// The schema of one colour text: a palette swatch or "#" and 3, 6 or 8 hex digits.
json::Value color_value_schema();

// Passes a colour (`is_color_value`), else refuses it naming `name`:
// `style.plots.ma.color: "red" is not a colour (a swatch: mist, …, teal, or #rrggbb)`.
std::expected<void, std::string> check_color_value(std::string_view name, std::string_view value);

// A pane's height from 0.05 to 0.8, both included; NaN and anything else is refused with
// "height must be 0.05–0.8".
std::expected<double, std::string> check_layer_height(double height);

// Lays `patch` over a layer's params as a JSON Merge Patch: members of an object patch
// merge key by key, a null member removes its key, anything else replaces the target.
inline void merge_params_patch(json::Value& target, const json::Value& patch) { json::merge_patch(target, patch); }

}  // namespace corvane::protocol
