/*
 * Declares the JSON form of the event sent after a stored layout change and of the parameters that
 * subscribe to it. The event carries the whole layout, nested through Layout's own declaration, so
 * a receiver needs no earlier event to rebuild the state.
 */
#include "protocol/layout_event.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::protocol {

const json::Record& json_decl(json::Tag<LayoutEvent>) {
  using E = LayoutEvent;
  static const json::Record r =
      json::record<E>("LayoutEvent", "A stored change of a workspace layout, in the order of the changes.")
          .field("layoutId", &E::layout_id, "The layout changed.")
          .field("revision", &E::revision, "Its revision after the change.")
          .field("reason", &E::reason, "The name of the tool that made the change (for example \"layout.save\").")
          .field("origin", &E::origin, "Who called the tool.")
          .field("tileId", &E::tile_id, "The tile concerned, where a tool names one in the event.")
          .field("layout", &E::layout, "The whole layout after the change.");
  return r;
}

// An absent layoutId stays an empty optional, which stands for the active layout.
const json::Record& json_decl(json::Tag<LayoutParams>) {
  static const json::Record r =
      json::record<LayoutParams>("LayoutParams", "The parameters of a subscription to `layout`.")
          .field("layoutId", &LayoutParams::layout_id, "The layout to show (default: the active layout).")
          .defaulted();
  return r;
}

}  // namespace corvane::protocol
