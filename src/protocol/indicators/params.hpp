#pragma once
// The `params` of a built-in indicator layer (`inputs`, `style`, `height`) and the one road
// they take: upgraded from older stored forms, read, checked against the indicator's
// declaration and completed from its defaults. Layers, presets, templates and the
// indicators service all store or compute with what `complete` returns. Pure functions,
// safe from any thread.
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/indicator_styles.hpp"
#include "protocol/layers.hpp"

namespace corvane::protocol {

namespace json = core::json;

// The params as a caller sends them: what is absent (or null) is not given.
struct IndicatorParams {
  std::optional<std::map<std::string, json::Value>> inputs;
  std::optional<IndicatorStyleParams> style;
  std::optional<double> height;

  // The params complete for `spec`: an object (keys in byte order) with `inputs` (every
  // declared input), `style` (`plots`, `fills`, and `labels` when the indicator draws a
  // line) and `height` for a pane indicator; or the first problem found, worded for the
  // user ("inputs.length must be 1–500"). Null params stand for `{}`; any other value is
  // upgraded first. Bounds are enforced, never clamped; defaults are taken unchecked.
  static std::expected<json::Value, std::string> complete(const IndicatorSpec& spec, const json::Value& params);

  // Params stored in an older form turned into the current one (a flat object of inputs,
  // VWAP `bands`, the big-trades size switches). Anything it does not recognise comes
  // back unchanged; it never fails.
  static json::Value upgrade(LayerKind kind, const json::Value& params);

  friend bool operator==(const IndicatorParams&, const IndicatorParams&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorParams>);

}  // namespace corvane::protocol
