#pragma once
// Who owns a mark on a chart, and one point of it. Layers, annotations and drawings all
// carry an OverlayNamespace; annotations and drawings anchor on AnchorPoints. Plain
// values, safe from any thread.
#include <optional>

#include "core/json/fwd.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"

namespace corvane::protocol {

namespace json = core::json;

// Who created a layer, an annotation or a drawing.
enum class OverlayNamespace { user, agent };
const json::Enum& json_decl(json::Tag<OverlayNamespace>);

// A point on the chart: a bar time, a price, or both. Which of the two a point must hold
// depends on what it anchors (the drawing or annotation kind says).
struct AnchorPoint {
  std::optional<core::Timestamp> t;
  std::optional<core::Price> price;
  friend bool operator==(const AnchorPoint&, const AnchorPoint&) = default;
};
const json::Record& json_decl(json::Tag<AnchorPoint>);

}  // namespace corvane::protocol
