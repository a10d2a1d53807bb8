#include "protocol/indicators/manifest.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {
namespace {
// A new pane's share of the plot height for a custom indicator drawn in its own pane.
constexpr double kCustomPaneHeight = 0.2;
}  // namespace

const json::Record& json_decl(json::Tag<IndicatorManifest>) {
  using M = IndicatorManifest;
  static const json::Record r =
      json::record<M>("IndicatorManifest", "A custom indicator's declaration.")
          .field("title", &M::title, "Full name.")
          .field("short", &M::short_name, "Short name that starts its label.")
          // May be left off the end of an array form that stops after `short`.
          .field("description", &M::description, "What it computes, in its author's words.")
          .defaulted()
          .field("placement", &M::placement, "Where it draws.")
          .field("format", &M::format, "How values read.")
          .field("range", &M::range, "A fixed scale; the pane auto-fits its values otherwise.")
          .field("inputs", &M::inputs, "Inputs, in form order.")
          .field("plots", &M::plots, "Outputs and guides, bottom to top.")
          .field("fills", &M::fills, "Fills between plots, drawn under them.");
  return r;
}

IndicatorSpec spec_from_manifest(const IndicatorManifest& manifest) {
  IndicatorSpec spec;
  spec.kind = LayerKind::custom;
  spec.title = manifest.title;
  spec.short_name = manifest.short_name;
  spec.group = IndicatorGroup::custom;
  spec.placement = manifest.placement;
  spec.inputs = manifest.inputs;
  spec.plots = manifest.plots;
  spec.fills = manifest.fills;
  spec.range = manifest.range;
  if (manifest.placement == IndicatorPlacement::pane) spec.height = kCustomPaneHeight;
  spec.session_reset = false;
  spec.format = manifest.format;
  return spec;
}

}  // namespace corvane::protocol
