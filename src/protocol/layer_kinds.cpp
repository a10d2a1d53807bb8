#include "protocol/layer_kinds.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

const json::Enum& json_decl(json::Tag<LayerRequirement>) {
  static const json::Enum e =
      json::enumeration<LayerRequirement>("LayerRequirement",
                                          "Data a layer kind needs from the connection serving the chart's instrument.")
          .word(LayerRequirement::footprint, "footprint", "Footprint data (`capabilities.footprint`).");
  return e;
}

const json::Record& json_decl(json::Tag<LayerKindEntry>) {
  using E = LayerKindEntry;
  static const json::Record r =
      json::record<E>("LayerKindEntry", "One entry of the registry, as `chart.list_layer_kinds` reports it.")
          .field("kind", &E::kind, "Kind.")
          .field("title", &E::title, "Title (`VWAP`).")
          .field("description", &E::description, "What it shows: in full, or its first sentence in a compact list.")
          .field("drawn", &E::drawn, "The UI draws it; `chart.add_layer` refuses kinds that are not drawn yet.")
          .field("requires", &E::requires_data, "Data it needs from the chart's connection.")
          .field("paramsSchema", &E::params_schema, "JSON Schema of its params; listed in full entries only.")
          .skip_if_none()
          .field("indicator", &E::indicator,
                 "Indicators: what it takes and draws (inputs, plots, fills, placement); listed in full\n"
                 "entries only.")
          .skip_if_none();
  return r;
}

}  // namespace corvane::protocol
