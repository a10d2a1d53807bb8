#include "protocol/presets.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

const json::Record& json_decl(json::Tag<IndicatorPreset>) {
  using P = IndicatorPreset;
  static const json::Record r =
      json::record<P>("IndicatorPreset", "An indicator's settings kept under a name.")
          .field("id", &P::id, "Id (`fast-ema`), unique over every preset.")
          .field("name", &P::name, "Its name, unique among the indicator's presets (any case).")
          .field("indicator", &P::indicator,
                 "The indicator it is for: a built-in's kind (`ema`) or a custom indicator's id (`ci_…`).")
          .field("params", &P::params, "Its settings, `{inputs, style}` complete as the indicator was when it was saved.");
  return r;
}

}  // namespace corvane::protocol
