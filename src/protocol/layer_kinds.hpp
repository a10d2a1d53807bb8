#pragma once
// The registry of layer kinds: one fixed entry per kind with its title, what it shows,
// whether the desk draws it, what data it needs from the chart's connection and, in full
// entries, the JSON Schema of its params and a built-in indicator's declaration. Entries
// are built afresh on every call. Pure functions, safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  // The entry of a compact list: the description cut to its first sentence (a "." outside
  // parentheses and followed by a space ends it), without the params schema and the
  // declaration.
  static LayerKindEntry compact(const LayerKindEntry& entry);
  // Whether a search text (trimmed, lower-cased, "-" and "_" read as spaces) occurs in the
  // entry's kind id (with "_" as spaces) or its lower-cased title; a blank text matches all.
  static bool matches_search(const LayerKindEntry& entry, std::string_view text);

  friend bool operator==(const LayerKindEntry&, const LayerKindEntry&) = default;
};
const json::Record& json_decl(json::Tag<LayerKindEntry>);

// The full entry of a kind: every field filled, the params schema made from the kind's
// built-in declaration (the records' root schemas for `levels` and `custom`, a bare object
// schema for `sessions`).
LayerKindEntry layer_kind_entry(LayerKind kind);

// The full entries of every kind, in kind order.
std::vector<LayerKindEntry> layer_kind_entries();

// The entry's `drawn` and `requires` alone, without building the entry.
bool layer_kind_drawn(LayerKind kind);
std::optional<LayerRequirement> layer_kind_requirement(LayerKind kind);

// True for the 18 kinds with a built-in indicator declaration: all but `levels`,
// `sessions` and `custom`.
bool has_indicator_declaration(LayerKind kind);

}  // namespace corvane::protocol
