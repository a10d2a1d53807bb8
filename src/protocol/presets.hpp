#pragma once
// Indicator presets: one indicator's settings kept under a name, to apply to another layer
// of that indicator or to start its new layers from. The store that keeps them (the setting
// `chart.indicatorPresets`) keeps ids unique, names unique per indicator (any case) and
// `params` complete as `{inputs, style}`. Plain values, safe from any thread.
#include <expected>
#include <map>
#include <vector>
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

inline constexpr std::size_t kMaxIndicatorPresets = 200;
inline constexpr std::size_t kMaxPresetNameChars = 48;

// The kind an indicator reference names: any built-in kind by its exact id (`levels` and
// `sessions` included, which then take no presets), `custom` for a text of at least three
// characters beginning "ci_"; none for `custom` itself and any other text.
std::optional<LayerKind> indicator_ref_kind(std::string_view text);

// The name trimmed, or "a preset needs a name" / "a preset name has at most 48 characters".
std::expected<std::string, std::string> check_preset_name(std::string_view name);

// The chart.indicatorPresets document: every preset in the order saved, and by indicator
// reference the settings its new layers start from (keys in byte order).
struct IndicatorPresets {
  std::vector<IndicatorPreset> presets;
  std::map<std::string, json::Value> defaults;

  // The stored value read leniently, never failing: presets that do not read, with a bad
  // name, an empty id, no indicator reference or params that are no object go; so do a
  // repeated id and a name repeated within one indicator (the earlier wins); 200 are kept.
  // Defaults stay for indicator references whose value is an object.
  static IndicatorPresets from_json(const json::Value& value);
  // {presets, defaults}, both always written.
  json::Value serialize() const;

  // Among the presets (of `indicator` when given), the one whose id is `reference`, else the
  // only one whose name matches it (names_equal); else "presets of several indicators are
  // named {}: give the indicator", "{} has no preset {}; chart.list_indicator_presets lists
  // them" or "no preset {}; chart.list_indicator_presets lists them".
  std::expected<IndicatorPreset, std::string> find(std::string_view reference,
                                                   const std::optional<std::string>& indicator) const;

  friend bool operator==(const IndicatorPresets&, const IndicatorPresets&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorPresets>);

// ---- Tool records ----

struct ChartListIndicatorPresetsInput {
  std::optional<std::string> indicator;
};
const json::Record& json_decl(json::Tag<ChartListIndicatorPresetsInput>);

struct ChartSaveIndicatorPresetInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::optional<std::string> layer_id;
  std::optional<std::string> indicator;
  std::optional<json::Value> params;
  std::string name;
};
const json::Record& json_decl(json::Tag<ChartSaveIndicatorPresetInput>);

struct ChartIndicatorPresetSavedOutput {
  IndicatorPreset preset;
  bool replaced = false;
};
const json::Record& json_decl(json::Tag<ChartIndicatorPresetSavedOutput>);

struct ChartApplyIndicatorPresetInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::string layer_id;
  std::string preset;
};
const json::Record& json_decl(json::Tag<ChartApplyIndicatorPresetInput>);

struct ChartEditIndicatorPresetInput {
  std::string preset;
  std::optional<std::string> indicator;
  std::string name;
};
const json::Record& json_decl(json::Tag<ChartEditIndicatorPresetInput>);

struct ChartDeleteIndicatorPresetInput {
  std::string preset;
  std::optional<std::string> indicator;
};
const json::Record& json_decl(json::Tag<ChartDeleteIndicatorPresetInput>);

struct ChartSetIndicatorDefaultInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::optional<std::string> layer_id;
  std::optional<std::string> indicator;
  std::optional<std::string> preset;
  std::optional<json::Value> params;
  std::optional<bool> clear;
};
const json::Record& json_decl(json::Tag<ChartSetIndicatorDefaultInput>);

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
