#pragma once
// How a chart draws its price series. Plain values, safe from any thread.
#include "core/json/fwd.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class ChartType { candles, bars, line, none };
const json::Enum& json_decl(json::Tag<ChartType>);

}  // namespace corvane::protocol
