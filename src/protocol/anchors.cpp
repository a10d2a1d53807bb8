/*
 * Declares the JSON form of a mark's owner and of one chart point, as tables built on first use
 * and shared from then on.
 */
#include "protocol/anchors.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

const json::Enum& json_decl(json::Tag<OverlayNamespace>) {
  static const json::Enum e =
      json::enumeration<OverlayNamespace>("OverlayNamespace", "Who owns a layer or annotation.")
          .word(OverlayNamespace::user, "user", "Created by the user.")
          .word(OverlayNamespace::agent, "agent", "Created by an agent: dashed stroke, AI tag, clearable as a group.");
  return e;
}

// Both coordinates are optional, so code needing one must test it first.
const json::Record& json_decl(json::Tag<AnchorPoint>) {
  static const json::Record r =
      json::record<AnchorPoint>("AnchorPoint", "A point on the chart: a time, a price, or both.")
          .field("t", &AnchorPoint::t, "Bar time.")
          .field("price", &AnchorPoint::price, "Price.");
  return r;
}

}  // namespace corvane::protocol
