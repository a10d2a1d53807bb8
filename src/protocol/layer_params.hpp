#pragma once
// A chart layer's `params`, checked by the layer's kind: a built-in indicator's completed
// against its declaration, a `custom` layer's read without the custom indicator's
// declaration, a `levels` layer's read as the levels it scopes. Whoever stores or changes a
// layer (layer tools, templates, shared setups) stores what this returns. Pure functions,
// safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/layers.hpp"

namespace corvane::protocol {

namespace json = core::json;

// Which levels a `levels` layer shows: a vendor's package or a group of computed levels,
// optionally narrowed to some fields.
struct LevelsLayerParams {
  std::optional<std::string> vendor;
  std::optional<std::string> package;
  std::optional<std::string> group;
  std::optional<std::vector<std::string>> fields;  // none: every field of the scope

  // The params schema of the `levels` layer kind.
  static json::Value root_schema();

  friend bool operator==(const LevelsLayerParams&, const LevelsLayerParams&) = default;
};
const json::Record& json_decl(json::Tag<LevelsLayerParams>);

// The params to store for a layer of `kind` (null: none given), or why they are refused.
std::expected<json::Value, std::string> parse_layer_params(LayerKind kind, const json::Value& params);

}  // namespace corvane::protocol
