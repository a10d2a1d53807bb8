/*
 * Turns the params given for a layer into the value to store, or into the text of a refusal. Kinds
 * with a built-in declaration are completed against it. The others go through a switch, where
 * `levels` is read into a record, tested and written back.
 */
#include "protocol/layer_params.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/indicators/custom_params.hpp"
#include "protocol/indicators/params.hpp"

namespace corvane::protocol {

const json::Record& json_decl(json::Tag<LevelsLayerParams>) {
  using P = LevelsLayerParams;
  static const json::Record r =
      json::record<P>("LevelsLayerParams",
                      "Params of a `levels` layer: which levels it shows. A layer scopes either a vendor's package\n"
                      "(`Acme` · `Classic`) or a group of computed levels (`pd`), optionally to some fields.")
          .field("vendor", &P::vendor, "Vendor (`Acme`, `Corvane` for computed levels).")
          .defaulted()
          .field("package", &P::package, "Vendor package (`Classic`).")
          .defaulted()
          .field("group", &P::group, "Level group (`gamma`, `pd`).")
          .defaulted()
          .field("fields", &P::fields, "Vendor field names shown; every field of the scope when omitted.")
          .defaulted()
          .refuse_unknown();
  return r;
}

json::Value LevelsLayerParams::root_schema() {
  return json::schema_document<LevelsLayerParams>(json::Direction::input, json::Placement::defs);
}

std::expected<json::Value, std::string> parse_layer_params(LayerKind kind, const json::Value& params) {
  // Comes first, so the switch sees only kinds without a built-in declaration.
  if (auto spec = builtin_indicator_spec(kind)) return IndicatorParams::complete(*spec, params);
  switch (kind) {
    case LayerKind::levels: {
      auto levels = json::from_value<LevelsLayerParams>(params);
      if (!levels) return std::unexpected(std::move(levels.error().message));
      // Presence is tested, and both together pass. {"package": "Classic"} alone is refused, since
      // package and fields only narrow a scope.
      if (!levels->vendor && !levels->group) return std::unexpected(std::string("a levels layer scopes a vendor or a group"));
      // Writes the record out again instead of returning the caller's value, so what is stored has
      // the record's form.
      return json::to_value(*levels);
    }
    case LayerKind::custom: return CustomLayerParams::from_json(params, nullptr);
    default: return std::unexpected(fmt::format("{} layers take no params yet", id(kind)));
  }
}

}  // namespace corvane::protocol
