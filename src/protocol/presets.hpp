#pragma once
// Indicator presets: one indicator's settings kept under a name, to apply to another layer
// of that indicator or to start its new layers from. The store that keeps them (the setting
// `chart.indicatorPresets`) keeps ids unique, names unique per indicator (any case) and
// `params` complete as `{inputs, style}`. Plain values, safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/layers.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct IndicatorPreset {
  std::string id;
  std::string name;
  std::string indicator;  // a built-in kind's id (`ema`) or a custom indicator's (`ci_…`)
  json::Value params;

  // The kind an indicator id names: a kind with a built-in declaration by its exact id,
  // `custom` for "ci_…"; none for `custom`, `levels`, `sessions` and any other text.
  static std::optional<LayerKind> indicator_kind(std::string_view text);

  friend bool operator==(const IndicatorPreset&, const IndicatorPreset&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorPreset>);

// The indicator id of a chart layer of kind id `kind`: the kind itself for a built-in
// indicator, the `indicator` its params name for a `custom` layer; none otherwise.
std::optional<std::string> layer_indicator_id(std::string_view kind, const json::Value& params);

// What a preset keeps of a layer's params: `inputs` and `style`, completed against the
// declaration (a pane's `height` stays with the layer); or the completion's message.
std::expected<json::Value, std::string> preset_params_of(const IndicatorSpec& declaration,
                                                         const json::Value& layer_params);

// Saved preset params laid onto the declaration as it is now: each saved input, plot or
// fill style and the labels stay only when the declaration still accepts them on their
// own; the rest take the defaults. Never fails (at worst the defaults, or `{}`).
json::Value fit_preset_params(const IndicatorSpec& declaration, const json::Value& saved);

}  // namespace corvane::protocol
