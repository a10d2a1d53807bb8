#pragma once
// The registry of layer kinds: one fixed entry per kind with its title, what it shows,
// whether the desk draws it, what data it needs from the chart's connection and, in full
// entries, the JSON Schema of its params and a built-in indicator's declaration. Entries
// are built afresh on every call. Pure functions, safe from any thread.
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/layers.hpp"

namespace corvane::protocol {

namespace json = core::json;

// Data a kind needs from the connection serving the chart's instrument.
enum class LayerRequirement { footprint };
const json::Enum& json_decl(json::Tag<LayerRequirement>);

// One registry entry, as `chart.list_layer_kinds` reports it. Written, never read.
struct LayerKindEntry {
  LayerKind kind = LayerKind::volume;
  std::string title;
  std::string description;  // whole, or its first sentence in a compact entry
  bool drawn = false;
  std::optional<LayerRequirement> requires_data;  // written as null when none
  std::optional<json::Value> params_schema;       // full entries only
  std::optional<IndicatorSpec> indicator;         // full entries of built-in indicators only
  friend bool operator==(const LayerKindEntry&, const LayerKindEntry&) = default;
};
const json::Record& json_decl(json::Tag<LayerKindEntry>);

}  // namespace corvane::protocol
