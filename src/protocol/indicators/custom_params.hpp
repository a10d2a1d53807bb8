#pragma once
// The `params` of a `custom` layer: the custom indicator it draws (its id in
// indicators.list, optionally a saved version) and the same `inputs`, `style` and `height`
// as a built-in indicator's, checked against that indicator's own declaration when the
// caller has it. Only the indicators service knows the declaration, so without one the
// inputs and style are kept as sent. Pure functions, safe from any thread.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/indicator_styles.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct CustomLayerParams {
  std::string indicator;
  std::optional<std::uint32_t> version;  // none: the latest saved version
  std::optional<std::map<std::string, json::Value>> inputs;
  std::optional<IndicatorStyleParams> style;
  std::optional<double> height;

  // The params normalised (an object, keys in byte order): `indicator`, `version` when
  // given, and the inputs, style and height, completed against `declaration` when given
  // and as sent otherwise. Or the first problem, worded for the user.
  static std::expected<json::Value, std::string> from_json(const json::Value& params,
                                                           const IndicatorSpec* declaration);

  // The params schema of the `custom` layer kind, its nested records under `$defs`.
  static json::Value root_schema();

  friend bool operator==(const CustomLayerParams&, const CustomLayerParams&) = default;
};
const json::Record& json_decl(json::Tag<CustomLayerParams>);

// The custom indicator a layer's params name: its id and the pinned version, if any.
std::expected<std::pair<std::string, std::optional<std::uint32_t>>, std::string> custom_indicator_ref(
    const json::Value& params);

}  // namespace corvane::protocol
