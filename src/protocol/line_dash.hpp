#pragma once
// The dash of a stroke: drawings, indicator plots and the lines and boxes that custom
// indicators draw all use it.
#include "core/json/fwd.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class LineDash { solid, dash, dot };
const json::Enum& json_decl(json::Tag<LineDash>);

}  // namespace corvane::protocol
