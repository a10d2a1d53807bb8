#pragma once
// What the topic `layout` carries after each stored change of a workspace, and the
// snapshot entry of one layout in the same form (reason "snapshot").
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/origin.hpp"
#include "protocol/layout.hpp"

namespace corvane::protocol {

struct LayoutEvent {
  std::string layout_id;
  std::uint64_t revision = 0;  // after the change
  std::string reason;          // the tool whose change it is ("layout.save")
  core::Origin origin;
  std::optional<std::string> tile_id;  // the tile the tool was given, written as null when none
  Layout layout;                       // the whole layout after the change
};
const json::Record& json_decl(json::Tag<LayoutEvent>);

// What a subscriber to `layout` names: the layout its snapshot shows (none: the active one).
struct LayoutParams {
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<LayoutParams>);

}  // namespace corvane::protocol
