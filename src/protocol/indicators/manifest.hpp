#pragma once
// A custom indicator's declaration as its code states it, and the IndicatorSpec the
// indicators service derives from it. The script engine returns a manifest when it runs
// an indicator's declaration, and every saved version keeps its manifest (as a JSON value)
// beside its code. The reader tests shapes only: the engine's declaration rules keep titles,
// ranges and keys coherent. Plain values, safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "protocol/indicator_spec.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct IndicatorManifest {
  std::string title;
  std::string short_name;
  std::optional<std::string> description;  // the author's words; not part of the spec
  IndicatorPlacement placement = IndicatorPlacement::overlay;
  ValueFormat format = ValueFormat::price;
  std::optional<std::vector<double>> range;  // a fixed scale, low end first
  std::vector<IndicatorInput> inputs;
  std::vector<IndicatorPlot> plots;
  std::vector<IndicatorFill> fills;

  friend bool operator==(const IndicatorManifest&, const IndicatorManifest&) = default;
};
// Read by key or by position; keys that name no field are skipped. In the array form
// `description` may be left off after `short`, but `range` (null for none) may not.
const json::Record& json_decl(json::Tag<IndicatorManifest>);

// The IndicatorSpec of a custom indicator with this manifest: kind and group `custom`, the
// names, placement, format, range and lists copied, a pane's default height 0.2 (none for
// an overlay), no session reset.
IndicatorSpec spec_from_manifest(const IndicatorManifest& manifest);

}  // namespace corvane::protocol
