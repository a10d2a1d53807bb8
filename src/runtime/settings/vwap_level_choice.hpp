#pragma once
// What chart.levels says of the VWAP, read once at start-up among the assembly's
// start-up values: whether it is switched off, its colour and whether its bands show.
// Pure, safe from any thread.
#include <optional>
#include <string>

#include "core/json/value.hpp"

namespace corvane::runtime::settings {

struct VwapLevelChoice {
  std::optional<std::string> color;  // none: none stored, not a colour, or the default "mist"
  bool off = false;
  bool bands = false;
  friend bool operator==(const VwapLevelChoice&, const VwapLevelChoice&) = default;
};

// sources.vwap false, else levels.vwap.on false, switches it off; levels.vwap.color is kept
// when it is a colour other than "mist"; vwapBands true shows the bands. Only the JSON
// booleans count (0, "false" do not); anything but an object reads as nothing stored.
VwapLevelChoice read_vwap_level_choice(const std::optional<core::json::Value>& levels);

}  // namespace corvane::runtime::settings
